#pragma once
// The maker's web server (shared by the update check and the web links) and the update-check document:
// one short line holding the newest release number.

#include <QByteArray>
#include <QString>

#include <optional>

// The program's own release number; also what a document that holds no number counts as.
inline constexpr qint64 releaseNumber = 2;

// The release number a document holds: its lines joined with CR LF after each, then trimmed of
// characters up to code 32 at both ends, read as a signed 64-bit decimal number (releaseNumber when it
// is none). Nothing when the joined text has 10 characters or more.
std::optional<qint64> releaseInDocument(const QByteArray &body);

// The documents are never longer than this; reading stops past it.
inline constexpr qsizetype documentLimit = 9;

// The server's address without a trailing "/": the "Server" key of section "General" in varno.ini
// when it is set, else the address the program was built with. Pages and documents on it are this
// address followed by their path and query, such as "/downloads/varno.txt".
QString makerServer();

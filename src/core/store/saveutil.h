#pragma once
// Whole-or-nothing file writes: the data goes to a temporary file beside the target, which replaces
// the target only when every byte was written and flushed. A failure leaves the old file as it was.

#include <QByteArray>
#include <QString>

// Raises VarnoError with the system's text when the file cannot be written.
void writeFileAtomically(const QString &path, const QByteArray &data);

// The largest rules, settings or session file read: far beyond any real one, and small enough to
// read whole. A larger file is refused with tooLargeMessage().
inline constexpr qint64 maxStoredFileSize = qint64(16) << 20;
QString tooLargeMessage(const QString &path);

#pragma once
// Reading a text/uri-list drop (RFC 2483): the local paths it names, byte for byte, in order.

#include <QByteArray>
#include <QList>

// Lines end with CR LF (LF alone is accepted); "#" lines are comments. Only file: URIs on this host
// count ("file:///p", "file://localhost/p", "file://<this host>/p", "file:/p"); others are skipped.
// Percent escapes are decoded to the raw bytes of the path, which need not be UTF-8.
QList<QByteArray> localPathsFromUriList(const QByteArray &data, const QByteArray &hostName = QByteArray());

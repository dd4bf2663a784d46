#pragma once
// Lossless conversion between the bytes of file names and rules-file fields and the program's text.
// Valid UTF-8 becomes the characters it encodes; every byte that is not part of a valid sequence
// becomes a lone surrogate U+DC80..U+DCFF, which turns back into that same byte. So a path or a rule
// that is not valid UTF-8 comes back byte for byte (QString::fromUtf8 would replace such bytes, and
// drops a leading byte-order mark).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

QString bytesToText(QByteArrayView bytes);
// The length of the valid UTF-8 sequence at s (n bytes there, n >= 1) of a character beyond ASCII, and
// its code point; 0 where bytesToText takes the byte s[0] on its own (ASCII, or not part of a valid
// sequence).
int utf8SequenceAt(const unsigned char *s, qsizetype n, char32_t *codePoint);
QByteArray textToBytes(const QString &text);

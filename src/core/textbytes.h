#pragma once
// Lossless conversion between the bytes of file names and rules-file fields and the program's text.
// Valid UTF-8 becomes the characters it encodes; every byte that is not part of a valid sequence
// becomes a lone surrogate U+DC80..U+DCFF, which turns back into that same byte. So a path or a rule
// that is not valid UTF-8 comes back byte for byte (QString::fromUtf8 would replace such bytes, and
// drops a leading byte-order mark).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstring>

QString bytesToText(QByteArrayView bytes);
// The length of the valid UTF-8 sequence at s (n bytes there, n >= 1) of a character beyond ASCII, and
// its code point; 0 where bytesToText takes the byte s[0] on its own (ASCII, or not part of a valid
// sequence).
int utf8SequenceAt(const unsigned char *s, qsizetype n, char32_t *codePoint);
QByteArray textToBytes(const QString &text);

// Eight bytes read as one word, for scanning paths eight bytes at a time (most need nothing done to
// any byte): whether any of them is below `limit` (at most 0x80; a byte from 0x80 up never is), equal
// to `byte`, or from 0x80 up. Exact for the word as a whole.
namespace ByteWord {
constexpr quint64 ones = 0x0101010101010101ULL;
constexpr quint64 highs = 0x8080808080808080ULL;
inline quint64 load(const char *at)
{
    quint64 word;
    std::memcpy(&word, at, sizeof word);
    return word;
}
constexpr bool anyBelow(quint64 word, unsigned limit)
{
    return ((word - ones * limit) & ~word & highs) != 0;
}
constexpr bool anyEqual(quint64 word, unsigned char byte)
{
    return anyBelow(word ^ (ones * byte), 1);
}
constexpr bool anyHigh(quint64 word)
{
    return (word & highs) != 0;
}
} // namespace ByteWord

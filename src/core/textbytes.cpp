/*
 * Decodes bytes to UTF-16 one sequence at a time and encodes them back, carrying a stray byte b as
 * the lone code unit 0xDC00 + b. The byte round trip holds because the decoder rejects encoded
 * surrogates, so a valid sequence never yields a unit that looks like an escaped byte.
 */
#include "core/textbytes.h"

namespace {
// Length of the valid UTF-8 sequence starting at s[0] (at most n bytes available), 0 if invalid.
int validSequence(const unsigned char *s, qsizetype n, char32_t &codePoint)
{
    const unsigned char b = s[0];
    int length;
    char32_t cp;
    char32_t min;
    // C0 and C1 could only begin overlong forms, F5 and up would pass U+10FFFF, and 80 to BF are
    // continuation bytes, so none of them may lead.
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2, cp = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3, cp = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4, cp = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (n < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    // Overlong forms fail here: E0 80 80 gives 0, below 0x800. So do surrogates: ED B2 80 gives
    // U+DC80, which textToBytes would turn into the single byte 80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    codePoint = cp;
    return length;
}
} // namespace

int utf8SequenceAt(const unsigned char *s, qsizetype n, char32_t *codePoint)
{
    return validSequence(s, n, *codePoint);
}

QString bytesToText(QByteArrayView bytes)
{
    QString text;
    text.reserve(bytes.size());
    const auto *s = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        if (s[i] < 0x80) {
            text.append(QChar(char16_t(s[i])));
            ++i;
            continue;
        }
        char32_t cp = 0;
        const int length = validSequence(s + i, n - i, cp);
        if (length == 0) {
            // Only one byte is consumed, so decoding resumes right after it: E2 41 gives U+DCE2,
            // then "A".
            text.append(QChar(char16_t(0xDC00 + s[i])));
            ++i;
        } else {
            if (cp >= 0x10000)
                text.append(QChar(QChar::highSurrogate(cp))).append(QChar(QChar::lowSurrogate(cp)));
            else
                text.append(QChar(char16_t(cp)));
            i += length;
        }
    }
    return text;
}

QByteArray textToBytes(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    const qsizetype n = text.size();
    auto put = [&](char32_t cp) {
        if (cp < 0x80) {
            bytes.append(char(cp));
        } else if (cp < 0x800) {
            bytes.append(char(0xC0 | (cp >> 6))).append(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            bytes.append(char(0xE0 | (cp >> 12)))
                .append(char(0x80 | ((cp >> 6) & 0x3F)))
                .append(char(0x80 | (cp & 0x3F)));
        } else {
            bytes.append(char(0xF0 | (cp >> 18)))
                .append(char(0x80 | ((cp >> 12) & 0x3F)))
                .append(char(0x80 | ((cp >> 6) & 0x3F)))
                .append(char(0x80 | (cp & 0x3F)));
        }
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            put(QChar::surrogateToUcs4(c, text.at(i + 1).unicode()));
            // Skips the low half, already written with the high one; left for the next round, a
            // low half in DC80 to DCFF would be taken for an escaped byte.
            ++i;
        } else if (c >= 0xDC80 && c <= 0xDCFF) {
            bytes.append(char(c - 0xDC00)); // an escaped byte
        } else if (QChar::isSurrogate(c)) {
            put(0xFFFD); // a broken pair typed or pasted in: no byte to give back
        } else {
            put(c);
        }
    }
    return bytes;
}

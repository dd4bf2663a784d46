/*
 * Reads an optional sign and ASCII digits into a sign and a 64-bit size, leaving the range of the
 * wanted type to Decimal::fit. Both public overloads share one template, with codeUnit hiding the
 * difference between bytes and UTF-16.
 */
#include "core/decimal.h"

namespace {

char16_t codeUnit(char c)
{
    return char16_t(uchar(c));
}

char16_t codeUnit(QChar c)
{
    return c.unicode();
}

template <typename Text> std::optional<Decimal::Magnitude> readMagnitude(Text text)
{
    Decimal::Magnitude m;
    qsizetype i = 0;
    if (!text.isEmpty() && (codeUnit(text[0]) == u'-' || codeUnit(text[0]) == u'+')) {
        m.negative = codeUnit(text[0]) == u'-';
        ++i;
    }
    // Empty text or a lone sign is no number.
    if (i == text.size())
        return std::nullopt;
    constexpr quint64 limit = std::numeric_limits<quint64>::max();
    for (; i < text.size(); ++i) {
        // Compared as code units: no other script's digits, no full-width ones.
        const char16_t c = codeUnit(text[i]);
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const unsigned digit = unsigned(c - u'0');
        // Tested before multiplying, so the value never wraps: after 1844674407370955161 a 5 still
        // fits, a 6 is refused.
        if (m.value > (limit - digit) / 10)
            return std::nullopt;
        m.value = m.value * 10 + digit;
    }
    return m;
}

} // namespace

std::optional<Decimal::Magnitude> Decimal::magnitude(QByteArrayView text)
{
    return readMagnitude(text);
}

std::optional<Decimal::Magnitude> Decimal::magnitude(QStringView text)
{
    return readMagnitude(text);
}

#pragma once
// The one reading of a decimal integer that every parser of the program's files and documents shares:
// an optional "+" or "-", then one or more ASCII digits 0-9, and nothing else (no blanks: a caller whose
// format allows them trims first), the value in range for the type asked for. Leading zeros are taken,
// and "-0" is 0 for every type. Anything else, an overflow included, gives nothing.

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>
#include <QtGlobal>

#include <charconv>
#include <concepts>
#include <limits>
#include <optional>

namespace Decimal {

// The sign and the size of the number, for the range check; nothing when the text is no decimal
// number or its size passes 64 bits.
struct Magnitude
{
    bool negative = false;
    quint64 value = 0;
};
std::optional<Magnitude> magnitude(QByteArrayView text);
std::optional<Magnitude> magnitude(QStringView text);

template <typename T>
concept Integer = std::integral<T> && !std::same_as<T, bool> && sizeof(T) <= sizeof(quint64);

template <Integer T> std::optional<T> fit(std::optional<Magnitude> m)
{
    if (!m)
        return std::nullopt;
    if (m->value == 0)
        return T(0);
    if (!m->negative)
        return m->value <= quint64(std::numeric_limits<T>::max()) ? std::optional<T>(T(m->value)) : std::nullopt;
    if constexpr (std::is_unsigned_v<T>) {
        return std::nullopt;
    } else {
        // -(max + 1) is the smallest value; computed without passing through an overflow.
        if (m->value - 1 > quint64(std::numeric_limits<T>::max()))
            return std::nullopt;
        return T(-T(m->value - 1) - 1);
    }
}

} // namespace Decimal

template <Decimal::Integer T> std::optional<T> parseDecimal(QByteArrayView text)
{
    return Decimal::fit<T>(Decimal::magnitude(text));
}

template <Decimal::Integer T> std::optional<T> parseDecimal(QStringView text)
{
    return Decimal::fit<T>(Decimal::magnitude(text));
}

// The number in decimal at the end of `line` (no allocation of its own).
template <Decimal::Integer T> void appendDecimal(QByteArray &line, T value)
{
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    Q_UNUSED(error); // 24 digits hold any 64-bit number
    line.append(digits, end - digits);
}

// The writing the line formats share: a blank, then the number in decimal.
template <Decimal::Integer T> void appendDecimalField(QByteArray &line, T value)
{
    line += ' ';
    appendDecimal(line, value);
}

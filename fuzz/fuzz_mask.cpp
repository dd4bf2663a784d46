// Fuzzes the mask parser and matcher. Input: one flag byte (bit 0: case-sensitive), then the mask up
// to the first NUL byte, then the text. The parse-per-call matcher, the compiled mask and, for inputs
// small enough, a plain dynamic-programming matcher written here from the rules must all agree, on
// the verdict and on whether the mask is valid.

#include "core/errors.h"
#include "core/rules/mask.h"
#include "core/textbytes.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace {

void check(bool ok, const char *what, QByteArrayView mask, QByteArrayView text)
{
    if (ok)
        return;
    std::fprintf(stderr, "%s\nmask: %s\ntext: %s\n", what, mask.toByteArray().toHex().constData(),
                 text.toByteArray().toHex().constData());
    std::abort();
}

std::uint8_t fold(std::uint8_t c, bool cs)
{
    return !cs && c >= 'a' && c <= 'z' ? std::uint8_t(c & ~0x20) : c;
}

// One element as a 256-entry membership table (a star is marked separately); std::nullopt when the
// mask is invalid.
struct Item
{
    bool star = false;
    bool member[256] = {};
};

std::optional<std::vector<Item>> parse(QByteArrayView mask, bool cs)
{
    std::vector<Item> items;
    const qsizetype n = mask.size();
    for (qsizetype i = 0; i < n; ++i) {
        const auto c = std::uint8_t(mask[i]);
        Item item;
        if (c == '*') {
            item.star = true;
        } else if (c == '?') {
            std::memset(item.member, 1, sizeof item.member);
        } else if (c == '[') {
            bool negated = false;
            if (i + 1 < n && mask[i + 1] == '!') {
                negated = true;
                ++i;
            }
            int lower = -1;
            qsizetype count = 0;
            for (++i;; ++i) {
                if (i >= n)
                    return std::nullopt;
                const auto m = std::uint8_t(mask[i]);
                if (m == ']' && count > 0)
                    break;
                if (m == ']' || (m == '-' && count == 0) || (m == '-' && i + 1 >= n))
                    return std::nullopt;
                if (m == '-') {
                    const std::uint8_t upper = fold(std::uint8_t(mask[++i]), cs);
                    for (int b = lower; b <= upper; ++b)
                        item.member[b] = true;
                } else {
                    lower = fold(m, cs);
                    item.member[lower] = true;
                }
                ++count;
            }
            if (negated) {
                for (bool &m : item.member)
                    m = !m;
            }
        } else {
            item.member[fold(c, cs)] = true;
        }
        items.push_back(item);
    }
    return items;
}

// can[j]: the items seen so far can consume exactly the first j bytes of the text.
bool dpMatch(const std::vector<Item> &items, QByteArrayView text, bool cs)
{
    const std::size_t n = std::size_t(text.size());
    std::vector<char> can(n + 1, 0), next(n + 1);
    can[0] = 1;
    for (const Item &item : items) {
        std::fill(next.begin(), next.end(), 0);
        for (std::size_t j = 0; j <= n; ++j) {
            if (item.star)
                next[j] = can[j] || (j > 0 && next[j - 1]);
            else if (j > 0)
                next[j] = can[j - 1] && item.member[fold(std::uint8_t(text[j - 1]), cs)];
        }
        can.swap(next);
    }
    return can[n];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool cs = data[0] & 1;
    const char *begin = reinterpret_cast<const char *>(data + 1);
    const char *end = reinterpret_cast<const char *>(data + size);
    const char *zero = static_cast<const char *>(std::memchr(begin, 0, std::size_t(end - begin)));
    const QByteArrayView mask(begin, zero ? zero : end);
    const QByteArrayView text = zero ? QByteArrayView(zero + 1, end) : QByteArrayView();

    std::optional<bool> direct, compiled;
    QString error;
    try {
        direct = TextMatchesMask(text, mask, cs);
    } catch (const VarnoError &e) {
        error = e.message();
    }
    const CompiledMask compiledMask(mask, cs);
    try {
        compiled = compiledMask.matches(text);
    } catch (const VarnoError &e) {
        check(e.message() == error, "compiled mask gives another error text", mask, text);
    }
    check(direct == compiled, "TextMatchesMask and CompiledMask disagree", mask, text);
    check(compiledMask.isValid() == direct.has_value(), "isValid() is wrong", mask, text);
    check(compiledMask.mask() == mask, "mask() is not the mask", mask, text);
    if (!direct)
        check(error == invalidMaskMessage(bytesToText(mask)), "wrong error text", mask, text);

    // The text overload sees the same bytes, whatever they are.
    {
        const QString maskString = bytesToText(mask), textString = bytesToText(text);
        std::optional<bool> viaStrings;
        try {
            viaStrings = TextMatchesMask(textString, maskString, cs);
        } catch (const VarnoError &) {
        }
        check(viaStrings == direct, "the QString overload disagrees", mask, text);
    }

    if (mask.size() * (text.size() + 1) <= 1 << 16) {
        const std::optional<std::vector<Item>> items = parse(mask, cs);
        check(items.has_value() == direct.has_value(), "validity differs from the reference", mask, text);
        if (items)
            check(dpMatch(*items, text, cs) == *direct, "verdict differs from the reference", mask, text);
    }
    return 0;
}

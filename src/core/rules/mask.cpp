#include "core/rules/mask.h"

#include "core/errors.h"
#include "core/textbytes.h"

#include <QCoreApplication>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

// How matching works: the mask is parsed into one-byte elements (literal, any byte, set), cut into
// segments at the stars. Every element consumes exactly one byte, so a segment has a fixed length
// and either matches at a position or not. The first segment must match at the start of the text,
// the last at its end, and each segment in between is placed at its leftmost match after the one
// before; leftmost placement leaves the most room for the rest, so it never misses a match that
// backtracking would find. The cost is at most text length x mask length, and "*.pdf" is a
// four-byte test at the end of the path.

namespace {

using Fold = std::array<std::uint8_t, 256>;

constexpr Fold makeFold(bool upper)
{
    Fold table{};
    for (int b = 0; b < 256; ++b)
        table[b] = std::uint8_t(upper && b >= 'a' && b <= 'z' ? b - 'a' + 'A' : b);
    return table;
}

constexpr Fold identityFold = makeFold(false);
constexpr Fold upperFold = makeFold(true);

} // namespace

namespace MaskDetail {

// The members of a set, one bit per byte. These types are kept trivial so that the parse buffers
// cost nothing to set up.
struct ByteSet
{
    std::uint64_t bits[4];

    bool contains(std::uint8_t b) const { return (bits[b >> 6] >> (b & 63)) & 1U; }
    void add(std::uint8_t b) { bits[b >> 6] |= std::uint64_t(1) << (b & 63); }
    void addRange(unsigned lo, unsigned hi) // inclusive, lo <= hi
    {
        for (unsigned w = lo >> 6; w <= hi >> 6; ++w) {
            const unsigned from = w == lo >> 6 ? lo & 63 : 0;
            const unsigned to = w == hi >> 6 ? hi & 63 : 63;
            bits[w] |= (~std::uint64_t(0) >> (63 - to)) & (~std::uint64_t(0) << from);
        }
    }
    // The set was built from folded bytes; make a-z test as A-Z do, so that a text byte can be
    // looked up as it stands.
    void foldLetters()
    {
        constexpr std::uint64_t upper = ((std::uint64_t(1) << 26) - 1) << ('A' - 64); // bits of A-Z in word 1
        constexpr std::uint64_t lower = upper << ('a' - 'A');
        bits[1] = (bits[1] & ~lower) | ((bits[1] & upper) << ('a' - 'A'));
    }
    void invert()
    {
        for (std::uint64_t &w : bits)
            w = ~w;
    }
};

struct Element
{
    enum Kind : std::uint8_t { Literal, AnyOne, Set };
    Kind kind;
    std::uint8_t byte; // Literal: the folded byte
    std::uint32_t set; // Set: index into Program::sets
};

struct Segment // the one-byte elements between two stars
{
    std::uint32_t first; // index into Program::elements
    std::uint32_t length;
};

// Sized so that the masks people write parse without touching the heap.
// What matches() reads first comes first, so that a test touches few cache lines.
struct Program
{
    const Fold *fold = &upperFold;
    bool valid = true;
    QVarLengthArray<Segment, 8> segments; // at least one; one more than there are stars
    QVarLengthArray<Element, 48> elements;
    QVarLengthArray<ByteSet, 4> sets;

    void parse(QByteArrayView mask, bool caseSensitive);
    bool matches(const std::uint8_t *text, std::size_t size) const;
    bool matchesSomeEntry(const std::uint8_t *prefix, std::size_t size) const;

private:
    // Appends the set that starts at p to sets; returns where the mask goes on, or null when invalid.
    const std::uint8_t *parseSet(const std::uint8_t *p, const std::uint8_t *end);
    bool segmentAt(const Segment &segment, const std::uint8_t *text) const;
};

void Program::parse(QByteArrayView mask, bool caseSensitive)
{
    fold = caseSensitive ? &identityFold : &upperFold;
    const Fold &f = *fold;
    // There are never more elements than mask bytes: size once, fill through a pointer, trim at the end.
    elements.resize(mask.size());
    Element *out = elements.data();
    segments.append(Segment{0, 0});
    const auto *p = reinterpret_cast<const std::uint8_t *>(mask.data());
    const std::uint8_t *const end = p + mask.size();
    bool afterStar = false;
    while (p < end) {
        const std::uint8_t c = *p++;
        if (c == '*') {
            if (!afterStar) { // a row of stars is one star
                const auto count = std::uint32_t(out - elements.data());
                segments.back().length = count - segments.back().first;
                segments.append(Segment{count, 0});
            }
            afterStar = true;
            continue;
        }
        afterStar = false;
        if (c == '?') {
            *out++ = Element{Element::AnyOne, 0, 0};
        } else if (c == '[') {
            p = parseSet(p, end);
            if (!p) {
                valid = false;
                return;
            }
            *out++ = Element{Element::Set, 0, std::uint32_t(sets.size() - 1)};
        } else {
            *out++ = Element{Element::Literal, f[c], 0};
        }
    }
    const auto count = std::uint32_t(out - elements.data());
    segments.back().length = count - segments.back().first;
    elements.resize(count);
}

// p points just past the "[". Members are taken up to the first "]"; "-" makes a range from the
// last single member up to the byte after it, whatever that byte is.
const std::uint8_t *Program::parseSet(const std::uint8_t *p, const std::uint8_t *end)
{
    bool negated = false;
    if (p < end && *p == '!') {
        negated = true;
        ++p;
    }
    if (p == end || *p == '-' || *p == ']') // not closed, begins with "-", or empty
        return nullptr;

    ByteSet set = {};
    std::uint8_t lower = 0; // always set before a "-" can be seen, as a set cannot begin with one
    for (;;) {
        if (p == end)
            return nullptr; // not closed
        const std::uint8_t c = *p++;
        if (c == ']')
            break;
        if (c == '-') {
            if (p == end)
                return nullptr; // "-" is the last byte of the mask
            const std::uint8_t upper = (*fold)[*p++];
            if (lower <= upper)
                set.addRange(lower, upper);
            // A range leaves the lower end as it was: [a-c-e] is [a-e].
        } else {
            lower = (*fold)[c];
            set.add(lower);
        }
    }
    if (fold == &upperFold)
        set.foldLetters();
    if (negated)
        set.invert();
    sets.append(set);
    return p;
}

inline bool Program::segmentAt(const Segment &segment, const std::uint8_t *text) const
{
    const Element *e = elements.data() + segment.first;
    const Fold &f = *fold;
    for (std::uint32_t i = 0; i < segment.length; ++i, ++e) {
        const std::uint8_t t = text[i];
        switch (e->kind) {
        case Element::Literal:
            if (f[t] != e->byte)
                return false;
            break;
        case Element::Set:
            if (!sets[e->set].contains(t))
                return false;
            break;
        case Element::AnyOne:
            break;
        }
    }
    return true;
}

bool Program::matches(const std::uint8_t *text, std::size_t size) const
{
    const std::size_t minLength = elements.size();
    if (segments.size() == 1) // no star
        return size == minLength && segmentAt(segments.front(), text);
    if (size < minLength)
        return false;

    const Segment &first = segments.front();
    const Segment &last = segments.back();
    const std::size_t end = size - last.length; // where the last segment starts
    if (!segmentAt(last, text + end) || !segmentAt(first, text))
        return false;

    std::size_t pos = first.length;
    const Fold &f = *fold;
    for (qsizetype k = 1; k + 1 < segments.size(); ++k) {
        const Segment &segment = segments[k];
        // The length check above guarantees room for every segment between pos and end.
        const std::size_t limit = end - segment.length;
        const Element &lead = elements[segment.first]; // stars are merged, so no middle segment is empty
        // The usual case: look for the first byte before trying the rest.
        if (lead.kind == Element::Literal) {
            for (; pos <= limit; ++pos) {
                if (f[text[pos]] == lead.byte && segmentAt(segment, text + pos))
                    break;
            }
        } else {
            while (pos <= limit && !segmentAt(segment, text + pos))
                ++pos;
        }
        if (pos > limit)
            return false;
        pos += segment.length;
    }
    return true;
}

// Whether prefix + name matches for some name of one or more bytes other than "/" and NUL. The leftmost
// placement above answers for one text; this asks about a whole family of texts, so it runs the mask as
// an automaton: the states are the places between elements (a star is a place that can take any byte),
// the prefix is fed byte by byte, and then the question is whether the end can be reached from what is
// left, taking at least one byte and none that is "/".
bool Program::matchesSomeEntry(const std::uint8_t *prefix, std::size_t size) const
{
    // Places 0..n in the mask; star[p] when a star stands at place p (before element p).
    const std::size_t n = std::size_t(elements.size());
    std::vector<char> star(n + 1, 0);
    for (qsizetype k = 1; k < segments.size(); ++k)
        star[segments[k].first] = 1;
    const Fold &f = *fold;
    auto accepts = [&](const Element &e, std::uint8_t t) {
        switch (e.kind) {
        case Element::Literal:
            return f[t] == e.byte;
        case Element::Set:
            return sets[e.set].contains(t);
        case Element::AnyOne:
            break;
        }
        return true;
    };
    auto takesNameByte = [&](const Element &e) {
        switch (e.kind) {
        case Element::Literal:
            return e.byte != '/' && e.byte != 0;
        case Element::Set: {
            ByteSet others = sets[e.set];
            others.bits[0] &= ~((std::uint64_t(1) << '/') | 1U);
            return (others.bits[0] | others.bits[1] | others.bits[2] | others.bits[3]) != 0;
        }
        case Element::AnyOne:
            break;
        }
        return true;
    };

    // A star's place also reaches the place after it without a byte; places at the same spot in the mask
    // are one state, so "at p" covers "in the star before element p".
    std::vector<char> at(n + 1, 0);
    std::vector<char> next(n + 1, 0);
    at[0] = 1;
    for (std::size_t i = 0; i < size; ++i) {
        std::fill(next.begin(), next.end(), 0);
        bool any = false;
        for (std::size_t p = 0; p <= n; ++p) {
            if (!at[p])
                continue;
            if (star[p])
                next[p] = any = true; // the star takes the byte
            if (p < n && accepts(elements[qsizetype(p)], prefix[i]))
                next[p + 1] = any = true;
        }
        if (!any)
            return false;
        at.swap(next);
    }

    // Now the name: reach place n having taken at least one byte. took[p]: p reached after a name byte.
    std::vector<char> took(n + 1, 0);
    for (std::size_t p = 0; p <= n; ++p) { // forward only, so one pass in order settles every place
        if (!at[p] && !took[p])
            continue;
        if (star[p])
            took[p] = 1; // a star can take a name byte and stay
        if (p < n && takesNameByte(elements[qsizetype(p)]))
            took[p + 1] = 1;
    }
    return took[n] != 0;
}

} // namespace MaskDetail

QString invalidMaskMessage(const QString &mask)
{
    return QCoreApplication::translate("Varno", "The char set in mask \"%1\" is not valid!").arg(mask);
}

namespace {

[[noreturn]] void throwInvalid(QByteArrayView mask)
{
    throw VarnoError(invalidMaskMessage(bytesToText(mask)));
}

const std::uint8_t *bytes(QByteArrayView text)
{
    return reinterpret_cast<const std::uint8_t *>(text.data());
}

} // namespace

CompiledMask::CompiledMask(QByteArrayView mask, bool caseSensitive)
    : m_mask(mask.toByteArray())
{
    // A program's parse buffers are some hundred bytes: the empty mask needs none (it is the default
    // mask) and an invalid one only its error, so that blank or broken rules cost next to nothing.
    if (mask.isEmpty())
        return;
    auto program = std::make_shared<MaskDetail::Program>();
    program->parse(mask, caseSensitive);
    m_valid = program->valid;
    if (!m_valid)
        return;
    const MaskDetail::Segment &last = program->segments.back();
    if (last.length > 0) {
        const MaskDetail::Element &element = program->elements[last.first + last.length - 1];
        if (element.kind == MaskDetail::Element::Literal) {
            m_tail.lastByte = element.byte;
            m_tail.foldLetters = !caseSensitive;
            m_tail.minLength = program->elements.size();
        }
    }
    m_program = std::move(program);
}

bool CompiledMask::matchesWhole(QByteArrayView text) const
{
    if (!m_valid)
        throwInvalid(m_mask);
    if (!m_program)
        return text.isEmpty();
    return m_program->matches(bytes(text), std::size_t(text.size()));
}

bool CompiledMask::matchesSomeEntryOf(QByteArrayView folder) const
{
    if (!m_valid)
        throwInvalid(m_mask);
    if (!m_program)
        return false; // the empty mask matches only the empty text
    QByteArray prefix = folder.toByteArray();
    if (!prefix.endsWith('/'))
        prefix += '/';
    return m_program->matchesSomeEntry(bytes(prefix), std::size_t(prefix.size()));
}

bool TextMatchesMask(QByteArrayView text, QByteArrayView mask, bool caseSensitive)
{
    MaskDetail::Program program; // on the stack for all but very long masks
    program.parse(mask, caseSensitive);
    if (!program.valid)
        throwInvalid(mask);
    return program.matches(bytes(text), std::size_t(text.size()));
}

bool TextMatchesMask(const QString &text, const QString &mask, bool caseSensitive)
{
    // The same conversion as everywhere else in the program, so that a mask means the same here.
    return TextMatchesMask(QByteArrayView(textToBytes(text)), QByteArrayView(textToBytes(mask)), caseSensitive);
}

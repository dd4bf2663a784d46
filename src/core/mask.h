#pragma once
// The rule mask language and its matcher. A mask is matched against a whole path, byte by byte
// (paths are UTF-8): "*" any run of bytes, "?" one byte, "[set]" / "[!set]" one byte in / not in the
// set, with ranges "a-z"; every other byte is itself. Only ASCII letters are folded when matching
// without regard to case. There is no escape character.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <vector>

// The text of the error raised for an invalid mask.
QString invalidMaskMessage(const QString &mask);

// A mask parsed once, to be tested against many texts. Parsing never throws; an invalid mask is
// remembered and raises its error (VarnoError) the first time it is asked to match, so that a caller
// that compiles ahead still fails exactly where a parse-per-test matcher would.
class CompiledMask final
{
public:
    CompiledMask() = default;
    CompiledMask(QByteArrayView mask, bool caseSensitive);

    bool isValid() const { return m_valid; }
    const QByteArray &mask() const { return m_mask; }

    // True when the whole text matches. Raises VarnoError for an invalid mask.
    bool matches(QByteArrayView text) const;

private:
    // Implementation detail; defined in mask.cpp.
    struct Element
    {
        enum Kind : std::uint8_t { Literal, AnyOne, Set };
        Kind kind = Literal;
        std::uint8_t byte = 0;      // Literal: the (folded) byte
        std::uint32_t setIndex = 0; // Set: index into m_sets
    };
    struct Segment // a run of one-byte elements between two stars
    {
        std::uint32_t first = 0; // index into m_elements
        std::uint32_t length = 0;
    };
    struct ByteSet
    {
        std::uint64_t bits[4] = {0, 0, 0, 0};
        bool contains(std::uint8_t b) const { return (bits[b >> 6] >> (b & 63)) & 1U; }
        void add(std::uint8_t b) { bits[b >> 6] |= std::uint64_t(1) << (b & 63); }
    };

    bool segmentAt(const Segment &segment, const std::uint8_t *text) const;

    QByteArray m_mask;
    bool m_valid = false;
    bool m_caseSensitive = false;
    bool m_hasStar = false;
    std::uint32_t m_minLength = 0; // number of one-byte elements
    std::vector<Element> m_elements;
    std::vector<ByteSet> m_sets;
    std::vector<Segment> m_segments; // split at the stars; first/last may be empty
};

// True when the whole text matches the mask; raises VarnoError "The char set in mask "%s" is not
// valid!" for an invalid mask, whatever the text.
bool TextMatchesMask(QByteArrayView text, QByteArrayView mask, bool caseSensitive);
bool TextMatchesMask(const QString &text, const QString &mask, bool caseSensitive);

#pragma once
// The rule mask language and its matcher. A mask is matched against a whole path, byte by byte
// (paths are UTF-8): "*" any run of bytes, "?" one byte, "[set]" / "[!set]" one byte in / not in the
// set, with ranges "a-z"; every other byte is itself. Only ASCII letters are folded when matching
// without regard to case. There is no escape character.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

// The text of the error raised for an invalid mask.
QString invalidMaskMessage(const QString &mask);

namespace MaskDetail {
struct Program; // the parsed mask; defined in mask.cpp
}

// What a text must end with for a mask to match it, when the mask ends in a literal byte: that byte
// (folded as the mask folds) and the length the mask needs at least. Most masks a path is tried against
// miss there, so this small record refuses it without the parsed mask (a path meets every rule before
// the one that takes it). A mask that ends otherwise refuses nothing here.
struct MaskTail
{
    qsizetype minLength = 0;
    int lastByte = -1;
    bool foldLetters = false;

    bool refuses(QByteArrayView text) const
    {
        if (lastByte < 0)
            return false;
        if (text.size() < minLength)
            return true;
        const auto b = static_cast<unsigned char>(text.back());
        return (foldLetters && b >= 'a' && b <= 'z' ? b - 'a' + 'A' : b) != lastByte;
    }
};

// A mask parsed once, to be tested against many texts. Parsing never throws; an invalid mask is
// remembered and raises its error (VarnoError) the first time it is asked to match, so that a caller
// that compiles ahead still fails exactly where a parse-per-test matcher would.
// A default-constructed mask is the empty mask, which matches only the empty text.
class CompiledMask final
{
public:
    CompiledMask() = default;
    CompiledMask(QByteArrayView mask, bool caseSensitive);

    bool isValid() const { return m_valid; }
    const QByteArray &mask() const { return m_mask; }
    // Refuses nothing for an invalid mask, which raises its error at every text.
    const MaskTail &tail() const { return m_tail; }

    // True when the whole text matches. Raises VarnoError for an invalid mask.
    bool matches(QByteArrayView text) const { return !m_tail.refuses(text) && matchesWhole(text); }
    // True when some entry of the folder can match: the path folder + "/" + name for at least one name
    // of one or more bytes without "/" (such as the folder watcher hands over). Raises VarnoError for
    // an invalid mask.
    bool matchesSomeEntryOf(QByteArrayView folder) const;

private:
    bool matchesWhole(QByteArrayView text) const;

    MaskTail m_tail;
    bool m_valid = true;
    QByteArray m_mask;
    std::shared_ptr<const MaskDetail::Program> m_program; // immutable, so copies share it
};

// True when the whole text matches the mask; raises VarnoError "The char set in mask "%s" is not
// valid!" for an invalid mask, whatever the text.
bool TextMatchesMask(QByteArrayView text, QByteArrayView mask, bool caseSensitive);
// The same on text, turned back into the bytes it stands for (textToBytes).
bool TextMatchesMask(const QString &text, const QString &mask, bool caseSensitive);

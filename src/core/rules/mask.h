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

    // True when the whole text matches. Raises VarnoError for an invalid mask.
    bool matches(QByteArrayView text) const
    {
        // Most masks a path is tried against miss at its last byte: that is told here, inline, without
        // reaching for the parsed mask (a path meets every rule before the one that takes it).
        if (m_lastByte >= 0 && (text.size() < m_minLength || foldedLast(text) != m_lastByte))
            return false;
        return matchesWhole(text);
    }
    // True when some entry of the folder can match: the path folder + "/" + name for at least one name
    // of one or more bytes without "/" (such as the folder watcher hands over). Raises VarnoError for
    // an invalid mask.
    bool matchesSomeEntryOf(QByteArrayView folder) const;

private:
    bool matchesWhole(QByteArrayView text) const;
    int foldedLast(QByteArrayView text) const
    {
        const auto b = static_cast<unsigned char>(text.back());
        return m_foldLetters && b >= 'a' && b <= 'z' ? b - 'a' + 'A' : b;
    }

    // Of a valid mask that ends in a literal byte: that byte (folded as the mask folds) and the length
    // a text needs at least; -1 for any other mask. First, as matches() reads them first.
    int m_lastByte = -1;
    bool m_foldLetters = false;
    bool m_valid = true;
    qsizetype m_minLength = 0;
    QByteArray m_mask;
    std::shared_ptr<const MaskDetail::Program> m_program; // immutable, so copies share it
};

// True when the whole text matches the mask; raises VarnoError "The char set in mask "%s" is not
// valid!" for an invalid mask, whatever the text.
bool TextMatchesMask(QByteArrayView text, QByteArrayView mask, bool caseSensitive);
// The same on text, turned back into the bytes it stands for (textToBytes).
bool TextMatchesMask(const QString &text, const QString &mask, bool caseSensitive);

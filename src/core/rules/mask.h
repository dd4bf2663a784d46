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
    bool matches(QByteArrayView text) const;
    // True when some entry of the folder can match: the path folder + "/" + name for at least one name
    // of one or more bytes without "/" (such as the folder watcher hands over). Raises VarnoError for
    // an invalid mask.
    bool matchesSomeEntryOf(QByteArrayView folder) const;

private:
    QByteArray m_mask;
    bool m_valid = true;
    std::shared_ptr<const MaskDetail::Program> m_program; // immutable, so copies share it
};

// True when the whole text matches the mask; raises VarnoError "The char set in mask "%s" is not
// valid!" for an invalid mask, whatever the text.
bool TextMatchesMask(QByteArrayView text, QByteArrayView mask, bool caseSensitive);
// The same on text, turned back into the bytes it stands for (textToBytes).
bool TextMatchesMask(const QString &text, const QString &mask, bool caseSensitive);

// The mask matcher: what matches what, which masks are invalid and how they fail, case folding, and
// agreement with a plain backtracking matcher over many small generated masks.

#include "core/errors.h"
#include "core/rules/mask.h"

#include <QList>
#include <QTest>

#include <algorithm>
#include <optional>

namespace {

// A direct reading of the mask language, kept deliberately naive: parse into elements, then
// backtrack, trying each any-run from the shortest to the longest.
struct RefElement
{
    // A Literal uses only byte, a Set only negated and ranges; AnyRun and AnyOne carry no data.
    // Bytes stored here have already been folded by refParse, so refMatch folds just the text.
    enum Kind { AnyRun, AnyOne, Literal, Set } kind = Literal;
    uchar byte = 0;
    bool negated = false;
    QList<std::pair<uchar, uchar>> ranges; // a single member is the range x-x
};

// Folds upwards, and only a-z. The direction shows in ranges: '_' (0x5F) lies between 'Z' (0x5A)
// and 'a' (0x61), so folding turns [A-z] into A-Z and drops it. Bytes from 0x80 up pass unchanged,
// whatever letter they belong to.
uchar refFold(uchar c, bool caseSensitive)
{
    return !caseSensitive && c >= 'a' && c <= 'z' ? uchar(c - 32) : c;
}

// Returns nullopt for a mask with a malformed set, and an empty list for an empty mask, which is
// valid and matches only empty text. Since folding happens here, refMatch must be called with the
// same cs.
std::optional<QList<RefElement>> refParse(const QByteArray &mask, bool cs)
{
    QList<RefElement> elements;
    const qsizetype n = mask.size();
    for (qsizetype i = 0; i < n;) {
        const uchar c = uchar(mask[i]);
        RefElement e;
        if (c == '*') {
            ++i;
            // A star right after a star adds nothing, so "***" becomes one element. Without this,
            // each extra star would multiply the splits refMatch tries.
            if (!elements.isEmpty() && elements.last().kind == RefElement::AnyRun)
                continue;
            e.kind = RefElement::AnyRun;
        } else if (c == '?') {
            ++i;
            e.kind = RefElement::AnyOne;
        } else if (c == '[') {
            ++i;
            e.kind = RefElement::Set;
            // Only the first '!' negates. In "[!!]" the second one is an ordinary member, so the
            // set takes any byte but '!'.
            if (i < n && mask[i] == '!') {
                e.negated = true;
                ++i;
            }
            // A '-' in first place has no lower bound to start from, so "[-a]" and "[!-a]" are
            // invalid. This check also guarantees that lower has been set by the time the range
            // branch below reads it.
            if (i < n && mask[i] == '-')
                return std::nullopt;
            int lower = -1;
            for (;;) {
                if (i >= n)
                    return std::nullopt;
                const uchar m = uchar(mask[i]);
                // A ']' closes the set unless it directly follows '-', where the range branch has
                // already consumed it as an upper bound. A set closed with no members, "[]" or
                // "[!]", is invalid, which also settles "[]]" at its first ']'.
                if (m == ']') {
                    if (e.ranges.isEmpty())
                        return std::nullopt;
                    ++i;
                    break;
                }
                if (m == '-') {
                    if (i + 1 >= n)
                        return std::nullopt;
                    // The byte after '-' is the upper bound whatever it is, so "[a-]]" holds the
                    // range from a to ']' and then closes. lower stays as it was: "[a-c-e]" yields
                    // a-a, a-c and a-e, so d is a member. A reversed range such as z-a contains
                    // nothing, but z still matches through its own z-z entry.
                    e.ranges.append({uchar(lower), refFold(uchar(mask[i + 1]), cs)});
                    i += 2;
                } else {
                    lower = refFold(m, cs);
                    e.ranges.append({uchar(lower), uchar(lower)});
                    ++i;
                }
            }
        } else {
            ++i;
            e.byte = refFold(c, cs);
        }
        elements.append(e);
    }
    return elements;
}

// Tells whether the elements from ei on match the text from ti on, all of it. It recurses once per
// element and tries each split for a star, so the cost grows steeply with the number of stars;
// keep its inputs short.
bool refMatch(const QList<RefElement> &elements, qsizetype ei, const QByteArray &text, qsizetype ti, bool cs)
{
    if (ei == elements.size())
        return ti == text.size();
    const RefElement &e = elements[ei];
    if (e.kind == RefElement::AnyRun) {
        // The bound is inclusive, so a star can take nothing (end == ti) or all that is left (end
        // == text.size()). Stopping one short would make "*" fail on non-empty text.
        for (qsizetype end = ti; end <= text.size(); ++end) {
            if (refMatch(elements, ei + 1, text, end, cs))
                return true;
        }
        return false;
    }
    // Anything other than a star needs a byte to take. This has to come before text[ti] is read.
    if (ti == text.size())
        return false;
    const uchar t = refFold(uchar(text[ti]), cs);
    bool ok = true;
    if (e.kind == RefElement::Literal) {
        ok = t == e.byte;
    } else if (e.kind == RefElement::Set) {
        bool member = false;
        for (const auto &[lo, hi] : e.ranges)
            member = member || (lo <= t && t <= hi);
        // Unequal flags mean a match: a member of a plain set, or a non-member of a negated one.
        ok = member != e.negated;
    }
    return ok && refMatch(elements, ei + 1, text, ti + 1, cs);
}

// The three ways in: parse per call on bytes, parse per call on strings, and compiled ahead.
// Returns nullopt when all of them fail with the invalid-mask error; fails the test when they disagree.
std::optional<bool> matchAllWays(const QByteArray &text, const QByteArray &mask, bool cs)
{
    // Each result stays empty if its call throws, so an optional keeps "invalid mask" apart from
    // "no match", and comparing two optionals checks both at once.
    std::optional<bool> viaBytes, viaCompiled, viaStrings;
    try {
        viaBytes = TextMatchesMask(QByteArrayView(text), QByteArrayView(mask), cs);
    } catch (const VarnoError &) {
    }
    // Built outside any try block: construction must not throw even for a bad mask, and the error
    // is expected only from matches().
    const CompiledMask compiled(mask, cs);
    try {
        viaCompiled = compiled.matches(text);
    } catch (const VarnoError &) {
    }
    // QCOMPARE leaves the enclosing function with a plain return, which does not fit a function
    // that returns a value, hence the lambdas. A failure therefore ends only the lambda and
    // execution goes on, so callers have to check QTest::currentTestFailed() themselves.
    [&] { QCOMPARE(viaCompiled, viaBytes); }();
    [&] { QCOMPARE(compiled.isValid(), viaBytes.has_value()); }();
    const QString textString = QString::fromUtf8(text), maskString = QString::fromUtf8(mask);
    // Bytes that are not valid UTF-8, such as a lone 0xC1, do not survive the trip through
    // QString. The string overload would then see different input, so it is compared only when
    // both conversions are lossless.
    if (textString.toUtf8() == text && maskString.toUtf8() == mask) {
        try {
            viaStrings = TextMatchesMask(textString, maskString, cs);
        } catch (const VarnoError &) {
        }
        [&] { QCOMPARE(viaStrings, viaBytes); }();
    }
    return viaBytes;
}

} // namespace

// Qt Test runs the private slots as test functions; a slot named with the suffix _data fills the
// table of rows for the one without it.
class TestMask : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void matching_data();
    void matching();
    void validity_data();
    void validity();
    void errorText();
    void defaultAndCopies();
    void againstReference();
    void someEntryOf_data();
    void someEntryOf();
    void someEntryOfAgainstReference();
};

void TestMask::matching_data()
{
    QTest::addColumn<QByteArray>("mask");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<bool>("expected");

    // The row name is built from the mask and text, with long texts cut: 4001 bytes appear as the
    // first 20 and "...(4001)". The columns still receive the full bytes, including any NUL at
    // which the printed name stops.
    auto row = [](const QByteArray &mask, const QByteArray &text, bool expected, bool cs = false) {
        const QByteArray shown =
            text.size() > 40 ? text.left(20) + "...(" + QByteArray::number(text.size()) + ")" : text;
        QTest::addRow("%s | %s%s", mask.constData(), shown.constData(), cs ? " | cs" : "")
            << mask << text << cs << expected;
    };

    // Whole-path matching, Windows-style and Linux-style paths.
    row("*.pdf", "C:\\In\\report.PDF", true);
    row("*.pdf", "C:\\In\\report.pdf.bak", false);
    // The mask has to cover the whole path, so a bare file name does not find the file in a
    // folder; the next row adds the "*\\" that does.
    row("report.pdf", "C:\\In\\report.pdf", false);
    row("*\\report.pdf", "C:\\In\\report.pdf", true);
    row("C:\\Downloads\\*", "C:\\Downloads\\a.txt", true);
    row("C:\\Downloads\\*", "C:\\Downloads\\old\\b.txt", true);
    row("*/Downloads/*.[jp][pn]g", "/home/user/Downloads/holiday/IMG_0001.JPG", true);
    row("*/Downloads/*.[jp][pn]g", "/home/user/Downloads/x.jpeg", false);
    row("*/Downloads/*.[jp][pn]g", "/home/user/Documents/x.png", false);
    row("*report??.doc*", "/home/user/report01.docx", true);
    row("*report??.doc*", "/home/user/report1.doc", false);

    // Brackets form a set, "[[]" is an opening bracket, "]" outside a set is itself.
    row("*report[1].pdf", "C:\\In\\report[1].pdf", false);
    // "[1]" is a set with one member and takes the single byte 1, not the three characters as
    // written.
    row("*report[1].pdf", "C:\\In\\report1.pdf", true);
    row("*report[[]1].pdf", "C:\\In\\report[1].pdf", true);
    row("]", "]", true);
    row("a]b", "A]B", true);
    row("a-", "a-", true);

    // "?" and sets take one byte; the whole path counts.
    row("??.txt", "C:\\In\\ab.txt", false);
    row("??.txt", "ab.txt", true);
    row("*\\??.txt", "C:\\In\\ab.txt", true);
    row("*\\??.txt", "C:\\In\\abc.txt", false);
    // In UTF-8 é is the two bytes C3 A9, so one '?' cannot cover it and two can. Likewise "[é]" is
    // a set of those two bytes that takes just one of them.
    row("*r?sum?.doc", "C:\\résumé.doc", false);
    row("*r??sum??.doc", "C:\\résumé.doc", true);
    row("[é]", "é", false);
    row("[é][é]", "é", true);
    row("a?b", QByteArray("a\0b", 3), true);

    // Folding touches ASCII letters only.
    row("*résumé.doc", "C:\\Résumé.DOC", true);
    row("*résumé.doc", "C:\\RÉSUMÉ.DOC", false);
    row("*É*", "é", false);
    // These bytes differ by 32, as 'A' and 'a' do, but lie outside a-z and so must not be folded
    // together.
    row("\xC1", "\xE1", false);
    row("*.pdf", "report.PDF", false, true);
    row("*.PDF", "report.PDF", true, true);
    row("[a-c]", "B", false, true);
    row("[!a]", "A", true, true);
    // Without folding the range runs from 0x41 to 0x7A and includes '_' at 0x5F.
    row("[A-z]", "_", true, true);
    row("[A-z]", "_", false); // folded, the range is A-Z
    row("[A-z]", "m", true);

    // A mask that ends in a literal byte is refused there first: the length it needs and the last
    // byte's folding count as in the whole match.
    row("*.pdf", "f", false);
    row("*.pdf", ".pdf", true);
    // The last byte agrees, but the mask needs at least four bytes and the text has three.
    row("*.pdf", "pdf", false);
    row("*.pdF", "x.PDf", true);
    row("*.pdF", "x.pdf", false, true);
    row("*.pd\xE9", "x.PD\xC9", false);
    row("a?z", QByteArray("a\0Z", 3), true);

    // Sets, negation, ranges.
    row("*.[!t]xt", "report.txt", false);
    row("*.[!t]xt", "report.Txt", false);
    row("*.[!t]xt", "report.xxt", true);
    row("*.[a-c]sv", "data.csv", true);
    row("*.[a-c]sv", "data.BSV", true);
    row("*.[a-c]sv", "data.dsv", false);
    row("[*]", "*", true);
    row("[*]", "x", false);
    row("[?]", "a", false);
    row("[!!]", "!", false);
    row("[!!]", "a", true);
    row("[a-c-e]", "d", true);
    row("[a-c-e]", "f", false);
    row("[c-a-e]", "b", false); // the second range starts at c, not at a
    row("[c-a-e]", "d", true);
    row("[z-a]", "z", true);
    row("[z-a]", "b", false);
    row("[a-]]", "]", true);
    row("[a-]]", "^", false);
    row("[!a-c]", "B", false);
    row("[!a-c]", "d", true);

    // Stars: any run, across separators, a row of stars is one.
    row("", "", true);
    row("", "a", false);
    row("*", "", true);
    row("***", "", true);
    row("*?", "", false);
    // The two literals cannot share one byte, so the shortest match is "aa".
    row("a*a", "a", false);
    row("a*a", "aa", true);
    row("a*b*c", "acb", false);
    row("*ab*ab*", "abab", true);
    // Only one "ab" is present; the leading a must not be counted towards a second.
    row("*ab*ab*", "aab", false);
    row("*a?b*", "xxayb", true);
    // Nine a's can be placed in 4000 bytes in an astronomical number of ways, so a matcher that
    // tried them all would not finish. These rows are checked against fixed answers and never go
    // through refMatch.
    row("*a*a*a*a*a*a*a*a*a*b", QByteArray(4000, 'a'), false);
    row("*a*a*a*a*a*a*a*a*a*b", QByteArray(4000, 'a') + 'b', true);
}

void TestMask::matching()
{
    QFETCH(QByteArray, mask);
    QFETCH(QByteArray, text);
    QFETCH(bool, caseSensitive);
    QFETCH(bool, expected);
    const std::optional<bool> result = matchAllWays(text, mask, caseSensitive);
    // A disagreement inside matchAllWays is recorded but does not stop this function, so it has to
    // be checked before the result is used.
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(result.has_value(), "mask taken as invalid");
    QCOMPARE(*result, expected);
}

void TestMask::validity_data()
{
    QTest::addColumn<QByteArray>("mask");
    QTest::addColumn<bool>("valid");

    // "[a-b-]" is invalid because the second '-' takes the ']' as its upper bound, which leaves
    // the set unclosed. "[a-]" fails the same way.
    for (const char *mask : {"[abc", "[]", "[!]", "[-a]", "[!-a]", "x[a-", "[a-]", "abc[", "[", "[!", "[]]", "[a-b-]",
                             "*.[a-z", "[a-]b", "[ab-"})
        QTest::newRow(mask) << QByteArray(mask) << false;
    QTest::newRow("(empty)") << QByteArray() << true;
    // Outside a set ']' and '-' are plain literals. "[a--]" is valid because the second '-' is the
    // upper bound of the first.
    for (const char *mask :
         {"*", "]", "a]b", "a-", "-", "[a-c-e]", "[!!]", "[*]", "[[]", "[a-]]", "[a--]", "[a-b]-", "[!a-]]"})
        QTest::newRow(mask) << QByteArray(mask) << true;
}

void TestMask::validity()
{
    QFETCH(QByteArray, mask);
    QFETCH(bool, valid);

    const CompiledMask compiled(mask, false); // never throws
    QCOMPARE(compiled.isValid(), valid);
    // The mask text must come back unchanged even when it is invalid.
    QCOMPARE(compiled.mask(), mask);
    // The mask is checked before any quick refusal, so every text gets the verdict.
    for (const QByteArray &text : {QByteArray(), QByteArray("x"), mask, QByteArray(300, '*')}) {
        // The flag is reset between the two calls, so the per-call function and the compiled mask
        // each have to give the verdict on their own.
        bool failed = false;
        try {
            TextMatchesMask(QByteArrayView(text), QByteArrayView(mask), false);
        } catch (const VarnoError &) {
            failed = true;
        }
        QCOMPARE(failed, !valid);
        failed = false;
        try {
            compiled.matches(text);
        } catch (const VarnoError &) {
            failed = true;
        }
        QCOMPARE(failed, !valid);
    }
}

void TestMask::errorText()
{
    QCOMPARE(invalidMaskMessage(QStringLiteral("[abc")), QStringLiteral("The char set in mask \"[abc\" is not valid!"));
    try {
        // The é in the mask checks that non-ASCII text reaches the message intact, and the
        // comparison below that what() carries the same message as UTF-8.
        TextMatchesMask(QStringLiteral("/home/user/résumé.doc"), QStringLiteral("*é[a-"), false);
        QFAIL("no error for an invalid mask");
    } catch (const VarnoError &e) {
        QCOMPARE(e.message(), QStringLiteral("The char set in mask \"*é[a-\" is not valid!"));
        QCOMPARE(QString::fromUtf8(e.what()), e.message());
    }
    try {
        // The constructor accepts the bad mask and matches() reports it, even for empty text.
        CompiledMask("[]", false).matches("");
        QFAIL("no error for an invalid mask");
    } catch (const VarnoError &e) {
        QCOMPARE(e.message(), QStringLiteral("The char set in mask \"[]\" is not valid!"));
    }
}

void TestMask::defaultAndCopies()
{
    // A default-constructed mask behaves like the empty mask: valid, and matching only empty text.
    const CompiledMask empty;
    QVERIFY(empty.isValid());
    QVERIFY(empty.matches(""));
    QVERIFY(!empty.matches("a"));

    // The source is destroyed at the end of the inner block, before the copy is used, so a copy
    // that still pointed into the source's data would be caught here.
    CompiledMask copy;
    {
        const CompiledMask pdf("*.pdf", false);
        copy = pdf;
    }
    QCOMPARE(copy.mask(), QByteArray("*.pdf"));
    QVERIFY(copy.matches("/tmp/A.PDF"));
    QVERIFY(!copy.matches("/tmp/A.PDX"));
}

void TestMask::againstReference()
{
    // Short masks and texts over small alphabets hit the corners of set parsing and star
    // placement far more often than realistic ones do.
    static const char maskAlphabet[] = "ab*?[]!-";
    // Capitals occur only in the texts, so a letter in a mask meets both cases and the folding
    // flag changes the answer.
    static const char textAlphabet[] = "abAB-]";
    // The fixed seed makes each run produce the same masks and texts, so a failure can be
    // repeated. Adding or removing a call to next() shifts everything generated after it.
    quint32 seed = 12345;
    auto next = [&seed](quint32 bound) {
        seed = seed * 1664525U + 1013904223U;
        // The low bits of such a generator modulo 2^32 repeat after short periods, so they are
        // shifted out before the remainder is taken.
        return (seed >> 8) % bound;
    };
    int valid = 0, matched = 0;
    for (int round = 0; round < 4000; ++round) {
        QByteArray mask;
        // Lengths run from 0 to 8, so empty masks occur too. The "- 1" after sizeof keeps the
        // terminating NUL out of the choice.
        for (quint32 i = 0, n = next(9); i < n; ++i)
            mask += maskAlphabet[next(sizeof maskAlphabet - 1)];
        const bool cs = round % 4 == 3;
        const std::optional<QList<RefElement>> elements = refParse(mask, cs);
        valid += elements.has_value();
        for (int t = 0; t < 8; ++t) {
            QByteArray text;
            for (quint32 i = 0, n = next(9); i < n; ++i)
                text += textAlphabet[next(sizeof textAlphabet - 1)];
            const std::optional<bool> result = matchAllWays(text, mask, cs);
            // matchAllWays reports only the differing results, so the mask and text that caused
            // them are printed here before leaving.
            if (QTest::currentTestFailed()) {
                qWarning("mask \"%s\", text \"%s\"", mask.constData(), text.constData());
                return;
            }
            // Stays empty for an invalid mask, so the comparison below demands the same verdict on
            // validity as well as the same match result.
            std::optional<bool> expected;
            if (elements)
                expected = refMatch(*elements, 0, text, 0, cs);
            QVERIFY2(result == expected, qPrintable(QStringLiteral("mask \"%1\", text \"%2\"")
                                                        .arg(QString::fromLatin1(mask), QString::fromLatin1(text))));
            matched += result.value_or(false);
        }
    }
    // Guard against a generator that only ever makes invalid masks or non-matches.
    QVERIFY(valid > 1000);
    QVERIFY(matched > 1000);
}

// Whether a mask can take some item of a folder (folder + "/" + a name without "/"), as the loop check of
// watched folders asks.
void TestMask::someEntryOf_data()
{
    QTest::addColumn<QByteArray>("mask");
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<bool>("expected");

    QTest::newRow("star") << QByteArray("*") << QByteArray("/home/u/dl") << true;
    QTest::newRow("extension") << QByteArray("*.pdf") << QByteArray("/home/u/dl") << true;
    QTest::newRow("the folder named") << QByteArray("*/Downloads/*.[jp][pn]g") << QByteArray("/home/u/Downloads")
                                      << true;
    QTest::newRow("case folded") << QByteArray("/HOME/U/DL/*") << QByteArray("/home/u/dl") << true;
    QTest::newRow("another folder") << QByteArray("*/Other/*") << QByteArray("/home/u/dl") << false;
    // A star crosses separators, so it can take "dl/x" and reach an item one level further down.
    QTest::newRow("a parent of it") << QByteArray("/home/u/*") << QByteArray("/home/u/dl") << true;
    // The second slash would have to be part of the item's name, which cannot contain one.
    QTest::newRow("below its items only") << QByteArray("/home/u/dl/*/*") << QByteArray("/home/u/dl") << false;
    QTest::newRow("the folder itself") << QByteArray("/home/u/dl") << QByteArray("/home/u/dl") << false;
    // The mask ends where the name would begin, and an item's name is never empty.
    QTest::newRow("the folder and a slash") << QByteArray("/home/u/dl/") << QByteArray("/home/u/dl") << false;
    QTest::newRow("a slash as the name") << QByteArray("/home/u/dl/[/]") << QByteArray("/home/u/dl") << false;
    // The '?' takes the slash that joins folder and name, leaving x as the name.
    QTest::newRow("any one byte as the slash") << QByteArray("/home/u/dl?x") << QByteArray("/home/u/dl") << true;
    // The folder already ends in a slash and must not be given a second one.
    QTest::newRow("a name of one byte") << QByteArray("/home/u/dl/?") << QByteArray("/home/u/dl/") << true;
    QTest::newRow("prefix differs") << QByteArray("/media/*") << QByteArray("/home/u/dl") << false;
    QTest::newRow("empty mask") << QByteArray() << QByteArray("/home/u/dl") << false;
}

void TestMask::someEntryOf()
{
    QFETCH(QByteArray, mask);
    QFETCH(QByteArray, folder);
    QFETCH(bool, expected);
    QCOMPARE(CompiledMask(mask, false).matchesSomeEntryOf(folder), expected);
}

void TestMask::someEntryOfAgainstReference()
{
    // Every name up to the number of one-byte elements in the mask, over bytes that stand for every class
    // the small masks can tell apart, answers the question exactly.
    static const char maskAlphabet[] = "ab*?[]!-/";
    // The slash is left out because a name cannot contain it; c stands for the bytes that the mask
    // alphabet does not mention.
    static const char nameAlphabet[] = "ab]!-c*?[";
    quint32 seed = 777;
    auto next = [&seed](quint32 bound) {
        seed = seed * 1664525U + 1013904223U;
        return (seed >> 8) % bound;
    };
    int compared = 0, some = 0;
    for (int round = 0; round < 3000; ++round) {
        QByteArray mask;
        for (quint32 i = 0, n = next(8); i < n; ++i)
            mask += maskAlphabet[next(sizeof maskAlphabet - 1)];
        QByteArray folder;
        for (quint32 i = 0, n = next(4); i < n; ++i)
            folder += "a/"[next(2)];
        const bool cs = round % 3 == 2;
        const std::optional<QList<RefElement>> elements = refParse(mask, cs);
        if (!elements)
            continue;
        const qsizetype oneByte = std::count_if(elements->begin(), elements->end(),
                                                [](const RefElement &e) { return e.kind != RefElement::AnyRun; });
        // With nine candidate bytes, four positions already mean 6561 names of full length, and
        // one more would multiply that by nine.
        if (oneByte > 4)
            continue;
        // An empty folder becomes "/", and one that ends in a slash is not given another.
        const QByteArray prefix = folder.endsWith('/') ? folder : folder + '/';
        bool expected = false;
        // The empty name is only the seed for longer ones and is not tested itself, since an item
        // needs at least one byte.
        QList<QByteArray> names{QByteArray()};
        // Any match can be shortened by letting stars take nothing within the name, so no name
        // longer than oneByte is needed. The minimum of 1 is for masks such as "*", which have no
        // one-byte elements but still need a name to take. The search ends at the first name that
        // matches.
        for (qsizetype length = 1; length <= std::max<qsizetype>(oneByte, 1) && !expected; ++length) {
            QList<QByteArray> longer;
            for (const QByteArray &name : names) {
                for (const char *c = nameAlphabet; *c && !expected; ++c) {
                    longer.append(name + *c);
                    expected = refMatch(*elements, 0, prefix + longer.last(), 0, cs);
                }
            }
            names = longer;
        }
        QVERIFY2(CompiledMask(mask, cs).matchesSomeEntryOf(folder) == expected,
                 qPrintable(QStringLiteral("mask \"%1\", folder \"%2\"")
                                .arg(QString::fromLatin1(mask), QString::fromLatin1(folder))));
        ++compared;
        some += expected;
    }
    QVERIFY(compared > 1000);
    // Both answers have to occur more than 100 times; otherwise an implementation that gave one
    // constant answer might hardly be tested.
    QVERIFY(some > 100 && some < compared - 100);
}

// The guiless variant starts a QCoreApplication, so the test needs no display. The moc output is
// included below because the Q_OBJECT class is declared in a source file, not a header.
QTEST_GUILESS_MAIN(TestMask)
#include "tst_mask.moc"

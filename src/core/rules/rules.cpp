/*
 * Converts rules to and from lines of text, and reads and writes the file that holds them. Reading
 * takes the whole file into memory under a size limit, counts its lines, then decodes each one,
 * notes what is ignored and hands the parsed rule to a callback. Counting and parsing use the same
 * line splitter, so they agree on what a line is. Writing builds all the lines in memory first and
 * hands them over in one piece.
 */
#include "core/rules/rules.h"

#include "core/store/configdir.h"
#include "core/errors.h"
#include "core/store/saveutil.h"
#include "core/textbytes.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

QString ExtractField(const QString &text, const QString &delimiter, unsigned n)
{
    if (n == 0 || text.isEmpty())
        return {};
    if (delimiter.isEmpty())
        return n == 1 ? text : QString();
    // Skips n - 1 delimiters, then takes what stands before the next one or the end. For
    // "1;*.txt;/a" and n = 2, start becomes 2 and end is 7, which gives "*.txt".
    qsizetype start = 0;
    for (unsigned field = 1; field < n; ++field) {
        const qsizetype at = text.indexOf(delimiter, start);
        if (at < 0)
            return {};
        start = at + delimiter.size();
    }
    const qsizetype end = text.indexOf(delimiter, start);
    return text.mid(start, end < 0 ? -1 : end - start);
}

namespace {

// Hands each line of the data to onLine as a view into it; see rulesFileLines().
template <typename OnLine> void forEachRulesFileLine(QByteArrayView data, OnLine onLine)
{
    // The mark counts wherever it stands, also in the middle of a line: the text before it on that
    // line is still handed over as the last line.
    qsizetype end = data.indexOf('\x1A');
    if (end < 0)
        end = data.size();
    qsizetype start = 0;
    while (start < end) {
        qsizetype pos = start;
        while (pos < end && data[pos] != '\r' && data[pos] != '\n')
            ++pos;
        onLine(data.sliced(start, pos - start));
        // CR LF is taken as one line end. Taken as two, it would put a blank line after every
        // line, and a blank line counts as a rule.
        if (pos < end && data[pos] == '\r') {
            ++pos;
            if (pos < end && data[pos] == '\n')
                ++pos;
        } else if (pos < end) {
            ++pos; // '\n'
        }
        start = pos;
    }
}

} // namespace

QList<QByteArray> rulesFileLines(const QByteArray &data)
{
    QList<QByteArray> lines;
    forEachRulesFileLine(data, [&](QByteArrayView line) { lines.append(line.toByteArray()); });
    return lines;
}

qsizetype rulesFileLineCount(QByteArrayView data)
{
    qsizetype count = 0;
    forEachRulesFileLine(data, [&](QByteArrayView) { ++count; });
    return count;
}

QString tooManyRulesMessage(const QString &path)
{
    return QCoreApplication::translate("Varno", "Unable to read \"%1\": it holds more than %2 rules (one per line)")
        .arg(path)
        .arg(maxRuleCount);
}

Rules parseRuleLine(const QString &line)
{
    static const QString semicolon = QStringLiteral(";");
    Rules rule;
    rule.Number = ExtractField(line, semicolon, 1);
    rule.Mask = ExtractField(line, semicolon, 2);
    rule.MoveTo = ExtractField(line, semicolon, 3);
    rule.DeleteDest = ExtractField(line, semicolon, 4) == QLatin1String("T");
    // The fields after the fourth, if any.
    qsizetype at = 0;
    // Leaves `at` just past the fourth ';', or -1 when there are fewer. In
    // "1;*.txt;/a;T;size>10M;" it ends at 13, the 's' of the option. In a plain rule that ends
    // with its fourth ';' it equals the size, and no options are read.
    for (int field = 0; field < 4 && at >= 0; ++field) {
        at = line.indexOf(u';', at);
        if (at >= 0)
            ++at;
    }
    if (at > 0 && at < line.size()) {
        const QList<QStringView> rest = QStringView(line).sliced(at).split(u';');
        rule.Extras = RuleExtras::fromFields(rest);
    }
    return rule;
}

QString deleteDestFlag(bool deleteDest)
{
    return deleteDest ? QStringLiteral("T") : QStringLiteral("F");
}

QByteArray formatRuleLine(const Rules &rule)
{
    return textToBytes(rule.Number) + ';' + textToBytes(rule.Mask) + ';' + textToBytes(rule.MoveTo) + ';' +
           (rule.DeleteDest ? "T" : "F") + ';' + textToBytes(rule.Extras.fieldsText()) + "\r\n";
}

QString rulesFilePath()
{
    return configDirectory() + QStringLiteral("app.rules");
}

namespace {

// What of one line no rule takes up, in words.
void tellIgnored(const QString &fileName, qsizetype lineNumber, const QString &line, QStringList *ignored)
{
    // A line without a mask gets this one sentence; its further fields are not reported as well.
    if (ExtractField(line, QStringLiteral(";"), 2).isEmpty()) {
        ignored->append(QCoreApplication::translate("Varno", "%1, line %2 is ignored: it has no mask")
                            .arg(fileName)
                            .arg(lineNumber));
        return;
    }
    qsizetype at = 0;
    for (int field = 0; field < 4 && at >= 0; ++field) {
        at = line.indexOf(u';', at);
        if (at >= 0)
            ++at;
    }
    if (at <= 0)
        return;
    for (QStringView field : QStringView(line).sliced(at).split(u';')) {
        // Blank fields pass without a word, since the ';' that closes the last option leaves an
        // empty piece after it.
        if (!field.trimmed().isEmpty() && !looksLikeRuleOption(field))
            ignored->append(QCoreApplication::translate(
                                "Varno", "%1, line %2: \"%3\" is ignored: an option is written KEY OP VALUE, such as size>10M")
                                .arg(fileName)
                                .arg(lineNumber)
                                .arg(field.toString()));
    }
}

} // namespace

bool readRulesFile(const QString &path, const std::function<void(const Rules &)> &onRule, QStringList *ignored)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return false;

    QFile file(path);
    // Asks the file for its error text when called, not when defined, so it has to run before
    // anything else changes the file's error.
    auto fail = [&] {
        throw VarnoError(
            QCoreApplication::translate("Varno", "Unable to read \"%1\": %2").arg(path, file.errorString()));
    };
    if (!file.open(QIODevice::ReadOnly))
        fail();
    if (file.size() > maxStoredFileSize)
        throw VarnoError(tooLargeMessage(path));

    QByteArray data;
    data.reserve(file.size()); // no doubling on the way up
    bool readFailed = false;
    char buffer[64 * 1024];
    for (;;) {
        const qint64 got = file.read(buffer, sizeof buffer);
        if (got < 0) {
            readFailed = true;
            break;
        }
        if (got == 0)
            break;
        if (data.size() + got > maxStoredFileSize) // it grew while being read
            throw VarnoError(tooLargeMessage(path));
        data.append(buffer, got);
    }
    if (readFailed) {
        // Only the lines that were read whole count.
        const qsizetype lastEnd = qMax(data.lastIndexOf('\n'), data.lastIndexOf('\r'));
        // With no line end at all, lastEnd is -1 and nothing is left, so a half-read line never
        // becomes a rule with a cut-off mask or folder.
        data.truncate(lastEnd + 1);
    }
    // Counted first, so that a refused file hands over no rule; the lines are then read one at a
    // time, never all held at once.
    if (rulesFileLineCount(data) > maxRuleCount)
        throw VarnoError(tooManyRulesMessage(path));
    // A file of many blank lines says so in a few sentences, not in thousands.
    constexpr qsizetype told = 10;
    const QString fileName = info.fileName();
    // The caller's list may already hold sentences; only those added from here on count towards
    // the limit.
    const qsizetype toldBefore = ignored ? ignored->size() : 0;
    qsizetype untold = 0;
    const auto tell = [&](const QStringList &found) {
        for (const QString &sentence : found) {
            if (ignored->size() - toldBefore < told)
                ignored->append(sentence);
            else
                ++untold;
        }
    };
    qsizetype lineNumber = 0;
    forEachRulesFileLine(data, [&](QByteArrayView line) {
        const QString text = bytesToText(line);
        ++lineNumber;
        if (ignored) {
            QStringList found;
            tellIgnored(fileName, lineNumber, text, &found);
            tell(found);
        }
        onRule(parseRuleLine(text));
    });
    // tell() writes through `ignored`, so the test for null has to come before it. Mere white
    // space after the mark is not worth a sentence.
    if (const qsizetype mark = data.indexOf('\x1A'); ignored && mark >= 0 && !data.sliced(mark + 1).trimmed().isEmpty()) {
        // The mark starts a line of its own after a line end, else it is on the last line read.
        const bool ownLine = mark == 0 || data[mark - 1] == '\n' || data[mark - 1] == '\r';
        tell({QCoreApplication::translate("Varno", "%1, line %2: what follows the end-of-file mark (0x1A) is ignored")
                  .arg(fileName)
                  .arg(lineNumber + (ownLine ? 1 : 0))});
    }
    if (untold > 0)
        ignored->append(QCoreApplication::translate("Varno", "%1: %n more line(s) ignored", nullptr, int(untold)).arg(fileName));
    // Raised last, so that the rules and the sentences gathered from the whole lines have already
    // reached the caller.
    if (readFailed)
        fail();
    return true;
}

void writeRulesFile(const QString &path, const QList<Rules> &rules)
{
    QByteArray data;
    for (const Rules &rule : rules)
        data += formatRuleLine(rule);
    writeFileAtomically(path, data);
}

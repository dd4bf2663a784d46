// Fuzzes the rules-file reader: the input is the content of app.rules. Checks the line splitter and
// the line count the rule limit is checked on against a plain splitter written here, the fields of
// every line against QString::split, ExtractField with other delimiters, and that a rule written back
// and read again is the same rule.

#include "fuzzcheck.h"
#include "core/rules/rules.h"
#include "core/textbytes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// CR LF, LF or CR ends a line; 0x1A ends the file; an unterminated tail is a last line.
QList<QByteArray> plainLines(const QByteArray &data)
{
    QList<QByteArray> lines;
    QByteArray current;
    bool open = false;
    for (qsizetype i = 0; i < data.size() && data[i] != '\x1A'; ++i) {
        const char c = data[i];
        if (c == '\r' || c == '\n') {
            lines.append(current);
            current.clear();
            open = false;
            if (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n')
                ++i;
        } else {
            current += c;
            open = true;
        }
    }
    if (open)
        lines.append(current);
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<QByteArray> lines = rulesFileLines(input);
    check(lines == plainLines(input), "line splitting differs", input);
    check(rulesFileLineCount(input) == lines.size(), "line count differs from the lines", input);

    static const QString semicolon = QStringLiteral(";");
    QByteArray written;
    QList<Rules> rules;
    for (const QByteArray &line : lines) {
        const QString text = bytesToText(line);
        const Rules rule = parseRuleLine(text);
        const QStringList fields = text.split(u';');
        check(rule.Number == fields.value(0) && rule.Mask == fields.value(1) && rule.MoveTo == fields.value(2),
              "fields differ from split", input);
        check(rule.DeleteDest == (fields.value(3) == QLatin1String("T")), "flag misread", input);

        // Other delimiters, including ones longer than a character and field numbers past the end.
        for (const QString &delimiter : {semicolon, text.left(1), text.mid(1, 2)}) {
            if (delimiter.isEmpty())
                continue;
            const QStringList parts = text.split(delimiter);
            for (unsigned n = 0; n <= 6; ++n)
                check(ExtractField(text, delimiter, n) == (n == 0 ? QString() : parts.value(n - 1)),
                      "ExtractField differs from split", input);
        }

        // Fields cut at ";" and lines cut at CR, LF and 0x1A hold none of them, so writing the rule
        // and reading it back must give the same rule.
        const QByteArray line2 = formatRuleLine(rule);
        // A line as the program writes it comes back byte for byte, whatever bytes its fields hold.
        if (line.count(';') == 4 && (line.endsWith(";T;") || line.endsWith(";F;")))
            check(line2 == line + "\r\n", "a line in the written form changed", input);
        check(line2.endsWith(";\r\n"), "written line does not end in \";\" CR LF", input);
        const QList<QByteArray> reread = rulesFileLines(line2);
        check(reread.size() == 1, "written rule is not one line", input);
        check(parseRuleLine(bytesToText(reread.value(0))) == rule, "round trip changed the rule", input);
        written += line2;
        rules.append(rule);
    }

    // The whole file written back reads as the same rules, and writing it again changes nothing.
    const QList<QByteArray> rereadLines = rulesFileLines(written);
    check(rereadLines.size() == rules.size(), "rewritten file has another number of lines", input);
    QByteArray writtenAgain;
    for (qsizetype i = 0; i < rereadLines.size(); ++i) {
        const Rules rule = parseRuleLine(bytesToText(rereadLines[i]));
        check(rule == rules[i], "rewritten file reads differently", input);
        writtenAgain += formatRuleLine(rule);
    }
    check(writtenAgain == written, "second write differs from the first", input);
    return 0;
}

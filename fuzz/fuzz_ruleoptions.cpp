// Fuzzes what a rule holds beyond its four fields and a photo's first bytes: the input is a rules-file
// line and, after its first NUL byte, the head of a file. Checks that a rule made ready never fails
// but with a reason, that a valid template without braces or placeholders is its own result, and
// that the date read from the head (the JPEG segment walk and libexiv2 behind it) is a real day or none.

#include "fuzzcheck.h"
#include "core/rules/compiledrule.h"
#include "core/rules/filefacts.h"
#include "core/rules/nametemplate.h"
#include "core/rules/rules.h"
#include "core/textbytes.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype nul = input.indexOf('\0');
    const QString line = bytesToText(nul < 0 ? input : input.left(nul));
    const QByteArray head = nul < 0 ? QByteArray() : input.mid(nul + 1);

    const Rules rule = parseRuleLine(line);
    const CompiledRule compiled(rule);
    check(compiled.isValid() == compiled.problem().isEmpty(), "validity and reason disagree", input);

    const NameTemplate name(line);
    if (name.isValid()) {
        const TemplateValues values{QStringLiteral("2015"), QStringLiteral("03"), QStringLiteral("07"),
                                    QStringLiteral("n"), QStringLiteral("e")};
        const QString expanded = name.expand(values);
        // Only "{{" and "}}" make braces: a text with none of them and no placeholder is its own result.
        if (!name.hasPlaceholders() && !line.contains(u'{') && !line.contains(u'}'))
            check(expanded == line, "a plain text changed", input);
    }

    const QDate day = exifDateTaken(head);
    check(!day.isValid() || (day.year() >= 1 && day.year() <= 9999), "a date out of range", input);
    return 0;
}

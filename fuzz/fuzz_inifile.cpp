// Fuzzes the settings file's INI layer: the input is the content of varno.ini. Reads the program's keys,
// writes them, and checks that the rewrite reads back what was written, keeps every other non-blank
// line of the input, and is stable when written again.

#include "fuzzcheck.h"
#include "core/store/inifile.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

bool isBlank(char c)
{
    return uchar(c) <= 0x20 || c == 0x7F;
}

bool blankLine(const QByteArray &line)
{
    return std::all_of(line.begin(), line.end(), isBlank);
}

// Trimmed of blanks and control characters, as the reader trims names.
QByteArray trimmedName(QByteArray text)
{
    while (!text.isEmpty() && isBlank(text.front()))
        text.remove(0, 1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    return text.toLower();
}

QList<QByteArray> lines(const QByteArray &data)
{
    QList<QByteArray> result;
    QByteArray current;
    for (qsizetype i = 0; i < data.size(); ++i) {
        if (data[i] == '\r' || data[i] == '\n') {
            result.append(current);
            current.clear();
            if (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n')
                ++i;
        } else {
            current += data[i];
        }
    }
    if (!current.isEmpty())
        result.append(current);
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    IniFile ini = IniFile::fromBytes(input);
    const bool blend = ini.readBool("General", "AlphaBlend", false);
    const int value = ini.readInteger("General", "AlphaValue", 255);
    (void)ini.readBool("General", "Top", false);
    (void)ini.readString("General", "Server", QString());

    ini.writeBool("General", "AlphaBlend", !blend);
    ini.writeInteger("General", "AlphaValue", value ^ 1);
    ini.writeBool("General", "Top", true);
    ini.writeBool("General", "update", false);
    const QByteArray written = ini.toBytes();

    const IniFile again = IniFile::fromBytes(written);
    check(again.readBool("General", "AlphaBlend", blend) == !blend, "AlphaBlend does not read back", input);
    check(again.readInteger("General", "AlphaValue", 0) == (value ^ 1), "AlphaValue does not read back", input);
    check(again.readBool("General", "Top", false), "Top does not read back", input);
    check(!again.readBool("General", "update", true), "update does not read back", input);
    check(again.toBytes() == written, "a second rewrite differs", input);

    // Every non-blank line of the input that the rewrite does not own is still there, in order.
    const auto owned = [](const QByteArray &line) {
        const QByteArray key = trimmedName(line.left(line.indexOf('=')));
        return line.contains('=') && (key == "alphablend" || key == "alphavalue" || key == "top" || key == "update");
    };
    const QList<QByteArray> out = lines(written);
    qsizetype at = 0;
    for (const QByteArray &line : lines(input)) {
        if (blankLine(line) || owned(line))
            continue;
        while (at < out.size() && out[at] != line)
            ++at;
        check(at < out.size(), "a line the rewrite does not own was lost or moved", input);
        ++at;
    }
    return 0;
}

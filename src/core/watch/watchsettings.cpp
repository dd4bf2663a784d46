/*
 * Turns the [Watch] section into a WatchSettings value and writes the folder list and the Auto
 * switch back. Reading and writing share one numbering, FolderN from 1 without gaps, so the writer
 * must clear leftover numbers that a longer list would reach. Nothing is kept between calls; the
 * state lives in the IniFile passed in. A bad settle time does not fail the read: the default
 * stays and a message travels with the settings.
 */
#include "core/watch/watchsettings.h"

#include "core/decimal.h"
#include "core/paths.h"
#include "core/store/inifile.h"
#include "core/textbytes.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

std::optional<std::chrono::milliseconds> parseSettleTime(QStringView text)
{
    text = text.trimmed();
    // Digits with at most one point among or after them, and at least one digit: nothing that
    // toDouble() would read besides (signs, exponents, "inf", "nan", hexadecimal).
    qsizetype digits = 0;
    qsizetype points = 0;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            ++digits;
        else if (c == QLatin1Char('.'))
            ++points;
        else
            return std::nullopt;
    }
    if (digits == 0 || points > 1)
        return std::nullopt;
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    // The limit is tested on the unrounded double, so llround() below only sees values that fit:
    // "86400.0004" is refused, not rounded down to the maximum.
    if (!ok || !(seconds >= 0) || seconds * 1000 > double(maxSettleTime.count()))
        return std::nullopt;
    // Rounds to the nearest millisecond: "0.5" gives 500, "0.0004" gives 0.
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

QString settleTimeText(std::chrono::milliseconds settleTime)
{
    // The default number format drops trailing zeros and keeps six significant digits: 2000 ms
    // gives "2", 86400000 ms "86400".
    return QString::number(double(settleTime.count()) / 1000);
}

WatchSettings readWatchSettings(const IniFile &ini)
{
    WatchSettings settings;
    for (int n = 1;; ++n) {
        const QByteArray key = "Folder" + QByteArray::number(n);
        const QString folder = ini.readString("Watch", key, QString());
        if (folder.isEmpty())
            break;
        // "~" as a rule's folder has it; without a home folder it stays, for the watch to refuse.
        const QByteArray path = textToBytes(folder);
        settings.folders.append(expandHome(path).value_or(path));
    }
    const QString settle = ini.readString("Watch", "Settle", QString());
    if (!settle.isEmpty()) {
        // An absent or empty Settle keeps the default without a message.
        if (const std::optional<std::chrono::milliseconds> time = parseSettleTime(settle))
            settings.settleTime = *time;
        else
            settings.settleProblem =
                QCoreApplication::translate("Varno", "The setting Settle=%1 in the [Watch] section is not a number "
                                                     "of seconds from 0 to %3; the watch waits %2 seconds instead.")
                    .arg(settle, settleTimeText(defaultSettleTime), settleTimeText(maxSettleTime));
    }
    settings.existing = ini.readBool("Watch", "Existing", false);
    settings.moveAutomatically = ini.readBool("Watch", "Auto", false);
    return settings;
}

QStringList watchFolderEntries(const IniFile &ini)
{
    QStringList folders;
    // With Folder1 and Folder3 but no Folder2, only Folder1 is returned.
    for (int n = 1;; ++n) {
        const QString folder = ini.readString("Watch", QByteArray("Folder" + QByteArray::number(n)), QString());
        if (folder.isEmpty())
            return folders;
        folders.append(folder);
    }
}

void writeWatchList(IniFile &ini, const QStringList &folders, bool moveAutomatically)
{
    // Entries must not be empty: readers would stop at the first empty one.
    for (qsizetype i = 0; i < folders.size(); ++i)
        ini.writeString("Watch", QByteArray("Folder" + QByteArray::number(i + 1)), folders[i]);
    bool autoWritten = false;
    for (const QByteArray &key : ini.keys("Watch")) {
        constexpr QByteArrayView prefix("folder");
        const QByteArrayView name(key);
        if (name.compare("auto", Qt::CaseInsensitive) == 0)
            autoWritten = true;
        // The length test passes over a bare "Folder", whose empty rest would count as all digits
        // below.
        if (name.size() <= prefix.size() || name.first(prefix.size()).compare(prefix, Qt::CaseInsensitive) != 0)
            continue;
        const QByteArrayView digits = name.sliced(prefix.size());
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        // A number too long to read lies past the end too.
        const std::optional<quint64> number = parseDecimal<quint64>(digits);
        // With two folders, Folder2 stays and Folder3 and Folder7 go.
        if (!number || *number > quint64(folders.size()))
            ini.removeKey("Watch", key);
    }
    // An existing Auto must be overwritten even when off, or an old 1 would stay in force; a
    // missing one already reads as off.
    if (moveAutomatically || autoWritten)
        ini.writeBool("Watch", "Auto", moveAutomatically);
}

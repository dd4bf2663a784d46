/*
 * Turns the text of a release document into a number and works out the server address links are
 * built on; the two functions share no state, and the address setting is read anew at each call.
 */
#include "core/update/updatecheck.h"

#include "core/decimal.h"
#include "core/store/inifile.h"

#ifndef VARNO_SERVER
#define VARNO_SERVER "http://www.pelvar-software.example"
#endif

std::optional<qint64> releaseInDocument(const QByteArray &body)
{
    QByteArray text;
    qsizetype start = 0;
    while (start < body.size()) {
        qsizetype end = start;
        while (end < body.size() && body[end] != '\r' && body[end] != '\n')
            ++end;
        text += body.mid(start, end - start) + "\r\n";
        if (end < body.size() && body[end] == '\r' && end + 1 < body.size() && body[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    // The two bytes added per line count too: "1234567" makes 9 and passes, "12345678" makes 10
    // and gives nothing.
    if (text.size() >= 10)
        return std::nullopt;

    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && uchar(text[begin]) <= 32)
        ++begin;
    while (end > begin && uchar(text[end - 1]) <= 32)
        --end;
    return parseDecimal<qint64>(QByteArrayView(text).sliced(begin, end - begin)).value_or(releaseNumber);
}

QString makerServer()
{
    QString server = IniFile(settingsFilePath()).readString("General", "Server", QString());
    if (server.isEmpty())
        server = QStringLiteral(VARNO_SERVER);
    // A loop, since the setting may end in several slashes.
    while (server.endsWith(QLatin1Char('/')))
        server.chop(1);
    return server;
}

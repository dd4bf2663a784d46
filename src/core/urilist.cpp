#include "urilist.h"

QList<QByteArray> localPathsFromUriList(const QByteArray &data, const QByteArray &hostName)
{
    QList<QByteArray> paths;
    for (QByteArray line : data.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.size() < 5 || qstrnicmp(line.constData(), "file:", 5) != 0)
            continue;
        QByteArray rest = line.mid(5);
        // Fragment or query parts cannot belong to a local path: a literal '#' or '?' would be escaped.
        const qsizetype cut = rest.indexOf('#');
        if (cut >= 0)
            rest.truncate(cut);
        if (rest.startsWith("//")) {
            const qsizetype slash = rest.indexOf('/', 2);
            const QByteArray host = rest.mid(2, slash < 0 ? -1 : slash - 2);
            if (slash < 0)
                continue;
            if (!host.isEmpty() && host.compare("localhost", Qt::CaseInsensitive) != 0
                && (hostName.isEmpty() || host.compare(hostName, Qt::CaseInsensitive) != 0))
                continue;
            rest = rest.mid(slash);
        }
        if (!rest.startsWith('/'))
            continue;
        const QByteArray path = QByteArray::fromPercentEncoding(rest);
        if (path.contains('\0'))
            continue;
        paths.append(path);
    }
    return paths;
}

/*
 * Walks the data line by line, taking each through the checks of scheme, fragment and host before
 * decoding it; a line that fails one is dropped alone, and the rest still count.
 */
#include "core/urilist.h"

QList<QByteArray> localPathsFromUriList(const QByteArray &data, const QByteArray &hostName)
{
    QList<QByteArray> paths;
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype end = data.indexOf('\n', start);
        if (end < 0)
            end = data.size();
        // Trimming also takes off the CR left before the LF.
        const QByteArrayView line = QByteArrayView(data).sliced(start, end - start).trimmed();
        start = end + 1;
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.size() < 5 || qstrnicmp(line.data(), "file:", 5) != 0)
            continue;
        QByteArrayView rest = line.sliced(5);
        // A fragment cannot belong to a local path: a '#' in a file name comes escaped.
        const qsizetype cut = rest.indexOf('#');
        if (cut >= 0)
            rest = rest.first(cut);
        if (rest.startsWith("//")) {
            const qsizetype slash = rest.indexOf('/', 2);
            if (slash < 0)
                continue;
            const QByteArrayView host = rest.sliced(2, slash - 2);
            if (!host.isEmpty() && host.compare("localhost", Qt::CaseInsensitive) != 0 &&
                (hostName.isEmpty() || host.compare(hostName, Qt::CaseInsensitive) != 0))
                continue;
            rest = rest.sliced(slash);
        }
        if (!rest.startsWith('/'))
            continue;
        const QByteArray path = QByteArray::fromPercentEncoding(rest.toByteArray());
        // "%00" decodes to a NUL, at which a C call would end the path early.
        if (path.contains('\0'))
            continue;
        paths.append(path);
    }
    return paths;
}

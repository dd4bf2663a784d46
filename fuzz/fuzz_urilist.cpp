// Fuzzes the reader of dropped text/uri-list data: it never crashes, and every path it returns is
// absolute, free of NUL bytes, and what a well-formed file URI made from it reads back as.

#include "core/urilist.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<QByteArray> paths = localPathsFromUriList(input, "thishost");
    for (const QByteArray &path : paths) {
        if (!path.startsWith('/') || path.contains('\0'))
            std::abort();
        // Round trip: the path as a file manager would write it.
        const QByteArray uri = "file://" + path.toPercentEncoding("/");
        const QList<QByteArray> again = localPathsFromUriList(uri + "\r\n");
        if (again.size() != 1 || again.first() != path)
            std::abort();
    }
    return 0;
}

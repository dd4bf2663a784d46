// Fuzzes the byte/text conversion used for rules-file fields and paths: any bytes come back as they
// were, and valid UTF-8 reads as QString::fromUtf8 reads it.

#include "core/textbytes.h"

#include <QByteArray>
#include <QString>
#include <QUtf8StringView>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = bytesToText(bytes);
    if (textToBytes(text) != bytes)
        std::abort();
    // Without a leading byte-order mark (which fromUtf8 drops), valid UTF-8 reads the same.
    if (!bytes.startsWith("\xEF\xBB\xBF") && QUtf8StringView(bytes).isValidUtf8() && text != QString::fromUtf8(bytes))
        std::abort();
    return 0;
}

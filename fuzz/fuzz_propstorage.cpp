// Fuzzes the session file: the input is the content of varno.xml. A file the reader takes must restore
// within the limits, write out in a layout that reads back as the same tree (a second rewrite gives the
// same bytes) and keep its values; the main window's values stored into it read back as stored.

#include "core/errors.h"
#include "fuzzcheck.h"
#include "core/store/defaultsession.h"
#include "core/store/propstorage.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

WindowSession restored(const XMLPropStorage &storage)
{
    WindowSession values = DefaultSession::values();
    storage.restore(XMLPropStorage::mainSessionProperties(), values);
    return values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    std::optional<XMLPropStorage> read;
    try {
        read = XMLPropStorage::fromBytes(input);
    } catch (const VarnoError &e) {
        check(!e.message().isEmpty(), "a refusal without a message", input);
        return 0;
    }
    const WindowSession values = restored(*read);
    check(values.columns.size() <= XMLPropStorage::maximumColumns, "more columns than the limit", input);

    // Rewritten unchanged: it reads back, gives the same values, and is a fixed point.
    const QByteArray rewrite = read->toBytes();
    try {
        const XMLPropStorage again = XMLPropStorage::fromBytes(rewrite);
        check(again.toBytes() == rewrite, "a second rewrite differs", input);
        check(restored(again) == values, "the rewrite reads as other values", input);
    } catch (const VarnoError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        check(false, "the rewrite is refused", input);
    }

    // The values stored into the file read back as stored, and the result is a fixed point too.
    XMLPropStorage stored = *read;
    stored.store(XMLPropStorage::mainSessionProperties(), values);
    const QByteArray saved = stored.toBytes();
    try {
        const XMLPropStorage again = XMLPropStorage::fromBytes(saved);
        check(restored(again) == values, "stored values read back otherwise", input);
        check(again.toBytes() == saved, "a saved file rewrites otherwise", input);
    } catch (const VarnoError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        check(false, "the saved file is refused", input);
    }
    return 0;
}

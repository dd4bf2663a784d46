#pragma once
// What a harness does when a check fails: print the input in hex and stop, so libFuzzer keeps it.

#include <QByteArray>

#include <cstdio>
#include <cstdlib>

inline void check(bool ok, const char *what, const QByteArray &input)
{
    if (ok)
        return;
    std::fprintf(stderr, "%s\ninput: %s\n", what, input.toHex().constData());
    std::abort();
}

/*
 * Prints a message to standard error in the local 8-bit encoding.
 */
#include "core/errors.h"

#include <cstdio>

void printCommandLineError(const QString &message)
{
    std::fprintf(stderr, "varno: %s\n", qPrintable(message));
}

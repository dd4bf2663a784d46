#pragma once
// What the command-line front ends print: fields that keep one path on one line, and the error lines
// after the program's name.

#include <QByteArray>
#include <QString>

#include <cstdio>

// A field of a printed line: control characters and bytes that are not UTF-8 escaped, so that one path
// stays one line ("\n", "\t", "\\", "\xHH").
QByteArray printable(const QByteArray &bytes);

// One line on `err`: "varno: " and the text, made printable.
void printError(std::FILE *err, const QString &text);

#pragma once

#include <QByteArray>
#include <QList>

// The window's way of running the program: the application object, the user's language, the title,
// the hand-over to a window already open, the windows in their order and the event loop. The entry
// calls it when no command-line mode was asked for and there is a display, with the files named on
// the command line (views over argv, which outlives them). Returns the exit status.
//
// A plain C name: the entry finds it in the window's module by that name.
extern "C" int varnoWindowMain(int argc, char **argv, QList<QByteArray> *files);

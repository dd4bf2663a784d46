#pragma once
// The main window as designed: its place and size, and the file list's columns "Origin" (380 pixels),
// "Move to" (450) and "Rule #" (45, centred). The window starts so; a session file's values go over
// these.

#include "core/store/propstorage.h"

#include <QList>

namespace DefaultSession {

inline constexpr int left = 510;
inline constexpr int top = 119;
inline constexpr int width = 900;
inline constexpr int height = 603;

QList<SessionColumn> fileListColumns();

// All of the above, as the session file holds the window's values.
WindowSession values();

// The file holds a design column's caption as its English words, whatever the language shown, so that a
// German start followed by an English one shows English captions. A caption the user gave a column by
// hand is kept as it is.
// The caption of column `column` as the file is to hold it.
QString storedCaption(int column, const QString &shown);
// The caption to show for what the file holds: the design's words in the language shown, also where an
// older file holds them translated into any language the program has.
QString shownCaption(int column, const QString &stored);

} // namespace DefaultSession

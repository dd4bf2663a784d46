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

} // namespace DefaultSession

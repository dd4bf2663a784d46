#pragma once
// The [Watch] settings of varno.ini, read and written, and the one settle time default and range that
// the settings, the command line and the watcher share.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <chrono>
#include <optional>

class IniFile;

// An item must stand still this long before it is taken, unless the settings or the command line say
// otherwise.
inline constexpr std::chrono::milliseconds defaultSettleTime{2000};
// The longest settle time the settings and the command line accept (the shortest is 0).
inline constexpr std::chrono::milliseconds maxSettleTime{86'400'000};

// A settle time as varno.ini and --settle write it: seconds from 0 to maxSettleTime, with a decimal
// point allowed ("0.5"), blanks around it ignored. Nothing for anything else: a sign, an exponent, a
// comma, words, a number out of range.
std::optional<std::chrono::milliseconds> parseSettleTime(QStringView text);

// A settle time in seconds as the messages show it: "2", "0.5".
QString settleTimeText(std::chrono::milliseconds settleTime);

// The [Watch] section of varno.ini:
//
//     [Watch]
//     Folder1=~/Downloads
//     Folder2=/srv/scans
//     Settle=2          ; seconds an item must stand still before it is taken (decimals allowed)
//     Existing=0        ; 1: also take what is in the folders when the watch starts
//     Auto=0            ; 1: the main window moves what arrives at once, one run per batch; else the
//                       ;    files wait in its list for the move command (the headless watch always moves)
//
// Folders are numbered from 1; the list ends at the first number that is missing or empty. A leading
// "~/" stands for the home folder (without one at all it stays, and the watch refuses the folder). A
// value is trimmed, so a folder name cannot end in a blank.
struct WatchSettings
{
    QList<QByteArray> folders;
    std::chrono::milliseconds settleTime = defaultSettleTime;
    bool existing = false;
    bool moveAutomatically = false;
    // Set when Settle holds no valid time: what is wrong and which time is used instead, for the user.
    QString settleProblem;
    bool operator==(const WatchSettings &) const = default;
};
WatchSettings readWatchSettings(const IniFile &ini);

// The folder list as written in the file ("~/" not expanded), for an editor of the list.
QStringList watchFolderEntries(const IniFile &ini);
// Writes the folder list and Auto into the [Watch] section: each FolderN in the place of the line it
// replaces, and every numbered folder key past the list's end removed (even one beyond a gap, which
// would come back when the list grows again). The other keys stay; an empty list with Auto off adds
// no section to a file that has none.
void writeWatchList(IniFile &ini, const QStringList &folders, bool moveAutomatically);

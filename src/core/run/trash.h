#pragma once
// The desktop's trash (the freedesktop.org Trash standard, version 1.0): a file or folder put there can be
// listed and restored by any desktop tool (file managers, trash-cli). Nothing is ever unlinked here.

#include <QByteArray>
#include <QString>

#include <functional>

struct TrashOutcome
{
    bool ok = false;
    QByteArray trashedPath; // where the item now lies: <trash>/files/<name>
    QByteArray infoPath;    // its <trash>/info/<name>.trashinfo
    QString error;          // why it failed, in the system's words, when !ok
};

// Moves the item at `path` (raw bytes; a symbolic link is trashed as the link itself) into the trash of
// its file system: the home trash ($XDG_DATA_HOME/Trash, created when missing) when it lies on the same
// file system as the data home, otherwise $topdir/.Trash/$uid (when an admin-made .Trash is sound) or
// $topdir/.Trash-$uid. Fails, leaving the item where it is, when no trash on its file system can be used.
// `beforeMove`, when given, hears where the item is about to go (its place and its .trashinfo) right
// before it goes there: a journal writes its intent there.
TrashOutcome moveToTrash(const QByteArray &path,
                         const std::function<void(const QByteArray &trashed, const QByteArray &info)> &beforeMove = {});

// Puts a trashed item back at the original path its .trashinfo names, never replacing anything there;
// removes the .trashinfo afterwards. Fails, leaving everything as it is, when the original path is taken.
bool restoreFromTrash(const QByteArray &trashedPath, const QByteArray &infoPath, QString *error = nullptr);

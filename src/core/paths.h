#pragma once
// Paths on bytes, the one home for the pieces everything needs: the home folder and "~" expansion, the
// name and the parent of a path, a join, and the clean and resolved forms the watcher compares.

#include <QByteArray>

#include <optional>

// The user's home folder, absolute and without a trailing slash ("/" stays "/"): $HOME when it is an
// absolute path, else the home the password database gives the user. Empty when neither does.
QByteArray homeFolder();

// `path` with a leading "~" (alone, or before a "/") made the home folder, joined with one slash:
// "~/x" -> "/home/u/x", "~" -> "/home/u", "~/" -> "/home/u/". "~name" and every other path stay as they
// are. Nothing when the path needs the home folder and there is none: never a path under "/" in its
// place.
std::optional<QByteArray> expandHome(const QByteArray &path);

// Path pieces, by text. A path here has no trailing slash unless it is "/".
QByteArray withoutTrailingSlashes(QByteArray path);
QByteArray nameOf(const QByteArray &path);   // after the last "/"
QByteArray parentOf(const QByteArray &path); // "." for a bare name, "/" for "/x"
// `name` inside `folder`, with one slash between them however either spells its end.
QByteArray joined(const QByteArray &folder, const QByteArray &name);

// The path made absolute (against the current folder) with ".", ".." and repeated slashes taken out, by
// its text: links are not looked at.
QByteArray absoluteClean(const QByteArray &path);
// The clean absolute path with its links resolved, as far as it exists (a rule's folder may not yet).
QByteArray resolvedPath(const QByteArray &path);
// The first name below `folder` on the way to `path` (both clean), or empty when path is not below it.
QByteArray topEntryBelow(const QByteArray &folder, const QByteArray &path);

#pragma once
// The looks the watcher takes at an item before it hands it over: whether a name is a partial download
// (or an editor's lock), whether one stands beside a file, and a summary of a folder's tree that changes
// when anything in it does.

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>

struct stat;

// True for the names of files still being written by a download or held by an editor, which are never
// taken: *.part, *.crdownload, *.download, *.tmp, *.!qB (suffixes without regard to ASCII case) and
// .~lock.*# (LibreOffice's lock file).
bool isPartialName(QByteArrayView name);

// The name a partial file stands beside ("a.pdf" for "a.pdf.part" or ".~lock.a.pdf#"), or empty.
QByteArray baseOfPartial(QByteArrayView name);

// Whether a partial download or a lock file of `name` stands beside it in `folder`.
bool partialBeside(const QByteArray &folder, const QByteArray &name);

// The modification time of what `st` describes, in nanoseconds.
std::int64_t mtimeNs(const struct stat &st);

// A summary of a folder's whole tree (names, kinds, sizes, times, inodes, without following links) that
// changes when anything in it does; *partialInside when a partial-named entry is anywhere in it. With
// `writing`, *writing tells whether any process has a file of the tree open for writing: a writer that
// pauses between its pieces changes nothing in the tree for a while.
std::uint64_t treeSignature(const QByteArray &root, bool *partialInside, bool *writing = nullptr);

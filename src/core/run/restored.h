#pragma once
// What an undo put back, as marks in the configuration folder ("restored"), for the watcher: an item
// an undo put into a watched folder is left there, while another that merely looks like it (the same
// size and time, as `cp -p` or a download with its server's time makes) is taken. A mark names the
// very object: device, inode, size, modification and change times (the change time cannot be set by
// hand and moves with any change, so a reused inode or an edited item no longer matches).

#include <QByteArray>
#include <QSet>
#include <QString>

#include <cstdint>

struct stat;

// The marks file: "restored" in the configuration folder.
QString restoredMarksPath();

// Marks the item at `path` as put back by an undo. Best effort: the item is back whether or not the
// mark could be written (without it a watch takes the item again). Keeps the newest few thousand marks.
void noteRestored(const QByteArray &path);

// The marks of one undo, gathered and written together (one locked append for many items) a moment
// after the first of them came back: before the undo waits for anything (flush()), and at its end.
// A watch looks at an item only once it has stood still for its settle time, far longer than that.
class RestoredNotes final
{
public:
    RestoredNotes() = default;
    ~RestoredNotes() { flush(); }
    RestoredNotes(const RestoredNotes &) = delete;
    RestoredNotes &operator=(const RestoredNotes &) = delete;

    // The item put back, as lstat() describes it where it lies now.
    void note(const struct stat &st);
    // Writes what was gathered.
    void flush();
    // The same once the first of it has waited its moment (between items that take long).
    void flushIfDue();

private:
    QByteArray m_pending;
    std::int64_t m_firstNs = 0; // when the first of the pending marks was gathered (monotonic)
};

// The marks as last read, read again when the file has changed. A missing, unreadable or damaged file
// (or a damaged line in it) marks nothing.
class RestoredMarks final
{
public:
    // Whether an undo marked the object `st` describes, as it is now.
    bool contains(const struct stat &st);

private:
    QSet<QByteArray> m_marks;
    QString m_path;
    std::uint64_t m_device = 0;
    std::uint64_t m_inode = 0;
    std::int64_t m_size = -1;
    std::int64_t m_mtimeNs = 0;
};

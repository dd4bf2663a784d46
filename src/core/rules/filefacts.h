#pragma once
// What rules look at in a file beyond its path, each looked up once and only when a rule asks: its kind,
// size and modification time (one lstat: the item itself, as the move takes it, a link as a link), its
// type (the shared-mime-info database: by name and, where the name says nothing, by content) and its
// date (a photo's EXIF DateTimeOriginal, read from its first 64 KiB, else the modification time).

#include <QByteArray>
#include <QDate>
#include <QString>

#include <optional>
#include <sys/stat.h>

class FileFacts final
{
public:
    explicit FileFacts(QByteArray path);

    const QByteArray &path() const { return m_path; }

    // False when the item cannot be looked at (gone, refused); then it has no size, time or type.
    bool exists();
    bool isFolder();
    // The size in bytes; none for a folder or an item that cannot be looked at.
    std::optional<qint64> size();
    // Seconds since the epoch; none for an item that cannot be looked at.
    std::optional<qint64> modifiedAt();
    // The MIME type's name ("image/jpeg", "inode/directory"); empty for an item that cannot be looked at.
    QString mimeType();
    // True when the item's type is `type` or inherits it ("text/plain" takes a C++ source), or, for
    // "family/*", when it is of that family.
    bool hasType(const QString &type);
    // The file's day in local time: EXIF DateTimeOriginal's where the file carries one, else the
    // modification time's; invalid for an item that cannot be looked at.
    QDate date();

    // What the lstat said, when it has been made and found the item; null otherwise (nothing is looked up
    // for it).
    const struct stat *status() const { return m_looked && m_exists ? &m_stat : nullptr; }

    // How many bytes the date's EXIF read has taken from the file (for the benchmark's check).
    qint64 bytesReadForDate() const { return m_dateBytesRead; }

private:
    void look();

    QByteArray m_path;
    bool m_looked = false;
    bool m_exists = false;
    bool m_folder = false;
    struct stat m_stat;
    qint64 m_size = 0;
    qint64 m_mtime = 0;
    qint64 m_mtimeNsec = 0;
    std::optional<QString> m_mime;
    std::optional<QDate> m_date;
    qint64 m_dateBytesRead = 0;
};

// The day of the EXIF DateTimeOriginal in the bytes of a file's start (JPEG, TIFF, HEIC and the raw
// formats that carry EXIF), as the camera wrote it (its local time); invalid when they hold none.
QDate exifDateTaken(const QByteArray &head);

// The name without its extension and the extension in lower case without the dot ("IMG.JPG": "IMG",
// "jpg"; "archive.tar.gz": "archive.tar", "gz"; ".bashrc" and "README": no extension).
std::pair<QString, QString> splitExtension(const QString &name);

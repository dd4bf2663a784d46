#pragma once
// A file's own icon from the desktop's icon theme, looked up by the file's type and cached per type.

#include <QByteArray>
#include <QHash>
#include <QIcon>
#include <QMimeDatabase>

#include <vector>

class FileIcons final
{
    Q_DISABLE_COPY_MOVE(FileIcons)

public:
    FileIcons();

    // The type of the file or folder at path (raw bytes), as an index for icon(). Looks at the disk.
    int typeOf(const QByteArray &path);
    // The theme's icon for that type; a generic one when the type has none.
    const QIcon &icon(int type) const { return m_icons[size_t(type)]; }

    QIcon iconFor(const QByteArray &path) { return icon(typeOf(path)); }

private:
    QMimeDatabase m_mimes;
    QHash<QString, int> m_typeIndex;
    std::vector<QIcon> m_icons;
};

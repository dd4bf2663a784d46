/*
 * Finds the icon for a file by its MIME type and keeps one icon per type, so that the theme is
 * searched once for each. m_typeIndex maps a type's name to its place in m_icons; typeOf() adds to
 * both together.
 */
#include "fileicons.h"

#include <QFile>
#include <QFileInfo>

FileIcons::FileIcons()
{
    // Without a desktop (or under a bare window manager) no theme is named: fall back to Adwaita.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    if (QIcon::fallbackThemeName().isEmpty())
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
}

int FileIcons::typeOf(const QByteArray &path)
{
    const QFileInfo info(QFile::decodeName(path));
    const QMimeType type = m_mimes.mimeTypeForFile(info, QMimeDatabase::MatchDefault);
    const QString key = type.isValid() ? type.name() : QString();
    auto it = m_typeIndex.constFind(key);
    if (it != m_typeIndex.constEnd())
        return *it;

    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(info.isDir() ? QStringLiteral("folder") : QStringLiteral("text-x-generic"));
    // A null icon is kept too, which spares searching again for a type the theme lacks.
    m_icons.push_back(icon);
    const int index = int(m_icons.size()) - 1;
    m_typeIndex.insert(key, index);
    return index;
}

bool GetFileIcon(const QString &path, QIcon &icon)
{
    // Made at the first call, which also settles the theme names.
    static FileIcons icons;
    icon = icons.iconFor(QFile::encodeName(path));
    return !icon.isNull();
}

/*
 * Finds theme icons for files by MIME type and numbers each type as it is first met. The
 * constructor sees that Qt has icon folders and a theme to search, which must be settled before
 * typeOf() asks for the first icon.
 */
#include "gui/main/fileicons.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

FileIcons::FileIcons()
{
    // Some platform plugins (offscreen, bare window managers) know no icon folders: add the XDG ones.
    QStringList paths = QIcon::themeSearchPaths();
    QStringList dataDirs = qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (dataDirs.isEmpty())
        dataDirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // The user's own folder goes first, so it is added ahead of the system's.
    dataDirs.prepend(!dataHome.isEmpty() ? dataHome : QDir::homePath() + QStringLiteral("/.local/share"));
    bool added = false;
    for (const QString &dir : std::as_const(dataDirs)) {
        const QString icons = dir + QStringLiteral("/icons");
        if (!paths.contains(icons) && QFileInfo(icons).isDir()) {
            paths.append(icons);
            added = true;
        }
    }
    if (added)
        QIcon::setThemeSearchPaths(paths);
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

    // From the exact to the general: the type's icon, its family's, then a plain folder or text
    // page. Whatever comes out is cached, so files of a known type cost no further theme lookup.
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(info.isDir() ? QStringLiteral("folder") : QStringLiteral("text-x-generic"));
    // Icons are only ever appended, so a number once given stays right: the first type gets 0, the
    // next 1. A reference from icon() may not outlast this call, as the vector can move.
    m_icons.push_back(icon);
    const int index = int(m_icons.size()) - 1;
    m_typeIndex.insert(key, index);
    return index;
}

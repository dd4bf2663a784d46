#include "core/store/configdir.h"

#include "core/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {
QString &titleStorage()
{
    static QString title = QStringLiteral("Varno");
    return title;
}

// The XDG base directory for configuration: $XDG_CONFIG_HOME when it is an absolute path (relative
// values are to be ignored), else $HOME/.config. Empty when neither can be had.
QString configHome()
{
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return xdg;
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty() && QDir::isAbsolutePath(home))
        return home + QStringLiteral("/.config");
    return {};
}
} // namespace

QString applicationTitle()
{
    return titleStorage();
}

void setApplicationTitle(const QString &title)
{
    titleStorage() = title;
}

QString GetConfigDirectory(bool machineWide, bool create)
{
    Q_UNUSED(machineWide);
    QString dir;
    const QString base = configHome();
    if (!base.isEmpty()) {
        dir = QDir::cleanPath(base + QLatin1Char('/') + applicationTitle()) + QLatin1Char('/');
    } else {
        // No usable home at all: the folder that holds the program, with no sub-folder.
        dir = QCoreApplication::applicationDirPath();
        if (dir.isEmpty())
            dir = QDir::currentPath();
        if (!dir.endsWith(QLatin1Char('/')))
            dir += QLatin1Char('/');
    }
    if (create) {
        const QFileInfo info(dir);
        if (!(info.isDir() || QDir().mkpath(dir)) || !QFileInfo(dir).isDir())
            throw VarnoError(QCoreApplication::translate("Varno", "Unable to create config directory \"%1\"").arg(dir));
    }
    return dir;
}

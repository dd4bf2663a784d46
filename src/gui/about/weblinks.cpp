/*
 * Joins server and path as they stand: the path brings its own slash.
 */
#include "gui/about/weblinks.h"

#include <QDesktopServices>
#include <QUrl>

void openMakerPage(const QString &server, const char *pathAndQuery)
{
    QDesktopServices::openUrl(QUrl(server + QLatin1String(pathAndQuery)));
}

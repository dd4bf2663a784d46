/*
 * Completes the address and hands it to the desktop's URL handler.
 */
#include "weblinks.h"

#include "updatecheck.h"

#include <QDesktopServices>
#include <QUrl>

void openMakerPage(const QString &pathAndQuery)
{
    QDesktopServices::openUrl(QUrl(makerAddress(pathAndQuery)));
}

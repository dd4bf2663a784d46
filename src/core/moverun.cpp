#include "moverun.h"

#include "errors.h"
#include "fileops.h"
#include "mask.h"

#include <QCoreApplication>
#include <QRegularExpression>

int ruleIndexFor(const QString &number, qsizetype count)
{
    static const QRegularExpression decimal(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    bool ok = false;
    const int n = decimal.match(number).hasMatch() ? number.toInt(&ok) : 0;
    if (!ok)
        throw VarnoError(QCoreApplication::translate("TfMain", "\"%1\" is an invalid integer").arg(number));
    return n >= 1 && n <= count ? n - 1 : -1;
}

QList<QByteArray> purgeListing(const QByteArray &folder)
{
    static const CompiledMask withDot(QByteArrayView("*.*"), false);
    const QByteArray prefix = folder.endsWith('/') ? folder : folder + '/';
    QList<QByteArray> entries;
    for (const QByteArray &name : listFolderFiles(folder)) {
        if (withDot.matches(name))
            entries.append(prefix + name);
    }
    return entries;
}

/*
 * Writes a byte array through QSaveFile, turning a failed open, write or commit into a VarnoError,
 * and words the message for a file over the size limit.
 */
#include "core/store/saveutil.h"

#include "core/errors.h"

#include <QCoreApplication>
#include <QSaveFile>

void writeFileAtomically(const QString &path, const QByteArray &data)
{
    QSaveFile file(path);
    auto fail = [&](const QString &why) {
        file.cancelWriting();
        throw VarnoError(QCoreApplication::translate("Varno", "Unable to write \"%1\": %2").arg(path, why));
    };
    // Unbuffered: a buffered QSaveFile can lose a failed write of a small file at commit time.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        fail(file.errorString());
    // A short count is a failure too; fail() throws, so commit() runs only after the full count
    // was accepted.
    if (file.write(data) != data.size())
        fail(file.errorString());
    if (!file.commit())
        fail(file.errorString());
}

QString tooLargeMessage(const QString &path)
{
    return QCoreApplication::translate("Varno", "Unable to read \"%1\": it is larger than %2 MiB")
        .arg(path)
        .arg(maxStoredFileSize >> 20);
}

/*
 * Fetches a small text document from the server on a worker thread, reads a release number from it
 * and, when that is above the program's own, has the GUI thread ask whether to open the download
 * page. startCheck() makes and registers the thread, run() keeps exceptions from leaving it, and
 * the destructor takes it off the register. The set of threads is shared under one mutex, and the
 * count is atomic. Both waits look at the interruption flag about every 50 ms, so stopAll() need
 * not sit out a transfer or an unanswered question.
 */
#include "gui/about/checkupthread.h"

#include "gui/widgets/dialogs.h"
#include "core/update/updatecheck.h"
#include "gui/about/weblinks.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSemaphore>
#include <QSet>
#include <QTimer>

#include <memory>

QAtomicInt TCheckUpThread::s_running;

namespace {
// A transfer that stalls this long ends the check.
constexpr int transferTimeoutMs = 15000;

QMutex &threadsLock()
{
    static QMutex lock;
    return lock;
}
QSet<TCheckUpThread *> &threads()
{
    static QSet<TCheckUpThread *> set;
    return set;
}

// A response arrived whole, whatever its HTTP status; a broken or refused transfer is none.
bool completed(const QNetworkReply *reply)
{
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return false;
    // Errors below 100 are the network's own (refused, broken off, timed out, cancelled); the others
    // come with a response, whatever its status.
    const int error = reply->error();
    // A 404 page, for instance, gives error 203 and still counts as a response;
    // releaseInDocument() then judges its text.
    return error == QNetworkReply::NoError || (error >= 100 && error != QNetworkReply::ProtocolFailure);
}
} // namespace

TCheckUpThread::TCheckUpThread(const QString &server, QWidget *window)
    : m_server(server)
    , m_window(std::make_shared<QPointer<QWidget>>(window))
{}

void TCheckUpThread::startCheck(const QString &server, QWidget *window)
{
    auto *thread = new TCheckUpThread(server, window);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    {
        const QMutexLocker locker(&threadsLock());
        threads().insert(thread);
    }
    static bool hooked = false;
    // Connected once for all checks; with no application object yet, the next start tries again.
    if (!hooked && QCoreApplication::instance()) {
        hooked = true;
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { stopAll(); });
    }
    // Counted before the start, so that run() cannot count down first.
    s_running.ref();
    thread->start();
}

void TCheckUpThread::stopAll()
{
    // The waits go over a copy, with the lock free again, as the destructor needs it too. All
    // threads are asked to stop before the first wait, so they wind down side by side.
    QList<TCheckUpThread *> running;
    {
        const QMutexLocker locker(&threadsLock());
        running = threads().values();
    }
    for (TCheckUpThread *thread : running)
        thread->requestInterruption();
    for (TCheckUpThread *thread : running)
        thread->wait();
}

int TCheckUpThread::running()
{
    return s_running.loadAcquire();
}

TCheckUpThread::~TCheckUpThread()
{
    const QMutexLocker locker(&threadsLock());
    threads().remove(this);
}

void TCheckUpThread::run()
{
    try {
        CheckForUpdate();
    } catch (...) {
        // Silent, as every failure of the check.
    }
    s_running.deref();
}

void TCheckUpThread::CheckForUpdate()
{
    // Made here and not as a member, so that it belongs to the worker thread, whose event loop
    // below serves it. It also owns the reply.
    QNetworkAccessManager network;
    QNetworkRequest request{QUrl(m_server + QStringLiteral("/downloads/varno.txt"))};
    request.setTransferTimeout(transferTimeoutMs);
    QNetworkReply *reply = network.get(request);

    // Read no more than the document can usefully hold; the program's end aborts the transfer.
    QByteArray body;
    bool tooLong = false;
    QEventLoop loop;
    connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        // One byte over the limit is let in: with 10 bytes of room left up to 11 are read, and the
        // eleventh proves the document too long.
        body += reply->read(documentLimit + 1 - body.size());
        if (body.size() > documentLimit) {
            tooLong = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer watch;
    connect(&watch, &QTimer::timeout, &loop, [&] {
        // An interruption request only sets a flag and does not wake the loop, so the timer looks
        // at it; abort() then ends the loop through finished.
        if (isInterruptionRequested())
            reply->abort();
    });
    watch.start(50);
    // Once finished has been emitted, nothing would end the loop.
    if (!reply->isFinished())
        loop.exec();
    if (!tooLong && reply->bytesAvailable() > 0)
        body += reply->read(documentLimit + 1 - body.size());
    if (tooLong || body.size() > documentLimit || isInterruptionRequested() || !completed(reply))
        return;
    const std::optional<qint64> release = releaseInDocument(body);
    if (!release || *release <= releaseNumber)
        return;

    // The question is the GUI thread's; this thread waits for the answer, or for the program's end.
    struct Answer
    {
        QSemaphore done;
        bool yes = false;
    };
    // Shared by both threads, as this one may give up and end while the question is still queued
    // or open. The lambda copies the window holder and the server for the same reason.
    const auto answer = std::make_shared<Answer>();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [answer, window = m_window, server = m_server] {
            const auto reply = Dialogs::message(
                window->data(), QMessageBox::Question, QCoreApplication::translate("TCheckUpThread", "Confirmation"),
                QCoreApplication::translate("TCheckUpThread", "New update avaliable") + QLatin1Char('\n') +
                    QCoreApplication::translate("TCheckUpThread", "Go to download page?"),
                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
            answer->yes = reply == QMessageBox::Yes;
            if (answer->yes)
                openMakerPage(server, MakerPages::downloads);
            answer->done.release();
        },
        Qt::QueuedConnection);
    while (!answer->done.tryAcquire(1, 50)) {
        if (isInterruptionRequested())
            return;
    }
}

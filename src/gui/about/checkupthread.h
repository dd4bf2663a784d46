#pragma once
// The update check: one background thread per start that fetches the maker's release number and, when
// it is newer, asks on the GUI thread whether to open the download page. Every failure is silent. It
// frees itself when done; when the program quits first, it is stopped at once (its transfer aborted).

#include <QAtomicInt>
#include <QPointer>
#include <QString>
#include <QThread>

#include <memory>

class TCheckUpThread final : public QThread
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TCheckUpThread)

public:
    // Starts a check of the maker's server (makerServer()) that frees itself; its question box belongs
    // to `window` (none once that is gone).
    static void startCheck(const QString &server, QWidget *window);
    // Stops every check still running and waits for it; for the program's end.
    static void stopAll();
    // How many checks are running (tests).
    static int running();

    void CheckForUpdate();

protected:
    void run() override;

private:
    TCheckUpThread(const QString &server, QWidget *window);
    ~TCheckUpThread() override;

    QString m_server;
    // Made and read on the GUI thread only; this thread merely hands the pointer on.
    std::shared_ptr<QPointer<QWidget>> m_window;

    static QAtomicInt s_running;
};

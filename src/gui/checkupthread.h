#pragma once
// The update check: one background thread per start that fetches the maker's release number and, when
// it is newer, asks on the GUI thread whether to open the download page. Every failure is silent. It
// frees itself when done; when the program quits first, it is stopped at once (its transfer aborted).

#include <QAtomicInt>
#include <QThread>

class TCheckUpThread final : public QThread
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TCheckUpThread)

public:
    // Starts a check that frees itself.
    static void startCheck();
    // Stops every check still running and waits for it; for the program's end.
    static void stopAll();
    // How many checks are running (tests).
    static int running();

    void CheckForUpdate();

protected:
    void run() override;

private:
    TCheckUpThread() = default;
    ~TCheckUpThread() override;

    static QAtomicInt s_running;
};

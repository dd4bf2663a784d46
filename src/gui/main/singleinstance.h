#pragma once
// One window per user and configuration: a second start hands its files to the window already running
// (over a local socket in the user's runtime folder) and ends, and that window adds them and comes to
// the front.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <unordered_map>

class QLocalServer;
class QLocalSocket;
class QWidget;

class SingleInstance final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleInstance)

public:
    using Receiver = std::function<void(const QList<QByteArray> &paths)>;

    enum class Outcome {
        HandedOver,    // a running window took the paths: this start is done
        OwnWindow,     // no window runs: the caller opens one
        NotHandedOver, // a window holds the name but did not take the paths (errorString() says why)
    };
    Q_ENUM(Outcome)

    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // Hands the paths to the running window. Where none runs, this object claims the name, so that
    // later starts hand their files here (they wait until listen() names the receiver), and the caller
    // opens its window. A window that is there but busy keeps its name: a start that cannot reach it
    // within `timeoutMs` gives up (NotHandedOver) instead of opening a second window beside it.
    // Relative paths go over made absolute, since the receiving process has another working folder.
    Outcome handOver(const QList<QByteArray> &paths, int timeoutMs = 5000);

    // Why the last handOver() was NotHandedOver, for the user.
    QString errorString() const { return m_error; }

    // Hands every batch of paths that arrives (also those that came before) to `receiver`, on this
    // object's thread, from the event loop.
    void listen(Receiver receiver);

    bool isListening() const;

    // The socket's path: "varno-<hash of the configuration folder>.socket" in $XDG_RUNTIME_DIR when that
    // is this user's and nobody else may write to it, else in a private "/tmp/varno-<uid>". Empty when no safe place can be had (then every start opens its own
    // window).
    static QString serverName();

    // Un-minimises, raises and activates the window.
    static void bringToFront(QWidget *window);

private:
    struct Incoming; // what one connection has sent so far

    static QString notAnswering();
    bool claim(const QString &name);
    void acceptConnections();
    void readFrom(QLocalSocket *socket);
    void drop(QLocalSocket *socket);
    void deliver(const QList<QByteArray> &paths, const QByteArray &activationToken);

    QLocalServer *m_server = nullptr;
    std::unordered_map<QLocalSocket *, std::unique_ptr<Incoming>> m_incoming;
    Receiver m_receiver;
    QList<QList<QByteArray>> m_waiting; // arrived before listen()
    QString m_error;
};

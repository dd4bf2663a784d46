#pragma once
// One window per user and configuration: a second start hands its files to the window already running
// (over a local socket in the user's runtime folder) and ends, and that window adds them and comes to
// the front.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;
class QLocalSocket;
class QWidget;

class SingleInstance final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleInstance)

public:
    using Receiver = std::function<void(const QList<QByteArray> &paths)>;

    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when a running window took the paths: this start is done. Otherwise this object claims the
    // name, so that later starts hand their files here (they wait until listen() names the receiver),
    // and the caller opens its window. Relative paths go over made absolute, since the receiving
    // process has another working folder. `timeoutMs` bounds the wait for a running window's answer.
    bool handOver(const QList<QByteArray> &paths, int timeoutMs = 5000);

    // Hands every batch of paths that arrives (also those that came before) to `receiver`, on this
    // object's thread, from the event loop.
    void listen(Receiver receiver);

    bool isListening() const;

    // The socket's path: "varno-<hash of the configuration folder>.socket" in $XDG_RUNTIME_DIR, else in
    // a private "/tmp/varno-<uid>". Empty when no safe place can be had (then every start opens its own
    // window).
    static QString serverName();

    // Un-minimises, raises and activates the window.
    static void bringToFront(QWidget *window);

private:
    // What one connection has sent so far.
    struct Incoming
    {
        QByteArray buffer;
        bool accepted = false; // the whole message came and was answered; the sender's go-ahead is next
        QList<QByteArray> paths;
        QByteArray activationToken;
    };

    bool claim(const QString &name);
    void acceptConnections();
    void readFrom(QLocalSocket *socket);
    void drop(QLocalSocket *socket);
    void deliver(const QList<QByteArray> &paths, const QByteArray &activationToken);

    QLocalServer *m_server = nullptr;
    QHash<QLocalSocket *, Incoming> m_incoming;
    Receiver m_receiver;
    QList<QList<QByteArray>> m_waiting; // arrived before listen()
};

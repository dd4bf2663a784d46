#include "singleinstance.h"

#include "configdir.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>
#include <QWidget>
#include <QtEndian>

#include <cerrno>
#include <optional>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// The conversation, all in one connection:
//   sender:   "VRN1", u32 token length, token, u32 path count, then per path u32 length and its bytes
//             (lengths big-endian; paths are bytes and may hold anything but NUL)
//   receiver: 'A' once the whole message has come
//   sender:   'C', and closes
// The receiver adds the files only on 'C', and the sender sends it only when the 'A' came in time; a
// sender that gave up opens its own window instead. So the files land in exactly one window.

namespace {

const char magic[] = "VRN1";
constexpr qsizetype maxMessage = 64 * 1024 * 1024; // far beyond any command line
constexpr int stalledConnectionMs = 30000;

void appendLength(QByteArray &out, qsizetype length)
{
    char bytes[4];
    qToBigEndian(quint32(length), bytes);
    out.append(bytes, 4);
}

QByteArray message(const QList<QByteArray> &paths, const QByteArray &token)
{
    QByteArray out(magic, 4);
    appendLength(out, token.size());
    out += token;
    appendLength(out, paths.size());
    for (const QByteArray &path : paths) {
        appendLength(out, path.size());
        out += path;
    }
    return out;
}

enum class Parse { Incomplete, Bad, Done };

// Reads one message from the front of `buffer`; on Done, `used` is its length.
Parse parseMessage(const QByteArray &buffer, QList<QByteArray> &paths, QByteArray &token, qsizetype &used)
{
    qsizetype at = 0;
    const auto take = [&](qsizetype n, QByteArray *into) {
        if (buffer.size() - at < n)
            return false;
        if (into)
            *into = buffer.mid(at, n);
        at += n;
        return true;
    };
    const auto length = [&](quint32 &value) {
        if (buffer.size() - at < 4)
            return false;
        value = qFromBigEndian<quint32>(buffer.constData() + at);
        at += 4;
        return true;
    };

    const qsizetype prefix = qMin<qsizetype>(buffer.size(), 4);
    if (buffer.left(prefix) != QByteArray(magic, prefix))
        return Parse::Bad;
    at = 4;
    quint32 n = 0;
    if (buffer.size() < 4 || !length(n))
        return Parse::Incomplete;
    if (n > maxMessage)
        return Parse::Bad;
    if (!take(n, &token))
        return Parse::Incomplete;
    quint32 count = 0;
    if (!length(count))
        return Parse::Incomplete;
    if (count > maxMessage / 4)
        return Parse::Bad;
    paths.clear();
    for (quint32 i = 0; i < count; ++i) {
        QByteArray path;
        if (!length(n))
            return Parse::Incomplete;
        if (n > maxMessage)
            return Parse::Bad;
        if (!take(n, &path))
            return Parse::Incomplete;
        paths.append(path);
    }
    used = at;
    return Parse::Done;
}

QByteArray workingFolder()
{
    QByteArray buffer(4096, '\0');
    while (!::getcwd(buffer.data(), size_t(buffer.size()))) {
        if (errno != ERANGE)
            return {};
        buffer.resize(buffer.size() * 2);
    }
    return QByteArray(buffer.constData());
}

QList<QByteArray> madeAbsolute(const QList<QByteArray> &paths)
{
    QList<QByteArray> out;
    out.reserve(paths.size());
    std::optional<QByteArray> folder;
    for (const QByteArray &path : paths) {
        if (!path.isEmpty() && !path.startsWith('/')) {
            if (!folder) {
                folder = workingFolder();
                if (!folder->isEmpty() && !folder->endsWith('/'))
                    *folder += '/';
            }
            // Without a working folder (removed under us) the path goes as it is.
            out.append(*folder + path);
        } else {
            out.append(path);
        }
    }
    return out;
}

// A folder only this user can enter: made when missing, refused when it is anything else (a link, a
// folder of another user, one that others may write to).
bool privateFolder(const QByteArray &dir)
{
    if (::mkdir(dir.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    return ::lstat(dir.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

bool waitForAllWritten(QLocalSocket &socket, const QDeadlineTimer &deadline)
{
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime()))) || deadline.hasExpired())
            return false;
    }
    return true;
}

} // namespace

SingleInstance::SingleInstance(QObject *parent)
    : QObject(parent)
{}

SingleInstance::~SingleInstance()
{
    // Closing the server removes the socket file, so the next start opens a window at once.
    if (m_server)
        m_server->close();
}

QString SingleInstance::serverName()
{
    // One window per configuration: a start with another configuration folder (a test's, for one) never
    // meets the user's window.
    const QByteArray config = GetConfigDirectory(true, false).toUtf8();
    const QByteArray file =
        "varno-" + QCryptographicHash::hash(config, QCryptographicHash::Sha256).toHex().left(16) + ".socket";
    const auto fits = [&](const QByteArray &dir) {
        return dir.size() + 1 + file.size() < qsizetype(sizeof(sockaddr_un::sun_path)) &&
               QFile::encodeName(QFile::decodeName(dir)) == dir;
    };

    // The runtime folder is the user's own and goes with the session.
    QByteArray dir = qgetenv("XDG_RUNTIME_DIR");
    struct stat st;
    if (!(dir.startsWith('/') && ::stat(dir.constData(), &st) == 0 && S_ISDIR(st.st_mode) && fits(dir))) {
        dir = "/tmp/varno-" + QByteArray::number(::geteuid());
        if (!privateFolder(dir) || !fits(dir))
            return {};
    }
    return QFile::decodeName(dir + '/' + file);
}

bool SingleInstance::handOver(const QList<QByteArray> &paths, int timeoutMs)
{
    const QString name = serverName();
    if (name.isEmpty() || m_server)
        return false;
    const QDeadlineTimer deadline(timeoutMs);

    QLocalSocket socket;
    {
        // Two starts at the same moment: one claims the name, the other then finds it.
        QLockFile lock(name + QStringLiteral(".lock"));
        lock.tryLock(timeoutMs);
        socket.connectToServer(name);
        // A local connection is made or refused at once; it waits only when the window's queue is full.
        if (!socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime())))) {
            claim(name);
            return false;
        }
    }

    socket.write(message(madeAbsolute(paths), qgetenv("XDG_ACTIVATION_TOKEN")));
    if (!waitForAllWritten(socket, deadline))
        return false;
    while (socket.bytesAvailable() < 1) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            return false; // a window that does not answer: open another rather than lose the files
    }
    if (socket.read(1) != "A")
        return false;
    socket.write("C");
    if (!waitForAllWritten(socket, deadline))
        return false;
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::claim(const QString &name)
{
    // Called only when nobody answered on the name, under the lock: whatever file stands there is left
    // by a crash. (With access options Qt renames its socket into place, replacing such a file, and so
    // would replace a live one too: the try to connect first is what keeps a window's name its own.)
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name)) {
        QLocalServer::removeServer(name);
        if (!server->listen(name)) {
            delete server;
            return false;
        }
    }
    connect(server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    m_server = server;
    return true;
}

bool SingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

void SingleInstance::listen(Receiver receiver)
{
    m_receiver = std::move(receiver);
    const QList<QList<QByteArray>> waiting = std::exchange(m_waiting, {});
    for (const QList<QByteArray> &paths : waiting)
        deliver(paths, {});
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        m_incoming.insert(socket, Incoming());
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            readFrom(socket); // the last bytes may come with the close
            drop(socket);
        });
        // A sender that stalls half-way is let go.
        QTimer::singleShot(stalledConnectionMs, socket, [this, socket] { drop(socket); });
        readFrom(socket);
    }
}

void SingleInstance::readFrom(QLocalSocket *socket)
{
    const auto it = m_incoming.find(socket);
    if (it == m_incoming.end())
        return;
    Incoming &in = *it;
    if (socket->bytesAvailable() > 0)
        in.buffer += socket->readAll();
    if (!in.accepted) {
        qsizetype used = 0;
        switch (parseMessage(in.buffer, in.paths, in.activationToken, used)) {
        case Parse::Bad:
            drop(socket);
            return;
        case Parse::Incomplete:
            if (in.buffer.size() > maxMessage)
                drop(socket);
            return;
        case Parse::Done:
            in.accepted = true;
            in.buffer.remove(0, used);
            // Sent from the event loop: a sender gone by now shows as a disconnection there.
            socket->write("A");
            break;
        }
    }
    if (in.buffer.isEmpty())
        return;
    if (in.buffer.startsWith('C'))
        deliver(in.paths, in.activationToken);
    drop(socket);
}

void SingleInstance::drop(QLocalSocket *socket)
{
    if (m_incoming.remove(socket) == 0)
        return;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void SingleInstance::deliver(const QList<QByteArray> &paths, const QByteArray &activationToken)
{
    if (!m_receiver) {
        m_waiting.append(paths);
        return;
    }
    // Outside the socket's signal, so that whatever the receiver does (an error box, say) cannot stall
    // or re-enter the reading.
    QMetaObject::invokeMethod(
        this,
        [this, paths, activationToken] {
            // A Wayland compositor lets a window take the focus with the token its launcher was given.
            if (!activationToken.isEmpty() && QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
                qputenv("XDG_ACTIVATION_TOKEN", activationToken);
            m_receiver(paths);
        },
        Qt::QueuedConnection);
}

void SingleInstance::bringToFront(QWidget *window)
{
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

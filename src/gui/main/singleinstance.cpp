#include "gui/main/singleinstance.h"

#include "core/posixio.h"
#include "core/store/configdir.h"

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
#include <cstring>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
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

// Reads one message as it comes, in pieces of any size: each piece is parsed once, from where the last
// one stopped, so a long message costs no more than its length. Lengths that reach past the size limit
// are refused as soon as they are read, before their bytes come.
class MessageReader
{
public:
    // Takes what it can use from the front of `buffer` (the bytes that came and are not read yet) and
    // leaves the rest there: an unfinished field, or what follows the message.
    Parse read(QByteArray &buffer)
    {
        qsizetype at = 0;
        Parse result = m_stage == Stage::Done ? Parse::Done : Parse::Incomplete;
        while (result == Parse::Incomplete) {
            const qsizetype available = buffer.size() - at;
            if (m_stage == Stage::Magic) {
                const qsizetype prefix = qMin<qsizetype>(available, 4);
                if (QByteArrayView(buffer.constData() + at, prefix) != QByteArrayView(magic, prefix))
                    result = Parse::Bad;
                else if (prefix == 4)
                    advance(at, 4, Stage::TokenLength);
                else
                    break;
            } else if (m_stage == Stage::Token || m_stage == Stage::Path) {
                if (available < qsizetype(m_length))
                    break;
                const QByteArray field = buffer.mid(at, m_length);
                if (m_stage == Stage::Token) {
                    m_token = field;
                    advance(at, m_length, Stage::Count);
                } else {
                    m_paths.append(field);
                    --m_pathsLeft;
                    advance(at, m_length, m_pathsLeft > 0 ? Stage::PathLength : Stage::Done);
                }
            } else {
                if (available < 4)
                    break;
                const quint32 value = qFromBigEndian<quint32>(buffer.constData() + at);
                advance(at, 4, m_stage);
                const qsizetype room = maxMessage - m_size;
                if (m_stage == Stage::Count) {
                    // Each path takes at least its length's four bytes.
                    if (value > room / 4)
                        result = Parse::Bad;
                    m_pathsLeft = value;
                    m_stage = value > 0 ? Stage::PathLength : Stage::Done;
                } else {
                    if (value > room)
                        result = Parse::Bad;
                    m_length = value;
                    m_stage = m_stage == Stage::TokenLength ? Stage::Token : Stage::Path;
                }
            }
            if (m_stage == Stage::Done && result != Parse::Bad)
                result = Parse::Done;
        }
        buffer.remove(0, at);
        return result;
    }

    const QList<QByteArray> &paths() const { return m_paths; }
    const QByteArray &token() const { return m_token; }

private:
    enum class Stage { Magic, TokenLength, Token, Count, PathLength, Path, Done };

    void advance(qsizetype &at, qsizetype n, Stage next)
    {
        at += n;
        m_size += n;
        m_stage = next;
    }

    Stage m_stage = Stage::Magic;
    qsizetype m_size = 0;    // of the message read so far
    quint32 m_length = 0;    // of the token or path being read
    quint32 m_pathsLeft = 0; // still to come
    QList<QByteArray> m_paths;
    QByteArray m_token;
};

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

// A folder that is this user's and that nobody else may write to: no other user can put a socket of
// their own at the window's name there (and receive the paths meant for the window).
bool ownUnsharedFolder(const struct stat &st)
{
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// A folder only this user can enter: made when missing, refused when it is anything else (a link, a
// folder of another user, one that others may write to).
bool privateFolder(const QByteArray &dir)
{
    if (::mkdir(dir.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    return ::lstat(dir.constData(), &st) == 0 && ownUnsharedFolder(st) && (st.st_mode & 077) == 0;
}

// Connects to the socket at `path`. Only a socket nobody listens on refuses at once (ECONNREFUSED; or
// it is gone, ENOENT); a listening window with a full queue is waited for until the deadline, and
// then the connect fails with EAGAIN. Returns the connected descriptor, or -1 with `error` set.
int connectTo(const QByteArray &path, const QDeadlineTimer &deadline, int &error)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(),
                size_t(qMin<qsizetype>(path.size(), qsizetype(sizeof(address.sun_path)) - 1)));
    for (;;) {
        // A blocking connect waits for room in the queue, as long as the send timeout lets it.
        timeval wait{};
        if (!deadline.isForever()) {
            const qint64 ms = qMax<qint64>(1, deadline.remainingTime());
            wait.tv_sec = time_t(ms / 1000);
            wait.tv_usec = suseconds_t(ms % 1000 * 1000);
        }
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof(wait));
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0)
            return fd;
        if (errno == EINTR && !deadline.hasExpired())
            continue;
        error = errno == EINTR ? EAGAIN : errno;
        ::close(fd);
        return -1;
    }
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

struct SingleInstance::Incoming
{
    QByteArray buffer; // come and not read yet
    MessageReader reader;
    bool accepted = false; // the whole message came and was answered; the sender's go-ahead is next
};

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

    // The runtime folder is the user's own and goes with the session; one that is not (given to another
    // user, open to others' files, or a link that could be turned elsewhere) is passed over.
    QByteArray dir = qgetenv("XDG_RUNTIME_DIR");
    struct stat st;
    if (!(dir.startsWith('/') && ::lstat(dir.constData(), &st) == 0 && ownUnsharedFolder(st) && fits(dir))) {
        dir = "/tmp/varno-" + QByteArray::number(::geteuid());
        if (!privateFolder(dir) || !fits(dir))
            return {};
    }
    return QFile::decodeName(dir + '/' + file);
}

SingleInstance::Outcome SingleInstance::handOver(const QList<QByteArray> &paths, int timeoutMs)
{
    m_error.clear();
    const QString name = serverName();
    if (name.isEmpty() || m_server)
        return Outcome::OwnWindow;
    const QDeadlineTimer deadline(timeoutMs);

    QLocalSocket socket;
    {
        // Two starts at the same moment: one claims the name, the other then finds it.
        QLockFile lock(name + QStringLiteral(".lock"));
        lock.tryLock(timeoutMs);
        int error = 0;
        const int fd = connectTo(QFile::encodeName(name), deadline, error);
        if (fd < 0) {
            if (error == ENOENT || error == ECONNREFUSED) {
                claim(name);
                return Outcome::OwnWindow;
            }
            // Someone listens there: a window too busy to take the connection keeps its name.
            if (error == EAGAIN)
                m_error = notAnswering();
            else
                m_error = tr("Cannot reach the Varno window already open (%1): %2.")
                              .arg(name, systemErrorText(error));
            return Outcome::NotHandedOver;
        }
        if (!socket.setSocketDescriptor(fd)) {
            ::close(fd);
            m_error = tr("Cannot reach the Varno window already open (%1): %2.").arg(name, socket.errorString());
            return Outcome::NotHandedOver;
        }
    }

    // Made only now that a window takes it: a start that opens its own window never needs it.
    const QByteArray bytes = message(madeAbsolute(paths), qgetenv("XDG_ACTIVATION_TOKEN"));
    // Said here rather than refused by the window after it read it all: the message has a size limit.
    if (bytes.size() > maxMessage) {
        m_error = tr("The list of files is too long to hand to the Varno window already open (%1 MB, at most "
                     "%2 MB); give the files in smaller groups.")
                      .arg((bytes.size() + (1 << 20) - 1) >> 20)
                      .arg(maxMessage >> 20);
        return Outcome::NotHandedOver;
    }
    // A window that does not take the message in time gets nothing: the sender says so and ends.
    const auto failed = [&] {
        m_error = socket.state() == QLocalSocket::ConnectedState
                      ? notAnswering()
                      : tr("The Varno window already open hung up without taking the files.");
        return Outcome::NotHandedOver;
    };
    socket.write(bytes);
    if (!waitForAllWritten(socket, deadline))
        return failed();
    while (socket.bytesAvailable() < 1) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            return failed();
    }
    if (socket.read(1) != "A")
        return failed();
    socket.write("C");
    if (!waitForAllWritten(socket, deadline))
        return failed();
    socket.disconnectFromServer();
    return Outcome::HandedOver;
}

QString SingleInstance::notAnswering()
{
    return tr("The Varno window already open does not answer, so the files were not handed to it. Try "
              "again when it responds, or close it.");
}

bool SingleInstance::claim(const QString &name)
{
    // Called only when nobody listens on the name, under the lock: whatever file stands there is left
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
        m_incoming.emplace(socket, std::make_unique<Incoming>());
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
    Incoming &in = *it->second;
    if (socket->bytesAvailable() > 0)
        in.buffer += socket->readAll();
    if (!in.accepted) {
        switch (in.reader.read(in.buffer)) {
        case Parse::Bad:
            drop(socket);
            return;
        case Parse::Incomplete:
            return;
        case Parse::Done:
            in.accepted = true;
            // Sent from the event loop: a sender gone by now shows as a disconnection there.
            socket->write("A");
            break;
        }
    }
    if (in.buffer.isEmpty())
        return;
    if (in.buffer.startsWith('C'))
        deliver(in.reader.paths(), in.reader.token());
    drop(socket);
}

void SingleInstance::drop(QLocalSocket *socket)
{
    if (m_incoming.erase(socket) == 0)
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

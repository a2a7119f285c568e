#include "platform/InstanceLock.h"

#include "platform/InstanceRequestReader.h"
#include "platform/OwnFile.h"

#include <QTimer>
#include <QVariant>

#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xxhash.h>

#include <memory>
#include <optional>
#include <vector>

namespace platform {
namespace {

constexpr char kActivateRequest[] = "activate\n";
constexpr char kActivateAnswer[] = "ok\n";
constexpr int kProbeMs = 1000;
constexpr char kEndedProperty[] = "deskloomEnded";

// The user of the process at the other end of a local socket (for a client:
// the process that listens).
std::optional<uid_t> PeerUid(qintptr descriptor)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (descriptor < 0 ||
        ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof credentials)
        return std::nullopt;
    return credentials.uid;
}

bool IsOwnUser(const QLocalSocket& socket)
{
    return PeerUid(socket.socketDescriptor()) == ::getuid();
}

} // namespace

// The program's lock name over a hash of its folder.
constexpr char kMutexNameFormat[] = "Global\\QX_PORTICO_{:X}_MUTEX";

std::uint64_t FolderHash(QStringView folder)
{
    std::vector<unsigned char> bytes;
    bytes.reserve(static_cast<size_t>(folder.size()));
    for (QChar unit : folder)
        bytes.push_back(static_cast<unsigned char>(unit.unicode() & 0xFF));
    return XXH64(bytes.data(), bytes.size(), 0);
}

QString InstanceMutexName(QStringView folder)
{
    return QString::fromStdString(fmt::format(kMutexNameFormat, FolderHash(folder)));
}

InstanceLock::InstanceLock(const QString& mutexName, const QString& folder, QObject* parent)
    : QObject(parent), m_mutexName(mutexName), m_lockPath(folder + u'/' + QLatin1String(kLockFileName)),
      m_socketName(SocketName(mutexName, ::getuid(), 0))
{
    m_server.setSocketOptions(QLocalServer::AbstractNamespaceOption);
    m_server.setMaxPendingConnections(kMaxOpen);
    connect(&m_server, &QLocalServer::newConnection, this, &InstanceLock::OnNewConnection);
}

InstanceLock::~InstanceLock()
{
    // The server deletes its sockets after this object is gone: no handler may run then.
    m_server.disconnect(this);
    for (QLocalSocket* socket : m_server.findChildren<QLocalSocket*>())
        socket->disconnect(this);
}

QString InstanceLock::SocketName(const QString& mutexName, uid_t uid, int slot)
{
    QString name = mutexName + QStringLiteral("_%1").arg(uid);
    if (slot > 0)
        name += QStringLiteral("_%1").arg(slot);
    return name;
}

InstanceLock::Result InstanceLock::TryAcquire()
{
    if (m_lock.IsValid())
        return Result::Owner;
    UniqueFd lock = OpenOwnFile(m_lockPath, O_RDWR | O_CREAT | O_NONBLOCK);
    if (!lock.IsValid())
        return Result::Unavailable;
    if (::flock(lock.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK)
            return Result::Unavailable;
        FindOwner();
        return Result::OtherInstance;
    }
    m_lock = std::move(lock);
    return Listen();
}

InstanceLock::Result InstanceLock::Listen()
{
    for (int slot = 0; slot < kNameSlots; ++slot) {
        const QString name = SocketName(m_mutexName, ::getuid(), slot);
        // A holder that ends just then frees the name: one more try.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (m_server.listen(name))
                return TakeSlot(slot, name);
            if (m_server.serverError() != QAbstractSocket::AddressInUseError)
                return Result::Owner;
            const Holder holder = ProbeHolder(name);
            if (holder == Holder::ThisUser) {
                // An instance of an older version, which takes no lock file.
                m_lock.Reset();
                m_socketName = name;
                return Result::OtherInstance;
            }
            if (holder == Holder::OtherUser) {
                m_nameTaken = true;
                break;
            }
        }
    }
    // The folder is ours all the same; only coming forward on request is lost.
    return Result::Owner;
}

void InstanceLock::FindOwner()
{
    for (int slot = 0; slot < kNameSlots; ++slot) {
        const QString name = SocketName(m_mutexName, ::getuid(), slot);
        const Holder holder = ProbeHolder(name);
        if (holder == Holder::ThisUser) {
            m_socketName = name;
            return;
        }
        m_nameTaken = m_nameTaken || holder == Holder::OtherUser;
    }
    // Not listening (yet): a request finds nobody and this start ends all the same.
    m_socketName.clear();
}

InstanceLock::Result InstanceLock::TakeSlot(int slot, const QString& name)
{
    // A fallback name taken earlier, while this one was held by someone
    // else, may still belong to an instance of this user.
    for (int later = slot + 1; later < kNameSlots; ++later) {
        const QString other = SocketName(m_mutexName, ::getuid(), later);
        if (ProbeHolder(other) == Holder::ThisUser) {
            m_server.close();
            m_lock.Reset();
            m_socketName = other;
            return Result::OtherInstance;
        }
    }
    m_socketName = name;
    return Result::Owner;
}

InstanceLock::Holder InstanceLock::ProbeHolder(const QString& name) const
{
    QLocalSocket socket;
    socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.connectToServer(name);
    if (!socket.waitForConnected(kProbeMs)) {
        const auto error = socket.error();
        return error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError
                   ? Holder::None
                   : Holder::OtherUser;
    }
    const bool own = IsOwnUser(socket);
    socket.abort();
    return own ? Holder::ThisUser : Holder::OtherUser;
}

bool InstanceLock::RequestActivation(int timeoutMs) const
{
    constexpr qint64 kMaxAnswer = 16;
    if (m_socketName.isEmpty())
        return false;
    QLocalSocket socket;
    socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.setReadBufferSize(kMaxAnswer);
    socket.connectToServer(m_socketName);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    // Only an instance of this user is told anything or believed.
    if (!IsOwnUser(socket))
        return false;
    socket.write(kActivateRequest);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    while (!socket.canReadLine()) {
        if (socket.bytesAvailable() >= kMaxAnswer || !socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.readLine(kMaxAnswer) == kActivateAnswer;
}

void InstanceLock::OnNewConnection()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        // Another user's peer is dropped without a word; so is one beyond
        // the few this user ever needs at once.
        if (!IsOwnUser(*socket) || m_open >= kMaxOpen) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        Serve(socket);
    }
}

void InstanceLock::Serve(QLocalSocket* socket)
{
    ++m_open;
    socket->setReadBufferSize(InstanceRequestReader::kMaxLine + 1);
    auto reader = std::make_shared<InstanceRequestReader>();
    auto* idle = new QTimer(socket);
    idle->setSingleShot(true);
    connect(idle, &QTimer::timeout, this, [this, socket] { End(socket); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] { End(socket); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, reader, idle] {
        switch (reader->Feed(socket->readAll())) {
        case InstanceRequestReader::Verdict::NeedMore:
            return;
        case InstanceRequestReader::Verdict::Close:
            End(socket);
            return;
        case InstanceRequestReader::Verdict::Activate:
            idle->stop();
            socket->write(kActivateAnswer);
            socket->flush();
            End(socket);
            emit activationRequested();
            return;
        }
    });
    idle->start(kIdleMs);
}

void InstanceLock::End(QLocalSocket* socket)
{
    if (socket->property(kEndedProperty).toBool())
        return;
    socket->setProperty(kEndedProperty, true);
    --m_open;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

} // namespace platform

#include "platform/InstanceLock.h"

#include "shell/AppNames.h"

#include <QLocalSocket>

#include <fmt/format.h>
#include <unistd.h>
#include <xxhash.h>

#include <vector>

namespace platform {
namespace {

constexpr char kActivateRequest[] = "activate\n";
constexpr char kActivateAnswer[] = "ok\n";

} // namespace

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
    return QString::fromStdString(fmt::format(app::kMutexNameFormat, FolderHash(folder)));
}

InstanceLock::InstanceLock(const QString& mutexName, QObject* parent)
    : QObject(parent), m_socketName(mutexName + QStringLiteral("_%1").arg(getuid()))
{
    m_server.setSocketOptions(QLocalServer::AbstractNamespaceOption);
    connect(&m_server, &QLocalServer::newConnection, this, &InstanceLock::OnNewConnection);
}

InstanceLock::Result InstanceLock::TryAcquire()
{
    if (m_server.isListening() || m_server.listen(m_socketName))
        return Result::Owner;
    return m_server.serverError() == QAbstractSocket::AddressInUseError ? Result::OtherInstance
                                                                        : Result::Unavailable;
}

bool InstanceLock::RequestActivation(int timeoutMs) const
{
    QLocalSocket socket;
    socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.connectToServer(m_socketName);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(kActivateRequest);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.readLine() == kActivateAnswer;
}

void InstanceLock::OnNewConnection()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            while (socket->canReadLine()) {
                if (socket->readLine() != kActivateRequest)
                    continue;
                socket->write(kActivateAnswer);
                socket->flush();
                emit activationRequested();
            }
        });
    }
}

} // namespace platform

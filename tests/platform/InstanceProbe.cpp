// Child process for the single-instance tests.
//   instance_probe <folder>: takes the folder's lock and prints "owner" (or
//     "owner fallback" / "owner unreachable" when another user holds the
//     name / every name), then "activated" for every request; or asks the
//     owner to come forward, prints "forwarded" and ends with 0.
//   instance_probe --as-nobody <mode> <folder> <uid>: runs as uid 65534
//     against the names of user <uid>:
//       squat <n|all>  listens on the first n names (or all the folder
//                      may use), answers every connection "ok", prints
//                      "squatting"
//       activate       connects to the name, sends the request, prints what
//                      came back: "answer=<line>" or "closed"
//       flood <n>      opens n connections, each sending without a line end,
//                      and prints "closed=<k>" for those the owner closed
#include "platform/InstanceLock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <cstdio>
#include <grp.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

constexpr uid_t kNobody = 65534;

void Say(const char* line)
{
    std::puts(line);
    std::fflush(stdout);
}

bool BecomeNobody()
{
    return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0 && getuid() == kNobody;
}

int RunInstance(QCoreApplication& app, const QString& folder)
{
    QDir().mkpath(folder);
    platform::InstanceLock lock(platform::InstanceMutexName(folder), folder);
    switch (lock.TryAcquire()) {
    case platform::InstanceLock::Result::Owner:
        QObject::connect(&lock, &platform::InstanceLock::activationRequested, [] { Say("activated"); });
        Say(!lock.NameTakenByOtherUser() ? "owner"
            : lock.IsListening()         ? "owner fallback"
                                         : "owner unreachable");
        return app.exec();
    case platform::InstanceLock::Result::OtherInstance:
        Say(lock.RequestActivation() ? "forwarded" : "not-forwarded");
        return 0;
    case platform::InstanceLock::Result::Unavailable:
        Say(lock.NameTakenByOtherUser() ? "unavailable taken" : "unavailable");
        return 3;
    }
    return 2;
}

std::unique_ptr<QLocalSocket> Connect(const QString& name)
{
    auto socket = std::make_unique<QLocalSocket>();
    socket->setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket->connectToServer(name);
    if (!socket->waitForConnected(5000))
        return nullptr;
    return socket;
}

int Squat(QCoreApplication& app, const QString& mutexName, uid_t uid, int names)
{
    std::vector<std::unique_ptr<QLocalServer>> servers;
    for (int slot = 0; slot < names; ++slot) {
        auto server = std::make_unique<QLocalServer>();
        server->setSocketOptions(QLocalServer::AbstractNamespaceOption);
        if (!server->listen(platform::InstanceLock::SocketName(mutexName, uid, slot)))
            return 1;
        QLocalServer* raw = server.get();
        QObject::connect(raw, &QLocalServer::newConnection, [raw] {
            while (QLocalSocket* socket = raw->nextPendingConnection())
                socket->write("ok\n");
        });
        servers.push_back(std::move(server));
    }
    Say("squatting");
    return app.exec();
}

int Activate(const QString& name)
{
    std::unique_ptr<QLocalSocket> socket = Connect(name);
    if (!socket)
        return 1;
    socket->write("activate\n");
    socket->waitForBytesWritten(5000);
    QDeadlineTimer deadline(20000);
    while (!socket->canReadLine() && socket->state() == QLocalSocket::ConnectedState &&
           !deadline.hasExpired())
        socket->waitForReadyRead(static_cast<int>(deadline.remainingTime()));
    if (socket->canReadLine())
        std::printf("answer=%s", socket->readLine().constData());
    else
        Say(deadline.hasExpired() ? "timeout" : "closed");
    return 0;
}

int Flood(const QString& name, int count)
{
    std::vector<std::unique_ptr<QLocalSocket>> sockets;
    const QByteArray chunk(64 * 1024, 'x');
    for (int i = 0; i < count; ++i) {
        if (std::unique_ptr<QLocalSocket> socket = Connect(name)) {
            socket->write(chunk);
            sockets.push_back(std::move(socket));
        }
    }
    // Wait until the owner has closed them all, or the deadline ends.
    QDeadlineTimer deadline(20000);
    int closed = 0;
    while (!deadline.hasExpired()) {
        closed = 0;
        for (const auto& socket : sockets) {
            socket->waitForDisconnected(0);
            closed += socket->state() == QLocalSocket::UnconnectedState ? 1 : 0;
        }
        if (closed == count)
            break;
        sockets.front()->waitForReadyRead(50);
    }
    std::printf("closed=%d\n", closed);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 2)
        return RunInstance(app, args[1]);
    if (args.size() < 5 || args[1] != u"--as-nobody")
        return 2;
    if (!BecomeNobody()) {
        Say("skip");
        return 0;
    }
    const QString mode = args[2];
    const QString mutexName = platform::InstanceMutexName(args[3]);
    const auto uid = static_cast<uid_t>(args[4].toUInt());
    const QString name = platform::InstanceLock::SocketName(mutexName, uid, 0);
    if (mode == u"squat" && args.size() == 6)
        return Squat(app, mutexName, uid,
                     args[5] == u"all" ? platform::InstanceLock::kNameSlots : args[5].toInt());
    if (mode == u"activate")
        return Activate(name);
    if (mode == u"flood" && args.size() == 6)
        return Flood(name, args[5].toInt());
    return 2;
}

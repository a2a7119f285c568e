#pragma once

#include "platform/UniqueFd.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <sys/types.h>

namespace platform {

// XXH64 (seed 0) over the low byte of every UTF-16 code unit of the folder
// path. Characters beyond U+00FF are truncated, not converted, so two folders
// that differ only there share a hash.
std::uint64_t FolderHash(QStringView folder);

// "Global\QX_PORTICO_{hash in upper-case hex}_MUTEX" for an installation folder.
QString InstanceMutexName(QStringView folder);

// Holds the single-instance lock of one data folder. The exclusion is an
// flock() on a file inside the folder, which is the user's alone, so no
// other user can take it; the kernel drops it with the process, so a killed
// instance never blocks the next start.
//
// The owner also listens on a local server in the abstract socket namespace,
// named after the mutex name and the user id, that only carries the request
// to come forward. Abstract names carry no permissions, so the peer's user id
// is checked on both ends of every connection: a name held by another user
// is passed over for the next of a few fallback names (with all of them
// taken the owner still holds the folder, but cannot be brought forward),
// and connections from other users are closed unanswered. Connections of the
// own user are few, short and idle only briefly; each carries at most one
// short request line.
class InstanceLock : public QObject
{
    Q_OBJECT
public:
    static constexpr int kNameSlots = 4; // the name, then fallbacks
    static constexpr int kMaxOpen = 8;   // connections served at once
    static constexpr int kIdleMs = 5000; // time a connection gets for its request

    static constexpr char kLockFileName[] = "instance.lock";

    // The lock file is made in `folder`, the data folder.
    InstanceLock(const QString& mutexName, const QString& folder, QObject* parent = nullptr);
    ~InstanceLock() override;

    // The socket name of `slot` (0: the name itself, then the fallbacks) for a user.
    static QString SocketName(const QString& mutexName, uid_t uid, int slot);

    // The name owned, or the name of the other instance found.
    const QString& SocketName() const { return m_socketName; }

    enum class Result
    {
        Owner,         // this process now owns the folder
        OtherInstance, // another instance of this user owns it
        Unavailable,   // no lock file could be made: nothing guards the folder
    };
    // Takes the folder's lock when nobody holds it.
    Result TryAcquire();
    bool IsHeld() const { return m_lock.IsValid(); }
    // Whether a second start can ask this owner to come forward.
    bool IsListening() const { return m_server.isListening(); }
    // The folder's name was held by another user; a fallback name is used,
    // or none was free (an owner that is not listening).
    bool NameTakenByOtherUser() const { return m_nameTaken; }

    // From a second instance: asks the owner to bring its window forward.
    // True when an owner of this user received the request.
    bool RequestActivation(int timeoutMs = 3000) const;

signals:
    // The owner is asked to restore, show and raise its main window.
    void activationRequested();

private:
    enum class Holder
    {
        None,      // nobody listens
        ThisUser,  // an instance of this user
        OtherUser, // anyone else, or a holder that does not answer
    };
    Holder ProbeHolder(const QString& name) const;
    Result Listen();
    Result TakeSlot(int slot, const QString& name);
    void FindOwner();
    void OnNewConnection();
    void Serve(QLocalSocket* socket);
    void End(QLocalSocket* socket);

    QString m_mutexName;
    QString m_lockPath;
    UniqueFd m_lock;
    QString m_socketName;
    bool m_nameTaken = false;
    int m_open = 0;
    QLocalServer m_server;
};

} // namespace platform

#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringView>

#include <cstdint>

namespace platform {

// XXH64 (seed 0) over the low byte of every UTF-16 code unit of the folder
// path. Characters beyond U+00FF are truncated, not converted, so two folders
// that differ only there share a hash.
std::uint64_t FolderHash(QStringView folder);

// "Global\QX_PORTICO_{hash in upper-case hex}_MUTEX" for an installation folder.
QString InstanceMutexName(QStringView folder);

// Holds the single-instance lock of one installation folder: a local server
// in the abstract socket namespace, named after the mutex name and the user
// id. The kernel drops the name with the process, so a killed instance never
// blocks the next start, and binding is atomic, so two starts cannot both win.
class InstanceLock : public QObject
{
    Q_OBJECT
public:
    explicit InstanceLock(const QString& mutexName, QObject* parent = nullptr);

    const QString& SocketName() const { return m_socketName; }

    enum class Result
    {
        Owner,         // this process now owns the folder
        OtherInstance, // another instance of this user owns it
        Unavailable,   // the lock could not be taken for another reason
    };
    // Takes the folder's lock when nobody holds it.
    Result TryAcquire();
    bool IsHeld() const { return m_server.isListening(); }

    // From a second instance: asks the owner to bring its window forward.
    // True when the owner received the request.
    bool RequestActivation(int timeoutMs = 3000) const;

signals:
    // The owner is asked to restore, show and raise its main window.
    void activationRequested();

private:
    void OnNewConnection();

    QString m_socketName;
    QLocalServer m_server;
};

} // namespace platform

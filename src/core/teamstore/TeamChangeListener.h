#pragma once

#include "teamstore/PgConnection.h"
#include "teamstore/RowVersions.h"
#include "teamstore/TeamChange.h"
#include "teamstore/TeamSource.h"

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <thread>

namespace teamstore {

// Listens for a team source's committed changes on a connection of its own,
// on a thread of its own (connecting blocks; the UI thread never waits for
// it). After each (re)connection it LISTENs first and then compares every
// row's version with the versions seen, so nothing committed while it was
// away is missed; then it reports each notification. A lost connection is
// made again with a growing pause (a quarter second at first, up to eight).
//
// Its signals come from the listening thread: a receiver on another thread
// gets them queued.
class TeamChangeListener : public QObject
{
    Q_OBJECT

public:
    // `known`: the versions the receiver has (the store's, as loaded).
    TeamChangeListener(TeamSource source, RowVersions known, QObject* parent = nullptr);
    ~TeamChangeListener() override;
    TeamChangeListener(const TeamChangeListener&) = delete;
    TeamChangeListener& operator=(const TeamChangeListener&) = delete;

    void Start();
    // The server process of the listening connection, 0 while there is none.
    int BackendPid() const { return m_backendPid.load(); }

signals:
    void Changed(const QList<teamstore::TeamChange>& changes);
    // Listening, and caught up with everything committed before.
    void Listening();
    // The connection is gone (or could not be made); it is tried again.
    void ConnectionLost(const QString& why);

private:
    void Run();
    // Waits until woken or `pause` passed; true when asked to stop.
    bool Pause(std::chrono::milliseconds pause) const;
    // A connection, made without blocking the stop (not Ok when it failed
    // or a stop was asked).
    PgConnection Connect(QString* why) const;
    // Listens until the connection is lost or a stop is asked.
    void Listen(PgConnection& conn, ChangeTracker& tracker);

    static constexpr std::chrono::milliseconds kFirstPause{250};
    static constexpr std::chrono::milliseconds kLongestPause{8000};

    TeamSource m_source;
    RowVersions m_known;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_backendPid{0};
    int m_wake = -1; // eventfd that wakes the thread
    std::thread m_thread;
};

} // namespace teamstore

/*
 * Runs a thread with a PostgreSQL connection of its own that turns committed row changes into
 * Changed signals. Run loops: Connect opens the connection without blocking, then it LISTENs,
 * ReadAll reads every row's version, a ChangeTracker's Resync compares them with the versions
 * seen, and Listen applies each notification until the connection drops. Start, the destructor and
 * the thread share m_stop and the m_wake eventfd, and a write to the eventfd ends any poll, so a
 * stop never waits on the network. After a failure ConnectionLost is emitted once per outage and
 * Pause waits, doubling from kFirstPause up to kLongestPause.
 */
#include "teamstore/TeamChangeListener.h"

#include "teamstore/PgConnection.h"
#include "teamstore/TeamSchema.h"
#include "teamstore/TeamStoreLog.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace teamstore {

namespace {

// Every row's version, for catching up after (re)connecting.
std::vector<RowReport> ReadAll(const PgConnection& conn, bool* ok)
{
    // One query for both tables, ordered by the table tag and then id. Rows tagged 'g' become
    // groups and all others servers; gone is false because every row read still exists.
    const PgResult rows =
        conn.Exec("SELECT 'g', id, version, del FROM deskloom_groups"
                  " UNION ALL SELECT 's', id, version, del FROM deskloom_servers ORDER BY 1, 2");
    *ok = rows.Ok();
    std::vector<RowReport> all;
    all.reserve(static_cast<std::size_t>(rows.Rows()));
    for (int i = 0; i < rows.Rows(); ++i) {
        all.push_back(
            {rows.Text(i, 0) == QLatin1String("g") ? TeamChange::Table::Group : TeamChange::Table::Server,
             rows.Int(i, 1), rows.Int(i, 2), rows.Bool(i, 3), false});
    }
    return all;
}

} // namespace

TeamChangeListener::TeamChangeListener(TeamSource source, RowVersions known, QObject* parent)
    : QObject(parent), m_source(std::move(source)), m_known(std::move(known)),
      m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    // Registering the list type lets Changed be queued to receivers on other threads.
    qRegisterMetaType<QList<teamstore::TeamChange>>();
    // A name of its own lets the server's activity view tell this connection apart from the
    // program's other connections.
    m_source.applicationName = QStringLiteral("deskloom-changes");
}

TeamChangeListener::~TeamChangeListener()
{
    // m_stop is set before the write so a woken thread sees it. Nothing reads the eventfd, so it
    // stays readable and every later poll returns at once until the thread ends.
    m_stop = true;
    if (m_wake >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(m_wake, &one, sizeof one);
    }
    if (m_thread.joinable())
        m_thread.join();
    if (m_wake >= 0)
        close(m_wake);
}

void TeamChangeListener::Start()
{
    // A second call does nothing while the thread runs. Without an eventfd no thread starts,
    // because nothing could wake it to stop.
    if (!m_thread.joinable() && m_wake >= 0)
        m_thread = std::thread([this] { Run(); });
}

bool TeamChangeListener::Pause(std::chrono::milliseconds pause) const
{
    pollfd wake{m_wake, POLLIN, 0};
    // The poll result is not checked: a timeout, a wake or an interruption all end the wait, and
    // only m_stop decides what happens next.
    poll(&wake, 1, static_cast<int>(pause.count()));
    return m_stop.load();
}

void TeamChangeListener::Run()
{
    // The tracker lives as long as the thread and keeps its versions across reconnections, so a
    // Resync after an outage reports only what changed meanwhile.
    ChangeTracker tracker(std::move(m_known));
    std::chrono::milliseconds pause = kFirstPause;
    bool reportedLoss = false;
    while (!m_stop) {
        QString why;
        PgConnection conn = Connect(&why);
        if (m_stop)
            break;
        if (conn.Ok()) {
            // LISTEN before reading the versions: a change committed in
            // between is both read and notified, and the tracker drops the
            // second report.
            bool read = conn.Run("LISTEN deskloom_changes");
            std::vector<RowReport> all;
            if (read)
                all = ReadAll(conn, &read);
            if (read) {
                QList<TeamChange> changes;
                for (const TeamChange& change : tracker.Resync(all))
                    changes.push_back(change);
                if (!changes.isEmpty())
                    emit Changed(changes);
                m_backendPid = conn.BackendPid();
                // A catch-up that succeeds resets the backoff and lets the next loss be reported
                // again.
                pause = kFirstPause;
                reportedLoss = false;
                qCInfo(lcTeamStore) << "listening to" << DescribeSource(m_source);
                emit Listening();
                Listen(conn, tracker);
                m_backendPid = 0;
                if (m_stop)
                    break;
            }
            why = conn.Error();
        }
        // Reported once per outage, not on every failed attempt of it.
        if (!reportedLoss) {
            qCInfo(lcTeamStore) << "change listener lost" << DescribeSource(m_source) << why;
            emit ConnectionLost(why);
            reportedLoss = true;
        }
        if (Pause(pause))
            break;
        // The pause goes 250, 500, 1000, 2000, 4000, 8000 ms and then stays at 8000.
        pause = std::min(pause * 2, kLongestPause);
    }
}

PgConnection TeamChangeListener::Connect(QString* why) const
{
    // Without blocking, so that stopping never waits for a host that does
    // not answer; libpq does not keep the connect timeout this way.
    using Clock = std::chrono::steady_clock;
    // The budget grows with the number of hosts libpq may try: 10 s and two hosts give 20 s. A
    // local socket has no hosts and still gets 10 s.
    const auto deadline = Clock::now() + std::chrono::seconds(m_source.connectTimeoutS) *
                                             std::max<qsizetype>(1, m_source.hosts.size());
    PgConnection conn = PgConnection::StartOpen(m_source);
    // libpq asks to wait for writing first.
    PgConnection::OpenStep step =
        conn.Started() ? PgConnection::OpenStep::Write : PgConnection::OpenStep::Failed;
    while (step == PgConnection::OpenStep::Read || step == PgConnection::OpenStep::Write) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            *why = QStringLiteral("timed out");
            return PgConnection();
        }
        pollfd fds[2] = {
            {conn.Socket(), static_cast<short>(step == PgConnection::OpenStep::Read ? POLLIN : POLLOUT), 0},
            {m_wake, POLLIN, 0}};
        // EINTR simply loops. The eventfd in the second slot ends the wait when a stop is asked.
        if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) {
            *why = QString::fromLocal8Bit(strerror(errno));
            return PgConnection();
        }
        if (m_stop)
            return PgConnection();
        // When only a timeout ended the wait, the step stays the same and the deadline check on
        // the next turn returns "timed out".
        if (fds[0].revents != 0)
            step = conn.ContinueOpen();
    }
    *why = conn.Error();
    return conn;
}

void TeamChangeListener::Listen(PgConnection& conn, ChangeTracker& tracker)
{
    while (!m_stop) {
        pollfd fds[2] = {{conn.Socket(), POLLIN, 0}, {m_wake, POLLIN, 0}};
        // There is no timeout; only data, a wake or an error end the wait. A poll error returns to
        // Run, which reconnects.
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (m_stop || fds[0].revents == 0)
            continue;
        // A failed read means the connection is gone; Run then takes its error as the reason.
        if (!conn.ConsumeInput())
            return;
        QList<TeamChange> changes;
        for (const PgNotification& note : conn.TakeNotifications()) {
            // Notifications on other channels, payloads that do not parse and reports the tracker
            // has already seen are dropped. The rest go out as one Changed signal per batch.
            if (note.channel != kChangeChannel)
                continue;
            if (auto report = ParseRowReport(note.payload)) {
                if (auto change = tracker.Apply(*report))
                    changes.push_back(*change);
            }
        }
        if (!changes.isEmpty())
            emit Changed(changes);
    }
}

} // namespace teamstore

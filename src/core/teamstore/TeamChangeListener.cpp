#include "teamstore/TeamChangeListener.h"

#include "teamstore/PgConnection.h"
#include "teamstore/TeamSchema.h"
#include "teamstore/TeamStoreLog.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

namespace teamstore {

namespace {

// Every row's version, for catching up after (re)connecting.
std::vector<RowReport> ReadAll(const PgConnection& conn, bool* ok)
{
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
    qRegisterMetaType<QList<teamstore::TeamChange>>();
    m_source.applicationName = QStringLiteral("deskloom-changes");
}

TeamChangeListener::~TeamChangeListener()
{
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
    if (!m_thread.joinable() && m_wake >= 0)
        m_thread = std::thread([this] { Run(); });
}

bool TeamChangeListener::Pause(std::chrono::milliseconds pause) const
{
    pollfd wake{m_wake, POLLIN, 0};
    poll(&wake, 1, static_cast<int>(pause.count()));
    return m_stop.load();
}

void TeamChangeListener::Run()
{
    ChangeTracker tracker(std::move(m_known));
    std::chrono::milliseconds pause = firstPause;
    bool reportedLoss = false;
    while (!m_stop) {
        PgConnection conn = PgConnection::Open(m_source);
        QString why = conn.Error();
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
                pause = firstPause;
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
        if (!reportedLoss) {
            qCInfo(lcTeamStore) << "change listener lost" << DescribeSource(m_source) << why;
            emit ConnectionLost(why);
            reportedLoss = true;
        }
        if (Pause(pause))
            break;
        pause = std::min(pause * 2, maxPause);
    }
}

void TeamChangeListener::Listen(PgConnection& conn, ChangeTracker& tracker)
{
    while (!m_stop) {
        pollfd fds[2] = {{conn.Socket(), POLLIN, 0}, {m_wake, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (m_stop || fds[0].revents == 0)
            continue;
        if (!conn.ConsumeInput())
            return;
        QList<TeamChange> changes;
        for (const PgNotification& note : conn.TakeNotifications()) {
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

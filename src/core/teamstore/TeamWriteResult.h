#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>

namespace teamstore {

// Who last wrote a row of a team source, and which version that made.
struct TeamStamp
{
    std::int64_t version = 0;
    QString changedBy;
    QDateTime changedAt;
};

// What became of one change sent to a team source.
struct TeamWriteResult
{
    enum class Outcome
    {
        Written,   // committed; `stamp` is the row's new stamp
        Unchanged, // nothing differed from the stored row: nothing sent
        Stale,     // someone changed the row since it was read: `stamp` says who and when
        Gone,      // the row (or the group a server was to move to) is deleted: `stamp` says who and when
        Denied,    // the database refused this role the change
        Failed, // not sent or not committed (connection lost, a row this store never read, …): `detail` says
                // why
    };
    Outcome outcome = Outcome::Failed;
    std::int64_t id = 0;
    TeamStamp stamp;
    QString detail; // the server's or the connection's own words, for the log

    bool Stored() const { return outcome == Outcome::Written || outcome == Outcome::Unchanged; }
    // One line for the user (empty when stored).
    QString Message() const;
};

} // namespace teamstore

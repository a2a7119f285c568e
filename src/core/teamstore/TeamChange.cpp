/*
 * Turns row reports, taken from notification payloads or from a full read of both tables, into
 * Added, Changed and Deleted events. It does this by comparing each report with the versions last
 * seen in m_known. Apply handles one report. Resync feeds a complete list through Apply, then
 * makes gone reports for each known row the list lacks. Reports no newer than the known version
 * give no event, so duplicates and reports that arrive late are dropped.
 */
#include "teamstore/TeamChange.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <unordered_set>

namespace teamstore {

namespace {

// Anything but Group maps to the servers table.
std::unordered_map<std::int64_t, RowVersion>& TableOf(RowVersions& versions, TeamChange::Table table)
{
    return table == TeamChange::Table::Group ? versions.groups : versions.servers;
}

} // namespace

// Invalid JSON gives an empty object and so fails the checks. "t" must be "g" or "s", and "id" and
// "v" must be numbers. A missing "del" or "gone" counts as false.
std::optional<RowReport> ParseRowReport(const QByteArray& payload)
{
    const QJsonObject body = QJsonDocument::fromJson(payload).object();
    const QString table = body.value(QLatin1String("t")).toString();
    if ((table != QLatin1String("g") && table != QLatin1String("s")) ||
        !body.value(QLatin1String("id")).isDouble() || !body.value(QLatin1String("v")).isDouble())
        return std::nullopt;
    RowReport report;
    report.table = table == QLatin1String("g") ? TeamChange::Table::Group : TeamChange::Table::Server;
    report.id = body.value(QLatin1String("id")).toInteger();
    report.version = body.value(QLatin1String("v")).toInteger();
    report.del = body.value(QLatin1String("del")).toBool();
    report.gone = body.value(QLatin1String("gone")).toBool();
    return report;
}

std::optional<TeamChange> ChangeTracker::Apply(const RowReport& report)
{
    auto& rows = TableOf(m_known, report.table);
    TeamChange change{report.table, TeamChange::Kind::Changed, report.id, report.version};
    auto known = rows.find(report.id);
    // A row removed outright is forgotten. It gives Deleted only if it was live, since a row
    // already marked deleted was reported then.
    if (report.gone) {
        if (known == rows.end())
            return std::nullopt;
        const bool wasLive = !known->second.del;
        rows.erase(known);
        if (!wasLive)
            return std::nullopt;
        change.kind = TeamChange::Kind::Deleted;
        return change;
    }
    if (known == rows.end()) {
        // A row first seen deleted is still recorded, so later reports are compared with its
        // version.
        rows[report.id] = {report.version, report.del};
        if (report.del)
            return std::nullopt; // never seen alive
        change.kind = TeamChange::Kind::Added;
        return change;
    }
    // An equal or older version has already been applied.
    if (report.version <= known->second.version)
        return std::nullopt;
    const bool wasLive = !known->second.del;
    known->second = {report.version, report.del};
    if (report.del) {
        if (!wasLive)
            return std::nullopt;
        change.kind = TeamChange::Kind::Deleted;
    } else {
        // A deleted row coming back at a higher version counts as Added. For example, with {3,
        // live} known, a deleted v5 gives Deleted, and a live v6 after it gives Added.
        change.kind = wasLive ? TeamChange::Kind::Changed : TeamChange::Kind::Added;
    }
    return change;
}

std::vector<TeamChange> ChangeTracker::Resync(const std::vector<RowReport>& all)
{
    std::vector<TeamChange> changes;
    std::unordered_set<std::int64_t> seenGroups;
    std::unordered_set<std::int64_t> seenServers;
    for (const RowReport& report : all) {
        (report.table == TeamChange::Table::Group ? seenGroups : seenServers).insert(report.id);
        if (auto change = Apply(report))
            changes.push_back(*change);
    }
    // Rows an administrator removed while nobody listened.
    for (auto table : {TeamChange::Table::Group, TeamChange::Table::Server}) {
        const auto& seen = table == TeamChange::Table::Group ? seenGroups : seenServers;
        // The ids are collected first, because Apply erases entries from the very map being
        // walked.
        std::vector<std::int64_t> removed;
        for (const auto& [id, version] : TableOf(m_known, table)) {
            if (!seen.count(id))
                removed.push_back(id);
        }
        for (std::int64_t id : removed) {
            // A gone report for a row the complete list no longer holds, carrying the last known
            // version.
            RowReport gone{table, id, TableOf(m_known, table).at(id).version, true, true};
            if (auto change = Apply(gone))
                changes.push_back(*change);
        }
    }
    return changes;
}

} // namespace teamstore

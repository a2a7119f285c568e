#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class CIniHelper;

// A team source as config.ini keeps it: how to reach the database, never a
// password (that is asked when connecting and kept in memory for the run).
// Either hosts (TLS, the server's certificate checked against caFile) or
// socketFolder (a local socket) is used; a socket folder wins.
struct TeamSourceSetting
{
    QString name;
    QStringList hosts;
    int port = 5432;
    QString database;
    QString user;
    QString caFile;
    QString socketFolder;

    bool operator==(const TeamSourceSetting&) const = default;
};

// The team sources of config.ini: [teamsources] count=N and a section
// [teamsource<i>] per source (i from 1), in the order the trees show them.
class TeamSourceSettings
{
public:
    explicit TeamSourceSettings(const CIniHelper& ini) : m_ini(ini) {}

    // Sources without a name are skipped.
    QList<TeamSourceSetting> Read() const;
    // Writes the list in place of the one read; the sections of removed
    // sources are emptied. False when a write failed.
    bool Write(const QList<TeamSourceSetting>& sources) const;

private:
    const CIniHelper& m_ini;
};

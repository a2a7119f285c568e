/*
 * Maps a list of team sources to numbered sections of the settings file through a CIniHelper, with
 * the count kept in the list section. Read walks the sections that the count names. Write replaces
 * them, using the count already in the file to know which old sections to empty, and writes the
 * new count last.
 */
#include "settings/TeamSourceSettings.h"

#include "settings/CIniHelper.h"

namespace {

constexpr QStringView kListSection = u"teamsources";
constexpr QStringView kCountKey = u"count";
// More than anyone keeps; a damaged count cannot make the reader loop long.
constexpr int kMostSources = 64;

QString SectionOf(int index)
{
    // Index 0 gives "teamsource1".
    return QStringLiteral("teamsource%1").arg(index + 1);
}

} // namespace

QList<TeamSourceSetting> TeamSourceSettings::Read() const
{
    QList<TeamSourceSetting> sources;
    // The count is clamped: "-3" reads no sources and "1000" reads 64.
    const int count = qBound(0, m_ini.GetInt(kListSection, kCountKey, 0), kMostSources);
    for (int i = 0; i < count; ++i) {
        const QString section = SectionOf(i);
        TeamSourceSetting source;
        source.name = m_ini.ReadText(section, u"name").trimmed();
        // A nameless section is skipped, but the index still advances, so the later sections are
        // read.
        if (source.name.isEmpty())
            continue;
        // " a, ,b" gives hosts a and b: empty and blank entries are dropped, and each kept one is
        // trimmed.
        for (const QString& host : m_ini.ReadText(section, u"hosts").split(u',', Qt::SkipEmptyParts)) {
            if (!host.trimmed().isEmpty())
                source.hosts << host.trimmed();
        }
        source.port = m_ini.GetInt(section, u"port", 5432);
        source.database = m_ini.ReadText(section, u"database");
        source.user = m_ini.ReadText(section, u"user");
        source.caFile = m_ini.ReadText(section, u"cafile");
        source.socketFolder = m_ini.ReadText(section, u"socketdir");
        sources << source;
    }
    return sources;
}

bool TeamSourceSettings::Write(const QList<TeamSourceSetting>& sources) const
{
    // The old count is read before anything is written and tells which sections were in use.
    const int before = qBound(0, m_ini.GetInt(kListSection, kCountKey, 0), kMostSources);
    bool ok = true;
    for (int i = 0; i < sources.size(); ++i) {
        const QString section = SectionOf(i);
        const TeamSourceSetting& source = sources[i];
        // The call comes before && ok, so every key is still written after an earlier one fails.
        ok = m_ini.WriteString(section, u"name", source.name) && ok;
        ok = m_ini.WriteString(section, u"hosts", source.hosts.join(u',')) && ok;
        ok = m_ini.WriteInt(section, u"port", source.port) && ok;
        ok = m_ini.WriteString(section, u"database", source.database) && ok;
        ok = m_ini.WriteString(section, u"user", source.user) && ok;
        ok = m_ini.WriteString(section, u"cafile", source.caFile) && ok;
        ok = m_ini.WriteString(section, u"socketdir", source.socketFolder) && ok;
    }
    // A removed source leaves no description behind.
    for (int i = static_cast<int>(sources.size()); i < before; ++i) {
        const QString section = SectionOf(i);
        for (QStringView key : {u"name", u"hosts", u"database", u"user", u"cafile", u"socketdir"})
            ok = m_ini.WriteString(section, key, {}) && ok;
    }
    ok = m_ini.WriteInt(kListSection, kCountKey, static_cast<int>(sources.size())) && ok;
    return ok;
}

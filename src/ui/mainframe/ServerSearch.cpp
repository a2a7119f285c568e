#include "mainframe/ServerSearch.h"

#include <QVarLengthArray>

#include <algorithm>

ServerSearch::Query::Query(const QString& text) : m_folded(text.trimmed().toCaseFolded())
{
    for (QChar c : std::as_const(m_folded)) {
        if (c.isLetterOrNumber())
            m_compact.append(c);
    }
}

bool ServerSearch::Query::Narrows(const Query& before) const
{
    return !before.IsEmpty() && m_folded.contains(before.m_folded) &&
           (!before.m_compact.isEmpty() || m_compact.isEmpty());
}

void ServerSearch::SetName(HTreeItem item, const QString& name)
{
    m_keys.insert(item, MakeKeys(name));
}

void ServerSearch::Remove(HTreeItem item)
{
    m_keys.remove(item);
}

ServerSearch::Keys ServerSearch::MakeKeys(const QString& name)
{
    Keys keys{name.toCaseFolded(), {}, {}, {}};
    std::vector<Unit> units;
    bool han = false;
    bool several = false;
    for (char32_t c : name.toUcs4()) {
        const HanReadings::Readings readings = HanReadings::Of(c);
        if (!readings.IsEmpty()) {
            han = true;
            several = several || readings.Count() > 1;
            units.push_back({readings, c});
        } else if (QChar::isLetterOrNumber(c)) {
            units.push_back({{}, QChar::toCaseFolded(c)});
        }
    }
    if (!han)
        return keys;
    if (several) {
        keys.units = std::move(units);
        return keys;
    }
    // One way to read the name: two plain strings are the quickest to search.
    for (const Unit& unit : units) {
        if (unit.readings.IsEmpty()) {
            const QString letter = QString::fromUcs4(&unit.folded, 1);
            keys.spelled += letter;
            keys.initials += letter;
        } else {
            keys.spelled += unit.readings.First();
            keys.initials += unit.readings.First().front();
        }
    }
    return keys;
}

namespace {

// Calls `f` with each way of spelling the unit (each reading, or the letter
// itself; only their first letters for the initials) until it returns true.
template <typename Unit, typename F> bool AnySpelling(const Unit& unit, bool initials, F&& f)
{
    if (unit.readings.IsEmpty()) {
        const auto letter = QChar::fromUcs4(unit.folded);
        return f(QStringView(letter));
    }
    for (QStringView reading : unit.readings) {
        if (f(initials ? reading.first(1) : reading))
            return true;
    }
    return false;
}

// The query from `at` on either ends within `spelling` (true), or runs
// through all of it and goes on at the next unit (marked in `next`).
bool GoesOn(QStringView spelling, QStringView query, qsizetype at, char* next)
{
    const QStringView rest = query.sliced(at);
    if (rest.size() <= spelling.size())
        return spelling.startsWith(rest);
    if (rest.startsWith(spelling))
        next[at + spelling.size()] = 1;
    return false;
}

} // namespace

bool ServerSearch::SpellingsContain(const std::vector<Unit>& units, QStringView query, bool initials)
{
    // Where in the query the next unit may pick up, for any readings of
    // the units before: each unit is read once, whatever its readings.
    const qsizetype size = query.size();
    QVarLengthArray<char, 128> marks(2 * (size + 1), 0);
    char* at = marks.data();
    char* next = at + size + 1;
    for (const Unit& unit : units) {
        std::fill(next, next + size + 1, 0);
        const bool found = AnySpelling(unit, initials, [&](QStringView spelling) {
            // The query starts within this unit...
            for (qsizetype offset = 0; offset < spelling.size(); ++offset) {
                if (spelling[offset] == query.front() && GoesOn(spelling.sliced(offset), query, 0, next))
                    return true;
            }
            // ... or goes on from the units before it.
            for (qsizetype i = 1; i < size; ++i) {
                if (at[i] && GoesOn(spelling, query, i, next))
                    return true;
            }
            return false;
        });
        if (found)
            return true;
        std::swap(at, next);
    }
    return false;
}

bool ServerSearch::NameMatches(HTreeItem item, const Query& query) const
{
    auto it = m_keys.constFind(item);
    if (it == m_keys.cend())
        return false;
    if (it->name.contains(query.m_folded))
        return true;
    if (query.m_compact.isEmpty())
        return false;
    if (!it->units.empty())
        return SpellingsContain(it->units, query.m_compact, false) ||
               SpellingsContain(it->units, query.m_compact, true);
    if (it->spelled.isEmpty())
        return false;
    return it->spelled.contains(query.m_compact) || it->initials.contains(query.m_compact);
}

ServerSearch::Outcome ServerSearch::Filter(const Query& query, const std::vector<GroupRow>& tree) const
{
    Outcome out;
    qsizetype rows = 0;
    for (const GroupRow& group : tree)
        rows += 1 + static_cast<qsizetype>(group.servers.size());
    out.visible.reserve(rows);
    if (query.IsEmpty()) {
        for (const GroupRow& group : tree) {
            out.visible.insert(group.item);
            for (const ServerRow& server : group.servers)
                out.visible.insert(server.item);
        }
        return out;
    }
    for (const GroupRow& group : tree) {
        const bool groupMatches = NameMatches(group.item, query);
        bool any = false;
        for (const ServerRow& server : group.servers) {
            if (groupMatches || NameMatches(server.item, query) ||
                server.address.contains(query.m_folded, Qt::CaseInsensitive)) {
                out.visible.insert(server.item);
                out.matches.push_back(server.item);
                any = true;
            }
        }
        if (groupMatches || any)
            out.visible.insert(group.item);
    }
    return out;
}

#include "mainframe/ServerSearch.h"

#include "mainframe/HanLatin.h"

namespace {

bool HasHan(const QString& text)
{
    for (char32_t c : text.toUcs4()) {
        if (HanLatin::IsHan(c))
            return true;
    }
    return false;
}

} // namespace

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
    Keys& keys = m_keys[item];
    keys = Keys{name.toCaseFolded(), {}, {}};
    m_pendingNames.remove(item);
    if (!HasHan(name))
        return;
    if (HanLatin::Shared().IsReady()) {
        MakePinyin(keys, name);
    } else {
        // Spelled as soon as the transliterator is built; until then the
        // name matches by its characters only.
        HanLatin::Shared().Prepare();
        m_pendingNames.insert(item, name);
    }
}

void ServerSearch::Remove(HTreeItem item)
{
    m_keys.remove(item);
    m_pendingNames.remove(item);
}

bool ServerSearch::MakePendingKeys(bool wait)
{
    if (m_pendingNames.isEmpty() || (!wait && !HanLatin::Shared().IsReady()))
        return false;
    for (auto it = m_pendingNames.cbegin(); it != m_pendingNames.cend(); ++it) {
        auto keys = m_keys.find(it.key());
        if (keys != m_keys.end())
            MakePinyin(*keys, it.value());
    }
    m_pendingNames.clear();
    return true;
}

void ServerSearch::MakePinyin(Keys& keys, const QString& name)
{
    HanLatin& han = HanLatin::Shared();
    for (char32_t c : name.toUcs4()) {
        const QString syllable = han.Syllable(c);
        if (!syllable.isEmpty()) {
            keys.spelled += syllable;
            keys.initials += syllable.front();
            continue;
        }
        const QString text = QString::fromUcs4(&c, 1);
        if (text.front().isLetterOrNumber()) {
            const QString folded = text.toCaseFolded();
            keys.spelled += folded;
            keys.initials += folded;
        }
    }
}

bool ServerSearch::NameMatches(HTreeItem item, const Query& query) const
{
    auto it = m_keys.constFind(item);
    if (it == m_keys.cend())
        return false;
    if (it->name.contains(query.m_folded))
        return true;
    if (it->spelled.isEmpty() || query.m_compact.isEmpty())
        return false;
    return it->spelled.contains(query.m_compact) || it->initials.contains(query.m_compact);
}

ServerSearch::Outcome ServerSearch::Filter(const Query& query, const std::vector<GroupRow>& tree)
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
    MakePendingKeys(true);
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

#pragma once

#include "store/Records.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <vector>

// Finds servers by a piece of text: a server matches when its name, its
// address or its group's name contains the text, ignoring case; Chinese
// names also match by their pinyin and its initials ("sc", "shengchan" for
// "生产环境"). The keys of a name are made once, when the name is set.
// Items are the tree items of one tree; the index knows no widget.
class ServerSearch
{
public:
    // The text as typed, prepared once per keystroke.
    class Query
    {
    public:
        explicit Query(const QString& text);
        bool IsEmpty() const { return m_folded.isEmpty(); }
        // Whatever this query finds, `before` finds too (the user typed on).
        bool Narrows(const Query& before) const;

    private:
        friend class ServerSearch;
        QString m_folded;
        // Letters and digits only, for the pinyin keys.
        QString m_compact;
    };

    // One group of the tree as it stands, servers in tree order.
    struct ServerRow
    {
        HTreeItem item = 0;
        QString address;
    };
    struct GroupRow
    {
        HTreeItem item = 0;
        std::vector<ServerRow> servers;
    };

    struct Outcome
    {
        // Groups and servers that stay; with an empty query, all of them.
        QSet<HTreeItem> visible;
        // The matching servers in tree order.
        std::vector<HTreeItem> matches;
    };

    // Records the name of a group or server item, or its new name.
    void SetName(HTreeItem item, const QString& name);
    void Remove(HTreeItem item);
    bool Contains(HTreeItem item) const { return m_keys.contains(item); }

    // Makes the pinyin keys that waited for the transliterator; true when
    // any were made. Filter does it too, waiting for the transliterator.
    bool MakePendingKeys(bool wait);

    bool NameMatches(HTreeItem item, const Query& query) const;
    Outcome Filter(const Query& query, const std::vector<GroupRow>& tree);

private:
    struct Keys
    {
        QString name;
        // Pinyin spelled out and its initials; empty for names without Han.
        QString spelled;
        QString initials;
    };
    static void MakePinyin(Keys& keys, const QString& name);

    QHash<HTreeItem, Keys> m_keys;
    QHash<HTreeItem, QString> m_pendingNames;
};

#pragma once

#include "mainframe/HanReadings.h"
#include "store/Records.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <vector>

// Finds servers by a piece of text: a server matches when its name, its
// address or its group's name contains the text, ignoring case; Chinese
// names also match by their pinyin and its initials ("sc", "shengchan" for
// "生产环境"), in every reading of their characters ("yinhang" and "yinxing"
// for "银行"). The keys of a name are made once, when the name is set.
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

    bool NameMatches(HTreeItem item, const Query& query) const;
    Outcome Filter(const Query& query, const std::vector<GroupRow>& tree) const;

private:
    // A letter, digit or Han character of a name, as the pinyin keys see it.
    struct Unit
    {
        // Empty for a letter or digit that is not Han.
        HanReadings::Readings readings;
        char32_t folded = 0;
    };
    struct Keys
    {
        QString name;
        // Names with Han whose characters each have one reading: the pinyin
        // spelled out and its initials.
        QString spelled;
        QString initials;
        // Names with a character of several readings (行 hang, xing): every
        // unit, matched against each way of reading the name.
        std::vector<Unit> units;
    };
    static Keys MakeKeys(const QString& name);
    // Whether the query is in the name read some way: spelled out, or by
    // the initials of its units.
    static bool SpellingsContain(const std::vector<Unit>& units, QStringView query, bool initials);

    QHash<HTreeItem, Keys> m_keys;
};

#pragma once

#include "mainframe/ServerSearch.h"
#include "store/Records.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <functional>
#include <vector>

class QLabel;

namespace toolkit {
class SEdit;
class STreeCtrl;
} // namespace toolkit

// The search field above a server tree: filters the tree as the user types
// and gives the tree back as it was, expansion included, when the text is
// cleared. Esc clears, Enter opens the selected match (the first one when
// none is selected), Up and Down move through the matches. Changes made to
// the tree while a filter is on are filtered too. A filter that leaves
// nothing says so in a line on the tree.
class CTreeSearch : public QObject
{
public:
    using AddressOf = std::function<QString(HTreeItem server)>;
    using Open = std::function<void(HTreeItem server)>;

    // addressOf reads a server's address by its item; open is the double click's path.
    CTreeSearch(toolkit::SEdit* edit, toolkit::STreeCtrl* tree, AddressOf addressOf, Open open,
                QObject* parent);

    bool IsFiltering() const { return m_filtering; }
    const std::vector<HTreeItem>& Matches() const { return m_matches; }
    // Filters again now (tree changes are filtered on the next turn of the loop).
    void Apply();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void MakeNoMatchLine();
    void ShowNoMatch(bool show);
    void OnItemChange(int change, HTreeItem item);
    void SetHidden(HTreeItem item, bool hidden);
    void Restore();
    void MoveSelection(int step);
    void OpenMatch();

    // Cleared when the field goes before this object.
    toolkit::SEdit* m_edit;
    toolkit::STreeCtrl* m_tree;
    AddressOf m_addressOf;
    Open m_open;
    ServerSearch m_search;
    QTimer m_refilter;
    bool m_filtering = false;
    // The last query and what it showed; a query typed on from it only
    // looks at those, unless the tree changed meanwhile.
    ServerSearch::Query m_lastQuery{QString()};
    std::vector<ServerSearch::GroupRow> m_lastShown;
    bool m_treeChanged = false;
    // Whether each group was expanded when the filter started.
    QHash<HTreeItem, bool> m_expandedBefore;
    QSet<HTreeItem> m_hidden;
    std::vector<HTreeItem> m_matches;
    // Owned by the tree's area.
    QPointer<QLabel> m_noMatch;
};

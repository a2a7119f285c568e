/*
 * Filters a server tree from its search field. Each change of the text calls Apply, which builds
 * rows of groups and their servers, either from the whole tree or from what the last query left
 * visible, and lets ServerSearch decide which items stay visible and which count as matches. The
 * first filter records every group's expansion, and Restore unhides everything and puts that
 * expansion back once the text is empty. The tree's item observer keeps the search names current
 * and, while a filter is on, schedules a refilter. An event filter on the field maps Esc, Enter,
 * Up and Down to clearing, opening and moving through matches.
 */
#include "mainframe/CTreeSearch.h"

#include "toolkit/SEdit.h"
#include "toolkit/STreeCtrl.h"

#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

using namespace toolkit;

// Only two levels are indexed, root groups and their servers. Items that appear after this point
// reach the index through OnItemChange.
CTreeSearch::CTreeSearch(SEdit* edit, STreeCtrl* tree, AddressOf addressOf, Open open, QObject* parent)
    : QObject(parent), m_edit(edit), m_tree(tree), m_addressOf(std::move(addressOf)), m_open(std::move(open))
{
    // The timer is single-shot with a zero interval, so several tree changes in one turn of the
    // event loop lead to one Apply on the next turn.
    m_refilter.setSingleShot(true);
    m_refilter.setInterval(0);
    connect(&m_refilter, &QTimer::timeout, this, [this] { Apply(); });
    if (m_tree) {
        for (HTreeItem group : m_tree->GetChildItems(STVI_ROOT)) {
            m_search.SetName(group, m_tree->GetItemText(group));
            for (HTreeItem server : m_tree->GetChildItems(group))
                m_search.SetName(server, m_tree->GetItemText(server));
        }
        m_tree->SetItemObserver([this](STreeCtrl::ItemChange change, HSTREEITEM item) {
            OnItemChange(static_cast<int>(change), item);
        });
        MakeNoMatchLine();
    }
    if (m_edit) {
        connect(m_edit, &QLineEdit::textChanged, this, [this] { Apply(); });
        m_edit->installEventFilter(this);
        // Once m_edit is null, Apply reads an empty query and eventFilter never matches the field
        // again.
        connect(m_edit, &QObject::destroyed, this, [this] { m_edit = nullptr; });
    }
}

void CTreeSearch::MakeNoMatchLine()
{
    // On the tree's own area, so that it takes the tree's place in either
    // window without a change to their forms; the tree draws no item there.
    QWidget* area = m_tree->viewport();
    m_noMatch = new QLabel(QStringLiteral("没有匹配的服务器"), area);
    m_noMatch->setObjectName(QStringLiteral("search_nomatch"));
    m_noMatch->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_noMatch->setWordWrap(true);
    m_noMatch->setFont(m_tree->font());
    // The line uses the tree's font and the tree's placeholder text colour. The stretch below it
    // keeps the line at the top of the viewport, inside 8-pixel side margins and a 16-pixel top
    // margin.
    QPalette palette = m_noMatch->palette();
    palette.setColor(QPalette::WindowText, m_tree->palette().color(QPalette::PlaceholderText));
    m_noMatch->setPalette(palette);
    m_noMatch->hide();
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(8, 16, 8, 0);
    layout->addWidget(m_noMatch);
    layout->addStretch(1);
}

void CTreeSearch::OnItemChange(int change, HTreeItem item)
{
    switch (static_cast<STreeCtrl::ItemChange>(change)) {
    case STreeCtrl::ItemChange::Inserted:
        // A group made while filtering comes back collapsed, as it was made.
        if (m_filtering && m_tree->GetParentItem(item) == 0)
            m_expandedBefore.insert(item, false);
        // An inserted item falls through so that its name is indexed, just like a renamed one.
        [[fallthrough]];
    case STreeCtrl::ItemChange::Renamed:
        m_search.SetName(item, m_tree->GetItemText(item));
        break;
    case STreeCtrl::ItemChange::Removed:
        // The item is purged from every record, so no later Apply, Restore or selection move
        // touches a deleted item.
        m_search.Remove(item);
        m_expandedBefore.remove(item);
        m_hidden.remove(item);
        std::erase(m_matches, item);
        break;
    }
    // The flag makes the next Apply rebuild its rows from the whole tree, because the cached rows
    // may lack new items or still hold changed ones.
    m_treeChanged = true;
    if (m_filtering)
        m_refilter.start();
}

void CTreeSearch::Apply()
{
    // Stopping the timer means a direct call also absorbs a refilter that is already pending.
    m_refilter.stop();
    if (!m_tree)
        return;
    const ServerSearch::Query query(m_edit ? m_edit->text() : QString());
    if (query.IsEmpty()) {
        if (m_filtering)
            Restore();
        return;
    }
    std::vector<ServerSearch::GroupRow> rows;
    // A narrowing query searches only the rows the last query left visible. The addresses are
    // still read again through addressOf every time.
    const bool narrowing = m_filtering && !m_treeChanged && query.Narrows(m_lastQuery);
    if (narrowing) {
        rows = std::move(m_lastShown);
        for (ServerSearch::GroupRow& row : rows)
            for (ServerSearch::ServerRow& server : row.servers)
                server.address = m_addressOf ? m_addressOf(server.item) : QString();
    } else {
        const QList<HSTREEITEM> groups = m_tree->GetChildItems(STVI_ROOT);
        rows.reserve(groups.size());
        for (HTreeItem group : groups) {
            ServerSearch::GroupRow& row = rows.emplace_back();
            row.item = group;
            const QList<HSTREEITEM> servers = m_tree->GetChildItems(group);
            row.servers.reserve(servers.size());
            for (HTreeItem server : servers)
                row.servers.push_back({server, m_addressOf ? m_addressOf(server) : QString()});
        }
    }
    // Expansion is recorded only when a filter starts. At that point the rows come from the whole
    // tree, because narrowing needs m_filtering.
    if (!m_filtering) {
        m_filtering = true;
        m_expandedBefore.clear();
        for (const ServerSearch::GroupRow& row : rows)
            m_expandedBefore.insert(row.item, m_tree->IsExpanded(row.item));
    }
    ServerSearch::Outcome outcome = m_search.Filter(query, rows);
    m_matches = std::move(outcome.matches);
    ShowNoMatch(outcome.visible.isEmpty());
    // Repaints are held back during the bulk hiding and expanding, so the tree repaints once.
    m_tree->setUpdatesEnabled(false);
    for (const ServerSearch::GroupRow& row : rows) {
        const bool shown = outcome.visible.contains(row.item);
        // A hidden group hides its servers; their own marks wait until it shows again.
        if (shown) {
            for (const ServerSearch::ServerRow& server : row.servers)
                SetHidden(server.item, !outcome.visible.contains(server.item));
            m_tree->Expand(row.item, TVE_EXPAND);
        }
        SetHidden(row.item, !shown);
    }
    m_lastQuery = query;
    m_treeChanged = false;
    // Only visible groups, each cut down to its visible servers, are kept as the base for the next
    // narrowing query.
    m_lastShown.clear();
    for (ServerSearch::GroupRow& row : rows) {
        if (!outcome.visible.contains(row.item))
            continue;
        std::erase_if(row.servers, [&](const ServerSearch::ServerRow& server) {
            return !outcome.visible.contains(server.item);
        });
        m_lastShown.push_back(std::move(row));
    }
    m_tree->setUpdatesEnabled(true);
}

void CTreeSearch::SetHidden(HTreeItem item, bool hidden)
{
    // Our own record of what is hidden: asking the view costs a lookup per row.
    if (m_hidden.contains(item) == hidden)
        return;
    // m_hidden must mirror the view exactly, because Restore unhides just the items listed there.
    m_tree->SetItemHidden(item, hidden);
    if (hidden)
        m_hidden.insert(item);
    else
        m_hidden.remove(item);
}

void CTreeSearch::ShowNoMatch(bool show)
{
    if (m_noMatch)
        m_noMatch->setVisible(show);
}

void CTreeSearch::Restore()
{
    m_filtering = false;
    ShowNoMatch(false);
    m_lastShown.clear();
    m_matches.clear();
    m_tree->setUpdatesEnabled(false);
    for (HTreeItem item : std::as_const(m_hidden))
        m_tree->SetItemHidden(item, false);
    m_hidden.clear();
    // Groups that were inserted while filtering were recorded as collapsed, so they come back
    // collapsed.
    for (auto it = m_expandedBefore.cbegin(); it != m_expandedBefore.cend(); ++it)
        m_tree->Expand(it.key(), it.value() ? TVE_EXPAND : TVE_COLLAPSE);
    m_expandedBefore.clear();
    m_tree->setUpdatesEnabled(true);
    if (const HTreeItem selected = m_tree->GetSelectedItem())
        m_tree->SelectItem(selected, true);
}

void CTreeSearch::MoveSelection(int step)
{
    if (m_matches.empty())
        return;
    // Example: with matches [A, B, C] and B selected, Down selects C, and Down again stays on C
    // because of the clamp. With no match selected, Down picks A and Up picks C.
    const auto at = std::find(m_matches.cbegin(), m_matches.cend(), m_tree->GetSelectedItem());
    std::ptrdiff_t index = 0;
    if (at != m_matches.cend()) {
        index = std::clamp<std::ptrdiff_t>(at - m_matches.cbegin() + step, 0,
                                           static_cast<std::ptrdiff_t>(m_matches.size()) - 1);
    } else if (step < 0) {
        index = static_cast<std::ptrdiff_t>(m_matches.size()) - 1;
    }
    m_tree->SelectItem(m_matches[static_cast<std::size_t>(index)], true);
}

void CTreeSearch::OpenMatch()
{
    if (m_matches.empty() || !m_open)
        return;
    const HTreeItem selected = m_tree->GetSelectedItem();
    const bool selectedMatches =
        std::find(m_matches.cbegin(), m_matches.cend(), selected) != m_matches.cend();
    // Enter opens the selected item when it is a match. Otherwise it opens the first match.
    m_open(selectedMatches ? selected : m_matches.front());
}

bool CTreeSearch::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_edit || (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride))
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // Accepting the ShortcutOverride keeps the Esc press for the field. Returning false lets that
    // press still arrive as a KeyPress.
    if (event->type() == QEvent::ShortcutOverride) {
        // Esc belongs to the field while it has text, not to the window's shortcuts.
        if (key->key() == Qt::Key_Escape && !m_edit->text().isEmpty())
            event->accept();
        return false;
    }
    switch (key->key()) {
    case Qt::Key_Escape:
        if (m_edit->text().isEmpty())
            return false;
        m_edit->clear();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Apply runs first so that a refilter still pending from a tree change is done before a
        // match is chosen.
        if (m_filtering)
            Apply();
        OpenMatch();
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
        // When no filter is on, Up and Down go to the field unchanged.
        if (!m_filtering)
            return false;
        MoveSelection(key->key() == Qt::Key_Down ? 1 : -1);
        return true;
    default:
        return false;
    }
}

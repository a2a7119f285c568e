/*
 * A frameless tool window owned by the main window, mirroring the main window's server tree as a
 * popup list. Fill copies the driver's groups and servers, and the mirror methods keep each list
 * item mapped to its record in m_groupTable or m_serverTable. Each record holds the main-tree item
 * that every driver call uses. m_popupState follows the window's life and decides whether showing,
 * adding and saving may happen. The list hides when it loses activation, on a left click into the
 * main window, or when the main window hides, unless it is pinned or a command's dialog holds a
 * ModalScope. Width, transparency and pin state are written to the settings on destruction.
 */
#include "mainframe/CTreeServerDlg.h"

#include "dialogs/CToastWnd.h"
#include "mainframe/CTreeSearch.h"
#include "mainframe/GroupOrder.h"
#include "mainframe/TreeTexts.h"
#include "settings/CIniDriver.h"
#include "toolkit/SButton.h"
#include "toolkit/SEdit.h"
#include "toolkit/SMenu.h"
#include "toolkit/SSliderBar.h"
#include "toolkit/STabCtrl.h"
#include "toolkit/STreeCtrl.h"

#include <QApplication>
#include <QCursor>
#include <QLayout>
#include <QMouseEvent>

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

using namespace toolkit;

namespace {

const QString kPinTip = QStringLiteral("固定服务器列表窗口");
const QString kUnpinTip = QStringLiteral("取消固定服务器列表窗口");

// The slider runs from 0 to kMaxAlpha. The panel measures kPanelWidth by kPanelHeight and sits
// kPanelLeftOfButton pixels left of the alpha button and kPanelBelowButton pixels below it.
// kPanelSlackAbove stretches the panel's hover area upward so that it overlaps the 5-pixel gap.
constexpr int kMaxAlpha = 60;
constexpr int kPanelWidth = 32;
constexpr int kPanelHeight = 100;
constexpr int kPanelLeftOfButton = 7;
constexpr int kPanelBelowButton = 5;
constexpr int kPanelSlackAbove = 6;

// Opacity 75..255 for the slider's 0..60.
int OpacityOf(int alpha)
{
    // Examples: 0 gives 75, 20 gives 135, and 60 gives 255, so the list never drops below 75 of
    // 255.
    return 3 * alpha + 75;
}

bool IsWithin(const QWidget* widget, const QWidget* ancestor)
{
    // The walk starts at the widget itself, so a widget counts as within itself.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (w == ancestor)
            return true;
    }
    return false;
}

} // namespace

// m_outer remembers whether a scope was already open, so nested scopes leave the contents disabled
// until the outermost one ends. While any scope is open, m_modalOpen stops the list from hiding on
// deactivation or on a click.
class CTreeServerDlg::ModalScope
{
public:
    explicit ModalScope(CTreeServerDlg& dlg) : m_dlg(dlg), m_outer(dlg.m_modalOpen)
    {
        m_dlg.m_modalOpen = true;
        // The contents only: a question parented to this window must stay usable.
        if (!m_outer && m_dlg.GetRoot())
            m_dlg.GetRoot()->setEnabled(false);
    }
    ~ModalScope()
    {
        m_dlg.m_modalOpen = m_outer;
        if (!m_outer && m_dlg.GetRoot())
            m_dlg.GetRoot()->setEnabled(true);
    }
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;

private:
    CTreeServerDlg& m_dlg;
    bool m_outer;
};

CTreeServerDlg::CTreeServerDlg(CMainFrameDriver& driver, SHostWnd& mainWnd,
                               std::shared_ptr<CIniDriver> settings)
    : SHostWnd(QStringLiteral("LAYOUT:XML_TREESERVERDLG")), m_driver(driver), m_main(mainWnd),
      m_settings(std::move(settings))
{
    // Owned by the main window from the start; the native window comes later.
    setParent(&mainWnd, Qt::Tool | Qt::FramelessWindowHint);
}

CTreeServerDlg::~CTreeServerDlg()
{
    // While this class is still whole, so that WM_DESTROY saves the settings.
    if (IsCreated())
        DestroyWindow();
}

// --- the window ---------------------------------------------------------------

bool CTreeServerDlg::ProcessWindowMessage(UINT msg, WPARAM wParam, LPARAM, LRESULT& result)
{
    result = 0;
    // Every WM_COMMAND is reported as handled. Only the ones with a high word of 0 carry a command
    // id, in the low word, and are run.
    switch (msg) {
    case WM_INITDIALOG:
        OnInit();
        result = 1;
        return true;
    case WM_DESTROY:
        OnDestroy();
        return false;
    case WM_SIZE:
        // The alpha panel's position is worked out from the button only when the panel is shown,
        // so a resize hides it.
        HideAlphaPanel();
        return false;
    case WM_EXITSIZEMOVE:
        // A width the user chose holds for the next showing too.
        if (m_popupState != PopupDestroyed)
            m_settings->listWidth = width();
        return false;
    case WM_COMMAND:
        if (HIWORD(wParam) == 0)
            OnCommandNotify(LOWORD(wParam));
        return true;
    default:
        return false;
    }
}

void CTreeServerDlg::OnInit()
{
    // Any of these lookups can return null, and every later use checks for that.
    m_tabLeft = FindChildByName2<STabCtrl>(QStringLiteral("tab_left"));
    m_tree = FindChildByName2<STreeCtrl>(QStringLiteral("tree_server"));
    m_pin = FindChildByName2<SButton>(QStringLiteral("tog_titleexpand"));
    m_alphaButton = FindChildByName(QStringLiteral("ibtn_titlealpha"));
    m_alphaPanel = FindChildByName(QStringLiteral("win_alpha"));
    m_alphaText = FindChildByName(QStringLiteral("text_alpha"));
    m_alphaSlider = FindChildByName2<SSliderBar>(QStringLiteral("slider_alpha"));
    if (m_tree) {
        // The search object is parented to the tree, so it goes away with the tree. addressOf
        // yields an empty address for items missing from m_serverTable, and opening uses the same
        // path as a double click.
        m_treeSearch = new CTreeSearch(
            FindChildByName2<SEdit>(QStringLiteral("edit_search")), m_tree,
            [this](HTreeItem item) {
                auto it = m_serverTable.find(item);
                return it != m_serverTable.end() ? it->second.ip : QString();
            },
            [this](HTreeItem item) { OnTreeDoubleClick(item); }, m_tree);
    }

    CIniDriver& settings = *m_settings;
    // The stored value is clamped before use. The text shows alpha + 40, so the slider's 0..60
    // reads as 40..100.
    settings.listAlpha = qBound(0, settings.listAlpha, kMaxAlpha);
    SetAlpha(OpacityOf(settings.listAlpha));
    if (m_alphaSlider) {
        m_alphaSlider->SetRange(0, kMaxAlpha);
        m_alphaSlider->SetValue(settings.listAlpha);
    }
    if (m_alphaText)
        m_alphaText->SetWindowText(QString::number(settings.listAlpha + 40));
    if (m_pin)
        m_pin->SetCheck(settings.listPinned);
    UpdatePinTip();
    Subscribe();
    // Clicks into the main window and mouse moves over the transparency panel.
    qApp->installEventFilter(this);
    // The state is set only after everything above has run. ShowAt stops when the state is still
    // PopupNone after Create.
    m_popupState = PopupInitialised;
}

void CTreeServerDlg::Subscribe()
{
    auto on = [this](const char* name, const QString& event, SEventHandler handler) {
        SubscribeEvent(QLatin1String(name), event, std::move(handler));
    };
    on("ibtn_titleclose", evt::kCommand, [this](SEvent&) { HideList(); });
    // Both elements run the same add-group command.
    for (const char* name : {"imgbtn_addgroup", "btn_addgroup"})
        on(name, evt::kCommand, [this](SEvent&) { OnCommandNotify(cmd::kAddGroup); });
    on("ibtn_titleadd", evt::kCommand, [this](SEvent&) { ShowAddMenu(); });
    on("ibtn_titlealpha", evt::kCommand, [this](SEvent&) { ShowAlphaPanel(); });
    on("tog_titleexpand", evt::kCommand, [this](SEvent&) { UpdatePinTip(); });
    on("slider_alpha", evt::kSliderPos, [this](SEvent& e) { OnSliderPos(e.value); });
    // A selection made by a right click opens the context menu for the newly selected item.
    on("tree_server", evt::kTreeSelChanged, [this](SEvent& e) {
        if (e.rightClick)
            OnTreeContextMenu(e.itemNew);
    });
    on("tree_server", evt::kTreeItemDbClick, [this](SEvent& e) { OnTreeDoubleClick(e.itemNew); });
}

void CTreeServerDlg::OnDestroy()
{
    qApp->removeEventFilter(this);
    // Once the state is PopupDestroyed, neither ShowAt nor WM_EXITSIZEMOVE acts on this window
    // again.
    m_popupState = PopupDestroyed;
    CIniDriver& settings = *m_settings;
    settings.listWidth = width();
    if (m_alphaSlider)
        settings.listAlpha = m_alphaSlider->GetValue();
    settings.listPinned = IsPinned();
    using namespace settings::keys;
    settings.WriteInt(kListWidth.section, kListWidth.key, settings.listWidth);
    settings.WriteInt(kListAlpha.section, kListAlpha.key, settings.listAlpha);
    settings.WriteInt(kListPinned.section, kListPinned.key, settings.listPinned ? 1 : 0);
    // With the tree pointer null, every mirror method returns at once.
    m_tree = nullptr;
    m_tabLeft = nullptr;
}

bool CTreeServerDlg::IsPinned() const
{
    return m_pin && m_pin->IsChecked();
}

void CTreeServerDlg::UpdatePinTip()
{
    if (m_pin)
        m_pin->Widget()->setToolTip(IsPinned() ? kUnpinTip : kPinTip);
}

void CTreeServerDlg::SelectPage()
{
    if (m_tabLeft)
        m_tabLeft->SetCurSel(m_groupTable.empty() ? 0 : 1);
}

void CTreeServerDlg::Toast(const QString& text, int durationMs) const
{
    CToastWnd::ShowToast(&m_main, text, durationMs);
}

void CTreeServerDlg::showEvent(QShowEvent* event)
{
    SHostWnd::showEvent(event);
    HideAlphaPanel();
    if (IsCreated())
        m_popupState = PopupShown;
}

void CTreeServerDlg::hideEvent(QHideEvent* event)
{
    SHostWnd::hideEvent(event);
    HideAlphaPanel();
    if (IsCreated() && m_popupState != PopupDestroyed)
        m_popupState = PopupHidden;
}

bool CTreeServerDlg::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::WindowDeactivate:
        OnDeactivated(QApplication::activeWindow());
        break;
    case QEvent::Leave:
        HideAlphaPanel();
        break;
    default:
        break;
    }
    return SHostWnd::event(event);
}

void CTreeServerDlg::OnDeactivated(QWidget* activated)
{
    // The list stays when it is created but not visible, when a command's dialog is up, or when it
    // is pinned. It also stays when activation moved into the list itself.
    if (!IsCreated() || !isVisible() || m_modalOpen || IsPinned())
        return;
    if (activated && IsWithin(activated, this))
        return;
    if (activated != &m_main) {
        HideList();
        return;
    }
    // The main window was activated. If the left button is down outside the list, the user clicked
    // into the main window and the list hides. Otherwise the list takes activation back.
    const bool leftDown = QGuiApplication::mouseButtons() & Qt::LeftButton;
    if (leftDown && !frameGeometry().contains(QCursor::pos()))
        HideList();
    else
        activateWindow();
}

bool CTreeServerDlg::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // The list belongs to the main window: it does not stay on the desktop
    // when that window goes to the tray.
    if (type == QEvent::Hide && watched == &m_main && isVisible())
        HideList();
    if ((type == QEvent::MouseButtonPress || type == QEvent::MouseMove) && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton &&
            widget->window() == &m_main && isVisible() && !m_modalOpen && !IsPinned()) {
            // A click into the main window is what hides the list; not every
            // platform reports it through a change of the active window.
            HideList();
        } else if (type == QEvent::MouseMove && widget->window() == this && m_alphaPanel &&
                   m_alphaPanel->IsVisible() && m_alphaButton) {
            const QPoint p = mapFromGlobal(mouse->globalPosition().toPoint());
            QWidget* panel = m_alphaPanel->Widget();
            QWidget* button = m_alphaButton->Widget();
            // Example: if the button ends at y = 40, the panel starts at 45 and its hover area at
            // 39. The two rectangles overlap, so moving down from the button keeps the panel open.
            const QRect panelRect =
                QRect(panel->mapTo(this, QPoint(0, 0)), panel->size()).adjusted(0, -kPanelSlackAbove, 0, 0);
            const QRect buttonRect(button->mapTo(this, QPoint(0, 0)), button->size());
            if (!panelRect.contains(p) && !buttonRect.contains(p))
                HideAlphaPanel();
        }
    }
    return SHostWnd::eventFilter(watched, event);
}

// --- showing ------------------------------------------------------------------

void CTreeServerDlg::ShowAt(const QRect& rect)
{
    if (m_popupState == PopupDestroyed)
        return;
    const bool wasShown = IsShown();
    // An existing window moves and shows without taking activation. A window not yet created is
    // created and filled. A created window without a tree skips both branches.
    if (IsCreated() && m_tree) {
        setGeometry(rect);
        setAttribute(Qt::WA_ShowWithoutActivating, true);
        show();
        raise();
        setAttribute(Qt::WA_ShowWithoutActivating, false);
    } else if (!IsCreated()) {
        if (!Create(&m_main))
            return;
        setGeometry(rect);
        Fill();
    }
    // If the state is still PopupNone after Create, OnInit never ran.
    if (m_popupState == PopupNone)
        return;
    m_popupState = PopupShown;
    show();
    raise();
    // Following the main window around must not take the keyboard from a session.
    if (!wasShown)
        activateWindow();
}

bool CTreeServerDlg::IsShown() const
{
    return m_popupState == PopupShown && isVisible();
}

void CTreeServerDlg::HideList()
{
    if (!IsCreated())
        return;
    // The state is set before hide(), so hideEvent finds it already hidden.
    m_popupState = PopupHidden;
    hide();
}

void CTreeServerDlg::Fill()
{
    if (!m_tree)
        return;
    // Sorted by row id within each store when first filled, the local
    // store's first; later additions are appended. Row ids repeat across
    // stores: a server finds its group by the main tree's item.
    const auto byStoreAndId = [](const auto& a, const auto& b) {
        // Example: groups (A,2), (B,1), (A,1) with store A before B are sorted to (A,1), (A,2),
        // (B,1).
        return std::pair(a.store, a.id) < std::pair(b.store, b.id);
    };
    std::vector<tagGroupItem> groups;
    for (const auto& [item, group] : m_driver.Groups())
        groups.push_back(group);
    std::sort(groups.begin(), groups.end(), byStoreAndId);
    std::vector<tagServerItem> servers;
    for (const auto& [item, server] : m_driver.Servers())
        servers.push_back(server);
    std::sort(servers.begin(), servers.end(), byStoreAndId);

    m_tree->setUpdatesEnabled(false);
    // itemOfGroup maps each main-tree group item to its new list item. The driver learns both list
    // items of every group and server, so later mirror calls find them.
    std::unordered_map<HTreeItem, HTreeItem> itemOfGroup;
    for (tagGroupItem& group : groups) {
        group.listItem = AddGroup(group);
        itemOfGroup.emplace(group.treeItem, group.listItem);
        m_driver.SetGroupListItem(group.treeItem, group.listItem);
    }
    for (tagServerItem& server : servers) {
        auto group = itemOfGroup.find(server.groupTreeItem);
        if (group == itemOfGroup.end())
            continue;
        server.groupListItem = group->second;
        server.listItem = AddServer(server, false);
        m_driver.SetServerListItems(server.treeItem, server.listItem, server.groupListItem);
    }
    for (const auto& [item, group] : m_groupTable)
        m_tree->Expand(item, TVE_COLLAPSE);
    m_tree->setUpdatesEnabled(true);
    SelectPage();
}

// --- the mirror -----------------------------------------------------------------

HTreeItem CTreeServerDlg::AddGroup(const tagGroupItem& stored)
{
    // Before OnInit there is no list item, and the caller gets 0.
    if (!m_tree || m_popupState == PopupNone)
        return 0;
    tagGroupItem group = stored;
    // The item data holds the group's row id. The insertion position comes from GroupInsertAfter
    // for the group's store.
    group.listItem = m_tree->InsertItem(group.name, CMainFrameDriver::kImageGroup,
                                        CMainFrameDriver::kImageGroup, static_cast<LPARAM>(group.id),
                                        STVI_ROOT, GroupInsertAfter(*m_tree, m_groupTable, group.store));
    m_groupTable[group.listItem] = group;
    if (m_tabLeft)
        m_tabLeft->SetCurSel(1);
    return group.listItem;
}

GroupTable::iterator CTreeServerDlg::GroupEntryOf(const tagGroupItem& group)
{
    // The main record may not know its list item yet; its main-tree item finds it then.
    auto it = m_groupTable.find(group.listItem);
    if (it != m_groupTable.end())
        return it;
    return std::find_if(m_groupTable.begin(), m_groupTable.end(),
                        [&](const auto& e) { return e.second.treeItem == group.treeItem; });
}

void CTreeServerDlg::RenameGroup(const tagGroupItem& group)
{
    if (!m_tree)
        return;
    auto it = GroupEntryOf(group);
    if (it == m_groupTable.end())
        return;
    const HTreeItem item = it->first;
    m_tree->SetItemText(item, group.name);
    it->second = group;
    // The incoming record may carry no list item or a stale one, so the entry keeps its own.
    it->second.listItem = item;
    m_tree->Widget()->update();
}

void CTreeServerDlg::RemoveGroup(const tagGroupItem& group)
{
    if (!m_tree)
        return;
    auto it = GroupEntryOf(group);
    if (it == m_groupTable.end())
        return;
    const HTreeItem item = it->first;
    // The records of the group's servers are dropped before the group's item is deleted.
    for (auto s = m_serverTable.begin(); s != m_serverTable.end();) {
        if (s->second.groupListItem == item)
            s = m_serverTable.erase(s);
        else
            ++s;
    }
    m_tree->DeleteItem(item);
    m_groupTable.erase(it);
    // The empty page replaces an empty tree, whichever window deleted the group.
    if (m_groupTable.empty())
        SelectPage();
}

HTreeItem CTreeServerDlg::OwnGroupItem(const tagServerItem& server) const
{
    // Three lookups in turn: by list item, then by main-tree item, then by store and row id. Row
    // ids repeat across stores, so the store must match too.
    if (m_groupTable.count(server.groupListItem))
        return server.groupListItem;
    for (const auto& [item, group] : m_groupTable) {
        if (server.groupTreeItem != 0 && group.treeItem == server.groupTreeItem)
            return item;
    }
    for (const auto& [item, group] : m_groupTable) {
        if (group.id == server.gid && group.store == server.store)
            return item;
    }
    return 0;
}

ServerTable::iterator CTreeServerDlg::OwnServer(const tagServerItem& server)
{
    // A server found by neither its list item nor its main-tree item yields end(). A main-tree
    // item of 0 never matches.
    auto it = m_serverTable.find(server.listItem);
    if (it != m_serverTable.end())
        return it;
    return std::find_if(m_serverTable.begin(), m_serverTable.end(), [&](const auto& e) {
        return server.treeItem != 0 && e.second.treeItem == server.treeItem;
    });
}

HTreeItem CTreeServerDlg::InsertServerItem(const tagServerItem& server, HTreeItem groupItem)
{
    const int image = server.sessionState == SessionConnected ? CMainFrameDriver::kImageConnected
                                                              : CMainFrameDriver::kImageServer;
    // The item data is the group's list item, and MenuCommandTarget reads it back as the server's
    // group.
    return m_tree->InsertItem(server.name, image, image, static_cast<LPARAM>(groupItem), groupItem);
}

HTreeItem CTreeServerDlg::AddServer(const tagServerItem& stored, bool expandGroup)
{
    if (!m_tree)
        return 0;
    const HTreeItem groupItem = OwnGroupItem(stored);
    // When the server has no group here, nothing is added and 0 comes back.
    if (groupItem == 0)
        return 0;
    tagServerItem server = stored;
    server.groupListItem = groupItem;
    server.listItem = InsertServerItem(server, groupItem);
    m_serverTable[server.listItem] = server;
    if (expandGroup)
        m_tree->Expand(groupItem, TVE_EXPAND);
    return server.listItem;
}

HTreeItem CTreeServerDlg::ApplyEditedServer(const tagServerItem& changedIn, const tagServerItem& old)
{
    if (!m_tree)
        return 0;
    auto it = OwnServer(old);
    if (it == m_serverTable.end())
        return 0;
    const HTreeItem oldItem = it->first;
    const HTreeItem oldGroup = it->second.groupListItem;
    // The dialog's copy is older than the session fields: take only what it edits.
    tagServerItem changed = it->second;
    AssignStoredFields(changed, changedIn);
    changed.groupListItem = changedIn.groupListItem;
    changed.groupTreeItem = changedIn.groupTreeItem;
    HTreeItem newGroup = OwnGroupItem(changed);
    if (newGroup == 0)
        newGroup = oldGroup; // the chosen group left meanwhile: the server stays
    // Within the same group the item and its position stay as they are. A change of group deletes
    // the item and inserts a new one under the new group, so the returned item differs from the
    // old one.
    if (newGroup == oldGroup) {
        if (changed.name != it->second.name)
            m_tree->SetItemText(oldItem, changed.name);
        changed.listItem = oldItem;
        changed.groupListItem = oldGroup;
        it->second = changed;
        m_tree->Widget()->update();
        return oldItem;
    }
    m_tree->DeleteItem(oldItem);
    m_serverTable.erase(it);
    changed.groupListItem = newGroup;
    changed.listItem = InsertServerItem(changed, newGroup);
    m_serverTable[changed.listItem] = changed;
    return changed.listItem;
}

void CTreeServerDlg::RemoveServer(const tagServerItem& server)
{
    if (!m_tree)
        return;
    auto it = OwnServer(server);
    if (it == m_serverTable.end())
        return;
    m_tree->DeleteItem(it->first);
    m_serverTable.erase(it);
}

HTreeItem CTreeServerDlg::ReinsertMovedServer(const tagServerItem& moved)
{
    if (!m_tree)
        return 0;
    tagServerItem server = moved;
    if (auto it = OwnServer(moved); it != m_serverTable.end()) {
        // The old item is removed first. If no group has moved.gid, the server is left out of this
        // tree and 0 comes back.
        m_tree->DeleteItem(it->first);
        m_serverTable.erase(it);
    }
    auto group = std::find_if(m_groupTable.begin(), m_groupTable.end(),
                              [&](const auto& e) { return e.second.id == moved.gid; });
    if (group == m_groupTable.end())
        return 0;
    server.groupListItem = group->first;
    server.listItem = InsertServerItem(server, group->first);
    m_serverTable[server.listItem] = server;
    return server.listItem;
}

void CTreeServerDlg::SetMainKey(HTreeItem listItem, HTreeItem mainKey)
{
    if (auto it = m_serverTable.find(listItem); it != m_serverTable.end())
        it->second.treeItem = mainKey;
}

void CTreeServerDlg::SetServerImage(HTreeItem listItem, int image)
{
    if (!m_tree || !m_serverTable.count(listItem))
        return;
    m_tree->SetItemImage(listItem, image, image);
    m_tree->Widget()->update();
}

void CTreeServerDlg::SetItemLook(HTreeItem listItem, int image, const QString& tip)
{
    if (!m_tree || !m_tree->ItemExists(listItem))
        return;
    // A negative image keeps the current image. The tooltip is always replaced.
    if (image >= 0)
        m_tree->SetItemImage(listItem, image, image);
    m_tree->SetItemToolTip(listItem, tip);
}

// --- transparency ---------------------------------------------------------------

void CTreeServerDlg::ShowAlphaPanel()
{
    if (!m_alphaPanel || !m_alphaButton || !GetRoot())
        return;
    QWidget* button = m_alphaButton->Widget();
    // Positions are taken inside the root's padding.
    const QMargins padding = GetRoot()->layout() ? GetRoot()->layout()->contentsMargins() : QMargins();
    // Example: a button at (200, 10) with height 20 and root padding (4, 4) gives (193, 35) minus
    // (4, 4), so the panel goes at (189, 31).
    const QPoint at =
        button->mapTo(GetRoot(), QPoint(-kPanelLeftOfButton, button->height() + kPanelBelowButton)) -
        QPoint(padding.left(), padding.top());
    m_alphaPanel->SetAttribute(QStringLiteral("pos"), QStringLiteral("%1,%2").arg(at.x()).arg(at.y()));
    m_alphaPanel->SetAttribute(QStringLiteral("size"),
                               QStringLiteral("%1,%2").arg(kPanelWidth).arg(kPanelHeight));
    m_alphaPanel->SetVisible(true);
    m_alphaPanel->Widget()->raise();
}

void CTreeServerDlg::HideAlphaPanel()
{
    if (m_alphaPanel && m_alphaPanel->IsVisible())
        m_alphaPanel->SetVisible(false);
}

void CTreeServerDlg::OnSliderPos(int value)
{
    // Example: 30 gives opacity 165 and the text 70. The value is stored only when OnDestroy reads
    // the slider.
    const int alpha = qBound(0, value, kMaxAlpha);
    SetAlpha(OpacityOf(alpha));
    if (m_alphaText)
        m_alphaText->SetWindowText(QString::number(alpha + 40));
}

// --- menus --------------------------------------------------------------------

void CTreeServerDlg::TrackMenu(SMenu& menu, const QPoint& globalPos)
{
    activateWindow();
    menu.TrackPopupMenu(0, globalPos.x(), globalPos.y(), GetHwnd());
}

void CTreeServerDlg::OnTreeContextMenu(HTreeItem item)
{
    std::unique_ptr<SMenu> menu;
    // The target is reset first, so a right click on empty space or on an unknown item leaves no
    // stale target. An item that is in neither table gets no menu.
    m_menuTarget = 0;
    m_menuTargetIsServer = 0;
    if (item == 0) {
        menu = CMainFrameDriver::MakeAddGroupMenu();
    } else if (m_groupTable.count(item)) {
        m_menuTarget = item;
        menu = CMainFrameDriver::MakeGroupMenu();
    } else if (auto server = m_serverTable.find(item); server != m_serverTable.end()) {
        m_menuTarget = item;
        m_menuTargetIsServer = 1;
        // The main tree's menu of the same server: the same groups to move to,
        // and item 22 from the live record.
        menu = m_driver.MakeServerMenu(server->second.treeItem);
    }
    if (menu)
        TrackMenu(*menu, QCursor::pos());
}

void CTreeServerDlg::ShowAddMenu()
{
    // Commands from this menu see no target and no group item, so MenuCommandTarget falls back to
    // the selected group.
    m_menuTarget = 0;
    m_menuTargetIsServer = 0;
    SElement* add = FindChildByName(QStringLiteral("ibtn_titleadd"));
    std::unique_ptr<SMenu> menu = CMainFrameDriver::MakeAddGroupMenu();
    if (!add || !menu)
        return;
    QWidget* button = add->Widget();
    TrackMenu(*menu, button->mapToGlobal(QPoint(0, button->height() + 5)));
}

void CTreeServerDlg::OnTreeDoubleClick(HTreeItem item)
{
    auto it = m_serverTable.find(item);
    if (it == m_serverTable.end())
        return; // a group, or nothing
    // A server the driver no longer knows is reported in a toast, and no session opens.
    if (!m_driver.FindServer(it->second.treeItem).first) {
        Toast(mainframe::text::kServerListMiss.main);
        return;
    }
    m_driver.OpenSession(it->second.treeItem, 0);
}

// --- commands -----------------------------------------------------------------
// The tree commands run in the main driver, on the main-tree key of this
// tree's target; only the parents of their windows and the messages after a
// deletion are this window's own.

QWidget* CTreeServerDlg::DialogParent(int id)
{
    // The delete-server question and the exports' windows belong to the list itself.
    switch (id) {
    case cmd::kDeleteServer:
    case cmd::kExportAll:
    case cmd::kExportGroup:
    case cmd::kExportRdp:
        return this;
    default:
        return &m_main;
    }
}

void CTreeServerDlg::OnCommandNotify(int id)
{
    if (!IsCreated())
        return;
    // Expanding and collapsing touch only this tree and never reach the driver.
    if (id == cmd::kExpandAll || id == cmd::kCollapseAll) {
        OnExpandAll(id == cmd::kExpandAll);
        return;
    }
    using Outcome = CMainFrameDriver::CommandOutcome;
    // Modal while a dialog or question of the command may be up.
    std::optional<ModalScope> modal;
    // The driver passes true when it opens a dialog or question and false when that closes. The
    // optional lives in this frame, so a scope still open when the method returns ends with it.
    const CMainFrameDriver::CommandWindow window{DialogParent(id), [this, &modal](bool open) {
                                                     if (open)
                                                         modal.emplace(*this);
                                                     else
                                                         modal.reset();
                                                 }};
    const Outcome outcome = m_driver.RunCommand(id, MenuCommandTarget(), window);
    // Deleting a group may empty the table, and SelectPage then shows the empty page.
    if (id == cmd::kDeleteGroup)
        SelectPage();
    // The main driver has taken a deleted server out of this tree too.
    if (id == cmd::kDeleteServer && outcome == Outcome::Done)
        Toast(mainframe::text::kServerDeleted);
    else if (id == cmd::kDeleteServer && outcome == Outcome::Failed)
        Toast(mainframe::text::kServerDeleteFailed);
}

CMainFrameDriver::CommandTarget CTreeServerDlg::MenuCommandTarget() const
{
    CMainFrameDriver::CommandTarget target;
    // A target that is not in its table keeps the key of a default-constructed CommandTarget.
    // kServerListMiss is the message passed to the driver for that case.
    target.isServer = m_menuTargetIsServer == 1;
    target.missing = &mainframe::text::kServerListMiss;
    if (target.isServer) {
        if (auto it = m_serverTable.find(m_menuTarget); it != m_serverTable.end())
            target.key = it->second.treeItem;
    } else if (auto it = m_groupTable.find(m_menuTarget); it != m_groupTable.end()) {
        target.key = it->second.treeItem;
    }
    // This tree's group of the target (a server's parent, a group, or the selection).
    HTreeItem groupItem = 0;
    if (target.isServer)
        groupItem = m_tree ? static_cast<HTreeItem>(m_tree->GetItemData(m_menuTarget)) : 0;
    else if (m_menuTarget != 0)
        groupItem = m_menuTarget;
    else if (m_tree)
        groupItem = m_tree->GetSelectedItem();
    if (auto group = m_groupTable.find(groupItem); group != m_groupTable.end())
        target.group = group->second.treeItem;
    return target;
}

void CTreeServerDlg::OnExpandAll(bool expand)
{
    if (!m_tree)
        return;
    // Only groups are expanded or collapsed, and their servers follow them.
    for (const auto& [item, group] : m_groupTable)
        m_tree->Expand(item, expand ? TVE_EXPAND : TVE_COLLAPSE);
}

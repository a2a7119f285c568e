#pragma once

#include "common/ProgramTypes.h"
#include "mainframe/CMainFrameDriver.h"
#include "mainframe/IServerListMirror.h"
#include "toolkit/SHostWnd.h"

#include <cstdint>
#include <memory>

class CIniDriver;
class CTreeSearch;

namespace toolkit {
class SButton;
class SSliderBar;
class STabCtrl;
class STreeCtrl;
} // namespace toolkit

// The pop-up copy of the server tree for compact mode. Its tables hold copies
// of the main driver's records keyed by this window's own tree items; every
// command given here is carried out by the main driver, which mirrors the
// result back through IServerListMirror. It hides when the user clicks into
// the main window, unless it is pinned or one of its dialogs is open.
class CTreeServerDlg : public toolkit::SHostWnd, public IServerListMirror
{
public:
    enum PopupState : std::int32_t
    {
        PopupNone = 0, // no native window yet
        PopupInitialised = 2,
        PopupShown = 3,
        PopupHidden = 4,
        PopupDestroyed = 5,
    };

    // A Qt child of the main window, owned by it and deleted before its
    // driver; dialogs opened here are the main window's children.
    CTreeServerDlg(CMainFrameDriver& driver, toolkit::SHostWnd& mainWnd,
                   std::shared_ptr<CIniDriver> settings);
    ~CTreeServerDlg() override;

    // --- IServerListMirror ---
    HTreeItem AddGroup(const tagGroupItem& group) override;
    void RenameGroup(const tagGroupItem& group) override;
    void RemoveGroup(const tagGroupItem& group) override;
    HTreeItem AddServer(const tagServerItem& server, bool expandGroup) override;
    HTreeItem ApplyEditedServer(const tagServerItem& changed, const tagServerItem& old) override;
    void RemoveServer(const tagServerItem& server) override;
    HTreeItem ReinsertMovedServer(const tagServerItem& server) override;
    void SetMainKey(HTreeItem listItem, HTreeItem mainKey) override;
    void SetServerImage(HTreeItem listItem, int image) override;
    void SetItemLook(HTreeItem listItem, int image, const QString& tip) override;
    void ShowAt(const QRect& rect) override;
    bool IsShown() const override;
    void HideList() override;

    // --- commands and element events ---
    void OnCommandNotify(int id);
    // A right click in this window's tree (item 0: empty space).
    void OnTreeContextMenu(HTreeItem item);
    void OnTreeDoubleClick(HTreeItem item);
    void ShowAddMenu();
    void ShowAlphaPanel();
    void OnSliderPos(int value);

    int State() const { return m_popupState; }
    bool ModalOpen() const { return m_modalOpen; }
    bool IsPinned() const;
    const GroupTable& Groups() const { return m_groupTable; }
    const ServerTable& Servers() const { return m_serverTable; }
    toolkit::STreeCtrl* Tree() const { return m_tree; }
    CTreeSearch* TreeSearch() const { return m_treeSearch; }
    HTreeItem MenuTarget() const { return m_menuTarget; }
    int MenuTargetIsServer() const { return m_menuTargetIsServer; }

protected:
    bool ProcessWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Sets modalOpen and disables this window while a dialog or question of it is up.
    class ModalScope;

    void OnInit();
    void OnDestroy();
    void Subscribe();
    void Fill();
    void OnDeactivated(QWidget* activated);
    void HideAlphaPanel();
    void UpdatePinTip();
    void SelectPage();
    void Toast(const QString& text, int durationMs = 2000) const;
    // This tree's item of the server's group: groupListItem when it is one of
    // ours, else the group found by its main item or its id.
    HTreeItem OwnGroupItem(const tagServerItem& server) const;
    // This window's entry of a server, by its own item or its main key.
    ServerTable::iterator OwnServer(const tagServerItem& server);
    HTreeItem InsertServerItem(const tagServerItem& server, HTreeItem groupItem);
    void TrackMenu(toolkit::SMenu& menu, const QPoint& globalPos);
    // The group or server the menu was opened on, with its main-tree key
    // (0 when this tree has lost it) and this tree's group for a new server.
    CMainFrameDriver::CommandTarget MenuCommandTarget() const;
    // The parent of a command's dialogs and questions.
    QWidget* DialogParent(int id);

    void OnExpandAll(bool expand);
    // The list's entry of a group of the main tree, or end().
    GroupTable::iterator GroupEntryOf(const tagGroupItem& group);

    CMainFrameDriver& m_driver;
    toolkit::SHostWnd& m_main;
    std::shared_ptr<CIniDriver> m_settings;
    std::int32_t m_popupState = PopupNone;
    bool m_modalOpen = false;
    HTreeItem m_menuTarget = 0;
    int m_menuTargetIsServer = 0;
    GroupTable m_groupTable;
    ServerTable m_serverTable;

    toolkit::STabCtrl* m_tabLeft = nullptr;
    toolkit::STreeCtrl* m_tree = nullptr;
    // The search field's filter; a child of the tree.
    CTreeSearch* m_treeSearch = nullptr;
    toolkit::SButton* m_pin = nullptr;
    toolkit::SElement* m_alphaButton = nullptr;
    toolkit::SElement* m_alphaPanel = nullptr;
    toolkit::SElement* m_alphaText = nullptr;
    toolkit::SSliderBar* m_alphaSlider = nullptr;
};

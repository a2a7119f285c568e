/*
 * Drives the main window: WM_INITDIALOG stores the window handle in the settings, starts the
 * worker, binds the elements, subscribes to element events and loads the tree. Later window
 * messages and element events are routed to the driver half of the class. Layout changes (compact
 * toggle, immersive layout, splitter drags, size and move loops) raise m_layoutBusy while they run
 * and fit the active session at the end. Closing saves the window state, may ask the user, then
 * destroys the window, hides it to the tray or minimises it. WM_DESTROY and the exit commands end
 * the message loop through the installed callback.
 */
#include "mainframe/CMainFrameWnd.h"

#include "common/ProgramTypes.h"
#include "dialogs/CMsgAskCloseDlg.h"
#include "mainframe/CTreeServerDlg.h"
#include "mainframe/IServerListMirror.h"
#include "settings/CIniDriver.h"
#include "shell/AppNames.h"
#include "toolkit/SButton.h"
#include "toolkit/SSplitWnd.h"
#include "toolkit/STreeCtrl.h"

#include <QLayout>

using namespace toolkit;

namespace {
// Saved sizes below this are raised to it on start, and frame sizes below it are not recorded when
// saving.
constexpr int kMinSavedSize = 500;
// The size the form has from its layout; OnInit calls resize only when the saved size differs from
// it.
constexpr int kFormWidth = 680;
constexpr int kFormHeight = 620;
// Resize border width used outside the immersive layout, which sets it to zero.
constexpr int kResizeMargin = 8;
} // namespace

CMainFrameWnd::CMainFrameWnd(MainFrameContext context)
    : SHostWnd(QString::fromUtf16(shell::kMainWindowLayout)), CMainFrameDriver(std::move(context))
{}

CMainFrameWnd::~CMainFrameWnd()
{
    // The program is ending already: going now must not end a loop again.
    m_endLoop = nullptr;
    // Destroying first lets WM_DESTROY detach the sessions and stop the worker while the driver
    // part is still whole; StopWorker is also called when no window was ever created.
    if (IsCreated())
        DestroyWindow();
    StopWorker();
    // The list goes before the driver part of this object; nothing reaches it after.
    SetServerList(nullptr);
    m_serverListWnd.reset();
}

// Returns true when the message is fully handled; false lets the host's default handling run as
// well, as for WM_SIZE, WM_MOVE and WM_DESTROY.
bool CMainFrameWnd::ProcessWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    result = 0;
    switch (msg) {
    case WM_INITDIALOG:
        OnInit();
        result = 1;
        return true;
    case WM_SIZE:
        OnSize(wParam, lParam);
        return false;
    case WM_MOVE:
        // A shown server-list pop-up is placed again so that it follows the moved window.
        if (m_serverList && m_serverList->IsShown())
            ShowServerList();
        return false;
    case WM_CLOSE:
        OnClose();
        return true;
    case WM_COMMAND:
        OnCommand(wParam);
        return true;
    case WM_ENTERSIZEMOVE:
        // m_layoutBusy stays set while the user drags or resizes, and the session is fitted once
        // at WM_EXITSIZEMOVE rather than at every step.
        m_layoutBusy = 1;
        return true;
    case WM_EXITSIZEMOVE:
        FitActiveSession();
        m_layoutBusy = 0;
        return false;
    case WM_DESTROY:
        // The main window going ends the program.
        DetachSessions();
        StopWorker();
        EndMessageLoop();
        return false;
    case msg::UM_FULLSCREEN:
        OnFullScreenNotify(static_cast<HTreeItem>(wParam), static_cast<HWND>(lParam));
        return false;
    case msg::UM_IMPORT_ADD:
        // wParam carries a pointer to the item and lParam says whether it is a group or a server.
        // The result is the new tree item, and any other lParam leaves the result at 0.
        if (wParam == 0)
            return true;
        if (lParam == msg::kImportAddGroup)
            result = static_cast<LRESULT>(AddGroupToTree(*reinterpret_cast<const tagGroupItem*>(wParam)));
        else if (lParam == msg::kImportAddServer)
            result = static_cast<LRESULT>(AddServerToTree(*reinterpret_cast<const tagServerItem*>(wParam)));
        return true;
    default:
        return false;
    }
}

void CMainFrameWnd::OnInit()
{
    CIniDriver& settings = *m_context.settings;
    settings.WriteWindowHandle(static_cast<long long>(GetHwnd()));
    StartWorker();
    BindWindow(GetHwnd());
    BindElements(this);
    Subscribe();
    // The server-list window: an object now, a native window when first shown.
    m_serverListWnd = std::make_unique<CTreeServerDlg>(*this, *this, m_context.settings);
    // The driver holds a raw pointer to the list; the destructor clears it before resetting
    // m_serverListWnd.
    SetServerList(m_serverListWnd.get());

    // A saved compact mode is rebuilt as OnCompactToggled leaves it: toggle checked, left pane
    // hidden, pop-up button shown. The immersive layout follows only if the window was saved
    // maximized.
    if (settings.mode != 0) {
        m_layoutBusy = 1;
        if (auto* toggle = FindChildByName2<SButton>(QStringLiteral("tgl_left_expand")))
            toggle->SetCheck(true);
        if (m_splitter)
            m_splitter->HidePane(0);
        ShowPart("btn_popup_treesvr", true);
        m_layoutBusy = 0;
        if (settings.isMax)
            SetImmersiveLayout(true, true);
    }
    LoadTree();

    // Example: a saved rect 300 wide and 900 high gives 500 x 900, which differs from 680 x 620,
    // so the window is resized.
    if (!settings.isMax) {
        const settings::IniRect& r = settings.windowRect;
        const int width = qMax(r.right - r.left, kMinSavedSize);
        const int height = qMax(r.bottom - r.top, kMinSavedSize);
        if (width != kFormWidth || height != kFormHeight)
            resize(width, height);
    }
}

void CMainFrameWnd::Subscribe()
{
    // Wraps SubscribeEvent so that each element can be named by a plain string.
    auto on = [this](const char* name, const QString& event, std::function<void(SEvent&)> handler) {
        SubscribeEvent(QLatin1String(name), event, std::move(handler));
    };
    on("btn_about", evt::kCommand, [this](SEvent&) { OnCommandNotify(cmd::kAbout); });
    // Both names in each of these loops get the same handler.
    for (const char* name : {"btn_min", "ibtn_min"})
        on(name, evt::kCommand, [this](SEvent&) { SendMessage(WM_SYSCOMMAND, SC_MINIMIZE); });
    // In compact mode, maximizing switches to the immersive layout before the maximize; with fit
    // false, no session fit is done here.
    on("btn_max", evt::kCommand, [this](SEvent&) {
        if (IsCompact())
            SetImmersiveLayout(true, false);
        SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE);
    });
    on("btn_restore", evt::kCommand, [this](SEvent&) { SendMessage(WM_SYSCOMMAND, SC_RESTORE); });
    on("ibtn_restore", evt::kCommand, [this](SEvent&) {
        if (IsCompact())
            SetImmersiveLayout(false, false);
        SendMessage(WM_SYSCOMMAND, SC_RESTORE);
    });
    for (const char* name : {"btn_close", "ibtn_close"})
        on(name, evt::kCommand, [this](SEvent&) { PostMessage(WM_CLOSE); });
    for (const char* name : {"imgbtn_addgroup", "btn_addgroup"})
        on(name, evt::kCommand, [this](SEvent&) { OnCommandNotify(cmd::kAddGroup); });
    on("ibtn_titleadd", evt::kCommand,
       [this](SEvent& e) { ShowAddMenu(e.sender ? e.sender->Widget() : nullptr); });
    on("ibtn_titlemenu", evt::kCommand,
       [this](SEvent& e) { ShowMoreMenu(e.sender ? e.sender->Widget() : nullptr); });
    on("btn_popup_treesvr", evt::kCommand, [this](SEvent&) { ShowServerList(); });
    on("tgl_left_expand", evt::kCommand, [this](SEvent&) { OnCompactToggled(); });
    // Only a right-click selection change opens the context menu; a plain selection does nothing
    // here.
    on("tree_server", evt::kTreeSelChanged, [this](SEvent& e) {
        if (e.rightClick)
            OnTreeContextMenu(e.itemNew);
    });
    on("tree_server", evt::kTreeItemDbClick, [this](SEvent& e) { OpenSession(e.itemNew, 0); });
    on("sc_pane", evt::kSplitPaneMovedEnter, [this](SEvent&) { m_layoutBusy = 1; });
    on("sc_pane", evt::kSplitPaneMovedExit, [this](SEvent&) {
        FitActiveSession();
        m_layoutBusy = 0;
    });
    // When the right tab area moves, a shown pop-up list is placed again.
    on("tab_right", evt::kPos, [this](SEvent&) {
        if (m_serverList && m_serverList->IsShown())
            ShowServerList();
    });
    on("chrometab_rdpdesk", evt::kChromeTabClose,
       [this](SEvent& e) { OnChromeTabClose(e.index, e.userData); });
    on("chrometab_rdpdesk", evt::kChromeTabSelChanged, [this](SEvent& e) { OnChromeTabSelChanged(e.index); });
    on("tray_001", evt::kTrayNotify, [this](SEvent& e) { OnTrayNotify(static_cast<UINT>(e.lParam)); });
}

void CMainFrameWnd::ShowPart(const char* name, bool show)
{
    SElement* e = FindChildByName(QLatin1String(name));
    // A missing element is ignored, so a layout without that part is left as is.
    if (!e)
        return;
    // Hidden parts give their space away.
    e->LayoutParams().display = false;
    e->SetVisible(show);
}

bool CMainFrameWnd::IsCompact() const
{
    // Compact mode has no field of its own: it is the checked state of this toggle, and false when
    // the toggle is absent.
    auto* toggle = FindChildByName2<SButton>(QStringLiteral("tgl_left_expand"));
    return toggle && toggle->IsChecked();
}

void CMainFrameWnd::OnSize(WPARAM kind, LPARAM lParam)
{
    // Minimised and other size kinds are not recorded, so the saved size stays the last restored
    // or maximized one.
    if (kind != SIZE_RESTORED && kind != SIZE_MAXIMIZED)
        return;
    SElement* max = FindChildByName(QStringLiteral("btn_max"));
    SElement* restore = FindChildByName(QStringLiteral("btn_restore"));
    if (max && restore) {
        max->SetVisible(kind == SIZE_RESTORED);
        restore->SetVisible(kind == SIZE_MAXIMIZED);
    }
    m_lastSizeKind = kind;
    // lParam packs the client width in its low word and the height in its high word.
    m_lastWidth = static_cast<qint16>(LOWORD(static_cast<quintptr>(lParam)));
    m_lastHeight = static_cast<qint16>(HIWORD(static_cast<quintptr>(lParam)));
}

void CMainFrameWnd::OnCompactToggled()
{
    if (!m_splitter || !m_paneLeft)
        return;
    // Set around the pane change and cleared before SetImmersiveLayout, which sets and clears the
    // flag itself.
    m_layoutBusy = 1;
    const bool compact = IsCompact();
    if (compact)
        m_splitter->HidePane(0);
    else
        m_splitter->ShowPane(0);
    ShowPart("btn_popup_treesvr", compact);
    // An open pop-up list is hidden on every toggle.
    if (m_serverList && m_serverList->IsShown())
        m_serverList->HideList();
    m_layoutBusy = 0;
    // When maximized, the toggle switches the immersive layout, which also fits the session;
    // otherwise only the session is fitted.
    if (isMaximized()) {
        SetImmersiveLayout(compact, true);
    } else {
        m_layoutBusy = 1;
        FitActiveSession();
        m_layoutBusy = 0;
    }
}

void CMainFrameWnd::SetImmersiveLayout(bool on, bool fit)
{
    m_layoutBusy = 1;
    m_immersive = on;
    // Immersive mode hides the caption, separators and toolbar, shows wnd_full_right, and drops
    // the margins and paddings to zero.
    for (const char* name : {"caption_title", "line_1", "line_2", "wnd_tool"})
        ShowPart(name, !on);
    ShowPart("wnd_full_right", on);
    const int margin = on ? 0 : kResizeMargin;
    SetResizeMargins(QMargins(margin, margin, margin, margin));
    if (m_paneRight)
        m_paneRight->SetAttribute(QStringLiteral("margin"), on ? QStringLiteral("0") : QStringLiteral("1"));
    if (GetRoot())
        GetRoot()->SetAttribute(QStringLiteral("padding"),
                                on ? QStringLiteral("0,0,0,0") : QStringLiteral("1,1,1,1"));
    if (SElement* body = FindChildByName(QStringLiteral("wnd_body")))
        body->SetAttribute(QStringLiteral("padding"),
                           on ? QStringLiteral("0,0,0,0") : QStringLiteral("5,5,5,5"));
    // The relayout is requested and the Qt layout activated at once, so the geometry is final
    // before FitActiveSession measures it.
    if (GetRoot()) {
        GetRoot()->RequestRelayout();
        if (QLayout* l = GetRoot()->layout())
            l->activate();
    }
    if (fit)
        FitActiveSession();
    m_layoutBusy = 0;
}

void CMainFrameWnd::SaveWindowState()
{
    CIniDriver& settings = *m_context.settings;
    const bool maximized = isMaximized();
    const bool compact = IsCompact();
    const QRect rect = frameGeometry();
    // Example: a 450-wide frame keeps the width from the last WM_SIZE, while a 900-wide frame
    // overwrites it.
    if (rect.width() >= kMinSavedSize)
        m_lastWidth = rect.width();
    if (rect.height() >= kMinSavedSize)
        m_lastHeight = rect.height();
    settings.windowRect.left = static_cast<int>(m_lastSizeKind);
    settings.windowRect.top = 0;
    settings.windowRect.right = settings.windowRect.left + m_lastWidth;
    settings.windowRect.bottom = m_lastHeight;
    settings.mode = compact ? 1 : 0;
    settings.isMax = maximized;
    using namespace settings::keys;
    // The values are held in the settings object and also written out, so OnInit on the next start
    // reads the same ones.
    settings.WriteInt(kIsMax.section, kIsMax.key, maximized ? 1 : 0);
    settings.WriteInt(kMode.section, kMode.key, settings.mode);
    settings.WriteRect(kWindowRect.section, kWindowRect.key, settings.windowRect);
}

void CMainFrameWnd::OnClose()
{
    // The state is saved before the dialog, so it is kept even when the user cancels the close.
    SaveWindowState();
    CIniDriver& settings = *m_context.settings;
    // Asked at every close: a panel with a notification area may come or go.
    const bool tray = !m_context.trayAvailable || m_context.trayAvailable();
    // exitType is read only after the dialog returns; cancelling it leaves the window untouched.
    if (settings.askOnExit) {
        CMsgAskCloseDlg dlg(settings, QStringLiteral("点击关闭按钮后:"), tray);
        if (dlg.DoModal(this) != IDOK)
            return;
    }
    // A nonzero exitType quits: timers and the worker stop, and DestroyWindow leads to WM_DESTROY,
    // which ends the loop. Zero keeps the program running in the tray or minimised.
    if (settings.exitType != 0) {
        KillAllTimers();
        StopWorker();
        DestroyWindow();
    } else if (tray) {
        hide();
    } else {
        // Hidden without a tray icon, the window could only come back
        // through a second start.
        showMinimized();
    }
}

void CMainFrameWnd::EndMessageLoop()
{
    // The flag is set first, so the request shows through MessageLoopEndRequested even when no
    // callback is installed.
    m_loopEndRequested = true;
    if (m_endLoop)
        m_endLoop();
}

void CMainFrameWnd::OnCommand(WPARAM wParam)
{
    // Only commands whose high word is zero are handled here; any other WM_COMMAND is dropped.
    if (HIWORD(wParam) != 0)
        return;
    switch (LOWORD(wParam)) {
    case cmd::kFullExit:
        LeaveFullScreen(m_fullScreenKey);
        break;
    case cmd::kOpenMain:
        show();
        if (isMinimized())
            SendMessage(WM_SYSCOMMAND, SC_RESTORE);
        BringToFront();
        break;
    // A force exit saves the state, lets the application act through requestForceExit, then ends
    // the loop without the close dialog.
    case cmd::kForceExit:
        SaveWindowState();
        if (m_context.requestForceExit)
            m_context.requestForceExit();
        EndMessageLoop();
        break;
    case cmd::kExit:
        SaveWindowState();
        EndMessageLoop();
        break;
    default:
        // Every other command id goes to the driver.
        OnCommandNotify(LOWORD(wParam));
        break;
    }
}

void CMainFrameWnd::BringToFront()
{
    // Above every other window without staying on top and without taking the focus.
    raise();
}

void CMainFrameWnd::BringForward()
{
    // The restore comes first so that show and raise act on a normal window; unlike BringToFront,
    // activateWindow then takes the focus.
    if (isMinimized())
        SendMessage(WM_SYSCOMMAND, SC_RESTORE);
    show();
    raise();
    activateWindow();
}

void CMainFrameWnd::OnTrayNotify(UINT message)
{
    // Both states are read before any action, so a click's own show or restore does not change how
    // it is handled.
    const bool visible = isVisible();
    const bool minimized = isMinimized();
    switch (message) {
    // A press only raises a window that is already on screen; a hidden or minimised one waits for
    // the release or the double click.
    case WM_LBUTTONDOWN:
        if (visible && !minimized)
            BringToFront();
        break;
    case WM_LBUTTONUP:
        // The click of a host that reports no double clicks: it also brings
        // a hidden window back, which is otherwise the double click's job.
        if (visible && !minimized) {
            BringToFront();
            break;
        }
        [[fallthrough]];
    // Example: a window hidden to the tray is shown, a minimised one is also restored, and either
    // is then raised; a visible normal window is left as is.
    case WM_LBUTTONDBLCLK:
        if (visible && !minimized)
            break;
        show();
        if (minimized)
            SendMessage(WM_SYSCOMMAND, SC_RESTORE);
        BringToFront();
        break;
    case WM_RBUTTONDOWN:
        ShowTrayMenu();
        break;
    default:
        break;
    }
}

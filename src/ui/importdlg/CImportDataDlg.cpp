/*
 * Runs the import dialog. OnInit finds the layout's elements by name, fills the group box from the
 * given table, and wires the buttons, the browse dialog, drag-and-drop and the migrate page.
 * OnButImport or OnMigrateImport check the page's input and hand a closure to StartJob. StartJob
 * sends kStateStarting to this dialog, then queues a job on the worker that holds only copies and
 * the shared JobState. The job reports back through UM_IMPORT_STATE, and OnImportState then
 * removes the overlay and does one of three things: ends with IDOK, shows a failure toast, or
 * shows the password row. RunImportDialog reads the shared count once DoModal returns.
 */
#include "importdlg/CImportDataDlg.h"

#include "common/ProgramTypes.h"
#include "dialogs/CToastWnd.h"
#include "import/ImportParser.h"
#include "import/ImportRunner.h"
#include "import/ImportText.h"
#include "importdlg/CMigratePage.h"
#include "importdlg/ImportFolders.h"
#include "migrate/MigrateRunner.h"
#include "shell/Trace.h"
#include "store/IServerStore.h"
#include "toolkit/SEdit.h"
#include "toolkit/SStatic.h"
#include "toolkit/STabCtrl.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <vector>

using namespace toolkit;

namespace {

// All three tables are indexed by text page 0 to 2, and OnInit reads each of them at the same
// index.
const char* const kPathEditNames[] = {"edit_import_group", "edit_import_server", "edit_import_data"};
const char* const kBrowseButtonNames[] = {"but_import_group", "but_import_server", "but_import_data"};
// The group page imports no servers, so it never asks for a password.
const char* const kPasswordRowNames[] = {nullptr, "wnd_import_server_pwd", "wnd_import_data_pwd"};
const char* const kPasswordEditNames[] = {nullptr, "edit_import_server_pwd", "edit_import_data_pwd"};

// Whether a dropped item may be an import file: its extension, the text after
// the last '.', is "txt" in any case. A folder so named is refused later.
bool HasTxtExtension(const QString& path)
{
    // Examples: "list.TXT" gives "TXT", lowered to "txt", so true; "notes" has no dot, so false;
    // "a.txt.bak" gives "bak", so false.
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot >= 0 && path.mid(dot + 1).toLower() == QLatin1String("txt");
}

// A path the import can read: it exists and is not a folder.
bool IsImportablePath(const QString& path)
{
    // An edit never filled, or a chooser that returned nothing, gives an empty path, which is
    // refused here.
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

} // namespace

// m_job is created before OnInit, so knownGroups can be filled and captured by lambdas that
// outlive this object.
CImportDataDlg::CImportDataDlg(ImportDialogContext context, HWND mainWnd, const GroupTable& groups)
    : SHostDialog(QStringLiteral("LAYOUT:XML_IMPORTDATADLG")), m_context(std::move(context)),
      m_mainWnd(mainWnd), m_groupTable(groups), m_job(std::make_shared<JobState>())
{}

CImportDataDlg::~CImportDataDlg() = default;

int CImportDataDlg::ImportCount() const
{
    // The worker adds to the count, so it is read atomically; RunImportDialog reads it after
    // DoModal.
    return m_job->count.load();
}

bool CImportDataDlg::ProcessWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    switch (msg) {
    case WM_INITDIALOG:
        OnInit();
        result = 0;
        return true;
    case WM_TIMER:
        if (wParam == IDT_IMPORT_LOADING)
            OnLoadingTimer();
        // The loading timer is animated here, but the message is still reported as not consumed.
        return false;
    case WM_CLOSE:
        OnClose();
        result = 0;
        return true;
    case msg::UM_IMPORT_STATE:
        OnImportState(wParam, lParam);
        result = 1;
        return true;
    default:
        return false;
    }
}

void CImportDataDlg::OnInit()
{
    // Files dropped anywhere on the dialog; its edits pass drops on to it.
    setAcceptDrops(true);
    BindWindow(GetHwnd());
    m_tab = FindChildByName2<STabCtrl>(QStringLiteral("tab_import"));
    m_groupCombo = FindChildByName2<SComboBox>(QStringLiteral("cbx_import_group"));
    // Only pages with a password row name look up a row and an edit; the group page's entries stay
    // null.
    for (int page = 0; page < 3; ++page) {
        m_pathEdits[page] = FindChildByName(QLatin1String(kPathEditNames[page]), QStringLiteral("edit"));
        if (kPasswordRowNames[page]) {
            m_passwordRows[page] = FindChildByName(QLatin1String(kPasswordRowNames[page]));
            m_passwordEdits[page] =
                FindChildByName(QLatin1String(kPasswordEditNames[page]), QStringLiteral("edit"));
        }
    }
    m_body = FindChildByName(QStringLiteral("wnd_import_body"));
    m_loadingCancel = FindChildByName(QStringLiteral("but_loading_cancel"));
    m_loading = FindChildByName(QStringLiteral("win_loading"), QStringLiteral("window"));
    m_loadingImage = FindChildByName2<SImageWnd>(QStringLiteral("img_loading"));

    // The job's knownGroups gets every group name; the combo box is filled only when it exists.
    if (!m_groupTable.empty()) {
        // The box carries the keys of the table this dialog was given: the
        // server list hands over its own table, keyed by its own tree.
        std::vector<std::pair<HTreeItem, const tagGroupItem*>> byId;
        byId.reserve(m_groupTable.size());
        for (const auto& [item, group] : m_groupTable) {
            m_job->knownGroups.insert(group.name, group);
            byId.emplace_back(item, &group);
        }
        // The combo box lists groups by id. Example: ids 3, 1, 2 list as 1, 2, 3, and index 0 (id
        // 1) is selected. Equal ids keep the table's order.
        std::stable_sort(byId.begin(), byId.end(),
                         [](const auto& a, const auto& b) { return a.second->id < b.second->id; });
        if (m_groupCombo) {
            for (int i = 0; i < static_cast<int>(byId.size()); ++i)
                m_groupCombo->InsertItem(i, byId[i].second->name, static_cast<quintptr>(byId[i].first));
            m_groupCombo->SetCurSel(0);
        }
    }

    for (int page = 0; page < 3; ++page)
        SubscribeEvent(QLatin1String(kBrowseButtonNames[page]), evt::kCommand,
                       [this, page](SEvent&) { ChooseFile(page); });
    SubscribeEvent(QStringLiteral("but_import"), evt::kCommand, [this](SEvent&) { OnButImport(); });
    CMigratePage::Context migrate;
    // Captures the shared state, not the dialog, so the check does not go through this object.
    migrate.isKnownGroup = [job = m_job](const QString& name) {
        return job->knownGroups.contains(name);
    };
    migrate.lastFolder = m_context.lastFolder;
    migrate.setLastFolder = m_context.setLastFolder;
    migrate.existingServers = [this] {
        return StoredServers();
    };
    migrate.toast = [this](const QString& text) {
        Toast(text);
    };
    // Shows the overlay with its cancel button, leaving only the body disabled.
    migrate.showReading = [this](bool shown) {
        ShowLoading(shown, true);
    };
    migrate.read = m_context.readOtherFiles;
    m_migrate = std::make_unique<CMigratePage>(*this, std::move(migrate));
    SubscribeEvent(QStringLiteral("but_loading_cancel"), evt::kCommand, [this](SEvent&) {
        if (m_migrate)
            m_migrate->CancelRead();
    });
    for (const char* name : {"but_cancel", "btn_close"})
        SubscribeEvent(QLatin1String(name), evt::kCommand, [this](SEvent&) { EndDialog(IDCLOSE); });
}

SElement* CImportDataDlg::PathEdit(int page) const
{
    // -1 from a missing tab, and kMigratePage (3), both give nullptr.
    return page >= 0 && page < 3 ? m_pathEdits[page] : nullptr;
}

void CImportDataDlg::Toast(const QString& text)
{
    CToastWnd::ShowToast(this, text, CToastWnd::kDefaultDurationMs);
}

void CImportDataDlg::ChooseFile(int page)
{
    // Files from Windows often end in ".TXT": Qt's own dialog matches the
    // pattern in any case, where the desktop's may not.
    QFileDialog dialog(this, QStringLiteral("选择导入文件"),
                       StartFolder(m_context.lastFolder ? m_context.lastFolder() : QString()),
                       QStringLiteral("*.txt (*.txt)"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Cancelling leaves the edit and the remembered folder unchanged.
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QStringList chosen = dialog.selectedFiles();
    const QString path = chosen.isEmpty() ? QString() : chosen.first();
    // An accepted dialog with no selection, or a path that vanished or is a folder, changes
    // nothing.
    if (!IsImportablePath(path))
        return;
    if (m_context.setLastFolder)
        m_context.setLastFolder(FolderOf(path));
    if (SElement* edit = PathEdit(page))
        edit->SetWindowText(path);
}

void CImportDataDlg::dragEnterEvent(QDragEnterEvent* event)
{
    // Any URL drag is accepted here; the filtering happens in dropEvent and OnDropFiles.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CImportDataDlg::dropEvent(QDropEvent* event)
{
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        // Non-local URLs are skipped, so the list may come out empty.
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    OnDropFiles(paths);
    event->acceptProposedAction();
}

void CImportDataDlg::OnDropFiles(const QStringList& paths)
{
    // On the migrate page every path goes to the page unfiltered. On a text page only the first
    // .txt path fills the current page's edit. Example: dropping a.doc, b.txt, c.txt on page 1
    // puts b.txt in its edit.
    if (m_tab && m_tab->GetCurSel() == kMigratePage && m_migrate) {
        m_migrate->Drop(paths);
        return;
    }
    auto first = std::find_if(paths.begin(), paths.end(), HasTxtExtension);
    if (first == paths.end() || !m_tab)
        return;
    if (SElement* edit = PathEdit(m_tab->GetCurSel()))
        edit->SetWindowText(*first);
}

void CImportDataDlg::OnButImport()
{
    // -1 when there is no tab control; PathEdit then returns nullptr.
    int mode = m_tab ? m_tab->GetCurSel() : -1;
    if (mode == kMigratePage) {
        OnMigrateImport();
        return;
    }
    QString path;
    // Without an edit for the mode, mode becomes ImportGroups and path stays empty, so the check
    // below shows the toast and returns.
    if (SElement* edit = PathEdit(mode))
        path = edit->GetWindowText();
    else
        mode = ImportGroups;
    if (!IsImportablePath(path)) {
        Toast(QStringLiteral("请选择要导入的文件！"));
        return;
    }
    tagGroupItem target;
    // Only a server import needs a target group. (-2) means nothing is selected, and (-1) means
    // the selected item's key is no longer in the table.
    if (mode == ImportServers) {
        const int index = m_groupCombo ? m_groupCombo->GetCurSel() : -1;
        if (index < 0) {
            Toast(QStringLiteral("请选择分组 (-2)！"));
            return;
        }
        auto it = m_groupTable.find(static_cast<HTreeItem>(m_groupCombo->GetItemData(index)));
        if (it == m_groupTable.end()) {
            Toast(QStringLiteral("请选择分组 (-1)！"));
            return;
        }
        target = it->second;
    }
    // Asked for once the file showed servers exported without a password.
    const bool asked = m_passwordRows[mode] && m_passwordRows[mode]->IsVisible() && m_passwordEdits[mode];
    const QString typed = asked ? m_passwordEdits[mode]->GetWindowText() : QString();
    // The length is checked here, before any job is queued.
    if (typed.size() > kMaxImportPasswordLength) {
        Toast(QStringLiteral("密码过长！"));
        return;
    }
    // The closure captures everything by value and runs on the worker. Example: a file with 3
    // servers marked as exported without a password, and no typed password, returns {0, 3}.
    // StartJob then reports kStatePasswordsNeeded with 3.
    StartJob([mode = static_cast<ImportMode>(mode), path, target, typed](ImportSink& sink) -> Outcome {
        const QString text = ReadImportText(path);
        if (typed.isEmpty()) {
            // Nothing is stored before the user has typed their password.
            if (const std::int64_t omitted = CountOmittedPasswords(mode, text); omitted > 0)
                return {0, omitted};
        }
        return {RunImportText(mode, text, target, sink, typed), 0};
    });
}

void CImportDataDlg::OnMigrateImport()
{
    if (!m_migrate)
        return;
    std::optional<MigrateResult> plan = m_migrate->Confirm();
    // An empty plan leaves the dialog as it is, with nothing started.
    if (!plan)
        return;
    // A migration never asks for passwords, so passwordsNeeded is always 0.
    StartJob([plan = std::move(*plan)](ImportSink& sink) { return Outcome{RunMigrate(plan, sink), 0}; });
}

void CImportDataDlg::StartJob(std::function<Outcome(ImportSink&)> import)
{
    // Sent synchronously to this dialog, so the overlay and disabled state are in place before the
    // job can report.
    SendMessage(msg::UM_IMPORT_STATE, 0, kStateStarting);

    // The job keeps its own copies: nothing of the dialog's elements is read
    // off this thread, and the dialog may be gone by the time it reports.
    auto job = [job = m_job, dialog = GetHwnd(), mainWnd = m_mainWnd, db = m_context.store,
                groupOfItem = m_context.groupOfItem, import = std::move(import)] {
        // The sink is built on the worker from the captured copies; it stores each item and passes
        // it on to mainWnd.
        ImportDialogSink sink(*db, mainWnd, groupOfItem, job->knownGroups);
        const Outcome outcome = import(sink);
        if (outcome.passwordsNeeded > 0) {
            // No count is added on this path, and the dialog stays open for the password.
            toolkit::SendMessage(dialog, msg::UM_IMPORT_STATE, static_cast<WPARAM>(outcome.passwordsNeeded),
                                 kStatePasswordsNeeded);
            return;
        }
        // The count is raised before the end message, so ImportCount after IDOK includes this run.
        job->count += static_cast<int>(outcome.created);
        // Data the store could not save is a failed import, never a success
        // with a smaller count.
        toolkit::SendMessage(dialog, msg::UM_IMPORT_STATE, sink.StoreFailed() ? 0 : 1, kStateEnded);
    };
    // If there is no post function or it refuses the job, the import ends at once with wParam 0,
    // which shows the failure toast.
    if (!m_context.post || !m_context.post(std::move(job)))
        SendMessage(msg::UM_IMPORT_STATE, 0, kStateEnded);
}

void CImportDataDlg::OnImportState(WPARAM wParam, LPARAM kind)
{
    switch (kind) {
    case kStateStarting:
        m_importing = true;
        // Unlike a file read, an import disables the whole dialog, and its overlay has no cancel
        // button.
        setEnabled(false);
        ShowLoading(true, false);
        break;
    case kStateEnded:
        m_importing = false;
        ShowLoading(false, false);
        setEnabled(true);
        // A nonzero wParam is success and ends with IDOK; zero keeps the dialog open for another
        // try.
        if (wParam != 0)
            EndDialog(IDOK);
        else
            Toast(QStringLiteral("导入数据失败,请重试！"));
        break;
    case kStatePasswordsNeeded:
        m_importing = false;
        ShowLoading(false, false);
        setEnabled(true);
        OnPasswordsNeeded(static_cast<std::int64_t>(wParam));
        break;
    case kStateToast:
        // wParam carries the address of the text to show; zero carries none.
        if (wParam != 0)
            Toast(*reinterpret_cast<const QString*>(wParam));
        break;
    default:
        break;
    }
}

void CImportDataDlg::ShowLoading(bool shown, bool cancel)
{
    if (shown) {
        // Each showing restarts the animation at frame 0, and the timer advances it every
        // kLoadingIntervalMs.
        m_loadingFrame = 0;
        if (m_loadingImage)
            m_loadingImage->SetIcon(0);
        CTimerMgr::SetTimer(IDT_IMPORT_LOADING, kLoadingIntervalMs);
    } else {
        CTimerMgr::KillTimer(IDT_IMPORT_LOADING);
    }
    // While files are read only the body is off: the overlay's cancel
    // button stays usable.
    if (cancel && m_body)
        m_body->Widget()->setEnabled(!shown);
    if (m_loadingCancel)
        m_loadingCancel->SetVisible(shown && cancel);
    if (m_loading) {
        m_loading->SetVisible(shown);
        if (shown)
            m_loading->Widget()->raise();
    }
}

bool CImportDataDlg::IsReading() const
{
    return m_migrate && m_migrate->IsReading();
}

void CImportDataDlg::OnPasswordsNeeded(std::int64_t count)
{
    const int page = m_tab ? m_tab->GetCurSel() : -1;
    // Nothing is shown on the group page, the migrate page (3) or without a tab, because none of
    // these has a password row.
    if (page < 0 || page >= 3 || !m_passwordRows[page])
        return;
    m_passwordRows[page]->SetVisible(true);
    if (m_passwordEdits[page])
        m_passwordEdits[page]->Widget()->setFocus();
    Toast(
        QStringLiteral("文件中有 %1 台服务器导出时没有保存密码，请填写它们的登录密码后再导入！").arg(count));
}

ExistingServers CImportDataDlg::StoredServers() const
{
    // A missing store or a failed read of either table gives an empty set.
    if (!m_context.store)
        return {};
    auto [groupsRead, groups] = m_context.store->SelectGroups();
    auto [serversRead, servers] = m_context.store->SelectServers();
    if (!groupsRead || !serversRead)
        return {};
    return ExistingServers(groups, servers);
}

void CImportDataDlg::OnLoadingTimer()
{
    // Frames cycle from 0 to 7: after 7 comes (7 + 1) % 8 = 0.
    m_loadingFrame = (m_loadingFrame + 1) % kLoadingFrames;
    if (m_loadingImage)
        m_loadingImage->SetIcon(m_loadingFrame);
}

void CImportDataDlg::OnClose()
{
    TraceLine(__FILE__, "CImportDataDlg::OnClose", __LINE__, "CImportDataDlg >> %d", 0);
    // A close request never ends this dialog. While an import runs the
    // animation keeps turning, so the dialog does not look hung.
    if (!m_importing && !IsReading())
        CTimerMgr::KillTimer(IDT_IMPORT_LOADING);
}

// A parent that is not an SHostWnd gives main window 0. imported is set after DoModal, covering
// every run that reported.
int RunImportDialog(const ImportDialogContext& context, QWidget* parent, const GroupTable& groups,
                    int& imported)
{
    auto* host = dynamic_cast<SHostWnd*>(parent);
    CImportDataDlg dialog(context, host ? host->GetHwnd() : 0, groups);
    const int code = dialog.DoModal(parent);
    imported = dialog.ImportCount();
    return code;
}

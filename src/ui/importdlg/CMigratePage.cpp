/*
 * Runs the import page for connection files from other programs. Paths come from the file dialog,
 * a drop or the path edit. Load hands them to the context's reader on a detached thread, and
 * OnRead moves the watcher's result into m_preview and records in m_stored which servers are
 * stored already. ShowPreview rebuilds the tree, the summary and the visibility of the
 * existing-servers and shared-account rows from that state, and ToStore filters the preview by the
 * existing-servers check box. Confirm returns a plan only when no read runs and the preview was
 * read from the edit's current text, so what gets stored is what was shown.
 */
#include "importdlg/CMigratePage.h"

#include "import/ImportParser.h"
#include "importdlg/ImportFolders.h"
#include "migrate/MigrateFiles.h"
#include "shell/DetachedTask.h"
#include "toolkit/SButton.h"
#include "toolkit/SHostWnd.h"
#include "toolkit/STreeCtrl.h"

#include <QFileDialog>
#include <QFileInfo>

#include <algorithm>

using namespace toolkit;

namespace {

// Four spaces separate the name, address and account columns of a server line in the preview tree.
const QString kColumnGap = QStringLiteral("    ");

// The address as it is typed to connect: an IPv6 address in brackets when
// a port follows it.
QString AddressText(const MigratedServer& server)
{
    if (server.port == kDefaultRdpPort)
        return server.address;
    const bool v6 = server.address.contains(u':');
    return v6 ? QStringLiteral("[%1]:%2").arg(server.address).arg(server.port)
              : QStringLiteral("%1:%2").arg(server.address).arg(server.port);
}

// The account a server gets, never its password, and what the file left
// out (the fields below the preview fill it).
QString AccountText(const MigratedServer& server)
{
    // There are four cases: both fields missing, only the account missing, only the password
    // missing (the account followed by a note), or the account alone.
    if (server.account.isEmpty())
        return server.password.isEmpty() ? QStringLiteral("（缺少账号和密码）")
                                         : QStringLiteral("（缺少账号）");
    return server.password.isEmpty() ? QStringLiteral("%1（缺少密码）").arg(server.account) : server.account;
}

} // namespace

CMigratePage::CMigratePage(SHostWnd& dialog, Context context)
    : m_dialog(dialog), m_context(std::move(context))
{
    // Without a reader from the caller, MigrateFiles::Read is used; the lambda captures nothing,
    // so it can run on the reading thread.
    if (!m_context.read)
        m_context.read = [](const QStringList& paths, const QString& filePassword) {
            return MigrateFiles::Read(paths, filePassword);
        };
    // Any element may be absent from the layout, so its pointer stays null; uses below either
    // check it or go through Text, which reads null as empty.
    m_pathEdit = dialog.FindChildByName(QStringLiteral("edit_import_other"), QStringLiteral("edit"));
    m_filePasswordRow = dialog.FindChildByName(QStringLiteral("wnd_import_filepwd"));
    m_filePasswordEdit =
        dialog.FindChildByName(QStringLiteral("edit_import_filepwd"), QStringLiteral("edit"));
    m_summary = dialog.FindChildByName(QStringLiteral("text_import_summary"), QStringLiteral("text"));
    m_tree = dialog.FindChildByName2<STreeCtrl>(QStringLiteral("tree_import_preview"));
    m_existingRow = dialog.FindChildByName(QStringLiteral("wnd_import_existing"));
    m_existingCheck = dialog.FindChildByName2<SCheckBox>(QStringLiteral("check_import_existing"));
    m_accountRow = dialog.FindChildByName(QStringLiteral("wnd_import_account"));
    m_accountEdit = dialog.FindChildByName(QStringLiteral("edit_import_account"), QStringLiteral("edit"));
    m_passwordEdit = dialog.FindChildByName(QStringLiteral("edit_import_password"), QStringLiteral("edit"));
    // The read button reloads whatever the edit holds. The check box only redraws the preview,
    // because ToStore reads the box's state each time.
    dialog.SubscribeEvent(QStringLiteral("but_import_other"), evt::kCommand,
                          [this](SEvent&) { ChooseFiles(); });
    dialog.SubscribeEvent(QStringLiteral("but_import_read"), evt::kCommand, [this](SEvent&) { Load(); });
    dialog.SubscribeEvent(QStringLiteral("check_import_existing"), evt::kCommand,
                          [this](SEvent&) { ShowPreview(); });
    // The watcher is the context object, so OnRead runs in the watcher's thread and the connection
    // ends with the page.
    QObject::connect(&m_watcher, &QFutureWatcherBase::finished, &m_watcher, [this] { OnRead(); });
}

QString CMigratePage::Text(SElement* element) const
{
    // A missing element reads as an empty string, which callers treat like an empty field.
    return element ? element->GetWindowText() : QString();
}

void CMigratePage::ChooseFiles()
{
    // Qt's own dialog: it matches the patterns in any case (files from
    // Windows often end in ".RDP"), where the desktop's may not.
    QFileDialog dialog(&m_dialog, QStringLiteral("选择其他软件的连接文件"),
                       StartFolder(m_context.lastFolder ? m_context.lastFolder() : QString()));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The first filter accepts all four formats at once; each of the others narrows the list to
    // one format.
    dialog.setNameFilters({QStringLiteral("连接文件 (*.rdp *.remmina *.rdg *.xml)"),
                           QStringLiteral("RDP 文件 (*.rdp)"), QStringLiteral("Remmina 文件 (*.remmina)"),
                           QStringLiteral("RDCMan 文件 (*.rdg)"),
                           QStringLiteral("mRemoteNG 文件 (confCons.xml) (*.xml)")});
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Several files may be chosen; one Load reads them all together.
    dialog.setFileMode(QFileDialog::ExistingFiles);
    // Cancelling or choosing nothing leaves the current paths and preview untouched.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QStringList chosen = dialog.selectedFiles();
    // Only the first file's folder is remembered: /home/a/x.rdp gives /home/a.
    if (m_context.setLastFolder)
        m_context.setLastFolder(FolderOf(chosen.first()));
    SetPaths(chosen);
}

void CMigratePage::Drop(const QStringList& paths)
{
    QStringList taken;
    // Only paths that MigrateFiles accepts are kept; a drop with none of them changes nothing.
    std::copy_if(paths.begin(), paths.end(), std::back_inserter(taken), MigrateFiles::IsMigratePath);
    if (!taken.isEmpty())
        SetPaths(taken);
}

void CMigratePage::SetPaths(const QStringList& paths)
{
    m_paths = paths;
    // Several files show as the first path followed by their count. PathsOfEdit compares the edit
    // against this exact text to get the whole list back.
    m_pathsText = paths.size() == 1 ? paths.first()
                                    : QStringLiteral("%1 等 %2 个文件").arg(paths.first()).arg(paths.size());
    if (m_pathEdit)
        m_pathEdit->SetWindowText(m_pathsText);
    // A new file may not be encrypted; its password is asked for again.
    if (m_filePasswordEdit)
        m_filePasswordEdit->SetWindowText({});
    ShowFilePassword(false);
    // Choosing or dropping files reads them at once, without the read button.
    Load();
}

QStringList CMigratePage::PathsOfEdit() const
{
    const QString text = Text(m_pathEdit).trimmed();
    // The remembered list counts only while the edit still shows SetPaths' text. A typed or edited
    // text is taken as a single path, so typing /tmp/a.rdp over the multi-file text gives just
    // that file.
    if (!m_paths.isEmpty() && text == m_pathsText)
        return m_paths;
    return text.isEmpty() ? QStringList() : QStringList{text};
}

void CMigratePage::ShowFilePassword(bool shown)
{
    if (m_filePasswordRow)
        m_filePasswordRow->SetVisible(shown);
}

void CMigratePage::Load()
{
    // A read still running is dropped first, so only this read's result can be shown.
    CancelRead();
    const QStringList paths = PathsOfEdit();
    // m_loaded is cleared before any ShowPreview call below, so the tree and summary never show
    // the previous result.
    m_loaded = false;
    m_preview = {};
    m_stored.clear();
    // The edit text is remembered before reading, so Confirm can tell whether the path changed
    // since this read.
    m_previewOf = Text(m_pathEdit);
    // Only the first path is checked for existence; the reader deals with the rest.
    if (paths.isEmpty() || !QFileInfo::exists(paths.first())) {
        ShowPreview();
        if (m_context.toast)
            m_context.toast(QStringLiteral("请选择要导入的文件！"));
        return;
    }
    // Reading may wait on the file (a pipe, a slow share) or on key
    // derivation for every stored password: never on this thread.
    m_reading = true;
    ShowPreview();
    if (m_summary)
        m_summary->SetWindowText(QStringLiteral("正在读取文件……"));
    if (m_context.showReading)
        m_context.showReading(true);
    m_watcher.setFuture(
        RunDetached<MigrateResult>([read = m_context.read, paths, password = Text(m_filePasswordEdit)] {
            return read(paths, password);
        }));
}

void CMigratePage::CancelRead()
{
    // With no read running there is nothing to cancel, and the summary keeps its text.
    if (!m_reading)
        return;
    m_reading = false;
    // Whatever the reading thread still delivers is no longer listened to.
    m_watcher.setFuture(QFuture<MigrateResult>());
    if (m_context.showReading)
        m_context.showReading(false);
    m_preview = {};
    m_stored.clear();
    ShowPreview();
    if (m_summary)
        m_summary->SetWindowText(QStringLiteral("已取消读取，没有导入任何内容。"));
}

void CMigratePage::OnRead()
{
    // A result counts only while this read is current and the future actually holds one.
    if (!m_reading || m_watcher.future().resultCount() < 1)
        return;
    m_reading = false;
    if (m_context.showReading)
        m_context.showReading(false);
    m_preview = m_watcher.result();
    // The row is only shown here and never hidden, so it stays up until SetPaths takes new files.
    if (m_preview.needsFilePassword)
        ShowFilePassword(true);
    // Any error text means nothing is loaded; the summary then shows the error instead of a tree.
    m_loaded = m_preview.error.isEmpty();
    if (m_loaded) {
        // Existing servers are fetched once per read. m_stored gets one vector per preview group
        // and one flag per server, in order, which ToStore and ShowPreview index as [g][s].
        const ExistingServers existing =
            m_context.existingServers ? m_context.existingServers() : ExistingServers();
        for (const MigratedGroup& group : m_preview.groups) {
            std::vector<bool>& stored = m_stored.emplace_back();
            for (const MigratedServer& server : group.servers)
                stored.push_back(existing.Contains(group.name, server));
        }
    }
    ShowPreview();
    if (!m_loaded && m_context.toast)
        m_context.toast(m_preview.error);
}

bool CMigratePage::TakesExisting() const
{
    return m_existingCheck && m_existingCheck->IsChecked();
}

int CMigratePage::ExistingCount() const
{
    int count = 0;
    // Flags {true, false} and {true} give a count of 2.
    for (const std::vector<bool>& group : m_stored)
        count += static_cast<int>(std::count(group.begin(), group.end(), true));
    return count;
}

MigrateResult CMigratePage::ToStore() const
{
    MigrateResult plan = m_preview;
    // With the check box ticked, the whole preview is stored, duplicates included.
    if (TakesExisting())
        return plan;
    plan.groups.clear();
    // Group names are kept, and a group left without servers is dropped, so no empty group is
    // created.
    for (std::size_t g = 0; g < m_preview.groups.size(); ++g) {
        MigratedGroup group{m_preview.groups[g].name, {}};
        for (std::size_t s = 0; s < m_preview.groups[g].servers.size(); ++s) {
            if (!m_stored[g][s])
                group.servers.push_back(m_preview.groups[g].servers[s]);
        }
        if (!group.servers.empty())
            plan.groups.push_back(std::move(group));
    }
    return plan;
}

QString CMigratePage::SummaryText(const MigrateResult& plan, int existing) const
{
    int newGroups = 0;
    for (const MigratedGroup& group : plan.groups)
        newGroups += m_context.isKnownGroup && m_context.isKnownGroup(group.name) ? 0 : 1;
    // The counts come from the filtered plan, so servers stored already and not taken are not
    // counted as imported.
    QStringList lines{QStringLiteral("将新建 %1 个分组、导入 %2 台服务器，%3 项不能导入。")
                          .arg(newGroups)
                          .arg(plan.ServerCount())
                          .arg(plan.skipped.size())};
    if (existing > 0)
        lines << (TakesExisting() ? QStringLiteral("其中 %1 台已存在，将再导入一份。").arg(existing)
                                  : QStringLiteral("另有 %1 台已存在，不再导入。").arg(existing));
    // The notes say why passwords are missing: they belong next to the
    // counts, where they are seen before the import.
    for (const QString& note : plan.notes)
        lines << QStringLiteral("说明：%1").arg(note);
    if (const int lacking = plan.LackingCredentials(); lacking > 0)
        lines << QStringLiteral("其中 %1 台没有账号或密码，将使用下面填写的账号和密码：").arg(lacking);
    return lines.join(u'\n');
}

void CMigratePage::ShowPreview()
{
    // The tree is rebuilt from nothing on every call.
    if (m_tree)
        m_tree->RemoveAllItems();
    // Until a read has loaded, both counts are zero, which hides the existing-servers row and the
    // account row.
    const int existing = m_loaded ? ExistingCount() : 0;
    if (m_existingRow)
        m_existingRow->SetVisible(existing > 0);
    const MigrateResult plan = m_loaded ? ToStore() : MigrateResult();
    if (m_accountRow)
        m_accountRow->SetVisible(plan.LackingCredentials() > 0);
    // When nothing is loaded, the summary shows the last error if there is one, otherwise the
    // prompt to choose a file.
    if (!m_loaded) {
        if (m_summary)
            m_summary->SetWindowText(m_preview.error.isEmpty()
                                         ? QStringLiteral("选择文件后，这里列出将要导入的内容。")
                                         : m_preview.error);
        return;
    }
    // The tree lists the whole preview, marking servers stored already instead of leaving them
    // out, whatever the check box says; only the summary follows the filtered plan.
    for (std::size_t g = 0; m_tree && g < m_preview.groups.size(); ++g) {
        const MigratedGroup& group = m_preview.groups[g];
        const bool known = m_context.isKnownGroup && m_context.isKnownGroup(group.name);
        const HSTREEITEM item = m_tree->InsertItem(
            known ? QStringLiteral("%1（已有分组）").arg(group.name) : group.name, -1, -1, 0, STVI_ROOT);
        for (std::size_t s = 0; s < group.servers.size(); ++s) {
            const MigratedServer& server = group.servers[s];
            QString line = server.name + kColumnGap + AddressText(server) + kColumnGap + AccountText(server);
            if (m_stored[g][s])
                line += QStringLiteral("（已存在）");
            m_tree->InsertItem(line, -1, -1, 0, item);
        }
        m_tree->Expand(item);
    }
    // Skipped entries get a root item of their own, listing each name with its reason.
    if (m_tree && !m_preview.skipped.empty()) {
        const HSTREEITEM item = m_tree->InsertItem(
            QStringLiteral("不能导入的 %1 项").arg(m_preview.skipped.size()), -1, -1, 0, STVI_ROOT);
        for (const MigrateSkip& skip : m_preview.skipped)
            m_tree->InsertItem(QStringLiteral("%1：%2").arg(skip.name, skip.reason), -1, -1, 0, item);
        m_tree->Expand(item);
    }
    if (m_summary)
        m_summary->SetWindowText(SummaryText(plan, existing));
}

std::optional<MigrateResult> CMigratePage::Confirm()
{
    // While a read is running there is nothing yet to confirm.
    if (m_reading)
        return std::nullopt;
    // A path typed or changed after the last reading is read and shown first.
    if (!m_loaded || Text(m_pathEdit) != m_previewOf) {
        Load();
        return std::nullopt;
    }
    MigrateResult plan = ToStore();
    // The message tells whether the file held no usable servers or whether every one of them is
    // stored already.
    if (plan.groups.empty()) {
        if (m_context.toast)
            m_context.toast(m_preview.groups.empty()
                                ? QStringLiteral("文件中没有可以导入的服务器！")
                                : QStringLiteral("文件中的服务器都已存在，没有需要导入的服务器！"));
        return std::nullopt;
    }
    if (plan.LackingCredentials() > 0) {
        const QString account = Text(m_accountEdit);
        const QString password = Text(m_passwordEdit);
        // Only what some server lacks is asked for: an account read from
        // the file needs no shared one.
        bool noAccount = false, noPassword = false;
        // Scans the plan for a missing account and a missing password separately.
        for (const MigratedGroup& group : plan.groups) {
            for (const MigratedServer& server : group.servers) {
                noAccount = noAccount || server.account.isEmpty();
                noPassword = noPassword || server.password.isEmpty();
            }
        }
        // A server that lacks only a password needs the password field; the account field may stay
        // empty.
        if ((noAccount && account.isEmpty()) || (noPassword && password.isEmpty())) {
            if (m_context.toast)
                m_context.toast(QStringLiteral("请填写缺少账号或密码的服务器使用的账号和密码！"));
            return std::nullopt;
        }
        // The shared fields must also fit the length limits for imported fields.
        if (account.size() > kMaxImportFieldLength || password.size() > kMaxImportPasswordLength) {
            if (m_context.toast)
                m_context.toast(QStringLiteral("账号或密码过长！"));
            return std::nullopt;
        }
        // The shared account and password go to the servers in the plan that lack them.
        plan.FillCredentials(account, password);
    }
    return plan;
}

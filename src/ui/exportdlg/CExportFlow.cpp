/*
 * Runs the export dialogs. ChooseExportFile is a file-or-folder picker. CExportFlow calls the
 * chooser it was given through Choose, which remembers the last folder. Write saves files through
 * WritePrivateFile with a log line and a toast on failure. The text export asks about passwords
 * first, and it can offer .rdp files for the servers it left out.
 */
#include "exportdlg/CExportFlow.h"

#include "dialogs/CToastWnd.h"
#include "dialogs/DialogText.h"
#include "export/ExportLog.h"
#include "export/PrivateFileWriter.h"
#include "export/RdpFileWriter.h"
#include "exportdlg/ExportTexts.h"
#include "toolkit/SMessageBox.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <algorithm>

namespace {

// Failures name a file, so they stay longer than the usual toast.
constexpr int kFailureToastMs = 5000;

// A server or group name as a file name: no folder separators, not hidden.
QString FileNameOf(QString name, const QString& fallback)
{
    // Replaces '/' and NUL, strips leading dots, then trims. For example, "../a/b " becomes
    // "_a_b".
    name.replace(u'/', u'_');
    name.replace(QChar(0), u'_');
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    name = name.trimmed();
    return name.isEmpty() ? fallback : name;
}

// `base`.rdp in `folder`, or `base` (2).rdp and so on when that is taken
// (a dangling link takes a name too).
QString FreeRdpPath(const QDir& folder, const QString& base)
{
    QString path = folder.filePath(base + QStringLiteral(".rdp"));
    // Numbering starts at 2. With web.rdp taken, the next try is "web (2).rdp", then "web
    // (3).rdp"; IsPathNameTaken decides what counts as taken.
    for (int n = 2; IsPathNameTaken(path); ++n)
        path = folder.filePath(QStringLiteral("%1 (%2).rdp").arg(base).arg(n));
    return path;
}

bool HasServers(const QList<ExportGroupEntry>& groups)
{
    return std::any_of(groups.begin(), groups.end(),
                       [](const ExportGroupEntry& group) { return !group.servers.isEmpty(); });
}

} // namespace

QString ChooseExportFile(QWidget* parent, const ExportFileRequest& request)
{
    QFileDialog dialog(parent, request.caption, request.startFolder);
    if (request.folder) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(request.filter);
        dialog.setOption(QFileDialog::HideNameFilterDetails);
        // "*.txt (*.txt)" → "txt": a name typed without it gets it.
        dialog.setDefaultSuffix(QFileInfo(request.suggestedName).suffix());
        dialog.selectFile(request.suggestedName);
    }
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    // A cancelled dialog or an empty selection gives an empty path, which every caller here treats
    // as giving up.
    return chosen.isEmpty() ? QString() : chosen.first();
}

CExportFlow::CExportFlow(ExportFileChooser chooser) : m_chooser(std::move(chooser)) {}

QString CExportFlow::Choose(QWidget* parent, ExportFileRequest request)
{
    // Without a chooser, every export stops here as if it were cancelled.
    if (!m_chooser)
        return {};
    request.startFolder = m_lastFolder.isEmpty() ? QDir::homePath() : m_lastFolder;
    const QString path = m_chooser(parent, request);
    // A chosen folder is remembered as it is. A chosen file remembers its folder, so the next
    // dialog opens where the last one ended.
    if (!path.isEmpty())
        m_lastFolder = request.folder ? path : QFileInfo(path).absolutePath();
    return path;
}

bool CExportFlow::Write(const QString& path, const QByteArray& bytes, const QWidget* toastWindow)
{
    const PrivateFileResult result = WritePrivateFile(path, bytes);
    if (result.ok)
        qCInfo(lcExport) << "exported" << bytes.size() << "bytes to" << path;
    else
        qCInfo(lcExport) << "export to" << path << "failed:" << result.error << result.detail
                         << (result.symbolicLink ? "(a symbolic link)" : "");
    // Failure toasts stay for kFailureToastMs; success is left to the caller to report.
    if (!result.ok)
        CToastWnd::ShowToast(toastWindow, exportdlg::text::WriteFailed(path, result), kFailureToastMs);
    return result.ok;
}

void CExportFlow::ExportText(const QList<ExportGroupEntry>& groups, const QString& suggestedName,
                             QWidget* parent, const QWidget* toastWindow)
{
    if (groups.isEmpty()) {
        CToastWnd::ShowToast(toastWindow, exportdlg::text::kNothingToExport);
        return;
    }
    // Passwords go into the file only when the user says so, before a file is chosen.
    PasswordChoice passwords = PasswordChoice::LeaveOut;
    // The question appears only when some group has servers; otherwise passwords stay left out.
    // Yes includes them, No leaves them out, and any other answer ends the export before a file is
    // chosen.
    if (HasServers(groups)) {
        const int answer =
            toolkit::SMessageBox(parent, exportdlg::text::kAskPasswords,
                                 QString::fromUtf16(dialogs::kQuestionCaption), toolkit::MB_ICONQUESTION,
                                 {{toolkit::IDYES, exportdlg::text::kIncludePasswords},
                                  {toolkit::IDNO, exportdlg::text::kLeaveOutPasswords},
                                  {toolkit::IDCANCEL, exportdlg::text::kCancel}},
                                 toolkit::IDNO, toolkit::IDCANCEL);
        if (answer == toolkit::IDYES)
            passwords = PasswordChoice::Include;
        else if (answer != toolkit::IDNO)
            return;
    }
    ExportFileRequest request;
    request.caption = exportdlg::text::kChooseTextFile;
    // Falls back to kAllServersName when the suggested name cleans down to empty.
    request.suggestedName =
        FileNameOf(suggestedName, exportdlg::text::kAllServersName) + QStringLiteral(".txt");
    request.filter = exportdlg::text::kTextFilter;
    const QString path = Choose(parent, request);
    if (path.isEmpty())
        return;
    const TextExportResult result = ExportImportText(groups, passwords);
    if (!Write(path, result.bytes, toastWindow))
        return;
    CToastWnd::ShowToast(toastWindow,
                         exportdlg::text::Exported(result.groupsWritten + result.serversWritten));
    // Entries the text left out are offered separately, and only after the text file was written.
    if (!result.leftOut.isEmpty())
        OfferRdpFiles(result.leftOut, parent, toastWindow);
}

void CExportFlow::OfferRdpFiles(const QList<LeftOutEntry>& leftOut, QWidget* parent,
                                const QWidget* toastWindow)
{
    QList<tagServerItem> servers;
    for (const LeftOutEntry& entry : leftOut) {
        // Only single servers can become .rdp files; whole-group entries are only listed in the
        // message.
        if (!entry.wholeGroup)
            servers << entry.server;
    }
    const QString caption = QString::fromUtf16(dialogs::kQuestionCaption);
    // When only whole groups were left out, an informational box with a single Close button is all
    // that is shown.
    if (servers.isEmpty()) {
        toolkit::SMessageBox(parent, exportdlg::text::LeftOutMessage(leftOut, false), caption,
                             toolkit::MB_ICONASTERISK, {{toolkit::IDOK, exportdlg::text::kClose}},
                             toolkit::IDOK, toolkit::IDOK);
        return;
    }
    const int answer = toolkit::SMessageBox(
        parent, exportdlg::text::LeftOutMessage(leftOut, true), caption, toolkit::MB_ICONASTERISK,
        {{toolkit::IDYES, exportdlg::text::kExportRdpFiles}, {toolkit::IDCANCEL, exportdlg::text::kClose}},
        toolkit::IDYES, toolkit::IDCANCEL);
    if (answer != toolkit::IDYES)
        return;
    ExportFileRequest request;
    request.folder = true;
    request.caption = exportdlg::text::kChooseRdpFolder;
    const QString folderPath = Choose(parent, request);
    if (folderPath.isEmpty())
        return;
    const QDir folder(folderPath);
    qint64 written = 0;
    // Each server gets a free name, falling back from its name to its ip to "server". The first
    // failed write stops the loop: the files written before it stay, and no count toast appears.
    for (const tagServerItem& server : servers) {
        if (!Write(
                FreeRdpPath(folder, FileNameOf(server.name, FileNameOf(server.ip, QStringLiteral("server")))),
                RdpFileBytes(server), toastWindow))
            return;
        ++written;
    }
    // written equals servers.size() here, since any failure returned earlier.
    CToastWnd::ShowToast(toastWindow, exportdlg::text::RdpFilesExported(written));
}

void CExportFlow::ExportRdp(const tagServerItem& server, QWidget* parent, const QWidget* toastWindow)
{
    ExportFileRequest request;
    request.caption = exportdlg::text::kChooseRdpFile;
    request.suggestedName =
        FileNameOf(server.name, FileNameOf(server.ip, QStringLiteral("server"))) + QStringLiteral(".rdp");
    request.filter = exportdlg::text::kRdpFilter;
    const QString path = Choose(parent, request);
    if (path.isEmpty())
        return;
    // Only success is reported here; Write has already shown a toast for a failure.
    if (Write(path, RdpFileBytes(server), toastWindow))
        CToastWnd::ShowToast(toastWindow, exportdlg::text::kRdpExported);
}

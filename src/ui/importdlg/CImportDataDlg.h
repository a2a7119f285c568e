#pragma once

#include "common/ProgramTypes.h"
#include "importdlg/CMigratePage.h"
#include "importdlg/ImportDialogSink.h"
#include "toolkit/CTimerMgr.h"
#include "toolkit/SHostDialog.h"
#include "toolkit/SHostWnd.h"

#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class IServerStore;
class ImportSink;
class QWidget;
class QDragEnterEvent;
class QDropEvent;
namespace toolkit {
class SComboBox;
class SElement;
class SImageWnd;
class STabCtrl;
} // namespace toolkit

// What the import dialog needs from the program around it.
struct ImportDialogContext
{
    std::shared_ptr<IServerStore> store;
    // Queues a job on the background worker; false when it was not queued.
    std::function<bool(std::function<void()>)> post;
    // The main window's record of a group under its tree item. The import
    // job asks from the worker while the dialog keeps that window blocked.
    ImportDialogSink::GroupOfItem groupOfItem;
    // The folder the file chooser opens in, and where it is remembered.
    std::function<QString()> lastFolder;
    std::function<void(const QString&)> setLastFolder;
    // Reads other programs' files (on a thread of its own); MigrateFiles
    // unless a test gives its own.
    CMigratePage::Reader readOtherFiles;
};

// The import dialog: one page per import mode, a file chosen, typed or
// dropped, and for servers the target group. The import itself runs on the
// program's worker; every group and server it creates reaches
// the tree one by one through UM_IMPORT_ADD while a loading overlay, animated
// by a timer on this thread, covers the disabled dialog. Ends with IDOK (1)
// once an import has run, IDCLOSE (8) from its cancel and close buttons.
class CImportDataDlg : public toolkit::SHostDialog, public CTimerMgr
{
public:
    // Import state kinds (lParam of UM_IMPORT_STATE).
    static constexpr LPARAM kStateStarting = 1;
    static constexpr LPARAM kStateEnded = 4;
    static constexpr LPARAM kStateToast = 5;
    // The import stored nothing: wParam servers of the file carry the mark
    // of a password the export left out, and no password was typed for them.
    static constexpr LPARAM kStatePasswordsNeeded = 6;
    static constexpr quint32 IDT_IMPORT_LOADING = 0x1400;
    static constexpr quint32 kLoadingIntervalMs = 100;
    static constexpr int kLoadingFrames = 8;
    // The page for other programs' files, after the three text pages.
    static constexpr int kMigratePage = 3;

    // mainWnd receives UM_IMPORT_ADD; groups is its table, copied.
    CImportDataDlg(ImportDialogContext context, HWND mainWnd, const GroupTable& groups);
    ~CImportDataDlg() override;

    // Groups and servers created by the import; read after the dialog ended.
    int ImportCount() const;
    int LoadingFrame() const { return m_loadingFrame; }
    bool IsImporting() const { return m_importing; }
    // Other programs' files are being read under the overlay.
    bool IsReading() const;

protected:
    bool ProcessWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // What the import job shares with the dialog; the job holds it too, so
    // it never depends on the dialog object still being there.
    struct JobState
    {
        KnownGroupNames knownGroups;
        std::atomic<int> count{0};
    };

    void OnInit();
    void ChooseFile(int page);
    void OnDropFiles(const QStringList& paths);
    void OnButImport();
    void OnMigrateImport();
    // What an import job hands back: how many items it created, or, having
    // stored nothing, how many servers still need a password.
    struct Outcome
    {
        std::int64_t created = 0;
        std::int64_t passwordsNeeded = 0;
    };
    // Runs `import` on the worker under the loading overlay, through the
    // sink that stores each item and hands it to the main window.
    void StartJob(std::function<Outcome(ImportSink&)> import);
    void OnImportState(WPARAM wParam, LPARAM kind);
    // The overlay over the dialog's body; `cancel` shows its cancel button.
    void ShowLoading(bool shown, bool cancel);
    void OnPasswordsNeeded(std::int64_t count);
    ExistingServers StoredServers() const;
    void OnLoadingTimer();
    void OnClose();
    void Toast(const QString& text);
    toolkit::SElement* PathEdit(int page) const;

    ImportDialogContext m_context;
    toolkit::STabCtrl* m_tab = nullptr;
    toolkit::SComboBox* m_groupCombo = nullptr;
    std::array<toolkit::SElement*, 3> m_pathEdits{};
    // Per page, the row asking the password of servers exported without one.
    std::array<toolkit::SElement*, 3> m_passwordRows{};
    std::array<toolkit::SElement*, 3> m_passwordEdits{};
    toolkit::SElement* m_body = nullptr;
    toolkit::SElement* m_loadingCancel = nullptr;
    toolkit::SElement* m_loading = nullptr;
    toolkit::SImageWnd* m_loadingImage = nullptr;
    HWND m_mainWnd;
    GroupTable m_groupTable;
    std::shared_ptr<JobState> m_job;
    std::unique_ptr<CMigratePage> m_migrate;
    int m_loadingFrame = 0;
    bool m_importing = false;
};

// Runs the dialog over the groups of the window `parent` (which receives the
// new records); returns its end code and sets the number imported.
int RunImportDialog(const ImportDialogContext& context, QWidget* parent, const GroupTable& groups,
                    int& imported);

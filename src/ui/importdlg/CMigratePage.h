#pragma once

#include "migrate/ExistingServers.h"
#include "migrate/MigrateResult.h"

#include <QFutureWatcher>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace toolkit {
class SCheckBox;
class SElement;
class SHostWnd;
class STreeCtrl;
} // namespace toolkit

// The import dialog's page for other programs' files: the files are picked,
// dropped or typed, read on a thread of their own while the dialog's
// overlay (with its cancel button) covers the page, and what they hold is
// shown before anything is stored: the groups and servers with the account
// each gets, the servers stored already, what cannot be taken and why, and
// — when some servers come without an account or a password — the fields
// for the account and password they all get.
class CMigratePage
{
public:
    using Reader = std::function<MigrateResult(const QStringList& paths, const QString& filePassword)>;

    struct Context
    {
        // Whether a group of this name exists already (it is then reused).
        std::function<bool(const QString&)> isKnownGroup;
        // The servers stored now, to mark those a file brings again.
        std::function<ExistingServers()> existingServers;
        std::function<QString()> lastFolder;
        std::function<void(const QString&)> setLastFolder;
        std::function<void(const QString&)> toast;
        // Covers the page with the loading overlay and its cancel button
        // while files are read, and takes it away.
        std::function<void(bool)> showReading;
        // Reads the files; called on the reading thread.
        Reader read;
    };

    // Finds the page's elements in `dialog` and subscribes to its buttons.
    CMigratePage(toolkit::SHostWnd& dialog, Context context);

    // Files dropped on the dialog while this page is shown.
    void Drop(const QStringList& paths);
    // Starts reading the files named in the path edit; the preview shows
    // what they hold once the reading has ended.
    void Load();
    // Stops listening to the reading under way: nothing it finds is shown.
    void CancelRead();
    bool IsReading() const { return m_reading; }
    // What to store once the user confirms, the shared account given to
    // the servers without one; nothing (after telling the user why) when
    // there is nothing to store or a field is missing. A path not read yet
    // is read first and shown; the user confirms what the preview shows.
    std::optional<MigrateResult> Confirm();

    const MigrateResult& Preview() const { return m_preview; }

private:
    void ChooseFiles();
    void SetPaths(const QStringList& paths);
    QStringList PathsOfEdit() const;
    void OnRead();
    bool TakesExisting() const;
    // The preview without the servers stored already, unless the user
    // takes them too.
    MigrateResult ToStore() const;
    int ExistingCount() const;
    void ShowPreview();
    QString SummaryText(const MigrateResult& plan, int existing) const;
    void ShowFilePassword(bool shown);
    QString Text(toolkit::SElement* element) const;

    toolkit::SHostWnd& m_dialog;
    Context m_context;
    toolkit::SElement* m_pathEdit = nullptr;
    toolkit::SElement* m_filePasswordRow = nullptr;
    toolkit::SElement* m_filePasswordEdit = nullptr;
    toolkit::SElement* m_summary = nullptr;
    toolkit::STreeCtrl* m_tree = nullptr;
    toolkit::SElement* m_existingRow = nullptr;
    toolkit::SCheckBox* m_existingCheck = nullptr;
    toolkit::SElement* m_accountRow = nullptr;
    toolkit::SElement* m_accountEdit = nullptr;
    toolkit::SElement* m_passwordEdit = nullptr;
    // Several chosen files show as one text; this remembers them all.
    QStringList m_paths;
    QString m_pathsText;
    // What the preview shows, and the edit text it was read from.
    MigrateResult m_preview;
    QString m_previewOf;
    // Per group and server of the preview: stored already.
    std::vector<std::vector<bool>> m_stored;
    bool m_loaded = false;
    QFutureWatcher<MigrateResult> m_watcher;
    bool m_reading = false;
};

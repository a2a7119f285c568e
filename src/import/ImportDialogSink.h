#pragma once

#include "import/ImportSink.h"
#include "store/Records.h"
#include "toolkit/WinTypes.h"

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

class CDbHelper;

// Group names the import knows: every group that existed when the import
// dialog opened, then every group the store accepted during the run.
using KnownGroupNames = QHash<QString, tagGroupItem>;

// The import's sink on the worker thread: each group and server goes into
// the store first, then to the main window through UM_IMPORT_ADD, which the
// UI thread handles while this thread waits. Nothing here touches a widget.
class ImportDialogSink : public ImportSink
{
public:
    // The group record the main window holds under a tree item, if any.
    using GroupOfItem = std::function<std::optional<tagGroupItem>(HTreeItem)>;

    ImportDialogSink(CDbHelper& db, HWND mainWnd, GroupOfItem groupOfItem, KnownGroupNames& known);

    std::optional<tagGroupItem> FindGroup(QStringView name) override;
    std::optional<tagGroupItem> CreateGroup(QStringView name) override;
    bool CreateServer(const tagServerItem& server) override;
    bool StoreFailed() const override { return m_storeFailed; }

private:
    CDbHelper& m_db;
    HWND m_mainWnd;
    GroupOfItem m_groupOfItem;
    KnownGroupNames& m_known;
    bool m_storeFailed = false;
};

#pragma once

#include "import/ImportSink.h"
#include "store/Records.h"
#include "toolkit/WinTypes.h"

#include <QElapsedTimer>
#include <QHash>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class IServerStore;

// Group names the import knows: every group that existed when the import
// dialog opened, then every group the store accepted during the run.
using KnownGroupNames = QHash<QString, tagGroupItem>;

// The import's sink on the worker thread: each group and server goes into
// the store first, then to the main window as its own UM_IMPORT_ADD on the
// UI thread. A group is sent and waited for (its record in the main window is
// read right after). Stored servers are handed over a few at a time (a full
// batch, a short while since the last hand-over, a new group and the end of
// the loop hand them over) without waiting: the UI thread takes their
// messages one after another, in file order, while this thread stores the
// next ones. The end of the loop waits until the tree has all of them.
// Nothing here touches a widget.
class ImportDialogSink : public ImportSink
{
public:
    // The group record the main window holds under a tree item, if any.
    using GroupOfItem = std::function<std::optional<tagGroupItem>(HTreeItem)>;

    // The most servers handed over at once, and the longest a stored server
    // waits for the tree, so that the tree keeps growing while the import runs.
    static constexpr std::size_t kBatchSize = 256;
    static constexpr qint64 kBatchIntervalMs = 25;

    ImportDialogSink(IServerStore& db, HWND mainWnd, GroupOfItem groupOfItem, KnownGroupNames& known);

    std::optional<tagGroupItem> FindGroup(QStringView name) override;
    std::optional<tagGroupItem> CreateGroup(QStringView name) override;
    // True once the server is stored; the window gets it with its batch.
    bool CreateServer(const tagServerItem& server) override;
    bool StoreFailed() const override { return m_storeFailed; }
    // Hands over the servers still held; returns how many the window refused.
    std::int64_t Finish() override;

private:
    // Queues the held servers for the main window on the UI thread; with
    // `wait`, returns once the UI thread has handled them and everything
    // queued before.
    void HandOver(bool wait);

    IServerStore& m_db;
    HWND m_mainWnd;
    GroupOfItem m_groupOfItem;
    KnownGroupNames& m_known;
    bool m_storeFailed = false;
    std::vector<tagServerItem> m_held;
    QElapsedTimer m_sinceHandOver;
    std::int64_t m_handedOver = 0;
    // Servers the window took, counted on the UI thread.
    std::shared_ptr<std::atomic<std::int64_t>> m_taken = std::make_shared<std::atomic<std::int64_t>>(0);
};

#include "importdlg/ImportDialogSink.h"

#include "common/ProgramTypes.h"
#include "store/IServerStore.h"
#include "toolkit/SApplication.h"
#include "toolkit/SHostWnd.h"
#include "toolkit/SMsgDispatcher.h"

#include <QMetaObject>
#include <QThread>

namespace {

// Runs `work` on the UI thread, queued behind the window messages sent to it
// before, in whatever event loop the UI thread is in; with `wait` this thread
// waits for it, as for a window message sent. Work the UI thread never gets
// to (the toolkit is gone) is dropped, and a wait for it ends.
void RunOnUiThread(const std::function<void()>& work, bool wait)
{
    toolkit::SApplication* app = toolkit::SApplication::Instance();
    if (!app)
        return;
    QObject* ui = &app->Dispatcher();
    if (QThread::currentThread() == ui->thread())
        work();
    else
        QMetaObject::invokeMethod(ui, work, wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

} // namespace

ImportDialogSink::ImportDialogSink(IServerStore& db, HWND mainWnd, GroupOfItem groupOfItem,
                                   KnownGroupNames& known)
    : m_db(db), m_mainWnd(mainWnd), m_groupOfItem(std::move(groupOfItem)), m_known(known)
{
    m_held.reserve(kBatchSize);
    m_sinceHandOver.start();
}

std::optional<tagGroupItem> ImportDialogSink::FindGroup(QStringView name)
{
    auto it = m_known.constFind(name.toString());
    if (it == m_known.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<tagGroupItem> ImportDialogSink::CreateGroup(QStringView name)
{
    // The servers of the lines above reach the tree before this group does.
    HandOver(false);
    tagGroupItem stored;
    stored.name = name.toString();
    stored.store = m_db.Id();
    WriteFailure failure = WriteFailure::None;
    const std::int64_t id = m_db.InsertGroup(stored, &failure);
    if (id <= 0) {
        m_storeFailed = failure == WriteFailure::Database;
        return std::nullopt;
    }
    stored.id = id;
    const auto item = static_cast<HTreeItem>(toolkit::SendMessage(
        m_mainWnd, msg::UM_IMPORT_ADD, reinterpret_cast<WPARAM>(&stored), msg::kImportAddGroup));
    // The main window is disabled by the modal import dialog, so its group
    // table does not change while this thread reads it.
    std::optional<tagGroupItem> held = item != 0 && m_groupOfItem ? m_groupOfItem(item) : std::nullopt;
    // A stored name is known even when the window did not take the group, so
    // the same name later in the file does not store it a second time.
    m_known.insert(stored.name, held ? *held : stored);
    if (item == 0)
        return std::nullopt;
    return held ? *held : tagGroupItem{};
}

bool ImportDialogSink::CreateServer(const tagServerItem& server)
{
    tagServerItem stored = server;
    stored.store = m_db.Id();
    WriteFailure failure = WriteFailure::None;
    const std::int64_t id = m_db.InsertServer(stored, &failure);
    if (id <= 0) {
        // Values the store refuses (no account) are skipped like any unusable
        // line; a store that cannot write ends the import as a failure.
        m_storeFailed = failure == WriteFailure::Database;
        return false;
    }
    stored.id = id;
    m_held.push_back(std::move(stored));
    if (m_held.size() >= kBatchSize || m_sinceHandOver.hasExpired(kBatchIntervalMs))
        HandOver(false);
    return true;
}

std::int64_t ImportDialogSink::Finish()
{
    HandOver(true);
    return m_handedOver - m_taken->load();
}

void ImportDialogSink::HandOver(bool wait)
{
    m_sinceHandOver.restart();
    if (m_held.empty() && !wait)
        return;
    m_handedOver += static_cast<std::int64_t>(m_held.size());
    auto batch = std::make_shared<const std::vector<tagServerItem>>(std::move(m_held));
    m_held.clear();
    m_held.reserve(kBatchSize);
    RunOnUiThread(
        [mainWnd = m_mainWnd, batch, taken = m_taken] {
            for (const tagServerItem& server : *batch) {
                if (toolkit::SendMessage(mainWnd, msg::UM_IMPORT_ADD, reinterpret_cast<WPARAM>(&server),
                                         msg::kImportAddServer) != 0)
                    ++*taken;
            }
        },
        wait);
}

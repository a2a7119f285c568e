#include "import/ImportDialogSink.h"

#include "common/ProgramTypes.h"
#include "store/CDbHelper.h"
#include "toolkit/SHostWnd.h"

ImportDialogSink::ImportDialogSink(CDbHelper& db, HWND mainWnd, GroupOfItem groupOfItem,
                                   KnownGroupNames& known)
    : m_db(db), m_mainWnd(mainWnd), m_groupOfItem(std::move(groupOfItem)), m_known(known)
{}

std::optional<tagGroupItem> ImportDialogSink::FindGroup(QStringView name)
{
    auto it = m_known.constFind(name.toString());
    if (it == m_known.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<tagGroupItem> ImportDialogSink::CreateGroup(QStringView name)
{
    tagGroupItem stored;
    stored.name = name.toString();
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
    WriteFailure failure = WriteFailure::None;
    const std::int64_t id = m_db.InsertServer(stored, &failure);
    if (id <= 0) {
        // Values the store refuses (no account) are skipped like any unusable
        // line; a store that cannot write ends the import as a failure.
        m_storeFailed = failure == WriteFailure::Database;
        return false;
    }
    stored.id = id;
    return toolkit::SendMessage(m_mainWnd, msg::UM_IMPORT_ADD, reinterpret_cast<WPARAM>(&stored),
                                msg::kImportAddServer) != 0;
}

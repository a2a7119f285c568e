#pragma once

#include "store/DbRow.h"
#include "store/IServerStore.h"
#include "store/ProtectionMark.h"
#include "store/Records.h"
#include "store/SqlParam.h"
#include "store/ValueProtector.h"

#include <QString>

struct sqlite3_stmt;

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class SQLiteWrapper;
namespace epool {
class c_epool;
}

// The only access to rdp.db, the local store: groups and servers, each change
// one transaction of its own, deletion by mark only, accounts and passwords
// protected. Any thread may call it; one lock serialises every use of the
// connection. Failures are results (false, id 0, a false flag with an empty
// list).
class CDbHelper final : public IServerStore
{
public:
    CDbHelper();
    ~CDbHelper() override;
    CDbHelper(const CDbHelper&) = delete;
    CDbHelper& operator=(const CDbHelper&) = delete;

    // Starts the worker, creates "<executableFolder>/<dataFolderName>" when
    // missing and derives the protection key from `keyText`.
    void Init(const QString& executableFolder, const QString& dataFolderName, const QString& databaseFileName,
              const QString& keyText);
    // Opens the database and creates the tables that are missing; false
    // only when the database cannot be opened.
    bool CreateTables();
    // True when no database file existed before CreateTables.
    bool IsNewDatabase() const { return m_newDatabase; }
    const QString& DatabasePath() const { return m_databasePath; }
    // True once SQLite found the file not to be a database or damaged. From
    // then on nothing is written into it: the user's data may still be
    // rescued from it by other means.
    bool IsDamaged() const override { return m_damaged; }

    StoreId Id() const override { return kLocalStore; }
    bool IsNewStore() const override { return m_newDatabase; }
    QString Location() const override { return m_databasePath; }
    // How long an operation waits for another program's lock on the file.
    void SetBusyTimeout(int milliseconds);

    std::pair<bool, GroupList> SelectGroups() override;
    // `failure` (when given) tells why nothing was stored.
    std::int64_t InsertGroup(const tagGroupItem& group, WriteFailure* failure = nullptr) override;
    bool UpdateGroupName(const tagGroupItem& group) override;
    bool MarkGroupDeleted(std::int64_t id) override;

    std::pair<bool, ServerList> SelectServers() override;
    std::int64_t InsertServer(const tagServerItem& server, WriteFailure* failure = nullptr) override;
    bool UpdateServerRow(const tagServerItem& server) override;
    bool MarkServerDeleted(std::int64_t id) override;

    // Puts `protector` in force for the values written from now on and read
    // next; until then it is the shared form of Init's key text. Values that
    // it cannot open are tried in the shared form, then kept as they are.
    void SetProtector(std::shared_ptr<const IValueProtector> protector);
    // The protection in force now (other tables of rdp.db keep their values under it too).
    std::shared_ptr<const IValueProtector> Protector() const;
    // The protection mark kept in the database; false when it cannot be read.
    bool ReadProtectionMark(ProtectionMark& mark);
    // Re-protects every account and password (of deleted rows too) with `to`
    // and stores `mark`, all in one transaction, and then puts `to` in
    // force. Changes nothing when a value cannot be opened (sealed under a
    // key that is not at hand) or the file does not take the change.
    bool SwitchProtection(std::shared_ptr<const IValueProtector> to, const ProtectionMark& mark);

    // Closes the connection and stops the worker.
    void Close();
    bool IsWorkerRunning() const;

private:
    // Called for each result row with the statement on that row and the
    // column names (read once per query).
    using RowVisitor = std::function<void(sqlite3_stmt* statement, const std::vector<QString>& names)>;
    // Steps through a query's rows; false when it cannot run or breaks off.
    bool ForEachRow(const QString& sql, const RowVisitor& visit);
    bool Query(const QString& sql, std::vector<DbRow>& rows);
    bool ExecuteInTransaction(const QString& sql, const std::vector<SqlParam>& params);
    // Runs one statement in a transaction of its own; `lastId` (when given)
    // receives the new row id. Caller holds the lock.
    bool RunInTransaction(const QString& sql, const std::vector<SqlParam>& params, std::int64_t* lastId);
    // Runs `body` in a transaction, committed when it returns true.
    bool RunInTransaction(const std::function<bool()>& body, std::int64_t* lastId);
    // Notes a SQLite result that means the file is no sound database.
    void NoteResult(int code);
    // A value already sealed (one that could not be opened when it was read)
    // is written back as it is.
    static bool Protect(const IValueProtector& protector, const QString& plain, const ValueSlot& slot,
                        QString& stored);
    bool Unprotect(const IValueProtector& protector, QStringView stored, const ValueSlot& slot,
                   QString& plain) const;
    // The parameters of the insert and update statements, the values bound
    // to the row `rowId`.
    static bool ServerParams(const IValueProtector& protector, const tagServerItem& server,
                             std::int64_t rowId, std::vector<SqlParam>& params);
    // A protected column of the row the statement stands on, unprotected.
    QString PlainAt(const IValueProtector& protector, sqlite3_stmt* statement, int column,
                    const ValueSlot& slot) const;
    bool ReprotectAll(const IValueProtector& from, const IValueProtector& to);

    QString m_dataFolderName;
    QString m_databaseFileName;
    QString m_databasePath;
    bool m_newDatabase = false;
    std::atomic<bool> m_damaged{false};
    std::shared_ptr<SQLiteWrapper> m_db;
    std::mutex m_lock;
    std::shared_ptr<epool::c_epool> m_worker;
    // The shared form, always at hand for values written by other programs.
    std::shared_ptr<const IValueProtector> m_sharedForm;
    mutable std::mutex m_protectorLock;
    std::shared_ptr<const IValueProtector> m_protector;
};

// Runs the store in a process of its own for the fault tests: as another
// user, under a file size limit, holding a lock, or inserting until killed.
#include "import/ImportRunner.h"
#include "import/ImportStoreSink.h"
#include "store/CDbHelper.h"
#include "StoreOps.h"
#include "StoreTestSupport.h"

#include <QFile>

#include <grp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace storetest;

namespace {

constexpr int kUsage = 2;
constexpr int kNoUserSwitch = 3;

void StartHelper(CDbHelper& db, const char* executableFolder)
{
    db.Init(QFile::decodeName(executableFolder), QStringLiteral("dkdata"), QStringLiteral("rdp.db"),
            kDefaultKey);
}

// Root ignores permission bits, so a read-only file only means something to
// an ordinary user: become "nobody" when started as root.
bool DropRoot()
{
    if (geteuid() != 0)
        return true;
    const gid_t nobody = 65534;
    if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
        return false;
    // Switching users makes the process undumpable, which the leak checker
    // of sanitizer builds needs.
    prctl(PR_SET_DUMPABLE, 1);
    return getuid() == nobody;
}

int RunOps(const char* folder, bool asNobody)
{
    if (asNobody && !DropRoot()) {
        std::puts("cannot switch user");
        return kNoUserSwitch;
    }
    CDbHelper db;
    StartHelper(db, folder);
    std::printf("%s\n", qPrintable(RunAllOperations(db)));
    db.Close();
    return 0;
}

// Holds a lock on the database until its standard input closes.
int HoldLock(const char* path, const char* kind)
{
    RawDb db = OpenRaw(QFile::decodeName(path));
    if (!db)
        return 1;
    sqlite3_stmt* read = nullptr;
    if (std::strcmp(kind, "exclusive") == 0) {
        if (sqlite3_exec(db.get(), "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr) != SQLITE_OK)
            return 1;
    } else {
        // A reader in the middle of a query keeps a shared lock.
        if (sqlite3_prepare_v2(db.get(), "SELECT * FROM ServerItem", -1, &read, nullptr) != SQLITE_OK ||
            sqlite3_step(read) != SQLITE_ROW)
            return 1;
    }
    std::puts("locked");
    std::fflush(stdout);
    char buffer[64];
    while (std::fgets(buffer, sizeof(buffer), stdin)) {
    }
    sqlite3_finalize(read);
    return 0;
}

// A full disk as the process sees it: files cannot grow past `limitText`
// bytes. Writing past the limit raises SIGXFSZ; ignored, the write fails with EFBIG.
bool LimitFileSize(const char* limitText)
{
    const rlim_t limit = std::strtoull(limitText, nullptr, 10);
    const rlimit size{limit, limit};
    std::signal(SIGXFSZ, SIG_IGN);
    return setrlimit(RLIMIT_FSIZE, &size) == 0;
}

// Inserts under a file size limit until the store refuses several times in
// a row, then shows that reading still works.
int FillDisk(const char* folder, const char* limitText)
{
    if (!LimitFileSize(limitText))
        return 1;
    CDbHelper db;
    StartHelper(db, folder);
    int stored = 0;
    int failedInARow = 0;
    WriteFailure failure = WriteFailure::None;
    while (failedInARow < 5 && stored < 100000) {
        if (db.InsertServer(MakeServer(1, QString(1000, QLatin1Char('x')), QStringLiteral("pw")), &failure) >
            0) {
            ++stored;
            failedInARow = 0;
        } else {
            ++failedInARow;
        }
    }
    const auto [ok, servers] = db.SelectServers();
    std::printf("stored=%d select=%d/%zu failure=%s\n", stored, int(ok), servers.size(),
                failure == WriteFailure::Database  ? "database"
                : failure == WriteFailure::Refused ? "refused"
                                                   : "none");
    db.Close();
    return 0;
}

// Imports a file in mixed mode as the import dialog would store it, as
// "nobody" or under a file size limit when asked, and prints the count and
// whether the store failed.
int Import(const char* folder, const char* file, const char* condition)
{
    if (std::strcmp(condition, "nobody") == 0 && !DropRoot()) {
        std::puts("cannot switch user");
        return kNoUserSwitch;
    }
    if (std::strncmp(condition, "fsize=", 6) == 0) {
        if (!LimitFileSize(condition + 6))
            return 1;
    }
    CDbHelper db;
    StartHelper(db, folder);
    ImportStoreSink sink(db);
    const std::int64_t count = RunImport(ImportMixed, QFile::decodeName(file), tagGroupItem(), sink);
    std::printf("count=%lld failed=%d\n", static_cast<long long>(count), int(sink.StoreFailed()));
    db.Close();
    return 0;
}

// Inserts until killed, printing each new id once its transaction is committed.
int InsertForever(const char* folder)
{
    CDbHelper db;
    StartHelper(db, folder);
    for (;;) {
        const std::int64_t id = db.InsertServer(MakeServer(1, QStringLiteral("row"), QStringLiteral("pw")));
        std::printf("%lld\n", static_cast<long long>(id));
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "ops" && argc >= 3)
        return RunOps(argv[2], argc > 3 && std::strcmp(argv[3], "nobody") == 0);
    if (command == "lock" && argc == 4)
        return HoldLock(argv[2], argv[3]);
    if (command == "fill" && argc == 4)
        return FillDisk(argv[2], argv[3]);
    if (command == "insert-forever" && argc == 3)
        return InsertForever(argv[2]);
    if (command == "import" && argc == 5)
        return Import(argv[2], argv[3], argv[4]);
    std::fputs(
        "usage: store_fault_helper ops FOLDER [nobody] | lock DB exclusive|shared | fill FOLDER BYTES | "
        "insert-forever FOLDER | import FOLDER FILE plain|nobody|fsize=BYTES\n",
        stderr);
    return kUsage;
}

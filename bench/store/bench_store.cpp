// The store against the sqlite3 shell over the same rdp.db, in interleaved
// rounds (the order of the contenders alternates), medians and ratios.
//
// Reading: CDbHelper::SelectServers on a fresh connection (as at start-up:
// open, the query, every row into a record, account and password
// unprotected) against `sqlite3 -batch <file> "<the same SELECT>"` writing
// its rows to /dev/null. The shell starts a process and turns every row into
// text, but decrypts nothing; so the same round also times unprotecting the
// 20,000 stored values alone, and the store's time without them is given too.
// A shell run of "SELECT 1;" on the file shows how much of the shell's time
// is its start.
//
// Writing: 10,000 servers stored one transaction each (as the import stores
// them) against the shell running the same single-row transactions with the
// store's journal settings.
//
// `bench_store <reads> <writes> sealed` runs the store with values sealed
// under a key of the user's own (AES-256-GCM) instead of the shared form.
//
//   bench_store [read rounds] [write rounds] [cjk|sealed]
#include "bench/BenchStats.h"
#include "store/CCredentialCipher.h"
#include "store/CDbHelper.h"
#include "store/SealedValueCipher.h"
#include "store/SharedKeyProtector.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <fmt/core.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using bench::LoadAverage;
using bench::Median;

constexpr int kServers = 10000;
const QString kKey = QString::fromUtf16(u"rdp-Tq9Bn!eW2%vKj7Ps^Dz4_Gc6Lm+Ry8#H");
const char* const kSelect = " SELECT * FROM [ServerItem] WHERE [del] = 0 ";

// `bench_store <reads> <writes> cjk`: Chinese accounts and passwords, which
// go through the code-page conversion on every read.
bool g_chineseCredentials = false;

tagServerItem Server(int i)
{
    tagServerItem server;
    server.gid = 1 + i % 10;
    server.name = QStringLiteral("server-%1").arg(i);
    server.ip = QStringLiteral("10.0.%1.%2").arg(i / 250).arg(i % 250);
    server.port = 3389;
    server.account = g_chineseCredentials ? QStringLiteral("管理员") : QStringLiteral("administrator");
    server.password = (g_chineseCredentials ? QStringLiteral("密码%1") : QStringLiteral("Pass%1word")).arg(i);
    server.width = -1;
    server.height = -1;
    server.config = 0x60;
    return server;
}

// A data folder with the tables in place; every contender starts from the
// same empty database.
struct EmptyDatabase
{
    EmptyDatabase()
    {
        CDbHelper db;
        db.Init(dir.path(), QStringLiteral("dkdata"), QStringLiteral("rdp.db"), kKey);
        db.CreateTables();
        db.Close();
        path = db.DatabasePath();
    }
    QTemporaryDir dir;
    QString path;
};

// Runs `sqlite3 -batch <database> [sql]` with standard input from `input`
// (or /dev/null) and its output thrown away; milliseconds, or -1 on failure.
double RunShell(const QString& database, const char* sql, const QString& input = {})
{
    const QByteArray db = QFile::encodeName(database);
    const QByteArray in = input.isEmpty() ? QByteArray("/dev/null") : QFile::encodeName(input);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, in.constData(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv = {const_cast<char*>("sqlite3"), const_cast<char*>("-batch"),
                               const_cast<char*>(db.constData())};
    if (sql)
        argv.push_back(const_cast<char*>(sql));
    argv.push_back(nullptr);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "sqlite3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return timer.nsecsElapsed() / 1e6;
}

QString WriteScript(const QString& folder, const QString& name, const QByteArray& text)
{
    const QString path = folder + QLatin1Char('/') + name;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text);
    return path;
}

// The same rows as the store writes them, protected values included.
QByteArray InsertScript(const CCredentialCipher& cipher)
{
    QByteArray script = "PRAGMA journal_mode = WAL;\nPRAGMA synchronous = NORMAL;\n";
    for (int i = 0; i < kServers; ++i) {
        const tagServerItem s = Server(i);
        QString account;
        QString password;
        cipher.Protect(s.account, account);
        cipher.Protect(s.password, password);
        script +=
            QStringLiteral("BEGIN TRANSACTION;\nINSERT INTO [ServerItem] ([gid],[name],[ip],[port],[account],"
                           "[password],[width],[height],[config],[flag]) VALUES "
                           "(%1,'%2','%3',%4,'%5','%6',%7,%8,%9,0);\nCOMMIT TRANSACTION;\n")
                .arg(s.gid)
                .arg(s.name, s.ip)
                .arg(s.port)
                .arg(account, password)
                .arg(s.width)
                .arg(s.height)
                .arg(s.config)
                .toUtf8();
    }
    return script;
}

struct Contenders
{
    std::vector<double> store, shell;
};

void PrintRow(const char* what, const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < a.size(); ++i)
        ratios.push_back(a[i] / b[i]);
    const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
    fmt::print("{:<34} {:>9.1f} ms  {:>9.1f} ms  {:>5.2f}x  {:>5.2f}..{:<5.2f}\n", what, Median(a), Median(b),
               Median(a) / Median(b), *lo, *hi);
}

// Store and shell read the same file; the shell first and second by turns.
bool ReadRounds(int rounds, const std::shared_ptr<const IValueProtector>& protector)
{
    EmptyDatabase empty;
    CDbHelper db;
    db.Init(empty.dir.path(), QStringLiteral("dkdata"), QStringLiteral("rdp.db"), kKey);
    db.CreateTables();
    db.SetProtector(protector);
    // The protected values, as the file holds them, with their places.
    std::vector<std::pair<QString, ValueSlot>> stored;
    for (int i = 0; i < kServers; ++i) {
        const tagServerItem s = Server(i);
        const std::int64_t id = db.InsertServer(s);
        if (id == 0) {
            fmt::print(stderr, "InsertServer failed\n");
            return false;
        }
        const ValueSlot accountSlot{"ServerItem", id, "account"};
        const ValueSlot passwordSlot{"ServerItem", id, "password"};
        QString account, password;
        protector->Protect(s.account, accountSlot, account);
        protector->Protect(s.password, passwordSlot, password);
        stored.emplace_back(account, accountSlot);
        stored.emplace_back(password, passwordSlot);
    }
    db.Close();
    const QString expected = Server(kServers - 1).password;

    std::vector<double> store, shell, decrypt, withoutDecrypt, start;
    for (int r = 0; r < rounds; ++r) {
        auto runStore = [&] {
            db.Close(); // a fresh connection, as at start-up
            QElapsedTimer timer;
            timer.start();
            const auto [ok, servers] = db.SelectServers();
            const double ms = timer.nsecsElapsed() / 1e6;
            if (!ok || servers.size() != kServers || servers.back().password != expected)
                return -1.0;
            return ms;
        };
        auto runDecrypt = [&] {
            QElapsedTimer timer;
            timer.start();
            QString plain;
            int done = 0;
            for (const auto& [value, slot] : stored)
                done += protector->Unprotect(value, slot, plain);
            const double ms = timer.nsecsElapsed() / 1e6;
            return done == static_cast<int>(stored.size()) ? ms : -1.0;
        };
        double a = 0, b = 0;
        if (r % 2 == 0) {
            a = runStore();
            b = RunShell(empty.path, kSelect);
        } else {
            b = RunShell(empty.path, kSelect);
            a = runStore();
        }
        const double d = runDecrypt();
        const double s = RunShell(empty.path, "SELECT 1;");
        if (a < 0 || b < 0 || d < 0 || s < 0) {
            fmt::print(stderr, "read round {} failed\n", r);
            return false;
        }
        store.push_back(a);
        shell.push_back(b);
        decrypt.push_back(d);
        withoutDecrypt.push_back(a - d);
        start.push_back(s);
    }
    fmt::print("reading {} servers, {} interleaved rounds\n", kServers, rounds);
    fmt::print("{:<34} {:>12}  {:>12}  {:>6}  {:>12}\n", "", "store", "sqlite3", "ratio", "round ratios");
    PrintRow("SelectServers, with unprotection", store, shell);
    PrintRow("SelectServers less unprotection", withoutDecrypt, shell);
    fmt::print("  unprotecting the {} values alone: {:.1f} ms\n", stored.size(), Median(decrypt));
    fmt::print("  sqlite3 \"SELECT 1;\" on the file (its start): {:.1f} ms\n", Median(start));
    return true;
}

bool WriteRounds(int rounds, const CCredentialCipher& cipher,
                 const std::shared_ptr<const IValueProtector>& protector)
{
    QTemporaryDir scripts;
    const QString script = WriteScript(scripts.path(), QStringLiteral("insert.sql"), InsertScript(cipher));
    std::vector<double> store, shell;
    for (int r = 0; r < rounds; ++r) {
        auto runStore = [&] {
            EmptyDatabase empty;
            CDbHelper db;
            db.Init(empty.dir.path(), QStringLiteral("dkdata"), QStringLiteral("rdp.db"), kKey);
            db.CreateTables();
            db.SetProtector(protector);
            QElapsedTimer timer;
            timer.start();
            for (int i = 0; i < kServers; ++i) {
                if (db.InsertServer(Server(i)) == 0)
                    return -1.0;
            }
            const double ms = timer.nsecsElapsed() / 1e6;
            db.Close();
            return ms;
        };
        auto runShell = [&] {
            EmptyDatabase empty;
            return RunShell(empty.path, nullptr, script);
        };
        double a = 0, b = 0;
        if (r % 2 == 0) {
            a = runStore();
            b = runShell();
        } else {
            b = runShell();
            a = runStore();
        }
        if (a < 0 || b < 0) {
            fmt::print(stderr, "write round {} failed\n", r);
            return false;
        }
        store.push_back(a);
        shell.push_back(b);
    }
    fmt::print("storing {} servers, one transaction each, {} interleaved rounds\n", kServers, rounds);
    PrintRow("InsertServer", store, shell);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const int readRounds = argc > 1 ? std::max(0, std::atoi(argv[1])) : 21;
    const int writeRounds = argc > 2 ? std::max(0, std::atoi(argv[2])) : 5;
    g_chineseCredentials = argc > 3 && std::strcmp(argv[3], "cjk") == 0;
    const bool sealed = argc > 3 && std::strcmp(argv[3], "sealed") == 0;
    CCredentialCipher cipher;
    cipher.SetKey(kKey);
    std::shared_ptr<const IValueProtector> protector = std::make_shared<SharedKeyProtector>(kKey);
    if (sealed) {
        SecretKey key;
        if (!SecretKey::Generate(key))
            return 1;
        protector = std::make_shared<SealedValueCipher>(key);
    }
    fmt::print("load average before: {}\n", LoadAverage());
    fmt::print("values {}\n", sealed ? "sealed (AES-256-GCM)" : "in the shared form (XTEA-CBC)");
    bool ok = readRounds == 0 || ReadRounds(readRounds, protector);
    if (ok && writeRounds > 0)
        ok = WriteRounds(writeRounds, cipher, protector);
    fmt::print("load average after: {}\n", LoadAverage());
    return ok ? 0 : 1;
}

// 10,000 servers stored one transaction each (as the import stores them) and
// loaded back with unprotection, next to the sqlite3 shell running the same
// single-row transactions with the store's settings (write-ahead log,
// synchronous = NORMAL). Compare the medians.
//
//   bench_store --benchmark_repetitions=7 --benchmark_report_aggregates_only=true
#include "store/CCredentialCipher.h"
#include "store/CDbHelper.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

constexpr int kServers = 10000;
const QString kKey = QString::fromUtf16(u"rdp-Tq9Bn!eW2%vKj7Ps^Dz4_Gc6Lm+Ry8#H");

tagServerItem Server(int i)
{
    tagServerItem server;
    server.gid = 1 + i % 10;
    server.name = QStringLiteral("server-%1").arg(i);
    server.ip = QStringLiteral("10.0.%1.%2").arg(i / 250).arg(i % 250);
    server.port = 3389;
    server.account = QStringLiteral("administrator");
    server.password = QStringLiteral("Pass%1word").arg(i);
    server.width = -1;
    server.height = -1;
    server.config = 0x60;
    return server;
}

// A fresh data folder with the tables in place, so that every contender
// starts from the same empty database.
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

void DbHelperInsert(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        EmptyDatabase empty;
        CDbHelper db;
        db.Init(empty.dir.path(), QStringLiteral("dkdata"), QStringLiteral("rdp.db"), kKey);
        db.CreateTables();
        state.ResumeTiming();
        for (int i = 0; i < kServers; ++i) {
            if (db.InsertServer(Server(i)) == 0)
                state.SkipWithError("InsertServer failed");
        }
        state.PauseTiming();
        db.Close();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kServers);
}

void DbHelperSelect(benchmark::State& state)
{
    EmptyDatabase empty;
    CDbHelper db;
    db.Init(empty.dir.path(), QStringLiteral("dkdata"), QStringLiteral("rdp.db"), kKey);
    db.CreateTables();
    for (int i = 0; i < kServers; ++i)
        db.InsertServer(Server(i));
    for (auto _ : state) {
        // A fresh connection each time, as at start-up.
        state.PauseTiming();
        db.Close();
        state.ResumeTiming();
        const auto [ok, servers] = db.SelectServers();
        if (!ok || servers.size() != kServers || servers.back().password != Server(kServers - 1).password)
            state.SkipWithError("SelectServers failed");
        benchmark::DoNotOptimize(servers.data());
    }
    state.SetItemsProcessed(state.iterations() * kServers);
}

// Runs `sqlite3 <db>` with its standard input read from `script`.
bool RunShell(const QString& database, const QString& script)
{
    const QByteArray db = QFile::encodeName(database);
    const QByteArray input = QFile::encodeName(script);
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open(input.constData(), O_RDONLY);
        const int out = open("/dev/null", O_WRONLY);
        if (in < 0 || out < 0)
            _exit(126);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        execlp("sqlite3", "sqlite3", "-batch", db.constData(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
QByteArray InsertScript()
{
    CCredentialCipher cipher;
    cipher.SetKey(kKey);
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

void ShellInsert(benchmark::State& state)
{
    QTemporaryDir scripts;
    const QString script = WriteScript(scripts.path(), QStringLiteral("insert.sql"), InsertScript());
    for (auto _ : state) {
        state.PauseTiming();
        EmptyDatabase empty;
        state.ResumeTiming();
        if (!RunShell(empty.path, script))
            state.SkipWithError("sqlite3 failed");
    }
    state.SetItemsProcessed(state.iterations() * kServers);
}

void ShellSelect(benchmark::State& state)
{
    QTemporaryDir scripts;
    const QString insert = WriteScript(scripts.path(), QStringLiteral("insert.sql"), InsertScript());
    const QString select = WriteScript(scripts.path(), QStringLiteral("select.sql"),
                                       " SELECT * FROM [ServerItem] WHERE [del] = 0 ;\n");
    EmptyDatabase empty;
    RunShell(empty.path, insert);
    for (auto _ : state) {
        if (!RunShell(empty.path, select))
            state.SkipWithError("sqlite3 failed");
    }
    state.SetItemsProcessed(state.iterations() * kServers);
}

} // namespace

BENCHMARK(DbHelperInsert)
    ->Name("InsertServer_10k/CDbHelper")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(ShellInsert)
    ->Name("InsertServer_10k/sqlite3_shell")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(DbHelperSelect)
    ->Name("SelectServers_10k/CDbHelper")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(ShellSelect)
    ->Name("SelectServers_10k/sqlite3_shell")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

BENCHMARK_MAIN();

// A crash of the real program never leaves a core file: the process holds
// every stored password in the clear. Its own crash report is still written,
// and the program runs as an ordinary user although its /proc files then
// belong to root. Started with the core limit raised to unlimited, as a
// shell with `ulimit -c unlimited` would.
#include "InstalledCopy.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;

QByteArray Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The soft core limit of a running process, from its limits table.
QByteArray CoreLimitOf(qint64 pid)
{
    for (const QByteArray& line : Read(QStringLiteral("/proc/%1/limits").arg(pid)).split('\n')) {
        if (line.startsWith("Max core file size"))
            return line.mid(int(sizeof "Max core file size") - 1).simplified().split(' ').value(0);
    }
    return {};
}

QByteArray RealUidOf(qint64 pid)
{
    for (const QByteArray& line : Read(QStringLiteral("/proc/%1/status").arg(pid)).split('\n')) {
        if (line.startsWith("Uid:"))
            return line.simplified().split(' ').value(1);
    }
    return {};
}

uid_t OwnerOf(const QString& path)
{
    struct stat st
    {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_uid : ~uid_t{0};
}

} // namespace

class CoreDumpTest : public QObject
{
    Q_OBJECT

private slots:
    void crashWritesTheReportButNoCore()
    {
        // As root the program runs as another user, whose /proc files tell
        // whether the process may be dumped.
        const bool root = ::geteuid() == 0;
        const uid_t user = root ? kNobody : ::geteuid();
        QTemporaryDir dir;
        const QString exe = InstallCopy(dir);
        if (root) {
            for (const QString& path : {dir.path(), exe})
                QCOMPARE(::chown(QFile::encodeName(path).constData(), kNobody, kNobody), 0);
        }

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The sanitizers' own default turns core files off; the program must do it itself.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:disable_coredump=0"));
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("share")));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        p.setProcessEnvironment(env);
        p.setChildProcessModifier([] {
            const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
            ::setrlimit(RLIMIT_CORE, &unlimited);
        });
        if (root)
            p.start(QStringLiteral("setpriv"),
                    {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                     QStringLiteral("--clear-groups"), exe});
        else
            p.start(exe, {});
        QVERIFY(p.waitForStarted());
        const QString data = dir.filePath(QStringLiteral("dkdata"));
        const bool started = QTest::qWaitFor(
            [&] { return Read(data + QStringLiteral("/config.ini")).contains("wnd="); }, 30000);
        QVERIFY2(started, p.readAllStandardError().constData());

        // The program works with its /proc files owned by root: it got this far.
        const QString status = QStringLiteral("/proc/%1/status").arg(p.processId());
        QCOMPARE(RealUidOf(p.processId()), QByteArray::number(user));
        QCOMPARE(CoreLimitOf(p.processId()), QByteArray("0"));
        if (user != 0)
            QCOMPARE(OwnerOf(status), uid_t{0});

        QCOMPARE(::kill(static_cast<pid_t>(p.processId()), SIGSEGV), 0);
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitStatus(), QProcess::CrashExit);
        QCOMPARE(p.exitCode(), SIGSEGV);

        const QStringList reports = QDir(data + QStringLiteral("/dump")).entryList(QDir::Files);
        QCOMPARE(reports.size(), 1);
        const QByteArray report = Read(data + QStringLiteral("/dump/") + reports.first());
        QVERIFY(report.contains("loaded modules:"));
        QVERIFY2(report.contains("/deskloom"), report.constData());
        const QStringList cores = QDir(dir.path()).entryList({QStringLiteral("core*")}, QDir::Files);
        QVERIFY2(cores.isEmpty(), qPrintable(cores.join(u' ')));
    }
};

QTEST_GUILESS_MAIN(CoreDumpTest)
#include "CoreDumpTest.moc"

/*
 * Runs the crash child program, whose path comes from CRASH_CHILD, in a throwaway folder for each
 * way of dying and inspects what the installed crash handler leaves behind. The report must be the
 * only file written, named in a fixed dump-digits form under dkdata/dump, and must hold the signal
 * number, fault address, thread, a backtrace naming the child and the loaded modules, libc among
 * them. The second test gives the child a data folder apart from its working folder and expects
 * the report there. Folder and file permissions are read through Mode.
 */
#include "common/TempFolder.h"

#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

namespace {

// Returns only the permission bits, or ~0u if stat fails, so a missing path never matches an
// expected mode.
unsigned Mode(const QString& path)
{
    struct stat st
    {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : ~0u;
}

} // namespace

// Runs the crash child in a fresh folder; each way of dying must leave
// exactly one readable report in dkdata/dump and no other file.
TEST(CrashHandler, EveryFatalPathLeavesOneReport)
{
    // The signal each mode must end in: an uncaught exception through noexcept ends in SIGABRT,
    // __builtin_trap in SIGILL, int3 in SIGTRAP.
    struct Case
    {
        const char* mode;
        int signal;
    } cases[] = {
        {"segv", SIGSEGV},
        {"segv-thread", SIGSEGV},
        {"abort", SIGABRT},
        {"terminate", SIGABRT},
        {"trap", SIGILL},
        {"fpe", SIGFPE},
        {"bus", SIGBUS},
        {"sigtrap", SIGTRAP},
#if defined(__x86_64__) || defined(__i386__)
        {"int3", SIGTRAP},
#endif
    };
    // Reports are the user's own whatever the umask says.
    const mode_t oldMask = ::umask(022);
    // A fresh folder per mode, so each report is the only file found.
    for (const Case& c : cases) {
        TempFolder dir;
        QProcess child;
        child.setWorkingDirectory(dir.Path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Let our handler, not the sanitizer's, see the signals.
        env.insert(
            QStringLiteral("ASAN_OPTIONS"),
            QStringLiteral("handle_segv=0:handle_abort=0:handle_sigill=0:handle_sigfpe=0:handle_sigbus=0:"
                           "detect_leaks=0:allow_user_segv_handler=1"));
        child.setProcessEnvironment(env);
        child.setProgram(QStringLiteral(CRASH_CHILD));
        child.setArguments({QString::fromLatin1(c.mode)});
        child.start();
        ASSERT_TRUE(child.waitForFinished(60000)) << c.mode;
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << c.mode;
        // On a crash exit QProcess reports the signal as the exit code, so the child must die by
        // the very signal it got.
        EXPECT_EQ(child.exitCode(), c.signal) << c.mode;

        QStringList files;
        // Hidden files are listed too, so a stray dot file would also break the count of one.
        QDirIterator it(dir.Path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(dir.Path()).relativeFilePath(it.next());
        // ASSERT rather than EXPECT, because the checks below read files.front().
        ASSERT_EQ(files.size(), 1) << c.mode << ": " << files.join(u' ').toStdString();
        const QRegularExpression name(QStringLiteral("^dkdata/dump/dump-\\d{8}_\\d{10}\\.dmp$"));
        EXPECT_TRUE(name.match(files.front()).hasMatch()) << files.front().toStdString();

        const QByteArray report = dir.Read(files.front());
        EXPECT_TRUE(report.contains("signal: " + QByteArray::number(c.signal))) << c.mode;
        EXPECT_TRUE(report.contains("fault address: 0x")) << c.mode;
        EXPECT_TRUE(report.contains("thread: ")) << c.mode;
        EXPECT_TRUE(report.contains("backtrace:\n")) << c.mode;
        EXPECT_TRUE(report.contains("crash_child")) << c.mode; // a frame of the child itself
        EXPECT_TRUE(report.contains("loaded modules:\n")) << c.mode;
        EXPECT_TRUE(report.contains("libc.so")) << c.mode;

        // With the umask at 022 a plain mkdir would give 0755, so 0700 shows the handler sets the
        // modes itself.
        EXPECT_EQ(Mode(dir.Path() + QStringLiteral("/dkdata")), 0700u) << c.mode;
        EXPECT_EQ(Mode(dir.Path() + QStringLiteral("/dkdata/dump")), 0700u) << c.mode;
        EXPECT_EQ(Mode(dir.Path() + u'/' + files.front()), 0600u) << c.mode;
    }
    ::umask(oldMask);
}

// The program's data folder can lie elsewhere than the current folder (the
// user's, beside a read-only installation): the report goes there.
TEST(CrashHandler, ReportGoesToTheDataFolder)
{
    TempFolder dir;
    ASSERT_TRUE(QDir().mkpath(dir.File(QStringLiteral("cwd"))));
    // A data folder outside the working folder, passed to the child as its second argument.
    const QString data = dir.File(QStringLiteral("share/deskloom/dkdata"));
    ASSERT_TRUE(QDir().mkpath(data));
    QProcess child;
    child.setWorkingDirectory(dir.File(QStringLiteral("cwd")));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               QStringLiteral("handle_segv=0:detect_leaks=0:allow_user_segv_handler=1"));
    child.setProcessEnvironment(env);
    child.start(QStringLiteral(CRASH_CHILD), {QStringLiteral("segv"), data});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    QStringList files;
    QDirIterator it(dir.Path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(dir.Path()).relativeFilePath(it.next());
    // Exactly one file, and it must lie under the data folder, not under cwd.
    ASSERT_EQ(files.size(), 1) << files.join(u' ').toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^share/deskloom/dkdata/dump/dump-\\d{8}_\\d{10}\\.dmp$"))
                    .match(files.front())
                    .hasMatch())
        << files.front().toStdString();
    // The dump folder made inside the given data folder is private as well.
    EXPECT_EQ(Mode(data + QStringLiteral("/dump")), 0700u);
}

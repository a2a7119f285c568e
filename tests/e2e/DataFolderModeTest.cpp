// The data folder with real starts of the program under umask 022: a new
// folder is the user's alone, and an existing one left open by an older
// version is tightened without its content changing. A copy in a folder the
// user cannot write (an installation under /usr) keeps its data in the
// user's XDG data folder, and says so when that cannot be written either.
#include "InstalledCopy.h"
#include "X11Session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void Write(const QString& path, const QByteArray& bytes, mode_t mode)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

unsigned Mode(const QString& path)
{
    struct stat st
    {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : ~0u;
}

// Starts the program until it has written its window into the settings, then ends it.
void RunOnce(const QTemporaryDir& dir)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    p.setProcessEnvironment(env);
    p.start(InstallCopy(dir), {});
    QVERIFY(p.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(Read(dir.filePath(QStringLiteral("dkdata/config.ini"))).contains("wnd="), 30000);
    p.terminate();
    if (!p.waitForFinished(10000))
        p.kill();
    p.waitForFinished();
}

// Starts the program in a folder it cannot write. As root (who writes
// anywhere) in a private mount namespace with the folder bound read-only over
// itself; as another user through the folder's mode, given back afterwards.
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(const QString& folder) : m_folder(folder)
    {
        if (::geteuid() != 0)
            QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::ExeOwner);
    }
    ~ReadOnlyFolder()
    {
        if (::geteuid() != 0)
            QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    // exec keeps the program's process id: the one QProcess knows.
    void Start(QProcess& p, const QString& exe) const
    {
        if (::geteuid() != 0) {
            p.start(exe, {});
            return;
        }
        p.start(
            QStringLiteral("unshare"),
            {QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
             QStringLiteral("sh"), QStringLiteral("-c"),
             QStringLiteral("mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && exec \"$2\""),
             QStringLiteral("sh"), m_folder, exe});
    }

private:
    QString m_folder;
};

QProcessEnvironment ProgramEnvironment(const QString& home, const QString& dataHome)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    return env;
}

// The visible top-level windows of a process on a display.
QStringList VisibleWindowsOf(const QByteArray& display, const QProcess& p)
{
    QProcess search;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    search.setProcessEnvironment(env);
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--pid"), QString::number(p.processId())});
    if (!search.waitForFinished(10000))
        search.kill();
    search.waitForFinished();
    return QString::fromLatin1(search.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

class UmaskScope
{
public:
    explicit UmaskScope(mode_t mask) : m_old(::umask(mask)) {}
    ~UmaskScope() { ::umask(m_old); }

private:
    mode_t m_old;
};

} // namespace

class DataFolderModeTest : public QObject
{
    Q_OBJECT

private slots:
    void newFolderIsPrivate()
    {
        UmaskScope mask(022);
        QTemporaryDir dir;
        RunOnce(dir);
        QCOMPARE(Mode(dir.filePath(QStringLiteral("dkdata"))), 0700u);
        for (const char* name : {"config.ini", "rdp.db", "rdp.db-wal", "rdp.db-shm", "rdp.db-journal"}) {
            const QString path = dir.filePath(QStringLiteral("dkdata/") + QLatin1String(name));
            if (QFile::exists(path) || QByteArrayView(name) == "config.ini" ||
                QByteArrayView(name) == "rdp.db")
                QVERIFY2(Mode(path) == 0600u, name);
        }
    }

    void existingFolderIsTightened()
    {
        UmaskScope mask(022);
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("dkdata"));
        QVERIFY(QDir().mkpath(data + QStringLiteral("/dump")));
        QVERIFY(QDir().mkpath(data + QStringLiteral("/freerdp")));
        for (const QString& folder :
             {data, data + QStringLiteral("/dump"), data + QStringLiteral("/freerdp")})
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        const QByteArray hosts = "127.0.0.1 3389 aa:bb:cc\n";
        const QByteArray report = "Deskloom crash report\n";
        Write(data + QStringLiteral("/config.ini"), "[extra]\nkept=1\n", 0644);
        Write(data + QStringLiteral("/freerdp/known_hosts2"), hosts, 0644);
        Write(data + QStringLiteral("/dump/dump-01012026_0000000000.dmp"), report, 0644);
        // A read-only file stays read-only: only the others' bits go.
        Write(data + QStringLiteral("/readonly.txt"), "r", 0444);
        // A link is not followed: what it points to is not ours to change.
        QTemporaryDir outside;
        const QString target = outside.filePath(QStringLiteral("shared.txt"));
        Write(target, "s", 0644);
        QVERIFY(QFile::link(target, data + QStringLiteral("/link.txt")));
        // Another user's file in the folder is left alone.
        const bool root = ::geteuid() == 0;
        if (root) {
            Write(data + QStringLiteral("/foreign.txt"), "f", 0644);
            QCOMPARE(
                ::chown(QFile::encodeName(data + QStringLiteral("/foreign.txt")).constData(), 65534, 65534),
                0);
        }

        RunOnce(dir);

        QCOMPARE(Mode(data), 0700u);
        QCOMPARE(Mode(data + QStringLiteral("/dump")), 0700u);
        QCOMPARE(Mode(data + QStringLiteral("/freerdp")), 0700u);
        QCOMPARE(Mode(data + QStringLiteral("/config.ini")), 0600u);
        QCOMPARE(Mode(data + QStringLiteral("/rdp.db")), 0600u);
        QCOMPARE(Mode(data + QStringLiteral("/freerdp/known_hosts2")), 0600u);
        QCOMPARE(Mode(data + QStringLiteral("/dump/dump-01012026_0000000000.dmp")), 0600u);
        QCOMPARE(Mode(data + QStringLiteral("/readonly.txt")), 0400u);
        QCOMPARE(Mode(target), 0644u);
        if (root)
            QCOMPARE(Mode(data + QStringLiteral("/foreign.txt")), 0644u);

        QCOMPARE(Read(data + QStringLiteral("/freerdp/known_hosts2")), hosts);
        QCOMPARE(Read(data + QStringLiteral("/dump/dump-01012026_0000000000.dmp")), report);
        QVERIFY(Read(data + QStringLiteral("/config.ini")).contains("[extra]\nkept=1\n"));
    }

    void readOnlyFolderKeepsDataInTheUserDataFolder()
    {
        UmaskScope mask(022);
        QTemporaryDir dir;
        const QString app = dir.filePath(QStringLiteral("app"));
        QVERIFY(QDir().mkpath(app));
        const QString exe = InstallCopy(app);
        const QString home = dir.filePath(QStringLiteral("home"));
        const QString data = home + QStringLiteral("/share/deskloom/dkdata");
        {
            ReadOnlyFolder readOnly(app);
            QProcess p;
            p.setProcessEnvironment(ProgramEnvironment(home, home + QStringLiteral("/share")));
            readOnly.Start(p, exe);
            QVERIFY(p.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(Read(data + QStringLiteral("/config.ini")).contains("wnd="), 30000);
            p.terminate();
            if (!p.waitForFinished(10000))
                p.kill();
            p.waitForFinished();
        }
        QCOMPARE(Mode(data), 0700u);
        QCOMPARE(Mode(data + QStringLiteral("/config.ini")), 0600u);
        QCOMPARE(Mode(data + QStringLiteral("/rdp.db")), 0600u);
        QVERIFY(!QFile::exists(app + QStringLiteral("/dkdata")));
    }

    // Two read-only copies (/usr/bin and /opt/deskloom, say) share the user's
    // data folder, and with it the single-instance lock: the second start ends.
    void readOnlyCopiesShareTheUserDataFolderAndItsLock()
    {
        QTemporaryDir dir;
        const QString home = dir.filePath(QStringLiteral("home"));
        const QString data = home + QStringLiteral("/share/deskloom/dkdata");
        QStringList apps, exes;
        for (const char* name : {"usr", "opt"}) {
            apps << dir.filePath(QLatin1String(name));
            QVERIFY(QDir().mkpath(apps.last()));
            exes << InstallCopy(apps.last());
        }
        ReadOnlyFolder first(apps[0]), second(apps[1]);
        QProcess a;
        a.setProcessEnvironment(ProgramEnvironment(home, home + QStringLiteral("/share")));
        first.Start(a, exes[0]);
        QVERIFY(a.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(Read(data + QStringLiteral("/config.ini")).contains("wnd="), 30000);

        QProcess b;
        b.setProcessEnvironment(a.processEnvironment());
        second.Start(b, exes[1]);
        QVERIFY(b.waitForFinished(30000));
        QCOMPARE(b.exitStatus(), QProcess::NormalExit);
        QCOMPARE(b.exitCode(), 0);
        QCOMPARE(a.state(), QProcess::Running);
        a.terminate();
        if (!a.waitForFinished(10000))
            a.kill();
        a.waitForFinished();
    }

    // A dkdata the user can write is kept, also in a folder the user cannot write.
    void writableDataFolderInAReadOnlyFolderIsKept()
    {
        QTemporaryDir dir;
        const QString app = dir.filePath(QStringLiteral("app"));
        const QString home = dir.filePath(QStringLiteral("home"));
        QVERIFY(QDir().mkpath(app + QStringLiteral("/dkdata")));
        QVERIFY(QDir().mkpath(home));
        const QString exe = InstallCopy(app);
        auto mode = [](const QString& path, mode_t m) {
            return ::chmod(QFile::encodeName(path).constData(), m);
        };
        QProcess p;
        p.setProcessEnvironment(ProgramEnvironment(home, home + QStringLiteral("/share")));
        const bool root = ::geteuid() == 0;
        if (root) {
            // Another user: the folder stays root's, its dkdata and the home are that user's.
            QCOMPARE(mode(dir.path(), 0755), 0);
            for (const QString& path : {app + QStringLiteral("/dkdata"), home})
                QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
            p.start(QStringLiteral("setpriv"),
                    {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                     QStringLiteral("--clear-groups"), exe});
        } else {
            QCOMPARE(mode(app, 0555), 0);
            p.start(exe, {});
        }
        QVERIFY(p.waitForStarted());
        const bool written = QTest::qWaitFor(
            [&] { return Read(app + QStringLiteral("/dkdata/config.ini")).contains("wnd="); }, 30000);
        p.terminate();
        if (!p.waitForFinished(10000))
            p.kill();
        p.waitForFinished();
        if (!root)
            mode(app, 0755);
        QVERIFY2(written, p.readAllStandardError().constData());
        QVERIFY(!QFile::exists(home + QStringLiteral("/share/deskloom")));
    }

    // Another user prepared the data folder in a shared sticky folder (as
    // /tmp is): their folders 0777, an empty database 0666, and a settings
    // file that is a link to a file of the user. The program neither uses
    // nor changes any of it, and says which folder it refused and why.
    void sharedFolderPreparedByAnotherUserIsRefused()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to make folders of another user");
        constexpr uid_t kOther = 65534;
        QTemporaryDir dir;
        QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        const QString app = dir.filePath(QStringLiteral("app"));
        const QString shared = dir.filePath(QStringLiteral("shared"));
        const QString theirs = shared + QStringLiteral("/deskloom");
        const QString data = theirs + QStringLiteral("/dkdata");
        const QString notes = dir.filePath(QStringLiteral("notes.txt"));
        QVERIFY(QDir().mkpath(app));
        QVERIFY(QDir().mkpath(data));
        QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
        Write(notes, "my notes\n", 0600);
        Write(data + QStringLiteral("/rdp.db"), {}, 0666);
        QVERIFY(QFile::link(notes, data + QStringLiteral("/config.ini")));
        for (const QString& path :
             {theirs, data, data + QStringLiteral("/rdp.db"), data + QStringLiteral("/config.ini")}) {
            QCOMPARE(::lchown(QFile::encodeName(path).constData(), kOther, kOther), 0);
            if (!QFileInfo(path).isSymLink())
                QCOMPARE(::chmod(QFile::encodeName(path).constData(), QFileInfo(path).isDir() ? 0777 : 0666),
                         0);
        }
        const QStringList planted = QDir(data).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);

        const QString exe = InstallCopy(app);
        ReadOnlyFolder readOnly(app);
        QProcess p;
        p.setProcessEnvironment(ProgramEnvironment(dir.path(), shared));
        readOnly.Start(p, exe);
        QVERIFY(p.waitForStarted());
        QByteArray err;
        const auto touched = [&] {
            return Read(notes) != "my notes\n" || QFileInfo(data + QStringLiteral("/rdp.db")).size() != 0;
        };
        // Said before the message box comes up; the box itself waits for the user.
        (void)QTest::qWaitFor(
            [&] {
                err += p.readAllStandardError();
                return err.contains("无法写入数据文件夹") || touched() || p.state() == QProcess::NotRunning;
            },
            30000);
        // Time for a program that did use the folder to write into it.
        (void)QTest::qWaitFor(touched, 2000);
        p.kill();
        p.waitForFinished();
        err += p.readAllStandardError();

        QCOMPARE(Read(notes), QByteArray("my notes\n"));
        QCOMPARE(QFileInfo(data + QStringLiteral("/rdp.db")).size(), 0);
        QCOMPARE(QDir(data).entryList(QDir::AllEntries | QDir::Hidden | QDir::System), planted);
        QCOMPARE(Mode(data), 0777u);
        const QStringList lines = QString::fromUtf8(err).split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(lines.contains(QStringLiteral("无法写入数据文件夹：") + data), err.constData());
        QVERIFY2(!lines.filter(theirs).filter(QStringLiteral("其他用户")).isEmpty(), err.constData());
    }

    // Root running a copy from a system folder (/usr/local/bin, in a mount
    // namespace of its own) keeps its data in its own data folder, as every
    // other user does, and never makes dkdata in the system folder.
    void rootKeepsNoDataBesideACopyInASystemFolder()
    {
        if (::geteuid() != 0)
            QSKIP("only root can write a system folder");
        QTemporaryDir dir;
        const QString bin = dir.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        InstallCopy(bin);
        const QString home = dir.filePath(QStringLiteral("home"));
        const QString data = home + QStringLiteral("/share/deskloom/dkdata");
        QProcess p;
        p.setProcessEnvironment(ProgramEnvironment(home, home + QStringLiteral("/share")));
        p.start(QStringLiteral("unshare"),
                {QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
                 QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("mount --bind \"$1\" /usr/local/bin && exec /usr/local/bin/deskloom"),
                 QStringLiteral("sh"), bin});
        QVERIFY(p.waitForStarted());
        const bool written = QTest::qWaitFor(
            [&] {
                return Read(data + QStringLiteral("/config.ini")).contains("wnd=") ||
                       QFile::exists(bin + QStringLiteral("/dkdata")) || p.state() == QProcess::NotRunning;
            },
            30000);
        p.terminate();
        if (!p.waitForFinished(10000))
            p.kill();
        p.waitForFinished();
        QVERIFY2(written, p.readAllStandardError().constData());
        QVERIFY(!QFile::exists(bin + QStringLiteral("/dkdata")));
        QCOMPARE(Mode(data), 0700u);
    }

    void nothingWritableSaysWhichFolder_data()
    {
        QTest::addColumn<bool>("display");
        QTest::newRow("no display") << false;
        QTest::newRow("message box on an X display") << true;
    }
    void nothingWritableSaysWhichFolder()
    {
        QFETCH(bool, display);
        std::unique_ptr<PrivateDisplay> x;
        if (display) {
            if (!x11::Have("Xvfb") || !x11::Have("xdotool"))
                QSKIP("Xvfb and xdotool are needed (scripts/install-deps)");
            x = std::make_unique<PrivateDisplay>();
            QVERIFY2(!x->Name().isEmpty(), "Xvfb did not start");
        }
        QTemporaryDir dir;
        const QString app = dir.filePath(QStringLiteral("app"));
        QVERIFY(QDir().mkpath(app));
        const QString exe = InstallCopy(app);
        // The user's data folder lies inside the read-only one.
        const QString data = app + QStringLiteral("/share/deskloom/dkdata");
        ReadOnlyFolder readOnly(app);
        QProcess p;
        QProcessEnvironment env = ProgramEnvironment(dir.path(), app + QStringLiteral("/share"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (x)
            env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(x->Name()));
        else
            env.remove(QStringLiteral("DISPLAY"));
        p.setProcessEnvironment(env);
        readOnly.Start(p, exe);
        QVERIFY(p.waitForStarted());
        if (x) {
            QStringList windows;
            QTRY_VERIFY_WITH_TIMEOUT(!(windows = VisibleWindowsOf(x->Name(), p)).isEmpty(), 30000);
            QCOMPARE(windows.size(), 1);
            QVERIFY(x11::RequestClose(x->Name(), windows.first().toULongLong()));
        }
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY(p.exitCode() != 0);
        const QStringList lines = QString::fromUtf8(p.readAllStandardError()).split(u'\n');
        QVERIFY2(lines.contains(QStringLiteral("无法写入数据文件夹：") + data),
                 qPrintable(lines.join(u'\n')));
        QVERIFY(!QFile::exists(app + QStringLiteral("/dkdata")));
    }
};

QTEST_GUILESS_MAIN(DataFolderModeTest)
#include "DataFolderModeTest.moc"

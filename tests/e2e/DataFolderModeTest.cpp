// The data folder with real starts of the program under umask 022: a new
// folder is the user's alone, and an existing one left open by an older
// version is tightened without its content changing.
#include "InstalledCopy.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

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
};

QTEST_GUILESS_MAIN(DataFolderModeTest)
#include "DataFolderModeTest.moc"

// Single instance with real processes: a second start from the same folder
// asks the first to come forward and ends with 0; another folder runs beside
// it; another user holding the folder's names does not stop the start.
#include "InstalledCopy.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

bool WroteWindowHandle(const QTemporaryDir& dir)
{
    QFile ini(dir.filePath(QStringLiteral("dkdata/config.ini")));
    return ini.open(QIODevice::ReadOnly) && ini.readAll().contains("wnd=");
}

void Stop(QProcess& p)
{
    p.terminate();
    if (!p.waitForFinished(10000))
        p.kill();
    p.waitForFinished();
}

void Launch(QProcess& p, const QString& exe)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    p.setProcessEnvironment(env);
    p.start(exe, {});
}

} // namespace

class SingleInstanceTest : public QObject
{
    Q_OBJECT

private slots:
    void secondStartEndsAndAnotherFolderRuns()
    {
        QTemporaryDir first, other;
        const QString exeA = InstallCopy(first);
        const QString exeB = InstallCopy(other);

        QProcess a;
        Launch(a, exeA);
        QVERIFY(a.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(WroteWindowHandle(first), 30000);

        // Same folder: ends with 0 and leaves the first one running.
        QProcess again;
        Launch(again, exeA);
        QVERIFY(again.waitForFinished(30000));
        QCOMPARE(again.exitStatus(), QProcess::NormalExit);
        QCOMPARE(again.exitCode(), 0);
        QCOMPARE(a.state(), QProcess::Running);

        // Another folder: a program of its own.
        QProcess b;
        Launch(b, exeB);
        QVERIFY(b.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(WroteWindowHandle(other), 30000);
        QCOMPARE(b.state(), QProcess::Running);
        QCOMPARE(a.state(), QProcess::Running);

        for (QProcess* p : {&a, &b})
            Stop(*p);
    }

    // Another user holding every name of the folder neither stops the start
    // (it says why on stderr) nor switches the single-instance guard off: a
    // second start in the same folder still ends with 0.
    void otherUserHoldingTheNamesDoesNotStopTheStart()
    {
        QTemporaryDir dir;
        const QString exe = InstallCopy(dir);
        QProcess squatter;
        squatter.start(QStringLiteral(INSTANCE_PROBE),
                       {QStringLiteral("--as-nobody"), QStringLiteral("squat"), QFileInfo(exe).absolutePath(),
                        QString::number(::getuid()), QStringLiteral("all")});
        QVERIFY(squatter.waitForReadyRead(20000));
        const QByteArray ready = squatter.readLine().trimmed();
        if (ready == "skip")
            QSKIP("cannot run as uid 65534 here");
        QCOMPARE(ready, QByteArray("squatting"));

        QProcess a;
        Launch(a, exe);
        QVERIFY(a.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(WroteWindowHandle(dir) || a.state() == QProcess::NotRunning, 30000);
        QCOMPARE(a.state(), QProcess::Running);
        QVERIFY(a.readAllStandardError().contains("held by another user"));

        QProcess again;
        Launch(again, exe);
        QVERIFY(again.waitForStarted());
        const bool ended = again.waitForFinished(30000);
        Stop(again);
        QVERIFY2(ended, "a second instance runs on the same data folder");
        QCOMPARE(again.exitStatus(), QProcess::NormalExit);
        QCOMPARE(again.exitCode(), 0);
        QCOMPARE(a.state(), QProcess::Running);
        Stop(a);
        Stop(squatter);
    }
};

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"

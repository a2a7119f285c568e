// Single instance with real processes on an X display with a window manager:
// a second start from the same folder brings the first one's main window
// forward, restored when it was minimised and shown when it was hidden in
// the tray, and ends with 0.
#include "InstalledCopy.h"
#include "X11Session.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class SingleInstanceX11Test : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DESKLOOM_TEST_DISPLAY"))
            QSKIP("no X display for live tests (scripts/test starts one)");
        for (const char* tool : {"twm", "xdotool", "xprop", "xwininfo"}) {
            if (!x11::Have(tool))
                QSKIP("twm, xdotool, xprop and xwininfo are needed (scripts/install-deps)");
        }
        m_display = std::make_unique<PrivateDisplay>();
        QVERIFY2(!m_display->Name().isEmpty(), "Xvfb did not start");
        qputenv("DISPLAY", m_display->Name());
        // A plain window manager that iconifies by unmapping and places windows itself.
        QVERIFY(m_rcDir.isValid());
        QFile rc(m_rcDir.filePath(QStringLiteral("twmrc")));
        QVERIFY(rc.open(QIODevice::WriteOnly));
        // Xvfb has only its built-in "fixed" font.
        rc.write("RandomPlacement\nIconifyByUnmapping\nNoTitle\nTitleFont \"fixed\"\nResizeFont \"fixed\"\n"
                 "MenuFont \"fixed\"\nIconFont \"fixed\"\nIconManagerFont \"fixed\"\n");
        rc.close();
        m_wm.setStandardOutputFile(QProcess::nullDevice());
        m_wm.setStandardErrorFile(QProcess::nullDevice());
        m_wm.start(QStringLiteral("twm"), {QStringLiteral("-f"), rc.fileName()});
        QVERIFY(m_wm.waitForStarted());
    }
    void cleanupTestCase()
    {
        m_wm.kill();
        m_wm.waitForFinished();
        m_display.reset();
    }

    void secondStartBringsTheFirstForward()
    {
        QTemporaryDir folder;
        const QString exe = InstallCopy(folder);
        QDir().mkpath(folder.filePath(QStringLiteral("dkdata")));
        QFile ini(folder.filePath(QStringLiteral("dkdata/config.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[sysexit]\nisask=0\ntype=0\n"); // close hides in the tray
        ini.close();

        QProcess first;
        Launch(first, exe);
        QVERIFY(first.waitForStarted());
        quint64 win = 0;
        QTRY_VERIFY_WITH_TIMEOUT((win = MainWindowOf(first)) != 0, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(x11::MapState(win), QStringLiteral("IsViewable"), 10000);

        // Minimised by the window manager.
        QVERIFY(x11::Xdotool({QStringLiteral("windowminimize"), QString::number(win)}));
        QTRY_COMPARE_WITH_TIMEOUT(x11::WmState(win), QStringLiteral("Iconic"), 10000);
        QCOMPARE(x11::MapState(win), QStringLiteral("IsUnMapped"));
        StartAgainAndExpectEnd(exe);
        QTRY_COMPARE_WITH_TIMEOUT(x11::WmState(win), QStringLiteral("Normal"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(x11::MapState(win), QStringLiteral("IsViewable"), 10000);

        // Hidden in the tray by a close request.
        QVERIFY(x11::RequestClose(m_display->Name(), win));
        // Generous: under a loaded sanitizer run the first instance can take
        // several seconds to get to the request.
        QTRY_COMPARE_WITH_TIMEOUT(x11::MapState(win), QStringLiteral("IsUnMapped"), 30000);
        QCOMPARE(first.state(), QProcess::Running);
        StartAgainAndExpectEnd(exe);
        QTRY_COMPARE_WITH_TIMEOUT(x11::MapState(win), QStringLiteral("IsViewable"), 10000);

        first.terminate();
        if (!first.waitForFinished(10000))
            first.kill();
        first.waitForFinished();
    }

private:
    void Launch(QProcess& p, const QString& exe)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_display->Name()));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        p.setProcessEnvironment(env);
        p.start(exe, {});
    }
    void StartAgainAndExpectEnd(const QString& exe)
    {
        QProcess again;
        Launch(again, exe);
        QVERIFY(again.waitForFinished(30000));
        QCOMPARE(again.exitStatus(), QProcess::NormalExit);
        QCOMPARE(again.exitCode(), 0);
    }
    // The main window of the process: the top-level window titled with the product name.
    static quint64 MainWindowOf(const QProcess& p)
    {
        const QString ids =
            x11::Run(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--pid"), QString::number(p.processId()),
                      QStringLiteral("--name"), QStringLiteral("^Deskloom$")});
        return ids.split(u'\n', Qt::SkipEmptyParts).value(0).toULongLong();
    }

    std::unique_ptr<PrivateDisplay> m_display;
    QTemporaryDir m_rcDir;
    QProcess m_wm;
};

QTEST_GUILESS_MAIN(SingleInstanceX11Test)
#include "SingleInstanceX11Test.moc"

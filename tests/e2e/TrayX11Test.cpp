// The tray icon on a real X display with a tray host (trayer): the icon is
// embedded with the product tip, real clicks on it follow the main window's
// rules, its menu opens on a right click, and it comes back when the host
// restarts.
#include "common/QTestMain.h"
#include "mainframe/CMainFrameWnd.h"
#include "mainframe/UiFixture.h"
#include "tray/SShellTray.h"
#include "tray/SShellTrayMsgWnd.h"
#include "X11Session.h"

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace toolkit;

namespace {

PrivateDisplay* g_display = nullptr;

// Qt's widget that the tray host embeds.
QWidget* TrayWidget()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qstrcmp(w->metaObject()->className(), "QSystemTrayIconSys") == 0)
            return w;
    }
    return nullptr;
}

// The icon's window sits inside a window of the tray host, not on the root.
bool Embedded()
{
    QWidget* w = TrayWidget();
    if (!w)
        return false;
    const quint64 parent = x11::Parent(w->winId());
    return parent != 0 && parent != x11::Root() && x11::MapState(w->winId()) == QLatin1String("IsViewable");
}

QPoint IconCentre()
{
    return x11::ScreenRect(TrayWidget()->winId()).center();
}

bool ClickIcon(int button, int repeat = 1)
{
    const QPoint c = IconCentre();
    return x11::Xdotool({QStringLiteral("mousemove"), QString::number(c.x()), QString::number(c.y()),
                         QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(repeat),
                         QStringLiteral("--delay"), QStringLiteral("60"), QString::number(button)});
}

void Shoot(const QString& name)
{
    const QString dir = qEnvironmentVariable("DESKLOOM_SHOTS_DIR");
    if (!dir.isEmpty())
        QProcess::execute(QStringLiteral("import"),
                          {QStringLiteral("-window"), QStringLiteral("root"), dir + u'/' + name + ".png"});
}

// Polls for the next pop-up menu: records its items and hands it on.
void WatchNextMenu(QTimer& poll, QStringList& items, std::function<void(QMenu*)> then)
{
    QObject::connect(&poll, &QTimer::timeout, &poll, [&poll, &items, then = std::move(then)] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible() || !items.isEmpty())
            return;
        for (QAction* a : menu->actions())
            items << a->text();
        poll.stop();
        then(menu);
    });
    poll.start(100);
}

} // namespace

class TrayX11Test : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!g_display || g_display->Name().isEmpty())
            QSKIP("no X display for live tests (scripts/test starts one)");
        if (!x11::Have("trayer") || !x11::Have("xdotool") || !x11::Have("xwininfo"))
            QSKIP("trayer, xdotool and xwininfo are needed (scripts/install-deps)");
        StartTrayHost();
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 20000);
    }
    void cleanupTestCase()
    {
        m_wnd.reset();
        m_fx.reset();
        StopTrayHost();
    }

    void iconIsEmbeddedWithTheProductTip()
    {
        m_fx = std::make_unique<UiFixture>();
        m_fx->Settings("[sysexit]\nisask=0\ntype=0\n");
        m_wnd = std::make_unique<CMainFrameWnd>(m_fx->Start().MainFrameParts());
        QVERIFY(m_wnd->Create());
        m_wnd->show();
        QTRY_VERIFY_WITH_TIMEOUT(Embedded(), 20000);
        QVERIFY(QTest::qWaitForWindowExposed(m_wnd.get()));
        // Resting the pointer on the icon shows the product name.
        const QPoint c = IconCentre();
        QVERIFY(
            x11::Xdotool({QStringLiteral("mousemove"), QString::number(c.x() - 1), QString::number(c.y())}));
        QVERIFY(x11::Xdotool({QStringLiteral("mousemove"), QString::number(c.x()), QString::number(c.y())}));
        QTRY_VERIFY_WITH_TIMEOUT(TipShown() == QLatin1String("Deskloom"), 10000);
        Shoot(QStringLiteral("tray-tip"));
    }

    void clicksFollowTheWindowState()
    {
        QVERIFY(m_wnd);
        const quint64 win = m_wnd->winId();
        // Hidden to the tray by the close button's request.
        m_wnd->SendMessage(WM_CLOSE);
        QTRY_COMPARE(x11::MapState(win), QStringLiteral("IsUnMapped"));
        // A single click leaves a hidden window hidden.
        QVERIFY(ClickIcon(1));
        QTest::qWait(300);
        QCOMPARE(x11::MapState(win), QStringLiteral("IsUnMapped"));
        // A double click brings it back.
        QVERIFY(ClickIcon(1, 2));
        QTRY_COMPARE(x11::MapState(win), QStringLiteral("IsViewable"));
        // A shown window stays as it is on a double click and on a click.
        QVERIFY(ClickIcon(1, 2));
        QVERIFY(ClickIcon(1));
        QTest::qWait(300);
        QCOMPARE(x11::MapState(win), QStringLiteral("IsViewable"));
        QVERIFY(m_wnd->isVisible());
    }

    void rightClickMenuOpensTheWindow()
    {
        QVERIFY(m_wnd);
        const quint64 win = m_wnd->winId();
        m_wnd->SendMessage(WM_CLOSE);
        QTRY_COMPARE(x11::MapState(win), QStringLiteral("IsUnMapped"));

        // The menu as it pops up: without a full-screen session "退出全屏" is left out.
        QStringList items;
        QTimer poll;
        WatchNextMenu(poll, items, [](QMenu* menu) {
            // Drawn first, then chosen like a user would.
            QTimer::singleShot(300, menu, [menu] {
                Shoot(QStringLiteral("tray-menu"));
                QAction* open = menu->actions().value(0);
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(open).center());
            });
        });
        QVERIFY(ClickIcon(3));
        QTRY_VERIFY_WITH_TIMEOUT(!items.isEmpty(), 10000);
        QCOMPARE(items, (QStringList{QStringLiteral("打开主界面"), QStringLiteral("立即退出"),
                                     QStringLiteral("正常退出")}));
        QTRY_COMPARE(x11::MapState(win), QStringLiteral("IsViewable"));
    }

    // A dialog blocks its owner, not the notification area: the icon's menu
    // still opens on a real right click.
    void menuOpensWhileADialogIsOpen()
    {
        QVERIFY(m_wnd);
        m_wnd->show();
        QTRY_COMPARE(x11::MapState(m_wnd->winId()), QStringLiteral("IsViewable"));
        QStringList items;
        bool dialogShown = false;
        SModalAnswers::Push([&](SHostWnd* dlg) {
            dialogShown = dlg && dlg->isVisible();
            QTimer poll;
            WatchNextMenu(poll, items, [](QMenu* menu) {
                Shoot(QStringLiteral("tray-menu-over-dialog"));
                menu->close();
            });
            // The check after the dialog says whether the menu came.
            if (ClickIcon(3) && QTest::qWaitFor([&] { return !items.isEmpty(); }, 10000))
                return int(IDOK);
            return int(IDCANCEL);
        });
        m_wnd->OnCommandNotify(cmd::kAbout);
        QVERIFY(dialogShown);
        QCOMPARE(items, (QStringList{QStringLiteral("打开主界面"), QStringLiteral("立即退出"),
                                     QStringLiteral("正常退出")}));
    }

    void iconComesBackWhenTheTrayHostRestarts()
    {
        QVERIFY(m_wnd);
        StopTrayHost();
        QTRY_VERIFY_WITH_TIMEOUT(!QSystemTrayIcon::isSystemTrayAvailable(), 10000);
        StartTrayHost();
        QTRY_VERIFY_WITH_TIMEOUT(Embedded(), 20000);
        auto* tray = m_wnd->FindChildByName2<SShellTray>(QStringLiteral("tray_001"));
        QVERIFY(tray && tray->MsgWnd());
        QCOMPARE(tray->MsgWnd()->TrayIcon().toolTip(), QStringLiteral("Deskloom"));
        // And it still answers.
        m_wnd->SendMessage(WM_CLOSE);
        QTRY_COMPARE(x11::MapState(m_wnd->winId()), QStringLiteral("IsUnMapped"));
        QVERIFY(ClickIcon(1, 2));
        QTRY_COMPARE(x11::MapState(m_wnd->winId()), QStringLiteral("IsViewable"));
    }

private:
    void StartTrayHost()
    {
        m_trayer = std::make_unique<QProcess>();
        m_trayer->start(QStringLiteral("trayer"),
                        {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                         QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                         QStringLiteral("--height"), QStringLiteral("24")});
        m_trayer->waitForStarted();
    }
    void StopTrayHost()
    {
        if (!m_trayer)
            return;
        m_trayer->kill();
        m_trayer->waitForFinished();
        m_trayer.reset();
    }
    static QString TipShown()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qstrcmp(w->metaObject()->className(), "QTipLabel") == 0 && w->isVisible())
                return w->property("text").toString();
        }
        return {};
    }

    std::unique_ptr<QProcess> m_trayer;
    std::unique_ptr<UiFixture> m_fx;
    std::unique_ptr<CMainFrameWnd> m_wnd;
};

int main(int argc, char** argv)
{
    return testcommon::RunOnPrivateDisplay<TrayX11Test>(argc, argv, g_display, [] {
        // The X11 tray protocol (XEmbed), not a StatusNotifier service on D-Bus.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    });
}

#include "TrayX11Test.moc"

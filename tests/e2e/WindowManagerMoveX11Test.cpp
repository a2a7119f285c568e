// Caption drags and edge resizes of a real window on an X display of its
// own. Under a window manager that moves windows itself (openbox) the move
// is the window manager's, so its screen-edge resistance applies; without
// one the window moves by hand as before. Either way the window hears of
// the start and of the end exactly once.
#include "common/QTestMain.h"
#include "Openbox.h"
#include "X11Session.h"

#include "mainframe/UiFixture.h"
#include "toolkit/SHostWnd.h"

#include <QMouseEvent>
#include <QTest>

#include <memory>

using namespace toolkit;

namespace {

PrivateDisplay* g_display = nullptr;

const char kForm[] =
    R"(<SOUI name="moveTest" title="移动测试" margin="6,6,6,6" resizable="1" minSize="200,150">
  <root size="400,300" layout="vbox" colorBkgnd="#1E1E1E">
    <caption name="caption_title" size="-2,30" colorBkgnd="#3D3D3D"/>
    <window name="wnd_body" size="-2,0" weight="1"/>
  </root>
</SOUI>)";

// Writes down the move messages the window gets.
class MoveWindow : public SHostWnd
{
public:
    QStringList messages;
    // Where the window last saw the pointer move.
    QPoint pointer;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseMove)
            pointer = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        return SHostWnd::eventFilter(watched, event);
    }

    bool ProcessWindowMessage(UINT msg, WPARAM, LPARAM, LRESULT&) override
    {
        if (msg == WM_ENTERSIZEMOVE)
            messages << QStringLiteral("enter");
        else if (msg == WM_EXITSIZEMOVE)
            messages << QStringLiteral("exit");
        return false;
    }
};

bool Pointer(const QStringList& args)
{
    return x11::Xdotool(args);
}

QStringList MoveTo(QPoint p)
{
    return {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())};
}

} // namespace

class WindowManagerMoveX11Test : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!g_display)
            QSKIP("no X display for the test (DESKLOOM_TEST_DISPLAY)");
        if (!x11::Have("xdotool"))
            QSKIP("xdotool is not installed");
        m_fx = std::make_unique<UiFixture>();
        m_fx->Start();
    }
    void cleanupTestCase()
    {
        StopWindowManager();
        m_fx.reset();
    }
    void cleanup() { m_wnd.reset(); }

    void captionDragUnderAWindowManagerStopsAtTheScreenEdge()
    {
        StartWindowManager();
        OpenAt(QPoint(300, 200));
        const QPoint press = m_wnd->geometry().topLeft() + QPoint(100, 10);
        // Pushed 10 pixels past the left edge: openbox holds a window at a
        // screen edge until it is pushed 20 pixels past.
        Drag(press, QPoint(90, 150));
        QTRY_COMPARE_WITH_TIMEOUT(m_wnd->messages, (QStringList{"enter", "exit"}), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_wnd->geometry().topLeft(), QPoint(0, 140), 5000);
    }

    void edgeResizeUnderAWindowManager()
    {
        StartWindowManager();
        OpenAt(QPoint(300, 200));
        const QRect before = m_wnd->geometry();
        const QPoint press(before.right() - 2, before.center().y());
        Drag(press, press + QPoint(120, 0));
        QTRY_COMPARE_WITH_TIMEOUT(m_wnd->messages, (QStringList{"enter", "exit"}), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_wnd->geometry(), before.adjusted(0, 0, 120, 0), 5000);
    }

    void withoutAWindowManagerTheWindowMovesByHand()
    {
        StopWindowManager();
        OpenAt(QPoint(300, 200));
        const QPoint press = m_wnd->geometry().topLeft() + QPoint(100, 10);
        Drag(press, QPoint(90, 150));
        QTRY_COMPARE_WITH_TIMEOUT(m_wnd->messages, (QStringList{"enter", "exit"}), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_wnd->geometry().topLeft(), QPoint(-10, 140), 5000);
    }

private:
    void StartWindowManager()
    {
        if (m_wm)
            return;
        if (!x11::Have("openbox"))
            QSKIP("openbox is not installed");
        m_wm = x11::StartOpenbox();
        QVERIFY(m_wm);
    }
    void StopWindowManager()
    {
        if (!m_wm)
            return;
        m_wm->terminate();
        m_wm->waitForFinished();
        m_wm.reset();
        x11::Run(QStringLiteral("xprop"),
                 {QStringLiteral("-root"), QStringLiteral("-remove"), QStringLiteral("_NET_SUPPORTED")});
    }
    void OpenAt(QPoint topLeft)
    {
        m_wnd = std::make_unique<MoveWindow>();
        QVERIFY(m_wnd->CreateFromXml(QString::fromUtf8(kForm)));
        m_wnd->move(topLeft);
        if (m_wm) {
            QVERIFY(x11::ShowManaged(*m_wnd));
        } else {
            m_wnd->show();
            QVERIFY(QTest::qWaitForWindowExposed(m_wnd.get()));
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_wnd->geometry().topLeft(), topLeft, 5000);
        m_wnd->messages.clear();
    }
    // Presses at `from`, moves in steps to `to` and lets go; each step lets
    // the window answer before the next, as a hand on a mouse would.
    void Drag(QPoint from, QPoint to)
    {
        // Two moves, so that the window sees one even if the pointer was there already.
        QVERIFY(Pointer(MoveTo(from - QPoint(1, 1))));
        QVERIFY(Pointer(MoveTo(from)));
        // The window manager is told where the drag starts from the last
        // pointer position the window saw.
        QTRY_COMPARE_WITH_TIMEOUT(m_wnd->pointer, from, 5000);
        QVERIFY(Pointer({QStringLiteral("mousedown"), QStringLiteral("1")}));
        QTRY_VERIFY_WITH_TIMEOUT(m_wnd->messages.contains(QStringLiteral("enter")), 5000);
        constexpr int kSteps = 8;
        for (int i = 1; i <= kSteps; ++i) {
            QVERIFY(Pointer(MoveTo(from + (to - from) * i / kSteps)));
            QCoreApplication::processEvents();
        }
        QVERIFY(Pointer({QStringLiteral("mouseup"), QStringLiteral("1")}));
    }

    std::unique_ptr<UiFixture> m_fx;
    std::unique_ptr<QProcess> m_wm;
    std::unique_ptr<MoveWindow> m_wnd;
};

int main(int argc, char** argv)
{
    return testcommon::RunOnPrivateDisplay<WindowManagerMoveX11Test>(argc, argv, g_display);
}

#include "WindowManagerMoveX11Test.moc"

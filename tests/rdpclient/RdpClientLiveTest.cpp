// End-to-end tests of the remote-desktop control against the loopback test
// servers that scripts/test-server starts (FreeRDP's shadow server with NLA,
// and xrdp). Without their variables every test skips.

#include "common/ProcessThreads.h"
#include "common/XkbLayout.h"
#include "LiveSession.h"
#include "rdpclient/CMsTscAx.h"
#include "rdpclient/CRdpSession.h"
#include "rdpclient/CSessionReaper.h"
#include "rdpclient/RdpDisconnectReason.h"

#include <freerdp/channels/rdpgfx.h>

#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <sys/stat.h>

using namespace rdpclient;

using namespace rdpclienttest;

namespace {

// Prints each timing on a fixed "[ measured ]" line, so durations can be picked out of the test
// output.
void Report(const char* what, qint64 ms)
{
    std::printf("[ measured ] %s: %lld ms\n", what, static_cast<long long>(ms));
}

// Each test gets a fresh temporary folder, removed afterwards, where the control keeps its
// settings and remembered certificates.
class Live : public ::testing::Test
{
protected:
    QTemporaryDir data;
};

// Holds back what the session thread reports to the control (it reaches
// the control as queued calls) from the moment it is made.
class HeldReports : public QObject
{
public:
    // The filter goes on at construction, so only queued calls that arrive after this point are
    // held.
    explicit HeldReports(QObject& control) { control.installEventFilter(this); }
    int Count() const { return m_count; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Only MetaCall events, the form a queued cross-thread call takes, are swallowed; any
        // other event still reaches the control.
        if (event->type() != QEvent::MetaCall) {
            return false;
        }
        // Returning true drops the event for good: the report is never delivered later, it is only
        // counted.
        ++m_count;
        return true;
    }

private:
    int m_count = 0;
};

} // namespace

TEST_F(Live, ShadowWithNlaConnectsPaintsAndDisconnectsLocally)
{
    const auto server = ServerFromEnv("SHADOW");
    if (!server) {
        GTEST_SKIP() << "no shadow test server (scripts/test-server)";
    }
    ScriptedQuestions questions(CertificateAnswer::AcceptAlways);
    Session s(*server, &questions, data.path());
    QWidget* window = s.control->Window();
    window->resize(640, 480);
    window->show();

    // A display change before any connection is refused with NotReady rather than kept for later.
    EXPECT_EQ(s.control->UpdateSessionDisplaySettings(800, 600, 800, 600, 0, 100, 100),
              RdpDisplayResult::NotReady);
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(s.control->Connect());
    EXPECT_EQ(s.control->get_Connected(), RdpConnectedState::Connecting);
    // While the first attempt is still Connecting, a second Connect is refused.
    EXPECT_FALSE(s.control->Connect()) << "one session at a time";
    ASSERT_TRUE(s.WaitConnected()) << "reason " << s.log.reason;
    Report("shadow, NLA: connected", timer.elapsed());
    // The first two events must be Connecting and then Connected, in that order.
    ASSERT_GE(s.log.ids.size(), 2u);
    EXPECT_EQ(s.log.ids[0], RdpDispId::Connecting);
    EXPECT_EQ(s.log.ids[1], RdpDispId::Connected);
    EXPECT_EQ(s.control->get_Connected(), RdpConnectedState::Connected);
    // AcceptAlways is asked exactly once on the first connection. Nothing is remembered yet, so
    // the question is not marked as changed.
    ASSERT_EQ(questions.questions.size(), 1u);
    EXPECT_FALSE(questions.questions[0].fingerprint.isEmpty());
    EXPECT_FALSE(questions.questions[0].changed);

    ASSERT_TRUE(WaitFor([&] { return FrameShows(s.control->GrabFrame(), server->background); }))
        << "the server's background never arrived";
    Report("shadow, NLA: first frame with the background", timer.elapsed());

    // The window paints the picture scaled into itself, keeping the aspect
    // ratio: the bands beside it keep the page colour.
    const QSize remote = s.control->RemoteDesktopSize();
    ASSERT_FALSE(remote.isEmpty());
    // The window is half the remote size plus 100 in height, so the scaled picture fills the width
    // and leaves 50-pixel bands above and below. For a 1024x768 desktop the window is 512x484 and
    // the picture is 512x384 from y 50, which is why the grab below starts at y 50.
    window->resize(remote.width() / 2, remote.height() / 2 + 100);
    ASSERT_TRUE(WaitFor([&] {
        return FrameShows(window->grab().toImage().copy(0, 50, remote.width() / 2, remote.height() / 2),
                          server->background);
    }));
    const QImage painted = window->grab().toImage();
    // The point at y 10 lies in the top band, so it must show the page colour, not the remote
    // background.
    EXPECT_EQ(QColor(painted.pixel(painted.width() / 2, 10)).rgb(), QColor(0x1E, 0x1E, 0x1E).rgb());
    // The window moves into another window (full screen does this) and back.
    {
        QWidget host;
        host.resize(remote.width() / 2, remote.height() / 2);
        // Reparenting into host and back must not stop the window from painting; each step is
        // checked with a fresh grab.
        window->setParent(&host);
        window->setGeometry(host.rect());
        window->show();
        host.show();
        EXPECT_TRUE(WaitFor([&] { return FrameShows(host.grab().toImage(), server->background); }));
        window->setParent(nullptr);
        window->resize(remote.width() / 2, remote.height() / 2 + 100);
        window->show();
    }
    EXPECT_TRUE(WaitFor([&] {
        return FrameShows(window->grab().toImage().copy(0, 50, remote.width() / 2, remote.height() / 2),
                          server->background);
    }));
    // Without smart sizing the picture is 1:1 from the top left.
    s.control->get_AdvancedSettings()->put_SmartSizing(false);
    const QImage unscaled = window->grab().toImage();
    EXPECT_EQ(QColor(unscaled.pixel(unscaled.width() / 2, 10)).rgb(), server->background.rgb());

    ASSERT_TRUE(s.control->Disconnect());
    ASSERT_TRUE(s.WaitEnded());
    EXPECT_EQ(s.log.reason, DisconnectReason::LocalByUser);
    EXPECT_EQ(s.control->get_Connected(), RdpConnectedState::NotConnected);
    // Once nothing is connected, Disconnect returns false.
    EXPECT_FALSE(s.control->Disconnect()) << "nothing left to end";

    // The certificate was remembered: a second connection does not ask.
    s.log.ids.clear();
    ASSERT_TRUE(s.control->Connect());
    ASSERT_TRUE(s.WaitConnected()) << "reason " << s.log.reason;
    // Still one question: the remembered certificate spared the second connection from asking.
    EXPECT_EQ(questions.questions.size(), 1u);
    s.control->Disconnect();
    ASSERT_TRUE(s.WaitEnded());
}

namespace {

// Hears one session directly, without the control and its window.
class SessionProbe : public IRdpSessionEvents
{
public:
    // The session thread may call these, so the flags it sets are atomics the test thread can
    // poll.
    void OnSessionConnected() override { connected = true; }
    void OnSessionEnded(int32_t why) override
    {
        reason = why;
        ended = true;
    }
    void OnFrameChanged() override {}
    void OnDesktopResized(QSize) override {}
    void OnDisplayControlReady() override {}
    void OnRemoteClipboard(const QString&, const QImage&) override {}
    void OnCursor(const QImage&, QPoint) override {}
    // Answers the certificate at once on the calling thread; no UI thread is involved.
    CertificateAnswer OnCertificate(const CertificateQuestion&) override
    {
        return CertificateAnswer::AcceptOnce;
    }

    std::atomic<bool> connected{false};
    std::atomic<bool> ended{false};
    std::atomic<int> reason{-1};
};

} // namespace

TEST_F(Live, StillDesktopShowsWithoutWaitingForTheIdleWakeUp)
{
    const auto server = ServerFromEnv("SHADOW");
    if (!server) {
        GTEST_SKIP() << "no shadow test server (scripts/test-server)";
    }
    // The shadow server's desktop does not move: once connected, nothing
    // arrives that would wake the session thread. Its idle wake-up is put
    // beyond the test's patience, so the first picture, and the end, must
    // come without it.
    RdpConnectionSettings settings;
    settings.server = server->host;
    settings.port = server->port;
    settings.userName = server->user;
    settings.password = server->password;
    settings.configPath = data.path();
    SessionProbe probe;
    CRdpSession session(settings, probe);
    // With the idle wait at 60 s, a frame or an end that shows up in time must have come from
    // something other than that wake-up.
    session.SetIdleWait(std::chrono::seconds(60));
    ASSERT_TRUE(session.Start());
    ASSERT_TRUE(WaitFor([&] { return probe.connected || probe.ended; }));
    ASSERT_TRUE(probe.connected) << "reason " << probe.reason;
    EXPECT_TRUE(WaitFor([&] {
        bool shows = false;
        // The frame is only looked at inside the callback that WithFrame runs; it is checked there
        // rather than kept.
        session.WithFrame([&](const QImage& frame) { shows = FrameShows(frame, server->background); });
        return shows;
    })) << "the first picture waited for the idle wake-up";

    // Abort ends with the same LocalByUser reason as a user's Disconnect.
    session.Abort();
    EXPECT_TRUE(WaitFor([&] { return probe.ended.load(); })) << "the end waited for the idle wake-up";
    EXPECT_EQ(probe.reason, DisconnectReason::LocalByUser);
}

TEST_F(Live, ShadowWrongPasswordEndsWithADefinedReason)
{
    auto server = ServerFromEnv("SHADOW");
    if (!server) {
        GTEST_SKIP() << "no shadow test server (scripts/test-server)";
    }
    // Appending to the password makes it wrong while the host, port and user stay right.
    server->password += QStringLiteral("-wrong");
    ScriptedQuestions questions(CertificateAnswer::AcceptOnce);
    Session s(*server, &questions, data.path());
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(s.control->Connect());
    ASSERT_TRUE(s.WaitEnded());
    Report("shadow, wrong password: disconnected", timer.elapsed());
    EXPECT_FALSE(s.log.Has(RdpDispId::Connected));
    // The shadow server rejects CredSSP by closing the socket; FreeRDP 2 has
    // nothing more to say than that, so the user reads "socket closed".
    EXPECT_EQ(s.log.reason, DisconnectReason::SocketClosed);
    EXPECT_EQ(s.control->get_Connected(), RdpConnectedState::NotConnected);
}

TEST_F(Live, NothingListeningIsAConnectFailure)
{
    // The servers are only a gate here; the session goes to a loopback port where nothing listens.
    if (!ServerFromEnv("SHADOW") && !ServerFromEnv("XRDP")) {
        GTEST_SKIP() << "no test servers (scripts/test-server)";
    }
    // FreeLoopbackPort's listener closes when it returns, so nothing answers at that port. The
    // background is left empty because no frame is awaited.
    Server nowhere{
        QStringLiteral("127.0.0.1"), FreeLoopbackPort(), QStringLiteral("u"), QStringLiteral("p"), {}};
    // No question handler is set: no certificate question is expected before the connection fails.
    Session s(nowhere, nullptr, data.path());
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(s.control->Connect());
    ASSERT_TRUE(s.WaitEnded());
    Report("nothing listening: disconnected", timer.elapsed());
    EXPECT_EQ(s.log.reason, DisconnectReason::ConnectFailed);
    EXPECT_FALSE(s.log.Has(RdpDispId::Connected));
}

TEST_F(Live, RefusedAndChangedCertificates)
{
    const auto server = ServerFromEnv("SHADOW");
    if (!server) {
        GTEST_SKIP() << "no shadow test server (scripts/test-server)";
    }
    {
        // A refused certificate ends the session with SecurityError and is not stored. The
        // AcceptAlways session below in the same folder must therefore be asked again.
        ScriptedQuestions refuse(CertificateAnswer::Refuse);
        Session s(*server, &refuse, data.path());
        ASSERT_TRUE(s.control->Connect());
        ASSERT_TRUE(s.WaitEnded());
        EXPECT_EQ(refuse.questions.size(), 1u);
        EXPECT_EQ(s.log.reason, DisconnectReason::SecurityError);
        EXPECT_FALSE(s.log.Has(RdpDispId::Connected));
    }
    QString remembered;
    {
        ScriptedQuestions always(CertificateAnswer::AcceptAlways);
        Session s(*server, &always, data.path());
        ASSERT_TRUE(s.control->Connect());
        ASSERT_TRUE(s.WaitConnected()) << "reason " << s.log.reason;
        ASSERT_EQ(always.questions.size(), 1u) << "a refused certificate is not remembered";
        remembered = always.questions[0].fingerprint;
        s.control->Disconnect();
        ASSERT_TRUE(s.WaitEnded());
    }
    // Someone else now answers at the same address: alter what was
    // remembered so that the server's certificate no longer matches it.
    int altered = 0;
    // Searches every file under the data folder for the remembered fingerprint as text.
    QDirIterator it(data.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray content = file.readAll();
        file.close();
        const QByteArray needle = remembered.toLatin1();
        // The empty check matters: an empty needle would match every file.
        if (!needle.isEmpty() && content.contains(needle)) {
            QByteArray other = needle;
            // The first character becomes 'a', or 'b' if it already was 'a', so the stored value
            // always differs from the server's.
            other[0] = other[0] == 'a' ? 'b' : 'a';
            content.replace(needle, other);
            // The file is reopened and truncated so that the whole altered content replaces the
            // old.
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(content);
            ++altered;
        }
    }
    // If nothing was altered, the control stored the fingerprint in some other form and the check
    // below would mean nothing.
    ASSERT_GT(altered, 0) << "no remembered certificate in the data folder";
    ScriptedQuestions warned(CertificateAnswer::Refuse);
    Session s(*server, &warned, data.path());
    ASSERT_TRUE(s.control->Connect());
    ASSERT_TRUE(s.WaitEnded());
    ASSERT_EQ(warned.questions.size(), 1u);
    // The question reports a change: the new fingerprint is the server's unchanged one, and the
    // old one is the altered stored value.
    EXPECT_TRUE(warned.questions[0].changed);
    EXPECT_EQ(warned.questions[0].fingerprint, remembered);
    EXPECT_NE(warned.questions[0].oldFingerprint, remembered);
    EXPECT_EQ(s.log.reason, DisconnectReason::SecurityError);
}

namespace {

// One graphics case: which server's variables to read, which path the client asks for, and what
// the server is expected to do with it.
struct GraphicsCase
{
    const char* server;
    GraphicsPath path;
    bool pipeline; // the server draws through the graphics pipeline
};

} // namespace

// FreeRDP's shadow server draws through the graphics pipeline when the
// client takes H.264 (without it, it keeps to bitmaps); xrdp 0.9 has no
// pipeline at all. Either way the window shows the desktop.
TEST_F(Live, GraphicsPipelineWhereTheServerHasItBitmapsOtherwise)
{
    // The shadow server appears twice, once with H.264 and once with bitmaps only, so both of its
    // outcomes are checked.
    const GraphicsCase cases[] = {
        {"SHADOW", GraphicsPath::PipelineAvc420, true},
        {"XRDP", GraphicsPath::Pipeline, false},
        {"SHADOW", GraphicsPath::Bitmaps, false},
    };
    // Counts the cases whose server is configured; the test is skipped only when none ran.
    int ran = 0;
    for (const GraphicsCase& c : cases) {
        const auto server = ServerFromEnv(c.server);
        if (!server) {
            continue;
        }
        ++ran;
        // Labels any failure inside this iteration with the server and the expected path.
        SCOPED_TRACE(std::string(c.server) + (c.pipeline ? ", pipeline" : ", bitmaps"));
        ScriptedQuestions questions(CertificateAnswer::AcceptOnce);
        Session s(*server, &questions, data.path());
        s.control->SetGraphicsPath(c.path);
        QWidget* window = s.control->Window();
        window->resize(640, 480);
        window->show();
        ASSERT_TRUE(s.control->Connect());
        ASSERT_TRUE(s.WaitConnected()) << "reason " << s.log.reason;
        if (c.pipeline) {
            EXPECT_TRUE(WaitFor([&] { return s.control->PipelineCodecs() != 0; }))
                << "no surface came through the pipeline";
            EXPECT_TRUE(s.control->GraphicsPipelineActive());
            // The AVC420 codec id is used as a bit position in the PipelineCodecs mask.
            EXPECT_NE(s.control->PipelineCodecs() & (1u << RDPGFX_CODECID_AVC420), 0u);
        }
        // The view repaints from the session's changed regions.
        EXPECT_TRUE(WaitFor([&] { return FrameNear(window->grab().toImage(), server->background, 8); },
                            kSessionStartLimitMs))
            << "the desktop never showed in the window";
        // On the bitmap path the pipeline must stay off and report no codecs.
        if (!c.pipeline) {
            EXPECT_FALSE(s.control->GraphicsPipelineActive());
            EXPECT_EQ(s.control->PipelineCodecs(), 0u);
        }
        s.control->Disconnect();
        ASSERT_TRUE(s.WaitEnded());
        EXPECT_EQ(s.log.reason, DisconnectReason::LocalByUser);
    }
    if (ran == 0) {
        GTEST_SKIP() << "no test servers (scripts/test-server)";
    }
}

TEST_F(Live, XrdpResizesThroughDisplayControl)
{
    const auto server = ServerFromEnv("XRDP");
    if (!server) {
        GTEST_SKIP() << "no xrdp test server (scripts/test-server)";
    }
    ScriptedQuestions questions(CertificateAnswer::AcceptOnce);
    Session s(*server, &questions, data.path());
    s.control->get_AdvancedSettings()->put_RedirectClipboard(true);
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(s.control->Connect());
    ASSERT_TRUE(s.WaitConnected()) << "reason " << s.log.reason;
    Report("xrdp: connected", timer.elapsed());
    ASSERT_TRUE(s.WaitDesktop(server->background)) << "the user's session never showed its desktop";
    Report("xrdp: first frame with the background", timer.elapsed());
    // The first desktop has the 1024x768 set in Session's constructor.
    EXPECT_EQ(s.control->RemoteDesktopSize(), QSize(1024, 768));

    // StatusChanged is taken as the sign that Display Control is ready; sizes sent before it would
    // be refused.
    ASSERT_TRUE(WaitFor([&] { return s.log.Has(RdpDispId::StatusChanged); }, kSessionStartLimitMs))
        << "Display Control never became ready";
    // A burst of sizes: only the last reaches the server.
    EXPECT_EQ(s.control->UpdateSessionDisplaySettings(900, 700, 900, 700, 0, 100, 100), RdpDisplayResult::Ok);
    EXPECT_EQ(s.control->UpdateSessionDisplaySettings(801, 600, 801, 600, 0, 100, 100), RdpDisplayResult::Ok);
    ASSERT_TRUE(WaitFor([&] { return s.control->RemoteDesktopSize() == QSize(800, 600); }))
        << s.control->RemoteDesktopSize().width() << "x" << s.control->RemoteDesktopSize().height();
    ASSERT_TRUE(WaitFor([&] { return FrameShows(s.control->GrabFrame(), server->background); }));

    // Wider than the first desktop: the codecs must follow.
    EXPECT_EQ(s.control->UpdateSessionDisplaySettings(1600, 900, 1600, 900, 0, 100, 100),
              RdpDisplayResult::Ok);
    ASSERT_TRUE(WaitFor([&] { return s.control->RemoteDesktopSize() == QSize(1600, 900); }));
    ASSERT_TRUE(WaitFor([&] { return FrameShows(s.control->GrabFrame(), server->background); }));
    // A zero width is refused at once with InvalidArgument, without touching the session.
    EXPECT_EQ(s.control->UpdateSessionDisplaySettings(0, 900, 0, 900, 0, 100, 100),
              RdpDisplayResult::InvalidArgument);
    // The session lives on and still follows sizes.
    EXPECT_EQ(s.control->UpdateSessionDisplaySettings(1024, 768, 1024, 768, 0, 100, 100),
              RdpDisplayResult::Ok);
    EXPECT_TRUE(WaitFor([&] { return s.control->RemoteDesktopSize() == QSize(1024, 768); }));
    // None of the resizes may have dropped the session.
    EXPECT_FALSE(s.log.Has(RdpDispId::Disconnected)) << "session dropped, reason " << s.log.reason;
    EXPECT_EQ(s.control->get_Connected(), RdpConnectedState::Connected);

    s.control->Disconnect();
    ASSERT_TRUE(s.WaitEnded());
    EXPECT_EQ(s.log.reason, DisconnectReason::LocalByUser);
}

TEST_F(Live, ConnectsAgainFromItsOwnDisconnectedEvent)
{
    const auto server = ServerFromEnv("SHADOW");
    if (!server) {
        GTEST_SKIP() << "no shadow test server (scripts/test-server)";
    }
    // What the element does for a reconnect: Disconnect, and Connect again
    // from inside the disconnected event.
    ScriptedQuestions questions(CertificateAnswer::AcceptOnce);
    Session s(*server, &questions, data.path());
    // Only the first Disconnected triggers a Connect; without the flag, each later end would start
    // another connection.
    bool reconnect = true;
    bool accepted = false;
    // This slot is connected after the Session's EventLog, so the log has already recorded
    // Disconnected when Connect is called here.
    QObject::connect(s.control.get(), &CMsTscAx::ControlEvent, [&](int id, const QVariantList&) {
        if (id == RdpDispId::Disconnected && reconnect) {
            reconnect = false;
            accepted = s.control->Connect();
        }
    });
    ASSERT_TRUE(s.control->Connect());
    ASSERT_TRUE(s.WaitConnected()) << "reason " << s.log.reason;
    ASSERT_TRUE(s.control->Disconnect());
    ASSERT_TRUE(WaitFor([&] { return s.log.Count(RdpDispId::Connected) == 2 || s.log.Count(4) == 2; }));
    EXPECT_TRUE(accepted);
    // Two Connecting and two Connected events: the Connect from inside the event ran a full second
    // connection.
    EXPECT_EQ(s.log.Count(RdpDispId::Connected), 2);
    EXPECT_EQ(s.log.Count(RdpDispId::Connecting), 2);
    EXPECT_EQ(s.control->get_Connected(), RdpConnectedState::Connected);
    s.control->Disconnect();
    // The second session ends with its own Disconnected, for two in all.
    ASSERT_TRUE(WaitFor([&] { return s.log.Count(RdpDispId::Disconnected) == 2; }));
    EXPECT_EQ(s.control->get_Connected(), RdpConnectedState::NotConnected);
}

TEST_F(Live, FourSessionsAtOnce)
{
    const auto server = ServerFromEnv("SHADOW");
    if (!server) {
        GTEST_SKIP() << "no shadow test server (scripts/test-server)";
    }
    // One question handler is shared by all four sessions.
    ScriptedQuestions questions(CertificateAnswer::AcceptOnce);
    std::vector<std::unique_ptr<Session>> sessions;
    for (int i = 0; i < 4; ++i) {
        sessions.push_back(std::make_unique<Session>(*server, &questions, data.path()));
        // All four Connect calls are made before any wait, so the connections overlap.
        ASSERT_TRUE(sessions.back()->control->Connect());
    }
    for (auto& s : sessions) {
        ASSERT_TRUE(s->WaitConnected()) << "reason " << s->log.reason;
    }
    for (auto& s : sessions) {
        ASSERT_TRUE(WaitFor([&] { return FrameShows(s->control->GrabFrame(), server->background); }));
    }
    for (auto& s : sessions) {
        s->control->Disconnect();
    }
    for (auto& s : sessions) {
        ASSERT_TRUE(s->WaitEnded());
        EXPECT_EQ(s->log.reason, DisconnectReason::LocalByUser);
    }
}

TEST_F(Live, BadInputIsRefusedOrEndsWithAReason)
{
    const auto server = ServerFromEnv("SHADOW");
    if (!server) {
        GTEST_SKIP() << "no shadow test server (scripts/test-server)";
    }
    // Ports 0, -1 and 65536 fall outside 1..65535. Connect refuses them at once and the state
    // stays NotConnected.
    for (const int port : {0, -1, 65536}) {
        Server bad = *server;
        bad.port = port;
        Session s(bad, nullptr, data.path());
        EXPECT_FALSE(s.control->Connect()) << port;
        EXPECT_EQ(s.control->get_Connected(), RdpConnectedState::NotConnected);
    }
    {
        Server empty = *server;
        // An empty host is likewise refused by Connect itself.
        empty.host.clear();
        Session s(empty, nullptr, data.path());
        EXPECT_FALSE(s.control->Connect());
    }
    {
        Server huge = *server;
        // 5000-character credentials pass Connect, but the attempt must end with a real reason and
        // never reach Connected.
        huge.user = QString(5000, u'u');
        huge.password = QString(5000, u'p');
        ScriptedQuestions questions(CertificateAnswer::AcceptOnce);
        Session s(huge, &questions, data.path());
        ASSERT_TRUE(s.control->Connect());
        ASSERT_TRUE(s.WaitEnded());
        EXPECT_NE(s.log.reason, DisconnectReason::None);
        EXPECT_FALSE(s.log.Has(RdpDispId::Connected));
    }
    {
        // Destroyed while connecting, and while the certificate question is
        // still unanswered: no crash, no thread left behind.
        ScriptedQuestions questions(CertificateAnswer::AcceptOnce);
        auto s = std::make_unique<Session>(*server, &questions, data.path());
        ASSERT_TRUE(s->control->Connect());
        // Destroyed straight after Connect, before any event has come back.
        s.reset();
        // Once the session thread is under way.
        auto t = std::make_unique<Session>(*server, &questions, data.path());
        ASSERT_TRUE(t->control->Connect());
        // This one is destroyed only after Connecting shows that the session thread has reported.
        ASSERT_TRUE(WaitFor([&] { return t->log.Has(RdpDispId::Connecting); }));
        t.reset();
        // The session thread waits for the certificate answer, which the UI
        // thread has not been asked for: the question stays in the queue.
        ScriptedQuestions unasked(CertificateAnswer::AcceptOnce);
        auto u = std::make_unique<Session>(*server, &unasked, data.path());
        ASSERT_TRUE(u->control->Connect());
        ASSERT_TRUE(WaitFor([&] { return u->log.Has(RdpDispId::Connecting); }));
        // Installed once Connecting has arrived, so the queued certificate question is swallowed
        // and the handler is never asked (checked below).
        HeldReports held(*u->control);
        // A held queued call shows that the session thread has reached its question and is now
        // waiting for an answer.
        ASSERT_TRUE(WaitFor([&] { return held.Count() > 0; })) << "the session never asked";
        // While it waits, at least one thread carries the session thread's name.
        EXPECT_GT(testcommon::ThreadsNamed(CRdpSession::kSessionThreadName), 0);
        u.reset();
        EXPECT_TRUE(unasked.questions.empty());
        // After the reset, no session thread may remain and the reaper may have nothing pending,
        // though the question was never answered.
        EXPECT_TRUE(WaitFor([] {
            return testcommon::ThreadsNamed(CRdpSession::kSessionThreadName) == 0 &&
                   CSessionReaper::Instance().Pending() == 0;
        })) << testcommon::ThreadsNamed(CRdpSession::kSessionThreadName)
            << " session threads left";
    }
}

namespace {

// The X display and authority file of the xrdp test user's session, when
// this process may use them.
std::optional<std::pair<QString, QString>> XrdpSessionDisplay(const QString& user)
{
    // Looks through /proc for an Xorg process that has "xrdp/xorg.conf" as one of its arguments.
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        QFile cmdline(it.next() + QStringLiteral("/cmdline"));
        if (!cmdline.open(QIODevice::ReadOnly)) {
            continue;
        }
        // cmdline separates arguments with NUL bytes, so splitting on them gives argv.
        const QList<QByteArray> args = cmdline.readAll().split('\0');
        if (args.size() < 2 || !args[0].endsWith("Xorg") || !args.contains("xrdp/xorg.conf")) {
            continue;
        }
        const QString authority = QStringLiteral("/home/%1/.Xauthority").arg(user);
        // If the user's authority file cannot be read, the search stops with nothing rather than
        // trying further processes.
        if (!QFile(authority).open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        // The second argument of that Xorg is taken as the display name.
        return std::make_pair(QString::fromLatin1(args[1]), authority);
    }
    return std::nullopt;
}

QProcessEnvironment SessionEnvironment(const std::pair<QString, QString>& display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display.first);
    env.insert(QStringLiteral("XAUTHORITY"), display.second);
    return env;
}

// Runs this same test binary in helper mode on the session's display. The caller owns the returned
// process.
QProcess* StartClipboardHelper(const std::pair<QString, QString>& display, const QStringList& args)
{
    auto* helper = new QProcess;
    QProcessEnvironment env = SessionEnvironment(display);
    // Forces xcb, since the helper needs a real X clipboard and not the offscreen platform, and
    // turns off sanitizer leak reports for the helper.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    helper->setProcessEnvironment(env);
    helper->start(QCoreApplication::applicationFilePath(),
                  QStringList{QStringLiteral("--clipboard-helper")} + args);
    return helper;
}

// Reads or owns the X clipboard of another display (the xrdp session's).
int ClipboardHelper(int argc, char** argv)
{
    QApplication app(argc, argv);
    // main only comes here with at least three arguments, so argv[2] exists; "set" also reads
    // argv[3].
    const QString mode = QString::fromUtf8(argv[2]);
    if (mode == QStringLiteral("get")) {
        std::fputs(QGuiApplication::clipboard()->text().toUtf8().constData(), stdout);
        return 0;
    }
    QGuiApplication::clipboard()->setText(QString::fromUtf8(argv[3]));
    // The event loop keeps running so that the helper can go on serving the selection it owns.
    return app.exec(); // owns the selection until killed
}

// A session of the xrdp test server with the clipboard redirected: connected,
// showing its desktop, its clipboard channel up, and the X display of the
// user's session there found. Start skips the test without the server or
// that display; the test goes on only when the session is Ready.
struct XrdpClipboardSession
{
    // `beforeConnect` does what the test needs before the session starts.
    void Start(const QString& dataFolder, const std::function<void()>& beforeConnect = {})
    {
        server = ServerFromEnv("XRDP");
        if (!server) {
            // A skip inside a helper only returns from Start; the caller then finds Ready false
            // and returns.
            GTEST_SKIP() << "no xrdp test server (scripts/test-server)";
        }
        if (beforeConnect) {
            beforeConnect();
            // beforeConnect may skip or fail the test; in that case no session is started.
            if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) {
                return;
            }
        }
        session = std::make_unique<Session>(*server, &questions, dataFolder);
        Session& s = *session;
        s.control->get_AdvancedSettings()->put_RedirectClipboard(true);
        ASSERT_TRUE(s.control->Connect());
        ASSERT_TRUE(s.WaitConnected()) << "reason " << s.log.reason;
        ASSERT_TRUE(s.WaitDesktop(server->background)) << "the user's session never showed its desktop";
        ASSERT_TRUE(s.WaitClipboardReady()) << "the session's clipboard channel never became ready";
        // The display is looked for only once the clipboard channel is up, after the user's
        // session exists.
        const auto found = XrdpSessionDisplay(server->user);
        if (!found) {
            s.control->Disconnect();
            s.WaitEnded();
            GTEST_SKIP() << "the xrdp session's display is not reachable from this user";
        }
        display = *found;
    }
    // The display is set only at the very end of Start, so any early return leaves Ready false.
    bool Ready() const { return !display.first.isEmpty(); }

    std::optional<Server> server;
    ScriptedQuestions questions{CertificateAnswer::AcceptOnce};
    std::unique_ptr<Session> session;
    std::pair<QString, QString> display;
};

} // namespace

TEST_F(Live, XrdpClipboardTextBothWays)
{
    XrdpClipboardSession clipboard;
    clipboard.Start(data.path());
    if (!clipboard.Ready()) {
        return;
    }
    Session& s = *clipboard.session;
    const auto& display = clipboard.display;
    // Non-ASCII characters check UTF-8 both ways, and the process id keeps the text unique to this
    // run.
    const QString remoteText =
        QStringLiteral("remote clipboard 远程 %1").arg(QCoreApplication::applicationPid());
    std::unique_ptr<QProcess> owner(StartClipboardHelper(display, {QStringLiteral("set"), remoteText}));
    ASSERT_TRUE(owner->waitForStarted());
    EXPECT_TRUE(
        WaitFor([&] { return QGuiApplication::clipboard()->text() == remoteText; }, kSessionStartLimitMs))
        << "local clipboard: " << QGuiApplication::clipboard()->text().toStdString();
    // The owner is killed once its text has arrived, so it no longer holds the session's
    // selection.
    owner->kill();
    owner->waitForFinished();

    const QString localText =
        QStringLiteral("local clipboard 本地 %1").arg(QCoreApplication::applicationPid());
    QGuiApplication::clipboard()->setText(localText);
    QString seen;
    EXPECT_TRUE(WaitFor(
        [&] {
            // A new reader process for each poll, each given up to 10 s, so every poll reads the
            // remote clipboard as it is now.
            std::unique_ptr<QProcess> reader(StartClipboardHelper(display, {QStringLiteral("get")}));
            reader->waitForFinished(10000);
            seen = QString::fromUtf8(reader->readAllStandardOutput());
            return seen == localText;
        },
        kSessionStartLimitMs))
        << "remote clipboard: " << seen.toStdString();
    EXPECT_FALSE(s.log.Has(RdpDispId::Disconnected)) << "reason " << s.log.reason;

    s.control->Disconnect();
    ASSERT_TRUE(s.WaitEnded());
}

// Switching the desktop to German (setxkbmap de) and then connecting gives a
// German session, and the next connection after switching again the new
// layout, without restarting the program. xrdp loads the layout each
// connection names into the session's X server.
TEST_F(Live, XrdpSessionTypesWithTheLayoutTheDesktopHadAtConnect)
{
    const auto server = ServerFromEnv("XRDP");
    if (!server) {
        GTEST_SKIP() << "no xrdp test server (scripts/test-server)";
    }
    // The desktop's layout is read and set through the local X display, so both must be there.
    if (qEnvironmentVariableIsEmpty("DISPLAY") || testcommon::XkbLayout().isEmpty()) {
        GTEST_SKIP() << "needs an X display and setxkbmap";
    }
    testcommon::KeepXkbLayout keep;
    ScriptedQuestions questions(CertificateAnswer::AcceptOnce);
    // Each layout gets a new session, because the layout is sent only at connect.
    for (const QString& layout : {QStringLiteral("de"), QStringLiteral("us"), QStringLiteral("fr")}) {
        ASSERT_TRUE(testcommon::SetXkbLayout(layout));
        Session s(*server, &questions, data.path());
        ASSERT_TRUE(s.control->Connect());
        ASSERT_TRUE(s.WaitConnected()) << layout.toStdString() << ": reason " << s.log.reason;
        ASSERT_TRUE(s.WaitDesktop(server->background)) << layout.toStdString();
        const auto display = XrdpSessionDisplay(server->user);
        if (!display) {
            s.control->Disconnect();
            s.WaitEnded();
            GTEST_SKIP() << "the xrdp session's display is not reachable from this user";
        }
        QString seen;
        EXPECT_TRUE(WaitFor([&] {
            // Reads the layout inside the xrdp session's X server through its display and
            // authority.
            seen = testcommon::XkbLayout(SessionEnvironment(*display));
            return seen == layout;
        })) << "desktop "
            << layout.toStdString() << ", session " << seen.toStdString();
        s.control->Disconnect();
        ASSERT_TRUE(s.WaitEnded());
    }
}

namespace {

// Opaque, every pixel different; an odd width, so that DIB rows are padded.
QImage TestPicture(int width, int height, int seed)
{
    // RGB32 is always opaque. For example, with seed 200 the pixel at (0,0) is (200, 88, 200),
    // since 600 & 0xFF is 88.
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            picture.setPixel(x, y,
                             qRgb((x * 7 + seed) & 0xFF, (y * 11 + seed * 3) & 0xFF, (x * y + seed) & 0xFF));
        }
    }
    return picture;
}

// The same pixels, save for the last `spared` of the top row.
bool SamePixels(const QImage& a, const QImage& b, int spared = 0)
{
    if (a.isNull() || a.size() != b.size()) {
        return false;
    }
    for (int y = 0; y < a.height(); ++y) {
        // The spared pixels are skipped only at the end of row 0.
        for (int x = 0; x < a.width() - (y == 0 ? spared : 0); ++x) {
            // The alpha bits are forced on both sides, so only the colour is compared.
            if ((a.pixel(x, y) | 0xFF000000) != (b.pixel(x, y) | 0xFF000000)) {
                return false;
            }
        }
    }
    return true;
}

// The X clipboard of the xrdp session in one target, through xclip.
QByteArray SessionClipboard(const std::pair<QString, QString>& display, const QString& target)
{
    // xclip -o prints the clipboard converted to the given target; a failed or slow xclip gives an
    // empty array.
    QProcess reader;
    reader.setProcessEnvironment(SessionEnvironment(display));
    reader.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                           QStringLiteral("-t"), target, QStringLiteral("-o")});
    reader.waitForFinished(10000);
    return reader.readAllStandardOutput();
}

} // namespace

// xrdp's channel server trades pictures with the session's X clipboard as
// image/bmp only; xclip stands in for a program there.
TEST_F(Live, XrdpClipboardPicturesBothWays)
{
    QString marker;
    XrdpClipboardSession clipboard;
    // This runs before the session connects.
    clipboard.Start(data.path(), [&] {
        if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty()) {
            GTEST_SKIP() << "no xclip (scripts/install-deps)";
        }
        // The channel server takes the session's clipboard for what we offer
        // when the session starts; a picture copied there before that is lost.
        marker = QStringLiteral("picture test %1").arg(QCoreApplication::applicationPid());
        QGuiApplication::clipboard()->setText(marker);
    });
    if (!clipboard.Ready()) {
        return;
    }
    Session& s = *clipboard.session;
    const auto& display = clipboard.display;
    // The marker arriving as UTF8_STRING in the session shows that the channel server has taken
    // over its clipboard.
    ASSERT_TRUE(
        WaitFor([&] { return SessionClipboard(display, QStringLiteral("UTF8_STRING")) == marker.toUtf8(); },
                kSessionStartLimitMs));

    // 37 and 23 are odd sizes, and the seed keeps the process id within 0..127.
    const QImage remotePicture = TestPicture(37, 23, QCoreApplication::applicationPid() & 0x7F);
    const QString file = data.filePath(QStringLiteral("remote.bmp"));
    // The picture is saved as BMP so that xclip can serve it as image/bmp.
    ASSERT_TRUE(remotePicture.save(file, "BMP"));
    QProcess owner;
    owner.setProcessEnvironment(SessionEnvironment(display));
    // -quiet keeps xclip in the foreground, serving until it is killed.
    owner.start(QStringLiteral("xclip"),
                {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                 QStringLiteral("-t"), QStringLiteral("image/bmp"), QStringLiteral("-i"), file});
    ASSERT_TRUE(owner.waitForStarted());
    EXPECT_TRUE(WaitFor([&] { return SamePixels(QGuiApplication::clipboard()->image(), remotePicture); },
                        kSessionStartLimitMs))
        << "local clipboard holds " << QGuiApplication::clipboard()->image().width() << "x"
        << QGuiApplication::clipboard()->image().height();
    // A picture from the session must not bring any text along with it.
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());

    const QImage localPicture = TestPicture(41, 19, 200);
    QGuiApplication::clipboard()->setImage(localPicture);
    // xrdp 0.9 puts a file header before the DIB but drops as many bytes
    // from its end, which is the end of the top row.
    const int dropped = 14 / 4 + 1;
    QImage seen;
    EXPECT_TRUE(WaitFor(
        [&] {
            QByteArray bmp = SessionClipboard(display, QStringLiteral("image/bmp"));
            // The expected size is a 14-byte file header, a 40-byte info header and 4 bytes per
            // pixel. For 41x19 that is 54 + 3116 = 3170 bytes.
            const qsizetype whole = 14 + 40 + qsizetype(localPicture.width()) * localPicture.height() * 4;
            // If the data is exactly 14 bytes short, 14 zero bytes are appended so the BMP parses.
            // Rows are stored bottom-up, so these zeros land at the end of the top row, which is
            // spared.
            if (bmp.size() == whole - 14) {
                bmp.append(14, '\0');
            }
            seen = QImage::fromData(bmp, "BMP");
            return SamePixels(seen, localPicture, dropped);
        },
        kSessionStartLimitMs))
        << "remote clipboard holds " << seen.width() << "x" << seen.height();
    owner.kill();
    owner.waitForFinished();
    EXPECT_FALSE(s.log.Has(RdpDispId::Disconnected)) << "reason " << s.log.reason;

    s.control->Disconnect();
    ASSERT_TRUE(s.WaitEnded());
}

TEST_F(Live, ServerKilledMidSessionEndsWithSocketClosed)
{
    const auto shadow = ServerFromEnv("SHADOW");
    const QString display = qEnvironmentVariable("DESKLOOM_SHADOW_DISPLAY");
    if (!shadow || display.isEmpty()) {
        GTEST_SKIP() << "no shadow test server (scripts/test-server)";
    }
    // A server of our own, so that it can be killed.
    const int port = FreeLoopbackPort();
    QProcess server;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    // HOME and XDG_CONFIG_HOME point into the test folder, so this server's configuration stays
    // apart from the shared server's.
    env.insert(QStringLiteral("HOME"), data.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), data.filePath(QStringLiteral("server-config")));
    server.setProcessEnvironment(env);
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QStringLiteral("freerdp-shadow-cli"),
                 {QStringLiteral("/bind-address:127.0.0.1"), QStringLiteral("/port:%1").arg(port),
                  QStringLiteral("-auth")});
    ASSERT_TRUE(server.waitForStarted());
    // The start is done only once a TCP connect to the port succeeds; each probe waits up to 200
    // ms.
    ASSERT_TRUE(WaitFor([&] {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(port));
        return probe.waitForConnected(200);
    }));

    Server own = *shadow;
    own.port = port;
    ScriptedQuestions questions(CertificateAnswer::AcceptOnce);
    // The client keeps its data in a "client" subfolder, apart from the server's files in the same
    // folder.
    Session s(own, &questions, data.filePath(QStringLiteral("client")));
    s.control->get_AdvancedSettings()->put_EnableCredSspSupport(false);
    ASSERT_TRUE(s.control->Connect());
    ASSERT_TRUE(s.WaitConnected()) << "reason " << s.log.reason;
    ASSERT_TRUE(WaitFor([&] { return FrameShows(s.control->GrabFrame(), shadow->background); }));

    // The kill comes after a frame has shown, so the session was fully up when its server
    // vanished.
    server.kill();
    server.waitForFinished();
    ASSERT_TRUE(s.WaitEnded());
    EXPECT_EQ(s.log.reason, DisconnectReason::SocketClosed);
    EXPECT_EQ(s.control->get_Connected(), RdpConnectedState::NotConnected);
}

namespace {

// A shadow server of the test's own on the shared display, so that its
// security mode can be chosen.
class OwnShadowServer
{
public:
    // The port is chosen once at construction and the mode arguments follow the bind and port
    // options.
    OwnShadowServer(const QString& display, const QString& home, const QStringList& mode)
        : port(FreeLoopbackPort())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        m_process.setProcessEnvironment(env);
        // Merged channels, so Log returns the server's error output as well.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(
            QStringLiteral("freerdp-shadow-cli"),
            QStringList{QStringLiteral("/bind-address:127.0.0.1"), QStringLiteral("/port:%1").arg(port)} +
                mode);
    }
    // The destructor kills the server and waits, so no server outlives the test.
    ~OwnShadowServer()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    bool WaitListening()
    {
        return m_process.waitForStarted() && WaitFor([this] {
                   QTcpSocket probe;
                   probe.connectToHost(QHostAddress::LocalHost, quint16(port));
                   return probe.waitForConnected(200);
               });
    }
    // Returns only what has been buffered and not read so far.
    QByteArray Log() { return m_process.readAll(); }

    const int port;

private:
    QProcess m_process;
};

// Passes TCP connections on to a backend port that can be switched, and
// keeps every byte the client sent: what a server at that address receives.
class RecordingRelay
{
public:
    RecordingRelay()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* client = m_server.nextPendingConnection()) {
                Pass(client);
            }
        });
    }
    int Port() const { return m_server.serverPort(); }
    void SetBackend(int port) { m_backend = port; }
    QByteArray fromClient;

private:
    void Pass(QTcpSocket* client)
    {
        // Accepted sockets belong to the listener and each backend socket to its client, so all of
        // them go when the relay goes.
        client->setParent(&m_server);
        auto* backend = new QTcpSocket(client);
        QObject::connect(client, &QTcpSocket::readyRead, [this, client, backend] {
            const QByteArray bytes = client->readAll();
            fromClient += bytes;
            backend->write(bytes); // kept until the backend is connected
        });
        QObject::connect(backend, &QTcpSocket::readyRead,
                         [client, backend] { client->write(backend->readAll()); });
        // A close on either side closes the other, so the client sees the backend go away.
        QObject::connect(client, &QTcpSocket::disconnected, backend, &QTcpSocket::disconnectFromHost);
        QObject::connect(backend, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
        // The backend port is read when the connection is accepted, so SetBackend changes only
        // later connections.
        backend->connectToHost(QHostAddress::LocalHost, quint16(m_backend));
    }

    QTcpServer m_server;
    int m_backend = 0;
};

// The TPKT packets in a byte stream; empty when it is not one.
std::vector<QByteArray> TpktPackets(const QByteArray& stream)
{
    // Splits the stream into TPKT packets, each with version 3 and a big-endian total length in
    // bytes 2 and 3. For example, 03 00 00 13 starts a 19-byte packet.
    std::vector<QByteArray> packets;
    qsizetype at = 0;
    while (at + 4 <= stream.size() && uchar(stream[at]) == 3) {
        const int length = (uchar(stream[at + 2]) << 8) | uchar(stream[at + 3]);
        // A length below the 4-byte header or past the end of the data stops the split.
        if (length < 4 || at + length > stream.size()) {
            break;
        }
        packets.push_back(stream.mid(at, length));
        at += length;
    }
    // Returns packets only if they cover every byte of the stream; any leftover bytes mean it is
    // not a TPKT stream.
    return at == stream.size() ? packets : std::vector<QByteArray>{};
}

} // namespace

TEST_F(Live, AServerOfferingOnlyRdpSecurityGetsNoCredentials)
{
    const auto shadow = ServerFromEnv("SHADOW");
    const QString display = qEnvironmentVariable("DESKLOOM_SHADOW_DISPLAY");
    if (!shadow || display.isEmpty()) {
        GTEST_SKIP() << "no shadow test server (scripts/test-server)";
    }
    // The address first belongs to a server with TLS whose certificate the
    // user trusts for good; then to one that offers only the old RDP
    // security, under which FreeRDP checks no certificate at all.
    RecordingRelay relay;
    // Each server gets its own home, so each has its own certificate.
    OwnShadowServer tls(display, data.filePath(QStringLiteral("tls")), {QStringLiteral("-auth")});
    OwnShadowServer rdpOnly(display, data.filePath(QStringLiteral("rdp")),
                            {QStringLiteral("/sec:rdp"), QStringLiteral("-auth")});
    ASSERT_TRUE(tls.WaitListening()) << tls.Log().toStdString();
    ASSERT_TRUE(rdpOnly.WaitListening()) << rdpOnly.Log().toStdString();

    Server address = *shadow;
    address.port = relay.Port();
    // A password unique to this run, so finding it in the relayed bytes means it was actually
    // sent.
    address.password = QStringLiteral("never-to-be-seen-%1").arg(QCoreApplication::applicationPid());
    const QString clientData = data.filePath(QStringLiteral("client"));
    // The relay first leads to the TLS server, whose certificate is then remembered under
    // clientData.
    relay.SetBackend(tls.port);
    {
        ScriptedQuestions always(CertificateAnswer::AcceptAlways);
        Session s(address, &always, clientData);
        s.control->get_AdvancedSettings()->put_EnableCredSspSupport(false);
        ASSERT_TRUE(s.control->Connect());
        ASSERT_TRUE(s.WaitConnected()) << "reason " << s.log.reason;
        EXPECT_EQ(always.questions.size(), 1u);
        s.control->Disconnect();
        ASSERT_TRUE(s.WaitEnded());
    }

    // From now on the same address leads to the server that offers only RDP security.
    relay.SetBackend(rdpOnly.port);
    for (const bool nla : {false, true}) {
        // Each attempt's bytes are recorded from empty.
        relay.fromClient.clear();
        ScriptedQuestions always(CertificateAnswer::AcceptAlways);
        Session s(address, &always, clientData);
        s.control->get_AdvancedSettings()->put_EnableCredSspSupport(nla);
        QElapsedTimer timer;
        timer.start();
        ASSERT_TRUE(s.control->Connect());
        ASSERT_TRUE(s.WaitEnded()) << "NLA " << nla;
        Report(nla ? "RDP security only, NLA allowed: refused" : "RDP security only: refused",
               timer.elapsed());
        // The refusal must come quickly, well within 5 s, not through some time-out.
        EXPECT_LT(timer.elapsed(), 5000);
        EXPECT_EQ(s.log.reason, DisconnectReason::SecurityError) << "NLA " << nla;
        EXPECT_FALSE(s.log.Has(RdpDispId::Connected));
        // No certificate question may be asked, since none is checked under this security.
        EXPECT_TRUE(always.questions.empty());
        // All the server got is the connection request offering TLS (and
        // NLA when allowed; FreeRDP then asks again for TLS alone): no
        // further PDU, so no credentials.
        const std::vector<QByteArray> packets = TpktPackets(relay.fromClient);
        ASSERT_FALSE(packets.empty()) << "NLA " << nla << ": " << relay.fromClient.toHex().toStdString();
        for (const QByteArray& packet : packets) {
            ASSERT_GE(packet.size(), 6);
            // Byte 5 is the X.224 TPDU code; an upper nibble of 0xE marks a connection request.
            EXPECT_EQ(uchar(packet.at(5)) & 0xF0, 0xE0) << "not an X.224 connection request";
        }
        // The password's UTF-8 bytes must appear nowhere in what the client sent.
        EXPECT_FALSE(relay.fromClient.contains(address.password.toUtf8()));
    }
}

TEST_F(Live, TheUserReadingTheCertificateIsNotATimeOut)
{
    const auto server = ServerFromEnv("SHADOW");
    if (!server) {
        GTEST_SKIP() << "no shadow test server (scripts/test-server)";
    }
    // The user takes longer over the fingerprint than the whole budget.
    class SlowReader : public IRdpQuestionHandler
    {
    public:
        CertificateAnswer AskCertificate(const CertificateQuestion&) override
        {
            QElapsedTimer reading;
            reading.start();
            // The answer takes 5 s, longer than the 4 s connect time-out set below.
            WaitFor([&] { return reading.elapsed() >= 5000; }, 10000);
            return CertificateAnswer::AcceptOnce;
        }
    } reader;
    Session s(*server, &reader, data.path());
    // 4000 ms is below the reader's 5000 ms, so a connect time-out that counted the user's reading
    // would end this attempt.
    s.control->SetConnectTimeout(4000);
    ASSERT_TRUE(s.control->Connect());
    ASSERT_TRUE(s.WaitConnected()) << "reason " << s.log.reason;
    s.control->Disconnect();
    ASSERT_TRUE(s.WaitEnded());
    EXPECT_EQ(s.log.reason, DisconnectReason::LocalByUser);
}

TEST_F(Live, RememberedCertificatesAreForTheUserOnly)
{
    const auto server = ServerFromEnv("SHADOW");
    if (!server) {
        GTEST_SKIP() << "no shadow test server (scripts/test-server)";
    }
    // The usual umask would leave the files readable by everyone.
    const mode_t previous = ::umask(022);
    ScriptedQuestions always(CertificateAnswer::AcceptAlways);
    Session s(*server, &always, data.path());
    ASSERT_TRUE(s.control->Connect());
    const bool connected = s.WaitConnected();
    s.control->Disconnect();
    const bool ended = s.WaitEnded();
    ::umask(previous);
    ASSERT_TRUE(connected) << "reason " << s.log.reason;
    ASSERT_TRUE(ended);

    const QString folder = data.filePath(QStringLiteral("freerdp"));
    ASSERT_TRUE(QFileInfo::exists(folder + QStringLiteral("/known_hosts2")));
    struct stat info
    {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    // The certificate folder must be 0700.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        // lstat does not follow links, so each entry's own mode is checked: 0600 for regular files
        // and no group or other bits for anything else.
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
        if (S_ISREG(info.st_mode)) {
            ++files;
            EXPECT_EQ(info.st_mode & 07777, 0600u) << path.toStdString();
        } else {
            EXPECT_EQ(info.st_mode & 077, 0u) << path.toStdString();
        }
    }
    EXPECT_GT(files, 0);
}

int main(int argc, char** argv)
{
    // Helper mode is chosen before QApplication and googletest parse the arguments.
    if (argc >= 3 && std::strcmp(argv[1], "--clipboard-helper") == 0) {
        return ClipboardHelper(argc, argv);
    }
    // Uses the offscreen platform unless the environment already names one, so the tests run
    // without a display.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

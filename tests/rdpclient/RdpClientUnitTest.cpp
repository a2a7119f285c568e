/*
 * Unit tests of the RDP client's parts that need no server: the mapping from FreeRDP's
 * end-of-session state to the control's disconnect numbers, how connection settings land in an
 * rdpSettings, the view's scaling and pointer mapping, display-size filtering, a TCP probe,
 * lock-key flags, clipboard text and DIB/PNG conversion driven through a fake cliprdr channel,
 * private folder modes, heap release after large buffers, the connect deadline and the view's
 * refusal of local input methods. Most tests walk a table of rows and stream each row's name into
 * its failure message. Settings that hold for a whole process (the keyboard layout read once, the
 * malloc tuning) are tested in a child through RunInChild, and the widget tests first build an
 * OffscreenApplication.
 */
#include "platform/PrivateFolder.h"
#include "rdpclient/ClipboardImage.h"
#include "rdpclient/ClipboardText.h"
#include "rdpclient/CMsRdpAdvancedSettings.h"
#include "rdpclient/ConnectDeadline.h"
#include "rdpclient/CRdpClipboard.h"
#include "rdpclient/CRdpView.h"
#include "rdpclient/DisplaySizeFilter.h"
#include "rdpclient/KeyboardLayout.h"
#include "rdpclient/LargeBuffers.h"
#include "rdpclient/LockKeys.h"
#include "rdpclient/RdpConnectionSettings.h"
#include "rdpclient/RdpControlRegistry.h"
#include "rdpclient/RdpDisconnectReason.h"
#include "rdpclient/TcpProbe.h"
#include "rdpclient/ViewTransform.h"

#include "common/ForkedRun.h"
#include "common/XkbLayout.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QInputMethod>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtEndian>
#include <QTest>
#include <QVBoxLayout>

#include <freerdp/client/cliprdr.h>
#include <freerdp/error.h>
#include <freerdp/input.h>
#include <freerdp/settings.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <tuple>

#include <malloc.h>
#include <sys/stat.h>

using namespace rdpclient;

namespace {

// One table row: a label printed when the row fails, the session end to map, and the number
// DisconnectReasonFor must return for it.
struct ReasonRow
{
    const char* name;
    SessionEnd end;
    int32_t reason;
};

// Only the FreeRDP last error and whether the session had connected are set; everything else keeps
// its default. The connected flag splits the cases: an unknown connect error gives 516 before
// connecting and 2308 in session, as the rows below show.
SessionEnd Error(uint32_t lastError, bool connected = false)
{
    SessionEnd end;
    end.lastError = lastError;
    end.connected = connected;
    return end;
}

// Builds the end of a connected session that carries the server's error info, optionally together
// with a FreeRDP last error, so the rows can show which one wins.
SessionEnd Info(uint32_t errorInfo, uint32_t lastError = 0)
{
    SessionEnd end;
    end.errorInfo = errorInfo;
    end.lastError = lastError;
    end.connected = true;
    return end;
}

} // namespace

TEST(DisconnectReasonTable, MapsFreeRdpErrorsToTheControlsNumbers)
{
    // A transport failure in session, with the user's own request set on top; the table expects 1,
    // so a local request outranks the error.
    SessionEnd local = Error(FREERDP_ERROR_CONNECT_TRANSPORT_FAILED, true);
    local.localRequest = true;
    // A TLS failure together with a refused server identity maps to 2310; the same state with a
    // local request added maps to 1.
    SessionEnd refused = Error(FREERDP_ERROR_TLS_CONNECT_FAILED);
    refused.identityRefused = true;
    SessionEnd localWhileRefused = refused;
    localWhileRefused.localRequest = true;

    // The probe's own reason is set beside a FreeRDP error; the rows expect the probe's number,
    // 516, the same as FREERDP_ERROR_CONNECT_FAILED alone.
    SessionEnd refusedPort;
    refusedPort.transportReason = DisconnectReason::ConnectFailed;
    refusedPort.lastError = FREERDP_ERROR_CONNECT_TRANSPORT_FAILED;
    SessionEnd unknownName;
    unknownName.transportReason = DisconnectReason::DnsLookupFailed;
    SessionEnd abortedWhileProbing = refusedPort;
    abortedWhileProbing.localRequest = true;
    // A timed-out connect is ended by cancelling, so the last error is the one that alone maps to
    // 1. The row expects 264, so the transport reason outranks the cancelled error.
    SessionEnd silentServer;
    silentServer.transportReason = DisconnectReason::ConnectTimedOut;
    silentServer.lastError = FREERDP_ERROR_CONNECT_CANCELLED;

    // Rows go from the strongest cause to the plainest: local request, probe result, refused
    // identity, server error info, then FreeRDP's last error. The "ERRINFO_NONE" row shows that a
    // zero error info falls through to the transport error's 2308.
    const ReasonRow rows[] = {
        {"nothing listening (seen by the probe)", refusedPort, 516},
        {"name not found (seen by the probe)", unknownName, 260},
        {"local request while probing", abortedWhileProbing, 1},
        {"connecting took too long", silentServer, 264},
        {"local request wins over any error", local, 1},
        {"local request while a question was open", localWhileRefused, 1},
        {"refused server identity", refused, 2310},
        {"logoff by the remote user", Info(ERRINFO_LOGOFF_BY_USER), 2},
        {"disconnect by the remote user", Info(ERRINFO_RPC_INITIATED_DISCONNECT_BY_USER), 2},
        {"administrator disconnect", Info(ERRINFO_RPC_INITIATED_DISCONNECT), 3},
        {"idle time-out", Info(ERRINFO_IDLE_TIMEOUT), 3},
        {"another connection took the session", Info(ERRINFO_DISCONNECTED_BY_OTHER_CONNECTION), 3},
        {"unknown error info is the server's doing", Info(0x10C9), 3},
        {"error info wins over the transport error",
         Info(ERRINFO_LOGOFF_BY_USER, FREERDP_ERROR_CONNECT_TRANSPORT_FAILED), 2},
        {"ERRINFO_NONE is no error info", Info(ERRINFO_NONE, FREERDP_ERROR_CONNECT_TRANSPORT_FAILED), 2308},
        {"DNS error", Error(FREERDP_ERROR_DNS_ERROR), 260},
        {"DNS name not found", Error(FREERDP_ERROR_DNS_NAME_NOT_FOUND), 260},
        {"nothing listening", Error(FREERDP_ERROR_CONNECT_FAILED), 516},
        {"wrong password", Error(FREERDP_ERROR_CONNECT_WRONG_PASSWORD), 2055},
        {"logon failure", Error(FREERDP_ERROR_CONNECT_LOGON_FAILURE), 2055},
        {"authentication failed", Error(FREERDP_ERROR_AUTHENTICATION_FAILED), 2055},
        {"no credentials", Error(FREERDP_ERROR_CONNECT_NO_OR_MISSING_CREDENTIALS), 2055},
        {"account locked out", Error(FREERDP_ERROR_CONNECT_ACCOUNT_LOCKED_OUT), 3335},
        {"account disabled", Error(FREERDP_ERROR_CONNECT_ACCOUNT_DISABLED), 2823},
        {"account expired", Error(FREERDP_ERROR_CONNECT_ACCOUNT_EXPIRED), 3591},
        {"password expired", Error(FREERDP_ERROR_CONNECT_PASSWORD_EXPIRED), 3847},
        {"password must change", Error(FREERDP_ERROR_CONNECT_PASSWORD_MUST_CHANGE), 4615},
        {"TLS failed", Error(FREERDP_ERROR_TLS_CONNECT_FAILED), 2310},
        {"security negotiation failed", Error(FREERDP_ERROR_SECURITY_NEGO_CONNECT_FAILED), 2310},
        {"transport closed while connecting", Error(FREERDP_ERROR_CONNECT_TRANSPORT_FAILED), 2308},
        {"transport closed in session", Error(FREERDP_ERROR_CONNECT_TRANSPORT_FAILED, true), 2308},
        {"cancelled", Error(FREERDP_ERROR_CONNECT_CANCELLED), 1},
        {"no error before connecting", Error(0), 516},
        {"no error in session: the peer closed", Error(0, true), 2308},
        {"unknown connect error", Error(MAKE_FREERDP_ERROR(CONNECT, 0x7777)), 516},
        {"unknown connect error in session", Error(MAKE_FREERDP_ERROR(CONNECT, 0x7777), true), 2308},
        {"unknown error of the ERRINFO class", Error(MAKE_FREERDP_ERROR(ERRINFO, 0x1234), true), 3},
    };
    // EXPECT rather than ASSERT, so every wrong row is reported in one run and not only the first.
    for (const ReasonRow& row : rows) {
        EXPECT_EQ(DisconnectReasonFor(row.end), row.reason) << row.name;
    }
}

TEST(DisconnectReasonTable, EveryRowHasAReasonAndUnknownCodesHaveNone)
{
    // Codes without a row, success included, map to 0. A known code gives the same number through
    // this function as through the full table, for example 2055 for a wrong password.
    EXPECT_EQ(DisconnectReasonForError(FREERDP_ERROR_SUCCESS), 0);
    EXPECT_EQ(DisconnectReasonForError(0xDEADBEEF), 0);
    EXPECT_EQ(DisconnectReasonForError(FREERDP_ERROR_CONNECT_WRONG_PASSWORD), 2055);
}

namespace {

struct SettingsDeleter
{
    // Each test's settings are freed with freerdp_settings_free, even when an assertion ends the
    // test early.
    void operator()(rdpSettings* s) const { freerdp_settings_free(s); }
};
using SettingsPtr = std::unique_ptr<rdpSettings, SettingsDeleter>;

// Starts from fresh FreeRDP settings and applies the control's values. A failure of either step is
// recorded as a test failure without stopping the test.
SettingsPtr Apply(const RdpConnectionSettings& s)
{
    SettingsPtr target(freerdp_settings_new(0));
    EXPECT_TRUE(target);
    EXPECT_TRUE(ApplyRdpSettings(s, target.get()));
    return target;
}

QString Str(rdpSettings* s, size_t id)
{
    // A string FreeRDP never set comes back as a null QString, so an unset domain checks as empty.
    const char* v = freerdp_settings_get_string(s, id);
    return v ? QString::fromUtf8(v) : QString();
}

} // namespace

// A user with a German or French keyboard gets the server's German or French
// layout, so that the keys type what they show. The layout is read once per
// process, so each case runs in a fresh one; without an X display it follows
// the locale, as it does on a desktop whose keyboard names no layout.
TEST(ConnectionSettings, KeyboardLayoutIsTheDesktops)
{
    // Each locale is paired with the layout id the settings must carry for it; "C" expects the
    // same id as a US desktop.
    const struct
    {
        const char* lang;
        std::uint32_t id;
    } rows[] = {{"de_DE.UTF-8", 0x407}, {"fr_FR.UTF-8", 0x40C}, {"zh_CN.UTF-8", 0x804}, {"C", 0x409}};
    for (const auto& row : rows) {
        // The lambda runs in a child with a 20000 budget, and its return value is the child's
        // result: 0 when the layout matched, 1 when it did not. Any other outcome also fails the
        // EXPECT.
        const std::optional<int> sent = RunInChild(
            [&] {
                ::unsetenv("DISPLAY");
                ::unsetenv("LC_ALL");
                ::setenv("LANG", row.lang, 1);
                // LC_ALL is unset above because it would take precedence over LANG in choosing the
                // locale.
                RdpConnectionSettings s;
                s.server = QStringLiteral("rdp.example.test");
                s.userName = QStringLiteral("u");
                s.password = QStringLiteral("p");
                SettingsPtr t = Apply(s);
                return freerdp_settings_get_uint32(t.get(), FreeRDP_KeyboardLayout) == row.id ? 0 : 1;
            },
            20000);
        EXPECT_EQ(sent, 0) << row.lang;
    }
}

// Switching the desktop to another layout (setxkbmap de) between two
// connections gives the next session the new one, in the same process.
TEST(ConnectionSettings, KeyboardLayoutIsReadAsEachSessionConnects)
{
    // The test changes the real X layout, so it needs both a display and setxkbmap.
    if (qEnvironmentVariableIsEmpty("DISPLAY") || QStandardPaths::findExecutable("setxkbmap").isEmpty())
        GTEST_SKIP() << "needs an X display and setxkbmap";
    testcommon::KeepXkbLayout keep;
    if (testcommon::XkbLayout().isEmpty())
        GTEST_SKIP() << "the X display does not answer setxkbmap";
    const struct
    {
        const char* layout;
        std::uint32_t id;
    } rows[] = {{"us", 0x409}, {"de", 0x407}, {"fr", 0x40C}, {"us", 0x409}};
    for (const auto& row : rows) {
        // The layout is set before each Apply, so each Apply must read it again instead of reusing
        // the first value.
        ASSERT_TRUE(testcommon::SetXkbLayout(QString::fromLatin1(row.layout))) << row.layout;
        RdpConnectionSettings s;
        s.server = QStringLiteral("rdp.example.test");
        SettingsPtr t = Apply(s);
        EXPECT_EQ(freerdp_settings_get_uint32(t.get(), FreeRDP_KeyboardLayout), row.id) << row.layout;
    }
}

TEST(ConnectionSettings, ReachFreeRdpAsTheControlSetsThem)
{
    RdpConnectionSettings s;
    // The surrounding spaces must be trimmed; the hostname is checked without them.
    s.server = QStringLiteral(" rdp.example.test ");
    s.port = 13389;
    // The backslash splits the name into domain "CORP" and user "张三", as the checks below expect.
    s.userName = QStringLiteral("CORP\\张三");
    s.password = QStringLiteral("密码 with spaces");
    s.desktopWidth = 1365; // odd: Display Control wants even widths
    s.desktopHeight = 700;
    s.redirectDrives = true;
    s.redirectClipboard = true;
    s.enableCredSspSupport = true;
    // Level 0 is given on purpose: the settings must still keep the certificate check and carry a
    // level of at least 1.
    s.authenticationLevel = 0;
    s.configPath = QStringLiteral("/tmp/dkdata/freerdp");

    SettingsPtr t = Apply(s);
    EXPECT_EQ(Str(t.get(), FreeRDP_ServerHostname), QStringLiteral("rdp.example.test"));
    EXPECT_EQ(freerdp_settings_get_uint32(t.get(), FreeRDP_ServerPort), 13389u);
    EXPECT_EQ(Str(t.get(), FreeRDP_Username), QStringLiteral("张三"));
    EXPECT_EQ(Str(t.get(), FreeRDP_Domain), QStringLiteral("CORP"));
    EXPECT_EQ(Str(t.get(), FreeRDP_Password), QStringLiteral("密码 with spaces"));
    // The odd width 1365 reaches FreeRDP as 1364, while the height 700 passes unchanged.
    EXPECT_EQ(freerdp_settings_get_uint32(t.get(), FreeRDP_DesktopWidth), 1364u);
    EXPECT_EQ(freerdp_settings_get_uint32(t.get(), FreeRDP_DesktopHeight), 700u);
    EXPECT_TRUE(freerdp_settings_get_bool(t.get(), FreeRDP_RedirectDrives));
    EXPECT_TRUE(freerdp_settings_get_bool(t.get(), FreeRDP_DeviceRedirection));
    EXPECT_TRUE(freerdp_settings_get_bool(t.get(), FreeRDP_RedirectClipboard));
    // With CredSSP on, NLA and TLS are both offered and plain RDP security is not.
    EXPECT_TRUE(freerdp_settings_get_bool(t.get(), FreeRDP_NlaSecurity));
    EXPECT_TRUE(freerdp_settings_get_bool(t.get(), FreeRDP_TlsSecurity));
    EXPECT_FALSE(freerdp_settings_get_bool(t.get(), FreeRDP_RdpSecurity)) << "no certificate check under it";
    EXPECT_TRUE(freerdp_settings_get_bool(t.get(), FreeRDP_SupportDisplayControl));
    EXPECT_TRUE(freerdp_settings_get_bool(t.get(), FreeRDP_SupportGraphicsPipeline));
    EXPECT_FALSE(freerdp_settings_get_bool(t.get(), FreeRDP_GfxH264)) << "software H.264 costs the CPU";
    EXPECT_EQ(freerdp_settings_get_uint32(t.get(), FreeRDP_ColorDepth), 32u);
    // The desktop's own layout (US on the test display), never 0: xrdp refuses that.
    EXPECT_EQ(freerdp_settings_get_uint32(t.get(), FreeRDP_KeyboardLayout), rdpclient::LocalKeyboardLayout());
    EXPECT_NE(freerdp_settings_get_uint32(t.get(), FreeRDP_KeyboardLayout), 0u);
    // Level 0 would accept any server: the certificate is still checked.
    EXPECT_FALSE(freerdp_settings_get_bool(t.get(), FreeRDP_IgnoreCertificate));
    EXPECT_FALSE(freerdp_settings_get_bool(t.get(), FreeRDP_AutoAcceptCertificate));
    EXPECT_GE(freerdp_settings_get_uint32(t.get(), FreeRDP_AuthenticationLevel), 1u);
    EXPECT_EQ(Str(t.get(), FreeRDP_ConfigPath), QStringLiteral("/tmp/dkdata/freerdp"));
}

TEST(ConnectionSettings, GraphicsPathChoosesThePipelineAndItsCodecs)
{
    // For each graphics path, the expected state of the pipeline and of the H.264 and progressive
    // codecs.
    struct Case
    {
        GraphicsPath path;
        bool pipeline, h264, progressive;
    };
    // Bitmaps turns the pipeline off; Pipeline adds progressive but not H.264; PipelineAvc420 adds
    // H.264. AVC444 stays off and the colour depth stays 32 in all three.
    const Case cases[] = {
        {GraphicsPath::Bitmaps, false, false, false},
        {GraphicsPath::Pipeline, true, false, true},
        {GraphicsPath::PipelineAvc420, true, true, true},
    };
    for (const Case& c : cases) {
        // The path's number is traced, so a failure names its case.
        SCOPED_TRACE(int(c.path));
        RdpConnectionSettings s;
        s.server = QStringLiteral("127.0.0.1");
        s.graphics = c.path;
        SettingsPtr t = Apply(s);
        EXPECT_EQ(bool(freerdp_settings_get_bool(t.get(), FreeRDP_SupportGraphicsPipeline)), c.pipeline);
        EXPECT_EQ(bool(freerdp_settings_get_bool(t.get(), FreeRDP_GfxH264)), c.h264);
        EXPECT_EQ(bool(freerdp_settings_get_bool(t.get(), FreeRDP_GfxProgressive)), c.progressive);
        EXPECT_FALSE(freerdp_settings_get_bool(t.get(), FreeRDP_GfxAVC444)) << "4:4:4 doubles the decoding";
        EXPECT_EQ(freerdp_settings_get_uint32(t.get(), FreeRDP_ColorDepth), 32u) << "the fallback's bitmaps";
    }
}

TEST(ConnectionSettings, SoundPlaysHereUnlessToldOtherwise)
{
    struct Case
    {
        AudioMode mode;
        bool playback, remoteConsole;
    };
    // PlayHere plays locally, LeaveOnServer asks for console audio on the server, and Off sets
    // neither; capture is off in every case.
    const Case cases[] = {
        {AudioMode::PlayHere, true, false},
        {AudioMode::LeaveOnServer, false, true},
        {AudioMode::Off, false, false},
    };
    // A default-built settings object plays sound locally.
    EXPECT_EQ(RdpConnectionSettings().audio, AudioMode::PlayHere);
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        RdpConnectionSettings s;
        s.server = QStringLiteral("127.0.0.1");
        s.audio = c.mode;
        SettingsPtr t = Apply(s);
        EXPECT_EQ(bool(freerdp_settings_get_bool(t.get(), FreeRDP_AudioPlayback)), c.playback);
        EXPECT_EQ(bool(freerdp_settings_get_bool(t.get(), FreeRDP_RemoteConsoleAudio)), c.remoteConsole);
        EXPECT_FALSE(freerdp_settings_get_bool(t.get(), FreeRDP_AudioCapture)) << "no microphone";
    }
}

// With a user name without a backslash the domain stays empty. CredSSP off turns NLA off but
// leaves TLS on, and the redirections and the persistent bitmap cache stay off unless asked for.
TEST(ConnectionSettings, ChannelsNotAskedForStayOff)
{
    RdpConnectionSettings s;
    s.server = QStringLiteral("127.0.0.1");
    s.userName = QStringLiteral("plain");
    s.enableCredSspSupport = false;
    SettingsPtr t = Apply(s);
    EXPECT_EQ(Str(t.get(), FreeRDP_Username), QStringLiteral("plain"));
    EXPECT_TRUE(Str(t.get(), FreeRDP_Domain).isEmpty());
    EXPECT_FALSE(freerdp_settings_get_bool(t.get(), FreeRDP_RedirectClipboard));
    EXPECT_FALSE(freerdp_settings_get_bool(t.get(), FreeRDP_RedirectDrives));
    EXPECT_FALSE(freerdp_settings_get_bool(t.get(), FreeRDP_DeviceRedirection));
    EXPECT_FALSE(freerdp_settings_get_bool(t.get(), FreeRDP_NlaSecurity));
    EXPECT_TRUE(freerdp_settings_get_bool(t.get(), FreeRDP_TlsSecurity));
    EXPECT_FALSE(freerdp_settings_get_bool(t.get(), FreeRDP_RdpSecurity));
    EXPECT_FALSE(freerdp_settings_get_bool(t.get(), FreeRDP_BitmapCachePersistEnabled));
}

TEST(ConnectionSettings, DesktopSizesAreClampedIntoTheProtocolsRange)
{
    // Below 200 a size is raised to 200, above 8192 it is lowered to 8192, and in between it is
    // kept, so 199 becomes 200 and 9000 becomes 8192.
    const std::pair<int, int> rows[] = {{1, 200},     {199, 200},   {200, 200},
                                        {1920, 1920}, {8192, 8192}, {9000, 8192}};
    for (const auto& [in, out] : rows) {
        EXPECT_EQ(ClampDesktopSize(in), out) << in;
    }
}

// Problem() returns empty text for usable settings. A blank or all-space server, a port outside
// 1..65535, or a width of 0 gives a problem.
TEST(ConnectionSettings, ProblemsRefuseTheConnection)
{
    struct Row
    {
        QString server;
        int port;
        int width;
        bool ok;
    } rows[] = {
        {"host", 3389, 1024, true}, {"host", 1, 1024, true},      {"host", 65535, 1024, true},
        {"", 3389, 1024, false},    {"   ", 3389, 1024, false},   {"host", 0, 1024, false},
        {"host", -1, 1024, false},  {"host", 65536, 1024, false}, {"host", 3389, 0, false},
    };
    for (const Row& row : rows) {
        RdpConnectionSettings s;
        s.server = row.server;
        s.port = row.port;
        s.desktopWidth = row.width;
        EXPECT_EQ(s.Problem().isEmpty(), row.ok) << row.server.toStdString() << ":" << row.port;
    }
}

TEST(AdvancedSettings, ByNameAndByProperty)
{
    RdpConnectionSettings s;
    int smartSizingChanges = 0;
    // The callback counts SmartSizing changes, so the test can tell a change from a repeated
    // value.
    CMsRdpAdvancedSettings advanced(s, [&] { ++smartSizingChanges; });

    // Names match without regard to case, and string values are parsed as numbers; text that is
    // not a number is refused and leaves the port as it was.
    EXPECT_TRUE(advanced.PutProperty(QStringLiteral("RDPPort"), 3390));
    EXPECT_EQ(s.port, 3390);
    EXPECT_TRUE(advanced.PutProperty(QStringLiteral("rdpport"), QStringLiteral("4000")));
    EXPECT_EQ(s.port, 4000);
    // Kept as given so that Connect refuses it instead of using another port.
    EXPECT_TRUE(advanced.PutProperty(QStringLiteral("RDPPort"), -5));
    EXPECT_EQ(s.port, -5);
    EXPECT_FALSE(advanced.PutProperty(QStringLiteral("RDPPort"), QStringLiteral("abc")));
    EXPECT_EQ(s.port, -5);
    EXPECT_FALSE(advanced.PutProperty(QStringLiteral("NoSuchSetting"), 1));
    // Modes 0, 1 and 2 map to PlayHere, LeaveOnServer and Off. Out-of-range values 3 and -1 are
    // refused and leave the mode of the row before, LeaveOnServer.
    for (const auto& [mode, ok, stored] :
         {std::tuple{2, true, AudioMode::Off}, std::tuple{1, true, AudioMode::LeaveOnServer},
          std::tuple{3, false, AudioMode::LeaveOnServer}, std::tuple{-1, false, AudioMode::LeaveOnServer},
          std::tuple{0, true, AudioMode::PlayHere}}) {
        EXPECT_EQ(advanced.PutProperty(QStringLiteral("AudioRedirectionMode"), mode), ok) << mode;
        EXPECT_EQ(s.audio, stored) << mode;
    }

    advanced.put_ClearTextPassword(QStringLiteral("secret"));
    advanced.put_CachePersistenceActive(0);
    advanced.put_RedirectDrives(true);
    advanced.put_RedirectClipboard(true);
    // Level 7 is stored as 2, as checked below.
    advanced.put_AuthenticationLevel(7);
    advanced.put_EnableCredSspSupport(false);
    EXPECT_EQ(s.password, QStringLiteral("secret"));
    EXPECT_FALSE(s.cachePersistenceActive);
    EXPECT_TRUE(s.redirectDrives);
    EXPECT_TRUE(s.redirectClipboard);
    EXPECT_EQ(s.authenticationLevel, 2);
    EXPECT_FALSE(s.enableCredSspSupport);

    // Setting true twice counts once, and the property set to 0 counts again: 2 in all, so the
    // callback fires only on a real change.
    advanced.put_SmartSizing(true);
    advanced.put_SmartSizing(true);
    EXPECT_TRUE(advanced.PutProperty(QStringLiteral("SmartSizing"), 0));
    EXPECT_EQ(smartSizingChanges, 2);
    EXPECT_FALSE(s.smartSizing);
}

TEST(ViewTransform, SmartSizingKeepsTheAspectRatioAndInputFollowsThePicture)
{
    // Smart sizing scales by the smaller ratio and centres the result. For 800x700 over 1024x768
    // the scale is min(800/1024, 700/768) = 0.78125, giving 800x600 placed at y = (700-600)/2 =
    // 50. A zero widget keeps the desktop unscaled, and an empty remote gives an empty target.
    struct Row
    {
        QSize widget, remote;
        bool smart;
        QRectF target;
    } rows[] = {
        {{800, 700}, {1024, 768}, true, {0, 50, 800, 600}},
        {{1000, 600}, {1024, 768}, true, {100, 0, 800, 600}},
        {{2048, 1536}, {1024, 768}, true, {0, 0, 2048, 1536}},
        {{800, 700}, {1024, 768}, false, {0, 0, 1024, 768}},
        {{0, 0}, {1024, 768}, true, {0, 0, 1024, 768}},
        {{800, 600}, {0, 0}, true, {}},
    };
    for (const Row& row : rows) {
        const ViewTransform t(row.widget, row.remote, row.smart);
        EXPECT_EQ(t.Target(), row.target) << row.widget.width() << "x" << row.widget.height();
    }

    const ViewTransform scaled({800, 700}, {1024, 768}, true);
    // ToRemote inverts the scale and truncates: (400, 350) gives 400/0.78125 = 512 and
    // (350-50)/0.78125 = 384, while (799.9, 649.9) gives 1023.87 and 767.87, truncated to 1023 and
    // 767.
    EXPECT_EQ(scaled.ToRemote({0, 50}), QPoint(0, 0));
    EXPECT_EQ(scaled.ToRemote({400, 350}), QPoint(512, 384));
    EXPECT_EQ(scaled.ToRemote({799.9, 649.9}), QPoint(1023, 767));
    // Outside the picture: clamped onto the desktop's edge.
    EXPECT_EQ(scaled.ToRemote({10, 0}), QPoint(12, 0));
    EXPECT_EQ(scaled.ToRemote({-50, 900}), QPoint(0, 767));
    // A changed remote rectangle covers at least its scaled area.
    const QRect covered = scaled.ToWidget(QRect(100, 100, 10, 10));
    EXPECT_TRUE(covered.contains(QRect(78, 128, 8, 8))) << covered.x() << "," << covered.y();

    const ViewTransform plain({800, 700}, {1024, 768}, false);
    // Without scaling the position is only truncated to whole pixels.
    EXPECT_EQ(plain.ToRemote({10.5, 20.5}), QPoint(10, 20));
    EXPECT_EQ(plain.ToWidget(QRect(5, 6, 7, 8)), QRect(5, 6, 7, 8));
}

TEST(ViewTransform, OnAHiDpiScreenARemotePixelIsADevicePixel)
{
    // Scaled 2×: the widget counts half the device pixels.
    const ViewTransform plain({800, 700}, {1024, 768}, false, 2.0);
    // At ratio 2 the 1024x768 desktop's device pixels take 512x384 logical pixels, and no scaling
    // is reported.
    EXPECT_EQ(plain.Target(), QRectF(0, 0, 512, 384));
    EXPECT_FALSE(plain.Scaled());
    // Positions are doubled and truncated: (10.25, 20.75) gives (20.5, 41.5), which becomes (20,
    // 41).
    EXPECT_EQ(plain.ToRemote({10.25, 20.75}), QPoint(20, 41));
    // The remote rectangle covers device columns 5..11 and rows 6..13. Halved, that is 2.5..5.5
    // and 3..6.5, so the logical rectangle from (2, 3) to (5, 6) inclusive covers it.
    EXPECT_EQ(plain.ToWidget(QRect(5, 6, 7, 8)), QRect(QPoint(2, 3), QPoint(5, 6)));

    // A desktop of the area's device pixels fills it without scaling.
    const ViewTransform fitted({800, 600}, {1600, 1200}, true, 2.0);
    // 800x600 logical pixels at ratio 2 are exactly the 1600x1200 desktop, so it fills the area
    // one to one and is not scaled.
    EXPECT_EQ(fitted.Target(), QRectF(0, 0, 800, 600));
    EXPECT_FALSE(fitted.Scaled());
    EXPECT_EQ(fitted.ToRemote({799.75, 599.75}), QPoint(1599, 1199));

    // 1.5×: smart sizing of a smaller desktop still scales.
    const ViewTransform scaled({800, 600}, {1024, 768}, true, 1.5);
    // At ratio 1.5 the area holds 1200x900 device pixels, more than the desktop's 1024x768, so
    // smart sizing scales the desktop up to fill the 800x600 area.
    EXPECT_EQ(scaled.Target(), QRectF(0, 0, 800, 600));
    EXPECT_TRUE(scaled.Scaled());
}

// At 125 %, 150 % and 175 % the remote desktop gets the area's device
// pixels, rounded and with an even width, which can be a pixel more or less
// than the area: each remote pixel is still drawn as one device pixel, on
// the device grid, so a one-pixel checkerboard comes out exact instead of
// grey.
TEST(ViewTransform, AtFractionalScalesARemotePixelIsADevicePixel)
{
    const struct
    {
        double ratio;
        QSize widget;
    } rows[] = {
        {1.5, {533, 401}}, {1.5, {534, 400}}, {1.25, {641, 481}}, {1.75, {457, 343}}, {1.75, {458, 344}}};
    for (const auto& row : rows) {
        const QSizeF device = QSizeF(row.widget) * row.ratio;
        // The remote size is the device size rounded, with its width made even. For 1.5 × 533x401
        // = 799.5x601.5 that gives 800x602; for 1.25 × 641 = 801.25 the width rounds to 801 and
        // becomes 800, one pixel narrower than the area.
        const QSize remote(qRound(device.width()) & ~1, qRound(device.height()));
        const ViewTransform t(row.widget, remote, true, row.ratio);
        const std::string name = std::to_string(row.ratio) + " " + std::to_string(row.widget.width()) + "x" +
                                 std::to_string(row.widget.height());
        EXPECT_FALSE(t.Scaled()) << name;
        // The target's corner in device pixels must be a whole number, or every drawn pixel would
        // fall between device pixels and blend.
        const QPointF corner = t.Target().topLeft() * row.ratio;
        EXPECT_NEAR(corner.x(), std::round(corner.x()), 1e-9) << name;
        EXPECT_NEAR(corner.y(), std::round(corner.y()), 1e-9) << name;

        QImage checker(remote, QImage::Format_RGB32);
        for (int y = 0; y < remote.height(); ++y) {
            for (int x = 0; x < remote.width(); ++x) {
                // A one-pixel checkerboard: any resampling turns it grey, so even one wrong pixel
                // shows.
                checker.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
            }
        }
        // The output has the area's device pixels rounded up and the ratio set, so the painter
        // works in logical coordinates. It is filled red, so pixels the picture does not reach
        // differ from the checkerboard.
        QImage out(int(std::ceil(device.width())), int(std::ceil(device.height())), QImage::Format_RGB32);
        out.setDevicePixelRatio(row.ratio);
        out.fill(Qt::red);
        {
            QPainter painter(&out);
            DrawPicture(painter, t, checker);
        }
        const QPoint at(qRound(corner.x()), qRound(corner.y()));
        int wrong = 0;
        // Only the device pixels from the corner on are compared, clipped to the output, because
        // the even-width rule can make the picture a pixel wider or narrower than the area.
        for (int y = at.y(); y < std::min(out.height(), at.y() + remote.height()); ++y) {
            for (int x = at.x(); x < std::min(out.width(), at.x() + remote.width()); ++x) {
                wrong += out.pixel(x, y) != checker.pixel(x - at.x(), y - at.y());
            }
        }
        EXPECT_EQ(wrong, 0) << name;
    }
}

namespace {

// A widget application on the offscreen platform, for the cases with widgets.
class OffscreenApplication
{
public:
    // QT_QPA_PLATFORM is set in the initializer list, which runs before m_app is built only
    // because m_platform is declared before m_app. The argc and argv members are declared before
    // it too, as QApplication keeps referring to them for its whole life.
    OffscreenApplication() : m_platform(qputenv("QT_QPA_PLATFORM", "offscreen")), m_app(m_argc, m_argv) {}

private:
    bool m_platform;
    int m_argc = 1;
    // 15 bytes: the 14 letters and the terminating NUL.
    char m_name[15] = "rdpclient_unit";
    char* m_argv[2] = {m_name, nullptr};
    QApplication m_app;
};

} // namespace

// On a screen scaled 2× the pointer reaches every remote pixel, not every
// second one: the window hands the widget a rounded local position, the
// screen position keeps the half pixel.
TEST(ViewTransform, AtTwiceThePointerReachesEveryRemotePixel)
{
    const OffscreenApplication app;
    QWidget widget;
    // The widget sits away from the origin, so local and global positions differ and a mix-up
    // between them would show.
    widget.setGeometry(100, 50, 400, 300);
    const ViewTransform t({400, 300}, {800, 600}, false, 2.0);
    for (const double x : {10.0, 10.5, 11.0, 11.5}) {
        const QPointF exact(x, 20.5);
        // As the window delivers it: the local position rounded to whole pixels.
        const QMouseEvent event(QEvent::MouseMove, exact.toPoint(), exact.toPoint(),
                                widget.mapToGlobal(exact), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        EXPECT_EQ(t.ToRemote(PointerPosition(widget, event)), QPoint(int(x * 2), 41)) << x;
    }
}

TEST(DisplaySizeFilter, SendsEachNewSizeOnceAndOnlyTheLastOfABurst)
{
    // Normalise makes the width even (1365 becomes 1364), raises small sizes to 200 (100x50
    // becomes 200x200), and refuses a zero or negative side.
    EXPECT_EQ(DisplaySizeFilter::Normalise(1365, 768), QSize(1364, 768));
    EXPECT_EQ(DisplaySizeFilter::Normalise(100, 50), QSize(200, 200));
    EXPECT_EQ(DisplaySizeFilter::Normalise(0, 768), std::nullopt);
    EXPECT_EQ(DisplaySizeFilter::Normalise(1024, -1), std::nullopt);

    DisplaySizeFilter filter;
    filter.Reset({1024, 768});
    // Reset records the size the server has. An offer equal to it sends nothing, and an offer
    // equal to the pending size is not new either.
    EXPECT_FALSE(filter.Offer({1024, 768})) << "the server already has it";
    EXPECT_EQ(filter.TakePending(), std::nullopt);

    EXPECT_TRUE(filter.Offer({1200, 700}));
    EXPECT_FALSE(filter.Offer({1200, 700})) << "already waiting";
    // A second size replaces the first before it is taken, so only the last of the burst is sent
    // and Current follows what was taken.
    EXPECT_TRUE(filter.Offer({1300, 720}));
    EXPECT_EQ(filter.TakePending(), QSize(1300, 720));
    EXPECT_EQ(filter.TakePending(), std::nullopt);
    EXPECT_EQ(filter.Current(), QSize(1300, 720));

    // A burst that ends where it started sends nothing.
    EXPECT_TRUE(filter.Offer({1400, 800}));
    // Offering the current size again withdraws the pending 1400x800, so Offer returns false and
    // nothing is left to take.
    EXPECT_FALSE(filter.Offer({1300, 720}));
    EXPECT_EQ(filter.TakePending(), std::nullopt);

    filter.Reset({800, 600});
    // After Reset to 800x600, 1300x720 differs from the current size again and becomes pending.
    EXPECT_TRUE(filter.Offer({1300, 720}));
}

// ServerResized reports the size the server ended with, and returns true when that makes the last
// size sent pending again. Trace: 1100x650 is sent, the server reports 1200x700, and the layout is
// resent. The same happens once more, and the third mismatch gives false, so a layout is resent at
// most twice.
TEST(DisplaySizeFilter, ALayoutTheServerDidNotFollowIsSentAgainAFewTimes)
{
    DisplaySizeFilter filter;
    filter.Reset({1024, 768});
    EXPECT_TRUE(filter.Offer({1200, 700}));
    EXPECT_EQ(filter.TakePending(), QSize(1200, 700));
    EXPECT_FALSE(filter.ServerResized({1200, 700})) << "the server followed";

    // The server finished an earlier resize and dropped the last layout.
    EXPECT_TRUE(filter.Offer({1100, 650}));
    // A size still waiting to go out makes a resend of the old one pointless.
    EXPECT_FALSE(filter.ServerResized({1200, 700})) << "a newer size is waiting anyway";
    EXPECT_EQ(filter.TakePending(), QSize(1100, 650));
    EXPECT_TRUE(filter.ServerResized({1200, 700}));
    EXPECT_FALSE(filter.ServerResized({1200, 700})) << "already pending again";
    EXPECT_EQ(filter.TakePending(), QSize(1100, 650));
    EXPECT_TRUE(filter.ServerResized({1200, 700}));
    EXPECT_EQ(filter.TakePending(), QSize(1100, 650));
    EXPECT_FALSE(filter.ServerResized({1200, 700})) << "a server that keeps its size is not asked for ever";
    EXPECT_EQ(filter.TakePending(), std::nullopt);

    // A new size the user asks for may be sent again as many times.
    EXPECT_TRUE(filter.Offer({1000, 600}));
    EXPECT_EQ(filter.TakePending(), QSize(1000, 600));
    // A new size offered by the user starts the resend count afresh.
    EXPECT_TRUE(filter.ServerResized({1100, 650}));
}

TEST(TcpProbe, TellsAListeningPortFromAClosedOne)
{
    std::atomic<bool> abort{false};
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    // Both probes use a 5000 budget and an abort flag that stays false.
    EXPECT_EQ(ProbeTcp(QStringLiteral("127.0.0.1"), server.serverPort(), 5000, abort),
              TcpProbeResult::Reachable);
    // The port is kept before close(), because QTcpServer reports port 0 once it no longer
    // listens.
    const quint16 port = server.serverPort();
    server.close();
    EXPECT_EQ(ProbeTcp(QStringLiteral("127.0.0.1"), port, 5000, abort), TcpProbeResult::Refused);
    // An empty host name is reported as a name that was not found, not as a refused port.
    EXPECT_EQ(ProbeTcp(QString(), port, 5000, abort), TcpProbeResult::NameNotFound);
}

TEST(LockKeys, StatesBecomeTheProtocolsToggleFlags)
{
    EXPECT_EQ(LockFlags(false, false, false), 0);
    EXPECT_EQ(LockFlags(true, false, false), KBD_SYNC_CAPS_LOCK);
    EXPECT_EQ(LockFlags(false, true, false), KBD_SYNC_NUM_LOCK);
    EXPECT_EQ(LockFlags(false, false, true), KBD_SYNC_SCROLL_LOCK);
    // Each lock key maps to its own KBD_SYNC flag, and the flags combine by OR.
    EXPECT_EQ(LockFlags(true, true, true), KBD_SYNC_CAPS_LOCK | KBD_SYNC_NUM_LOCK | KBD_SYNC_SCROLL_LOCK);
    // No X connection in this test: nothing to report rather than "all off".
    EXPECT_EQ(LocalLockStates(), std::nullopt);
}

TEST(ControlRegistry, CreatesTheControlForItsNamesOnly)
{
    // Names match without regard to case, and the class id in braces is accepted as well; other
    // names and empty text are refused.
    EXPECT_TRUE(IsRdpControlName(QStringLiteral("MsTscAx.MsTscAx")));
    EXPECT_TRUE(IsRdpControlName(QStringLiteral("mstscax.mstscax")));
    EXPECT_TRUE(IsRdpControlName(QStringLiteral("{54d38bf7-b1ef-4479-9674-1bd6ea465258}")));
    EXPECT_FALSE(IsRdpControlName(QStringLiteral("Shell.Explorer")));
    EXPECT_FALSE(IsRdpControlName(QString()));
}

TEST(ClipboardText, ServerBytesBecomeTextUpToTheFirstNul)
{
    // Unlike Utf16 further down, this lambda adds no terminating NUL, so the rows can put the NUL
    // in or leave it out.
    const auto utf16 = [](const QString& text) {
        return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    };
    const QByteArray gbk("\xD6\xD0\xCE\xC4", 4); // 中文
    const struct
    {
        const char* name;
        uint32_t format;
        QByteArray data;
        QString text;
    } rows[] = {
        {"unicode with its NUL", 13, utf16(QStringLiteral("远程 text")) + QByteArray(2, '\0'),
         QStringLiteral("远程 text")},
        {"unicode without a NUL", 13, utf16(QStringLiteral("abc")), QStringLiteral("abc")},
        {"unicode stops at an inner NUL", 13,
         utf16(QStringLiteral("ab")) + QByteArray(2, '\0') + utf16(QStringLiteral("cd")),
         QStringLiteral("ab")},
        {"a trailing odd byte is dropped", 13, utf16(QStringLiteral("ab")) + "x", QStringLiteral("ab")},
        {"one byte is no text", 13, QByteArray("x"), QString()},
        {"empty", 13, QByteArray(), QString()},
        {"ANSI is the system code page", 1, gbk + QByteArray(1, '\0') + "rest", QStringLiteral("中文")},
        {"ANSI without a NUL", 1, QByteArray("plain"), QStringLiteral("plain")},
        {"another format gives nothing", 2, QByteArray("data"), QString()},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ClipboardTextFromServer(row.format, row.data), row.text) << row.name;
        // The same bytes at an odd address.
        const QByteArray shifted = QByteArray(1, 'z') + row.data;
        EXPECT_EQ(ClipboardTextFromServer(row.format, QByteArrayView(shifted).sliced(1)), row.text)
            << row.name;
    }
}

namespace {

// DIBs written byte by byte, the way a Windows program lays them out.
struct DibShape
{
    // Width, height and bit count as written into the header; the header kind decides whether
    // masks, and the V5 alpha mask, follow it.
    int width;
    int height; // negative: rows top-down
    int bitCount;
    enum Header
    {
        Info,
        InfoWithMasks,
        V5
    } header;
};

void PutU16(QByteArray& out, uint32_t v)
{
    // Little-endian: low byte first, as a DIB stores its numbers.
    out.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
}

void PutU32(QByteArray& out, uint32_t v)
{
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

// The test picture: every pixel different, alpha varying too.
QRgb TestPixel(int x, int y)
{
    // The colour channels vary with x and y, and alpha cycles through 255, 215, 175 and 135 with
    // (x + y) % 4, so an error in row order, channel order or alpha shows as a mismatch.
    return qRgba(17 * x + 3, 29 * y + 5, (x * y * 7 + 11) & 0xFF, 255 - 40 * ((x + y) % 4));
}

QByteArray MakeDib(const DibShape& shape)
{
    // A V5 header is 124 bytes; the plain and the masked headers are 40, with any masks after
    // them.
    const uint32_t headerSize = shape.header == DibShape::V5 ? 124 : 40;
    const bool fields = shape.header != DibShape::Info;
    const int rows = std::abs(shape.height);
    // Rows are padded to a multiple of 4 bytes: width 3 at 24 bpp is 72 bits, and (72 + 31) / 32 ×
    // 4 gives 12 bytes, 9 of pixels and 3 of padding.
    const int stride = (shape.width * shape.bitCount + 31) / 32 * 4;
    QByteArray dib;
    PutU32(dib, headerSize);
    PutU32(dib, uint32_t(shape.width));
    PutU32(dib, uint32_t(shape.height));
    PutU16(dib, 1);
    PutU16(dib, uint32_t(shape.bitCount));
    // Compression 3 (BI_BITFIELDS) when masks follow, 0 (BI_RGB) otherwise.
    PutU32(dib, fields ? 3 : 0);
    PutU32(dib, uint32_t(stride * rows));
    PutU32(dib, 2835);
    PutU32(dib, 2835);
    // Colours used and colours important are both 0, so no colour table follows.
    PutU32(dib, 0);
    PutU32(dib, 0);
    if (fields) {
        // Red, green and blue masks for 32-bit BGRA pixels, in the order the header holds them.
        PutU32(dib, 0x00FF0000);
        PutU32(dib, 0x0000FF00);
        PutU32(dib, 0x000000FF);
    }
    if (shape.header == DibShape::V5) {
        // The V5 header adds an alpha mask and a colour-space tag, then zeros to its 124 bytes: 40
        // + 12 + 4 + 4 = 60 are written up to that point.
        PutU32(dib, 0xFF000000);
        dib.append("BGRs", 4);
        dib.append(QByteArray(124 - 60, '\0'));
    }
    for (int r = 0; r < rows; ++r) {
        // With a positive height the first stored row is the picture's last one; with a negative
        // height rows are stored top-down.
        const int y = shape.height < 0 ? r : rows - 1 - r;
        QByteArray row;
        for (int x = 0; x < shape.width; ++x) {
            const QRgb p = TestPixel(x, y);
            // Pixels are stored blue, green, red, with a fourth alpha byte only at 32 bpp.
            row.append(char(qBlue(p))).append(char(qGreen(p))).append(char(qRed(p)));
            if (shape.bitCount == 32) {
                row.append(char(qAlpha(p)));
            }
        }
        // leftJustified pads the row with zeros to the stride.
        dib.append(row.leftJustified(stride, '\0'));
    }
    return dib;
}

// Alpha only counts where the header gives it an alpha mask.
bool ShowsTestPicture(const QImage& image, int width, int height, bool alpha)
{
    // Stops at the first wrong pixel and reports it, so a broken decoder adds one failure rather
    // than one per pixel.
    if (image.size() != QSize(width, height)) {
        return false;
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const QRgb want = TestPixel(x, y);
            const QRgb got = image.pixel(x, y);
            // Without an alpha mask the decoded pixel must be opaque, so the expected pixel is
            // forced to alpha 255.
            if ((alpha ? want : want | 0xFF000000) != got) {
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << " not " << want;
                return false;
            }
        }
    }
    return true;
}

} // namespace

TEST(ClipboardImage, ServerDibsBecomePictures)
{
    const struct
    {
        const char* name;
        DibShape shape;
        bool alpha;
    } rows[] = {
        {"24 bpp bottom-up, odd width padded", {3, 4, 24, DibShape::Info}, false},
        {"24 bpp top-down", {5, -3, 24, DibShape::Info}, false},
        {"24 bpp one pixel", {1, 1, 24, DibShape::Info}, false},
        {"32 bpp BI_RGB has no alpha", {7, 2, 32, DibShape::Info}, false},
        {"32 bpp top-down", {2, -5, 32, DibShape::Info}, false},
        {"32 bpp BI_BITFIELDS after the header", {3, 3, 32, DibShape::InfoWithMasks}, false},
        {"V5 header with an alpha mask", {6, 4, 32, DibShape::V5}, true},
        {"V5 header top-down", {3, -2, 32, DibShape::V5}, true},
    };
    for (const auto& row : rows) {
        const QByteArray dib = MakeDib(row.shape);
        EXPECT_TRUE(
            ShowsTestPicture(ImageFromDib(dib), row.shape.width, std::abs(row.shape.height), row.alpha))
            << row.name;
        // The same bytes at an odd address.
        const QByteArray shifted = QByteArray(1, 'z') + dib;
        EXPECT_TRUE(ShowsTestPicture(ImageFromDib(QByteArrayView(shifted).sliced(1)), row.shape.width,
                                     std::abs(row.shape.height), row.alpha))
            << row.name;
    }
}

TEST(ClipboardImage, BrokenOrHugeDibsAreRefused)
{
    const QByteArray good = MakeDib({5, 3, 24, DibShape::Info});
    // Overwrites a little-endian value of `bytes` bytes at a header offset: 0 header size, 4
    // width, 8 height, 14 bit count, 16 compression, 32 colours used.
    const auto patched = [&](int at, uint32_t value, int bytes = 4) {
        QByteArray dib = good;
        for (int i = 0; i < bytes; ++i) {
            dib[at + i] = char((value >> (8 * i)) & 0xFF);
        }
        return dib;
    };
    const struct
    {
        const char* name;
        QByteArray dib;
    } rows[] = {
        {"empty", QByteArray()},
        {"three bytes", good.first(3)},
        {"header cut short", good.first(39)},
        {"header only", good.first(40)},
        {"last pixel row cut by one byte", good.chopped(1)},
        {"V5 pixels cut short", MakeDib({4, 4, 32, DibShape::V5}).chopped(4)},
        {"masks missing", MakeDib({2, 2, 32, DibShape::InfoWithMasks}).first(40)},
        {"header size too big", patched(0, 500)},
        {"header size too small", patched(0, 20)},
        {"no width", patched(4, 0)},
        {"negative width", patched(4, uint32_t(-5))},
        {"no height", patched(8, 0)},
        {"most negative height", patched(8, 0x80000000u)},
        {"7 bits a pixel", patched(14, 7, 2)},
        {"run-length compressed", patched(16, 1)},
        {"JPEG inside", patched(16, 4)},
        {"more colours than the bits hold",
         [&] {
             QByteArray dib = MakeDib({4, 2, 24, DibShape::Info});
             // One bit per pixel holds two colours, so a table of three cannot be valid.
             dib[14] = 1;       // 1 bpp
             dib[32] = char(3); // 3 colours
             return dib;
         }()},
        {"bigger than the limit", patched(4, 10000000)},
        {"huge both ways",
         [&] {
             // Width and height both 0x7FFFFFFF, so their product far exceeds any 32-bit size.
             QByteArray dib = patched(4, 0x7FFFFFFF);
             dib.replace(8, 4, QByteArray("\xFF\xFF\xFF\x7F", 4));
             return dib;
         }()},
    };
    for (const auto& row : rows) {
        EXPECT_TRUE(ImageFromDib(row.dib).isNull()) << row.name;
    }
    // A valid PNG signature followed by garbage must still give a null image.
    EXPECT_TRUE(ImageFromPng(QByteArray("\x89PNG\r\n\x1a\n broken", 16)).isNull());
}

TEST(ClipboardImage, PicturesGoOutAsBottomUp32BitDibs)
{
    const struct
    {
        const char* name;
        QSize size;
        QImage::Format format;
    } rows[] = {
        {"odd width with alpha", {3, 5}, QImage::Format_ARGB32},
        {"premultiplied", {4, 2}, QImage::Format_ARGB32_Premultiplied},
        {"no alpha", {7, 3}, QImage::Format_RGB32},
        {"24 bit", {5, 1}, QImage::Format_RGB888},
    };
    for (const auto& row : rows) {
        QImage picture(row.size, QImage::Format_ARGB32);
        for (int y = 0; y < row.size.height(); ++y) {
            for (int x = 0; x < row.size.width(); ++x) {
                picture.setPixel(x, y, TestPixel(x, y));
            }
        }
        // A 1x1 image shows whether the format has alpha. Formats without it get the test picture
        // made opaque first, so the reference matches what they can hold.
        const bool alpha = QImage(1, 1, row.format).hasAlphaChannel();
        if (!alpha) {
            picture = picture.convertToFormat(QImage::Format_RGB32);
        }
        picture = picture.convertToFormat(row.format);
        // The reference every check compares with, taken after any premultiplication or channel
        // loss of the tested format.
        const QImage source = picture.convertToFormat(QImage::Format_ARGB32);
        for (const bool v5 : {false, true}) {
            const QByteArray dib = DibFromImage(picture, v5);
            const auto u32 = [&](int at) {
                return qFromLittleEndian<uint32_t>(dib.constData() + at);
            };
            ASSERT_GE(dib.size(), 40) << row.name;
            // The plain DIB has a 40-byte header with compression 0; the V5 one has 124 bytes with
            // compression 3. Both use 32 bpp and a positive height.
            EXPECT_EQ(u32(0), v5 ? 124u : 40u) << row.name;
            EXPECT_EQ(int32_t(u32(4)), row.size.width()) << row.name;
            EXPECT_EQ(int32_t(u32(8)), row.size.height()) << row.name; // bottom-up
            EXPECT_EQ(qFromLittleEndian<uint16_t>(dib.constData() + 14), 32) << row.name;
            EXPECT_EQ(u32(16), v5 ? 3u : 0u) << row.name;
            // At 32 bpp rows need no padding, so the pixels take exactly width × height × 4 bytes
            // after the header.
            EXPECT_EQ(dib.size(), int(u32(0)) + row.size.width() * row.size.height() * 4) << row.name;
            // The first pixel stored is the bottom row's first, as B, G, R, A.
            const QRgb bottomLeft = source.pixel(0, row.size.height() - 1);
            const char* first = dib.constData() + u32(0);
            const char bgra[] = {char(qBlue(bottomLeft)), char(qGreen(bottomLeft)), char(qRed(bottomLeft)),
                                 char(qAlpha(bottomLeft))};
            EXPECT_EQ(QByteArray(first, 4), QByteArray(bgra, 4)) << row.name;
            const QImage back = ImageFromDib(dib);
            ASSERT_EQ(back.size(), row.size) << row.name;
            for (int y = 0; y < row.size.height(); ++y) {
                for (int x = 0; x < row.size.width(); ++x) {
                    const QRgb want = source.pixel(x, y);
                    // A plain DIB carries no alpha, so its pixels read back opaque; the V5 one
                    // gives alpha back.
                    EXPECT_EQ(back.pixel(x, y), v5 ? want : want | 0xFF000000)
                        << row.name << " v5 " << v5 << " at " << x << "," << y;
                }
            }
        }
    }
    EXPECT_TRUE(DibFromImage(QImage(), false).isEmpty());
    // A null image and a 5000x5000 one, 100,000,000 bytes at 4 a pixel, both give an empty DIB.
    EXPECT_TRUE(DibFromImage(QImage(5000, 5000, QImage::Format_RGB32), false).isEmpty());
}

namespace {

// The cliprdr channel as the clipboard sees it, without a server: what the
// client sends is recorded; the test plays the server's part.
class FakeChannel
{
public:
    // The client-side callbacks are lambdas without captures, so they find this object through
    // context.handle via Self and record what the client sends. Attach is given the context, and
    // the test afterwards calls its Server* entries and MonitorReady, which plays the server's
    // first message.
    FakeChannel()
        : clipboard([this](const QString& text, const QImage& image) {
              delivered.push_back({text, image});
          })
    {
        // The handle is set before Attach and MonitorReady, since the client may already send
        // through the callbacks then, as it does with its first, empty list.
        context.handle = this;
        context.ClientCapabilities = [](CliprdrClientContext*, const CLIPRDR_CAPABILITIES*) -> UINT {
            return CHANNEL_RC_OK;
        };
        context.ClientFormatList = [](CliprdrClientContext* c, const CLIPRDR_FORMAT_LIST* list) -> UINT {
            std::vector<uint32_t> ids;
            for (UINT32 i = 0; i < list->numFormats; ++i) {
                ids.push_back(list->formats[i].formatId);
            }
            Self(c)->lists.push_back(ids);
            return CHANNEL_RC_OK;
        };
        context.ClientFormatListResponse = [](CliprdrClientContext*,
                                              const CLIPRDR_FORMAT_LIST_RESPONSE*) -> UINT {
            return CHANNEL_RC_OK;
        };
        context.ClientFormatDataRequest = [](CliprdrClientContext* c,
                                             const CLIPRDR_FORMAT_DATA_REQUEST* request) -> UINT {
            Self(c)->requests.push_back(request->requestedFormatId);
            return CHANNEL_RC_OK;
        };
        context.ClientFormatDataResponse = [](CliprdrClientContext* c,
                                              const CLIPRDR_FORMAT_DATA_RESPONSE* response) -> UINT {
            // Only a successful response keeps its bytes; a failed one leaves empty data.
            Self(c)->answer = response->msgFlags == CB_RESPONSE_OK
                                  ? QByteArray(reinterpret_cast<const char*>(response->requestedFormatData),
                                               response->dataLen)
                                  : QByteArray();
            return CHANNEL_RC_OK;
        };
        clipboard.Attach(&context);
        CLIPRDR_MONITOR_READY ready{};
        context.MonitorReady(&context, &ready);
    }

    // The server took the list of what we offer.
    void AcceptList()
    {
        CLIPRDR_FORMAT_LIST_RESPONSE response{};
        response.msgFlags = CB_RESPONSE_OK;
        context.ServerFormatListResponse(&context, &response);
    }

    // The server copied something with these formats (a name for "PNG").
    void Offer(const std::vector<std::pair<uint32_t, const char*>>& formats)
    {
        std::vector<CLIPRDR_FORMAT> list;
        for (const auto& [id, name] : formats) {
            // CLIPRDR_FORMAT holds a non-const name pointer; a null name stands for a standard
            // format, and a name marks a registered one such as "PNG".
            list.push_back({id, const_cast<char*>(name)});
        }
        CLIPRDR_FORMAT_LIST message{};
        message.numFormats = UINT32(list.size());
        // The formats point into the local vector, valid only for the duration of this call.
        message.formats = list.data();
        context.ServerFormatList(&context, &message);
    }

    // The server's answer to the oldest request; empty data is a failure.
    void Respond(const QByteArray& data)
    {
        CLIPRDR_FORMAT_DATA_RESPONSE response{};
        // Empty data is sent as a failure with no data pointer, as a server refusing a request
        // would.
        response.msgFlags = data.isEmpty() ? CB_RESPONSE_FAIL : CB_RESPONSE_OK;
        response.dataLen = UINT32(data.size());
        response.requestedFormatData =
            data.isEmpty() ? nullptr : reinterpret_cast<const BYTE*>(data.constData());
        context.ServerFormatDataResponse(&context, &response);
    }

    QByteArray Ask(uint32_t format)
    {
        CLIPRDR_FORMAT_DATA_REQUEST request{};
        request.requestedFormatId = format;
        // The answer is cleared first, so a request the client refuses, or leaves unanswered,
        // reads as empty.
        answer.clear();
        context.ServerFormatDataRequest(&context, &request);
        return answer;
    }

    struct Delivery
    {
        QString text;
        QImage image;
    };
    // Value-initialised, so the callbacks not set here stay null.
    CliprdrClientContext context{};
    std::vector<std::vector<uint32_t>> lists;
    std::vector<uint32_t> requests;
    std::vector<Delivery> delivered;
    QByteArray answer;
    // Declared last, so it is built after the context and the recording vectors its callbacks
    // reach, and destroyed before them.
    CRdpClipboard clipboard;

private:
    static FakeChannel* Self(CliprdrClientContext* c) { return static_cast<FakeChannel*>(c->handle); }
};

QByteArray Utf16(const QString& text)
{
    // Includes the terminating NUL: (size + 1) × 2 bytes, read from the NUL-terminated array
    // QString::utf16 returns.
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), (text.size() + 1) * 2);
}

QByteArray Png(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace

TEST(ClipboardChannel, ServerPicturesArriveWithTheirTextInOneDelivery)
{
    // The reference picture is the same 5x3 DIB decoded, so every picture delivered must equal it.
    const QImage picture = ImageFromDib(MakeDib({5, 3, 24, DibShape::Info}));
    ASSERT_FALSE(picture.isNull());
    const QByteArray dib = MakeDib({5, 3, 24, DibShape::Info});
    const QByteArray broken = dib.chopped(1);
    const QByteArray huge = [&] {
        QByteArray d = dib;
        d[4] = 0;
        d[5] = 0;
        d[6] = 0;
        d[7] = 0x10; // 268435456 pixels wide
        return d;
    }();
    // A registered format id; the client can recognise it only by the name "PNG" given with it in
    // the offer.
    constexpr uint32_t kPng = 0xC0FF;
    // With its NUL: just over the limit, and at it.
    const QString tooLong(kClipboardTextLimit / 2, u'x');
    // With its 2-byte NUL, tooLong takes the limit plus 2 bytes and longest exactly the limit.
    const QString longest(kClipboardTextLimit / 2 - 1, u'y');
    const struct
    {
        const char* name;
        std::vector<std::pair<uint32_t, const char*>> offer;
        // The answers go, in order, to the requests the client makes, so a row's answers must
        // match its expected requests one by one.
        std::vector<QByteArray> answers; // to the requests, in order
        std::vector<uint32_t> requests;
        bool delivered;
        QString text;
        bool withPicture;
    } rows[] = {
        {"text only, as before",
         {{13, nullptr}},
         {Utf16(QStringLiteral("文字"))},
         {13},
         true,
         QStringLiteral("文字"),
         false},
        {"text and a DIB",
         {{13, nullptr}, {8, nullptr}},
         {Utf16(QStringLiteral("t")), dib},
         {13, 8},
         true,
         QStringLiteral("t"),
         true},
        {"ANSI text and a V5 DIB",
         {{1, nullptr}, {17, nullptr}},
         {QByteArray("a\0", 2), dib},
         {1, 17},
         true,
         QStringLiteral("a"),
         true},
        {"V5 refused, DIB given (xrdp)",
         {{0xC004, "Native"}, {3, nullptr}, {8, nullptr}, {17, nullptr}},
         {QByteArray(), dib},
         {17, 8},
         true,
         QString(),
         true},
        {"broken V5, then the DIB",
         {{8, nullptr}, {17, nullptr}},
         {broken, dib},
         {17, 8},
         true,
         QString(),
         true},
        {"PNG first", {{8, nullptr}, {kPng, "PNG"}}, {Png(picture)}, {kPng}, true, QString(), true},
        {"a broken DIB alone gives nothing", {{8, nullptr}}, {broken}, {8}, false, QString(), false},
        {"a huge DIB alone gives nothing", {{8, nullptr}}, {huge}, {8}, false, QString(), false},
        {"text kept when the picture fails",
         {{13, nullptr}, {8, nullptr}},
         {Utf16(QStringLiteral("x")), QByteArray()},
         {13, 8},
         true,
         QStringLiteral("x"),
         false},
        {"formats we do not read", {{3, nullptr}, {0xC010, "HTML Format"}}, {}, {}, false, QString(), false},
        {"text over the limit gives nothing",
         {{13, nullptr}},
         {Utf16(tooLong)},
         {13},
         false,
         QString(),
         false},
        {"text over the limit, the picture still comes",
         {{13, nullptr}, {8, nullptr}},
         {Utf16(tooLong), dib},
         {13, 8},
         true,
         QString(),
         true},
        {"text at the limit is taken", {{13, nullptr}}, {Utf16(longest)}, {13}, true, longest, false},
    };
    for (const auto& row : rows) {
        FakeChannel channel;
        channel.Offer(row.offer);
        for (const QByteArray& answer : row.answers) {
            // Each response answers the oldest open request, so a row's answers are given in the
            // order the requests were made.
            channel.Respond(answer);
        }
        EXPECT_EQ(channel.requests, row.requests) << row.name;
        // ASSERT, because the checks below read the first delivery.
        ASSERT_EQ(channel.delivered.size(), row.delivered ? 1u : 0u) << row.name;
        if (row.delivered) {
            EXPECT_EQ(channel.delivered[0].text, row.text) << row.name;
            EXPECT_EQ(channel.delivered[0].image.isNull(), !row.withPicture) << row.name;
            if (row.withPicture) {
                EXPECT_EQ(channel.delivered[0].image.convertToFormat(QImage::Format_RGB32), picture)
                    << row.name;
            }
        }
    }
}

TEST(ClipboardChannel, ReadyOnceTheServerTookOurFirstListUntilDetached)
{
    const CRdpClipboard alone([](const QString&, const QImage&) {});
    // A clipboard never attached is never ready.
    EXPECT_FALSE(alone.Ready());
    FakeChannel channel; // attached, and the server said Monitor Ready
    // The server's Monitor Ready alone is not enough; the clipboard is ready only once the server
    // has taken the first list.
    EXPECT_FALSE(channel.clipboard.Ready());
    channel.AcceptList();
    EXPECT_TRUE(channel.clipboard.Ready());
    channel.clipboard.Detach();
    EXPECT_FALSE(channel.clipboard.Ready());
}

TEST(ClipboardChannel, AnswersToAnEarlierCopyAreNotTakenForTheLatest)
{
    FakeChannel channel;
    // The second offer makes the first copy stale: the DIB answers the first request and must be
    // ignored.
    channel.Offer({{8, nullptr}});
    channel.Offer({{13, nullptr}});
    channel.Respond(MakeDib({2, 2, 24, DibShape::Info})); // for the first offer
    EXPECT_TRUE(channel.delivered.empty());
    channel.Respond(Utf16(QStringLiteral("latest")));
    ASSERT_EQ(channel.delivered.size(), 1u);
    EXPECT_EQ(channel.delivered[0].text, QStringLiteral("latest"));
    EXPECT_TRUE(channel.delivered[0].image.isNull());
    // A response with no open request is dropped, so there is still only the one delivery.
    channel.Respond(Utf16(QStringLiteral("nobody asked")));
    EXPECT_EQ(channel.delivered.size(), 1u);
}

TEST(ClipboardChannel, LocalPicturesAreOfferedBesideTheText)
{
    FakeChannel channel;
    // The only list so far is the empty one sent on Monitor Ready.
    ASSERT_EQ(channel.lists, (std::vector<std::vector<uint32_t>>{{}}));
    channel.clipboard.SetLocal(QStringLiteral("text"), QImage());
    QImage picture(3, 2, QImage::Format_ARGB32);
    picture.fill(qRgba(10, 20, 30, 128));
    channel.clipboard.SetLocal(QStringLiteral("text"), picture);
    channel.clipboard.SetLocal(QStringLiteral("text"), picture); // no change
    channel.clipboard.SetLocal(QString(), picture);
    channel.clipboard.SetLocal(QStringLiteral("other"), QImage());
    // Trace: text alone offers 13, text and picture 13, 8 and 17, the same again sends nothing, a
    // picture alone 8 and 17, and new text without a picture 13 again.
    EXPECT_EQ(channel.lists, (std::vector<std::vector<uint32_t>>{{}, {13}, {13, 8, 17}, {8, 17}, {13}}));

    channel.clipboard.SetLocal(QStringLiteral("both"), picture);
    // 13 is answered with UTF-16 including its NUL, 8 with a plain DIB and 17 with a V5 DIB;
    // format 2 was never offered and gets an empty answer.
    EXPECT_EQ(channel.Ask(13), Utf16(QStringLiteral("both")));
    EXPECT_EQ(channel.Ask(8), DibFromImage(picture, false));
    EXPECT_EQ(channel.Ask(17), DibFromImage(picture, true));
    EXPECT_TRUE(channel.Ask(2).isEmpty()); // refused

    // The server's own picture coming back from the local clipboard is not
    // offered to it again.
    const std::size_t sent = channel.lists.size();
    channel.Offer({{13, nullptr}, {8, nullptr}});
    channel.Respond(Utf16(QStringLiteral("remote")));
    channel.Respond(MakeDib({4, 4, 24, DibShape::Info}));
    ASSERT_EQ(channel.delivered.size(), 1u);
    channel.clipboard.SetLocal(channel.delivered[0].text, channel.delivered[0].image);
    EXPECT_EQ(channel.lists.size(), sent);

    // A 5000x5000 picture is not offered, so only the text's format 13 goes out.
    channel.clipboard.SetLocal(QStringLiteral("big"), QImage(5000, 5000, QImage::Format_ARGB32));
    EXPECT_EQ(channel.lists.back(), std::vector<uint32_t>{13}); // the picture is too big to offer

    // Text is bounded the same way.
    channel.clipboard.SetLocal(QString(kClipboardTextLimit / 2, u'x'), picture);
    EXPECT_EQ(channel.lists.back(), (std::vector<uint32_t>{8, 17}));
    EXPECT_TRUE(channel.Ask(13).isEmpty());
}

namespace {
mode_t Mode(const QString& path)
{
    struct stat info
    {};
    // lstat, so a link reports its own mode and not its target's. The mask keeps the permission
    // bits with setuid, setgid and sticky, and a missing path gives 0.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}
} // namespace

TEST(PrivateFolder, OnlyTheUserReadsTheRememberedCertificates)
{
    // Umask 022 makes new files 0644 and new folders 0755, so loose modes exist to be tightened;
    // the previous mask is restored once the setup is done.
    const mode_t previous = ::umask(022);
    QTemporaryDir root;
    const QString created = root.filePath(QStringLiteral("dkdata/freerdp"));
    // The intermediate dkdata folder is created as well; only the last folder's mode is checked.
    EXPECT_TRUE(platform::MakePrivateFolder(created));
    EXPECT_EQ(Mode(created), 0700u);

    // A folder left loose by an earlier version, with what FreeRDP writes.
    const QString loose = root.filePath(QStringLiteral("old/freerdp"));
    ASSERT_TRUE(QDir().mkpath(loose + QStringLiteral("/certs")));
    QFile hosts(loose + QStringLiteral("/known_hosts2"));
    ASSERT_TRUE(hosts.open(QIODevice::WriteOnly));
    hosts.close();
    // A link inside the tree points at its parent "old", to show that tightening does not follow
    // links out of the tree.
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("old")), loose + QStringLiteral("/link")));
    ::chmod(QFile::encodeName(root.filePath(QStringLiteral("old"))).constData(), 0755);
    ::umask(previous);
    EXPECT_EQ(Mode(hosts.fileName()), 0644u);

    EXPECT_TRUE(platform::MakePrivateFolder(loose));
    platform::TightenPrivateTree(loose);
    EXPECT_EQ(Mode(loose), 0700u);
    EXPECT_EQ(Mode(loose + QStringLiteral("/certs")), 0700u);
    EXPECT_EQ(Mode(hosts.fileName()), 0600u);
    EXPECT_EQ(Mode(root.filePath(QStringLiteral("old"))), 0755u) << "a link is not followed";
    platform::TightenPrivateTree(QString()); // nothing to do, nothing done
}

// A session's picture-sized buffers, freed when it ends, go back to the
// system instead of staying in the heap for good; in a child, as the setting
// holds for its whole process.
TEST(LargeBuffers, FreedPicturesLeaveNothingInTheHeap)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator keeps freed blocks anyway";
#else
    const std::optional<int> keptMb = RunInChild(
        [] {
            // Called before any allocation, since the setting applies only to what is allocated
            // afterwards; fordblks is the free space glibc keeps inside the heap.
            KeepLargeBuffersMapped();
            const size_t freeBefore = mallinfo2().fordblks;
            // Two sessions of 1280 x 800, one after the other.
            constexpr size_t kPicture = 1280 * 800 * 4;
            for (int session = 0; session < 2; ++session) {
                const auto picture = std::make_unique<char[]>(kPicture);
                std::memset(picture.get(), 0x2e, kPicture);
            }
            const size_t freeAfter = mallinfo2().fordblks;
            // The growth of free heap space in MB, 0 if it shrank and at most 255, so it fits the
            // child's result.
            return int(std::min<size_t>(freeAfter > freeBefore ? (freeAfter - freeBefore) >> 20 : 0, 255));
        },
        20000);
    ASSERT_TRUE(keptMb.has_value());
    EXPECT_EQ(*keptMb, 0) << "MB of free heap kept after the sessions ended";
#endif
}

TEST(ConnectDeadline, ExpiresOnceUnlessCancelledAndWaitsWhileHeld)
{
    using namespace std::chrono_literals;
    std::atomic<int> expired{0};
    {
        // 50ms budget: the callback must run once without any further call.
        ConnectDeadline deadline(50ms, [&] { ++expired; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return expired != 0; }, 5000));
    }
    // Checked after the deadline's scope has ended, so neither waiting longer nor destroying the
    // deadline adds a second call.
    EXPECT_EQ(expired, 1);

    expired = 0;
    {
        ConnectDeadline deadline(10s, [&] { ++expired; });
        // Cancelled long before its 10s budget, so the callback is never called, not even on
        // destruction.
        deadline.Cancel();
    }
    EXPECT_EQ(expired, 0);

    // Held past its budget: nothing happens until it runs again. Held from
    // the start, so no Hold call can lose a race with the budget.
    {
        const auto start = std::chrono::steady_clock::now();
        // The third argument starts it held.
        ConnectDeadline deadline(
            20ms, [&] { ++expired; }, true);
        // Waits 200ms, ten times the 20ms budget, while the deadline is held.
        EXPECT_TRUE(QTest::qWaitFor([&] { return std::chrono::steady_clock::now() - start > 200ms; }, 5000));
        EXPECT_EQ(expired, 0);
        // Restart runs the held deadline again, so its budget ends and the callback runs exactly
        // once.
        deadline.Restart();
        EXPECT_TRUE(QTest::qWaitFor([&] { return expired != 0; }, 5000));
        EXPECT_EQ(expired, 1);
    }
}

// Chinese (or any) text is composed by the remote desktop's own input
// methods: a local one (fcitx5, ibus, the compose table) must never take the
// keys while the session has the focus.
TEST(SessionView, NoLocalInputMethodComposesOverIt)
{
    const OffscreenApplication app;
    QWidget window;
    auto* box = new QVBoxLayout(&window);
    auto* edit = new QLineEdit;
    auto* view = new CRdpView;
    box->addWidget(edit);
    box->addWidget(view);
    window.show();
    window.activateWindow();
    // The focus object is that of the active window, so focus checks are meaningful only after
    // activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // What the platform's input context asks before it filters a key.
    const auto inputMethodTakesKeys = [] {
        // Queries the focus object's ImEnabled, which decides whether an input method may filter
        // keys.
        return QGuiApplication::inputMethod()->queryFocusObject(Qt::ImEnabled, QVariant()).toBool();
    };
    edit->setFocus();
    ASSERT_EQ(QGuiApplication::focusObject(), edit);
    EXPECT_TRUE(inputMethodTakesKeys()); // a local edit does take it

    view->setFocus();
    ASSERT_EQ(QGuiApplication::focusObject(), view);
    // The view turns the attribute off by default.
    EXPECT_FALSE(view->testAttribute(Qt::WA_InputMethodEnabled));
    EXPECT_FALSE(inputMethodTakesKeys());
    // Not even when something turns the widget's attribute on.
    view->setAttribute(Qt::WA_InputMethodEnabled, true);
    // The view still answers false with the attribute on, so it must refuse input methods in its
    // own answer to the query rather than rely on the attribute.
    EXPECT_FALSE(inputMethodTakesKeys());
}

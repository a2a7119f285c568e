// The remote-desktop element: attributes, registration, creation, Connect
// and its refusals, the event sink, reconnects, desktop resizing and the
// message filter. Nothing here needs a server; a loopback port where nothing
// listens stands in for one that cannot be reached.

#include "RdpTestDoubles.h"

#include "common/RdpElementSetup.h"
#include "rdp/CRdpAxWindow.h"
#include "rdp/CRdpCertificateAsker.h"
#include "rdp/RdpElements.h"
#include "rdp/SRdpCtrl.h"
#include "rdp/SRdpEventDispatch.h"
#include "rdpclient/RdpControlRegistry.h"
#include "rdpclient/RdpDisconnectReason.h"
#include "toolkit/SApplication.h"
#include "toolkit/SAxRegistry.h"
#include "toolkit/SButton.h"
#include "toolkit/SEdit.h"
#include "toolkit/SHostWnd.h"
#include "toolkit/SModalAnswers.h"
#include "toolkit/STabCtrl.h"
#include "toolkit/SXmlLoader.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

using rdpclient::RdpConnectedState::Connecting;
using rdpclient::RdpConnectedState::NotConnected;

// Session key given to every wired element. It differs from the dispatcher's default of 0, checked
// in StartsWithTheDocumentedValues, so each report that carries it shows the key was passed
// through rather than left at its default.
constexpr std::uint64_t kKey = 0x1234'5678'9ABCull;

int FreeLoopbackPort()
{
    // Listening on port 0 lets the system pick an unused loopback port. The probe closes when it
    // goes out of scope, so nothing listens on the returned port. If listen fails, serverPort() is
    // 0, which Connect refuses, as the refusal table shows.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Each test gets a fresh toolkit application with the rdp elements registered, a host window that
// Build fills, and a RecordingOwner that collects the element's reports by name.
class RdpElement : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app = std::make_unique<toolkit::SApplication>();
        RegisterRdpElements(*app);
    }
    void TearDown() override
    {
        // The host is released before the application it was created under, so its elements are
        // destroyed while their application still exists.
        host.reset();
        app.reset();
    }

    // A host window built from a form holding one rdpctrl element "rdp".
    SRdpCtrl* Build(const QString& windowAttributes = {}, const QString& elementAttributes = {})
    {
        host = std::make_unique<toolkit::SHostWnd>();
        // The edit after the element gives the message filter tests a second place for keyboard
        // focus. It also lets the translucent-window test check that the form went on past the
        // refused element.
        const QString form = QStringLiteral("<SOUI name=\"host\" size=\"900,700\" %1><root layout=\"vbox\">"
                                            "<rdpctrl name=\"rdp\" size=\"-2,-2\" %2/>"
                                            "<edit name=\"edit_other\" size=\"-2,24\"/></root></SOUI>")
                                 .arg(windowAttributes, elementAttributes);
        EXPECT_TRUE(host->CreateFromXml(form));
        // dynamic_cast yields null when the element was not created or is not an SRdpCtrl, which
        // the translucency test relies on.
        return dynamic_cast<SRdpCtrl*>(
            toolkit::SXmlLoader::FindByNameQuiet(host.get(), QStringLiteral("rdp")));
    }

    // An element ready to connect to a loopback port where nothing listens.
    SRdpCtrl* Unreachable()
    {
        SRdpCtrl* rdp = Build();
        // Hands the element the recording owner, kKey and the connection settings. The port comes
        // from FreeLoopbackPort, so an attempt ends with ConnectFailed instead of reaching a
        // server.
        testcommon::WireElement(*rdp, owner, kKey,
                                {QStringLiteral("127.0.0.1"),
                                 FreeLoopbackPort(),
                                 QStringLiteral("nobody"),
                                 QStringLiteral("secret"),
                                 {}});
        return rdp;
    }

    std::unique_ptr<toolkit::SApplication> app;
    std::unique_ptr<toolkit::SHostWnd> host;
    RecordingOwner owner;
};

} // namespace

// ---------------------------------------------------------------- attributes

struct AttributeRow
{
    // Attribute name as written in a form. Rows vary its case to show that matching ignores case.
    const char* name;
    const char* value;
    // Expected SetAttribute result. False means the element rejected the name or the value and
    // left every field as it was.
    bool used;
    // What the element holds afterwards, as "ip|port|user|pwd|cx|cy|lockdrives".
    const char* state;
};

class RdpElementAttributes : public RdpElement, public ::testing::WithParamInterface<AttributeRow>
{};

TEST_P(RdpElementAttributes, SetsTheField)
{
    const AttributeRow& row = GetParam();
    // Defines the string table entry that "@string/server_ip" resolves to. Only the ip row
    // resolves it; the pwd row keeps the text literally.
    app->Strings().Set(QStringLiteral("server_ip"), QStringLiteral("10.1.2.3"));
    // A bare element, not built from a form, so only SetAttribute's own parsing is exercised.
    SRdpCtrl rdp;
    EXPECT_EQ(rdp.SetAttribute(QString::fromUtf8(row.name), QString::fromUtf8(row.value)), row.used);
    // The two-argument arg fills %3 and %4 with user and pwd in one call. An empty field shows as
    // nothing between bars, e.g. "|3390|||1920|1080|0" after setting only the port.
    const QString state = QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                              .arg(rdp.ip)
                              .arg(rdp.port)
                              .arg(rdp.user, rdp.pwd)
                              .arg(rdp.cx)
                              .arg(rdp.cy)
                              .arg(rdp.lockdrives);
    EXPECT_EQ(state.toStdString(), row.state);
}

// Port accepts decimal, hex with 0x ("0xD3E" parses to the same 3390 as the row above) and
// negative numbers, but refuses a non-number. lockdrives is 0 only for "0" or "false" in any
// letter case. Every other value, including "no", "2" and the empty string, sets it to 1. An empty
// cy, by contrast, is refused and keeps 1080.
INSTANTIATE_TEST_SUITE_P(
    Table, RdpElementAttributes,
    ::testing::Values(AttributeRow{"ip", "192.168.0.7", true, "192.168.0.7|3389|||1920|1080|0"},
                      AttributeRow{"IP", "srv.example", true, "srv.example|3389|||1920|1080|0"},
                      AttributeRow{"ip", "@string/server_ip", true, "10.1.2.3|3389|||1920|1080|0"},
                      AttributeRow{"port", "3390", true, "|3390|||1920|1080|0"},
                      AttributeRow{"Port", "0xD3E", true, "|3390|||1920|1080|0"},
                      AttributeRow{"port", "-5", true, "|-5|||1920|1080|0"},
                      AttributeRow{"port", "many", false, "|3389|||1920|1080|0"},
                      AttributeRow{"user", "DOMAIN\\admin", true, "|3389|DOMAIN\\admin||1920|1080|0"},
                      AttributeRow{"pwd", "@string/server_ip", true, "|3389||@string/server_ip|1920|1080|0"},
                      AttributeRow{"cx", "1280", true, "|3389|||1280|1080|0"},
                      AttributeRow{"CY", "720", true, "|3389|||1920|720|0"},
                      AttributeRow{"cy", "", false, "|3389|||1920|1080|0"},
                      AttributeRow{"lockdrives", "1", true, "|3389|||1920|1080|1"},
                      AttributeRow{"lockdrives", "0", true, "|3389|||1920|1080|0"},
                      AttributeRow{"lockdrives", "false", true, "|3389|||1920|1080|0"},
                      AttributeRow{"LockDrives", "FALSE", true, "|3389|||1920|1080|0"},
                      AttributeRow{"lockdrives", "fAlSe", true, "|3389|||1920|1080|0"},
                      AttributeRow{"lockdrives", "true", true, "|3389|||1920|1080|1"},
                      AttributeRow{"lockdrives", "no", true, "|3389|||1920|1080|1"},
                      AttributeRow{"lockdrives", "2", true, "|3389|||1920|1080|1"},
                      AttributeRow{"lockdrives", "", true, "|3389|||1920|1080|1"},
                      AttributeRow{"bogus", "1", false, "|3389|||1920|1080|0"}));

// Names the element does not handle itself go to the ActiveX base, which accepts and applies them.
// clsWidth/clsHeight set the fit size, clsID replaces the control id, and visible hides the
// element.
TEST_F(RdpElement, OtherAttributesGoToTheActiveXBase)
{
    SRdpCtrl rdp;
    EXPECT_TRUE(rdp.SetAttribute(QStringLiteral("clsWidth"), QStringLiteral("1024")));
    EXPECT_TRUE(rdp.SetAttribute(QStringLiteral("clsHeight"), QStringLiteral("768")));
    EXPECT_EQ(rdp.FitSize(), QSize(1024, 768));
    EXPECT_TRUE(rdp.SetAttribute(QStringLiteral("clsID"), QStringLiteral("Other.Control")));
    EXPECT_EQ(rdp.ClsId(), QStringLiteral("Other.Control"));
    EXPECT_TRUE(rdp.SetAttribute(QStringLiteral("visible"), QStringLiteral("0")));
    EXPECT_FALSE(rdp.IsVisible());
}

TEST_F(RdpElement, StartsWithTheDocumentedValues)
{
    SRdpCtrl rdp;
    EXPECT_TRUE(rdp.ip.isEmpty());
    EXPECT_EQ(rdp.port, 3389);
    EXPECT_EQ(rdp.cx, 1920);
    EXPECT_EQ(rdp.cy, 1080);
    EXPECT_EQ(rdp.lockdrives, 0);
    // smartSizingOff starts at 0, which leaves smart sizing on: Connect turns SmartSizing off only
    // when this is 1.
    EXPECT_EQ(rdp.smartSizingOff, 0);
    EXPECT_EQ(rdp.dispatch.eventSink, nullptr);
    EXPECT_EQ(rdp.dispatch.internalSink, nullptr);
    EXPECT_EQ(rdp.dispatch.sessionKey, 0u);
    EXPECT_EQ(rdp.dispatch.closeRequested, 0);
    EXPECT_EQ(rdp.dispatch.reconnectPending, 0);
    EXPECT_EQ(rdp.GetClassName(), QStringLiteral("rdpctrl"));
    // The element also answers to its base class name "activex", matching the class chain in the
    // registration test.
    EXPECT_TRUE(rdp.IsClass(u"activex"));
    // Compared in lower case, so the stored clsid may differ in letter case from the constant.
    EXPECT_EQ(rdp.ClsId().toLower(), QString::fromLatin1(rdpclient::kRdpControlClsid).toLower());
    EXPECT_EQ(rdp.AxClient(), nullptr); // no control before creation
}

// ------------------------------------------------------- registration, creation

TEST_F(RdpElement, RegistersTheKindAndTheControlOnce)
{
    // SetUp already registered once. A second call returns false and leaves the first entry in
    // place.
    EXPECT_FALSE(RegisterRdpElements(*app)) << "an existing entry stays";
    EXPECT_EQ(app->WindowClassChain(QStringLiteral("rdpctrl")),
              QStringList({QStringLiteral("rdpctrl"), QStringLiteral("activex")}));
    // Lookup by kind name ignores case: "RdpCtrl" creates the element registered as "rdpctrl".
    std::unique_ptr<toolkit::SElement> made(app->CreateWindowByName(QStringLiteral("RdpCtrl")));
    EXPECT_NE(dynamic_cast<SRdpCtrl*>(made.get()), nullptr);
    // The control is registered under both a ProgID and the clsid constant, so a form may name it
    // either way.
    EXPECT_TRUE(toolkit::SAxRegistry::IsRegistered(QStringLiteral("MsTscAx.MsTscAx")));
    EXPECT_TRUE(toolkit::SAxRegistry::IsRegistered(QString::fromLatin1(rdpclient::kRdpControlClsid)));
}

TEST_F(RdpElement, CreatedInAFormItHostsTheControl)
{
    // "False" in mixed case still clears lockdrives.
    SRdpCtrl* rdp = Build({}, QStringLiteral("ip=\"10.0.0.9\" port=\"3390\" lockdrives=\"False\""));
    ASSERT_NE(rdp, nullptr);
    ASSERT_NE(rdp->AxClient(), nullptr);
    EXPECT_EQ(rdp->ip, QStringLiteral("10.0.0.9"));
    EXPECT_EQ(rdp->port, 3390);
    EXPECT_EQ(rdp->lockdrives, 0);
    // ControlWindow and GetControl return the same widget, and it contains the control's own
    // window.
    EXPECT_EQ(rdp->ControlWindow(), rdp->GetControl());
    ASSERT_NE(rdp->ControlWindow(), nullptr);
    EXPECT_TRUE(rdp->ControlWindow()->isAncestorOf(rdp->AxClient()->Window()));
    EXPECT_EQ(rdp->AxClient()->get_Connected(), NotConnected);

    // The fit size keeps the remote picture's aspect inside the element.
    rdp->resize(800, 700);
    rdp->SetFitSize(1024, 768);
    // With the element at 800x700 and a fit size of 1024x768, the scale is 800/1024 = 0.78125,
    // giving 800x600. The 100 spare pixels of height are split evenly, so the control sits at y
    // 50.
    EXPECT_EQ(rdp->ControlWindow()->geometry(), QRect(0, 50, 800, 600));
}

TEST_F(RdpElement, CannotBeCreatedInATranslucentWindow)
{
    // In a translucent host the element is not created, so the lookup returns null. With
    // translucent="0" it is created.
    EXPECT_EQ(Build(QStringLiteral("translucent=\"1\"")), nullptr);
    // The rest of the form is still there.
    EXPECT_NE(toolkit::SXmlLoader::FindByNameQuiet(host.get(), QStringLiteral("edit_other")), nullptr);
    EXPECT_NE(Build(QStringLiteral("translucent=\"0\"")), nullptr);
}

TEST_F(RdpElement, WithoutTheControlEveryOperationFailsCleanly)
{
    // An unknown clsID leaves the element without a control, while the element itself still
    // exists.
    SRdpCtrl* rdp = Build({}, QStringLiteral("clsID=\"No.SuchControl\""));
    ASSERT_NE(rdp, nullptr);
    EXPECT_EQ(rdp->AxClient(), nullptr);
    rdp->dispatch.eventSink = &owner;
    rdp->dispatch.sessionKey = kKey;
    rdp->ip = QStringLiteral("127.0.0.1");
    // Connect without a control returns 0 and reports nothing, even with an owner wired.
    EXPECT_EQ(rdp->Connect(0), 0);
    EXPECT_EQ(owner.Names(), "");
    // Without a control, a new size gives -5, while the size the element already holds gives 2. So
    // the equal-size check comes before the control check.
    EXPECT_EQ(rdp->UpdateDesktopSize(800, 600), -5);
    EXPECT_EQ(rdp->UpdateDesktopSize(rdp->cx, rdp->cy), 2);
    rdp->SetVisible(true);
    // Disconnect(1) without a control still hides the element and stores the flag in
    // closeRequested, with no report to the owner.
    rdp->Disconnect(1);
    EXPECT_FALSE(rdp->IsVisible());
    EXPECT_EQ(rdp->dispatch.closeRequested, 1);
    EXPECT_EQ(owner.Names(), "");
}

// ------------------------------------------------------------------- Connect

struct RefusalRow
{
    const char* what;
    const char* ip;
    int port;
};

class RdpElementRefusals : public RdpElement, public ::testing::WithParamInterface<RefusalRow>
{};

// For each refused setting, Connect(0) returns 0 silently. Connect(1) also returns 0 but reports
// before and disconnected with reason 0.
TEST_P(RdpElementRefusals, ReportOnlyWhenAsked)
{
    const RefusalRow& row = GetParam();
    SRdpCtrl* rdp = Unreachable();
    ASSERT_NE(rdp, nullptr);
    rdp->ip = QString::fromUtf8(row.ip);
    rdp->port = row.port;
    // A nonzero value set by the test, so the final report can be seen to carry whatever
    // closeRequested holds.
    rdp->dispatch.closeRequested = 2;

    EXPECT_EQ(rdp->Connect(0), 0) << row.what;
    EXPECT_EQ(owner.Names(), "") << row.what;
    EXPECT_EQ(rdp->AxClient()->get_Connected(), NotConnected);

    // Set so the refusal can be seen to clear it.
    rdp->dispatch.reconnectPending = 1;
    EXPECT_EQ(rdp->Connect(1), 0) << row.what;
    EXPECT_EQ(rdp->dispatch.reconnectPending, 0);
    ASSERT_EQ(owner.Names(), "before,disconnected") << row.what;
    EXPECT_EQ(owner.calls[0].key, kKey);
    EXPECT_EQ(owner.calls[1].key, kKey);
    EXPECT_EQ(owner.calls[1].closeRequested, 2);
    EXPECT_EQ(owner.calls[1].reason, 0);
}

// A blank address of spaces is refused like an empty one. The port must lie between 1 and 65535:
// 0, -1 and 65536 are all refused.
INSTANTIATE_TEST_SUITE_P(Table, RdpElementRefusals,
                         ::testing::Values(RefusalRow{"empty address", "", 3389},
                                           RefusalRow{"blank address", "   ", 3389},
                                           RefusalRow{"port 0", "127.0.0.1", 0},
                                           RefusalRow{"negative port", "127.0.0.1", -1},
                                           RefusalRow{"port above 65535", "127.0.0.1", 65536}));

TEST_F(RdpElement, ConnectPushesTheSettingsIntoTheControl)
{
    SRdpCtrl* rdp = Unreachable();
    // 4096-character user and password values check that long settings are accepted. The user name
    // is read back from the control; the password is not.
    rdp->user = QString(4096, QChar(u'u'));
    rdp->pwd = QString(4096, QChar(u'p'));
    rdp->cx = 1280;
    rdp->cy = 720;
    rdp->lockdrives = 1;
    rdp->smartSizingOff = 1;
    // A result of 1 means the attempt started, and the control is then Connecting.
    ASSERT_EQ(rdp->Connect(0), 1);
    rdpclient::CMsTscAx* control = rdp->AxClient();
    EXPECT_EQ(control->get_Connected(), Connecting);
    EXPECT_EQ(control->get_Server(), rdp->ip);
    EXPECT_EQ(control->get_UserName(), rdp->user);
    EXPECT_EQ(control->get_DesktopWidth(), 1280);
    EXPECT_EQ(control->get_DesktopHeight(), 720);
    const rdpclient::CMsRdpAdvancedSettings* settings = control->get_AdvancedSettings();
    EXPECT_EQ(settings->get_RDPPort(), rdp->port);
    // lockdrives 1 turns drive redirection on and smartSizingOff 1 turns smart sizing off.
    // Clipboard redirection and CredSSP are also on here.
    EXPECT_TRUE(settings->get_RedirectDrives());
    EXPECT_TRUE(settings->get_RedirectClipboard());
    EXPECT_TRUE(settings->get_EnableCredSspSupport());
    EXPECT_FALSE(settings->get_SmartSizing());
    EXPECT_EQ(rdp->ControlWindow(), rdp->GetControl());

    // A second request while the first is still under way is refused.
    EXPECT_EQ(rdp->Connect(0), 0);

    // Nothing listens: the owner hears connecting, then the end with the
    // control's reason for an unreachable server.
    ASSERT_TRUE(WaitFor([&] { return owner.Count("disconnected") > 0; }));
    // "connecting" comes from the control's own event, and in each case shown "before" precedes
    // the disconnected report.
    EXPECT_EQ(owner.Names(), "connecting,before,disconnected");
    EXPECT_EQ(owner.calls.back().key, kKey);
    EXPECT_EQ(owner.calls.back().reason, rdpclient::DisconnectReason::ConnectFailed);
    EXPECT_EQ(control->get_Connected(), NotConnected);

    // The element can connect again, now with the other settings.
    rdp->lockdrives = 0;
    rdp->smartSizingOff = 0;
    // The settings pointer from the first Connect is read again, so the same settings object is
    // updated by the second Connect.
    ASSERT_EQ(rdp->Connect(0), 1);
    EXPECT_FALSE(settings->get_RedirectDrives());
    EXPECT_TRUE(settings->get_SmartSizing());
    // Ends this attempt and waits for its report, so the test does not finish with a connection
    // under way.
    rdp->Disconnect(0);
    ASSERT_TRUE(WaitFor([&] { return owner.Count("disconnected") > 1; }));
}

TEST_F(RdpElement, DisconnectEndsTheSessionWithTheOwnersFlag)
{
    SRdpCtrl* rdp = Unreachable();
    rdp->SetVisible(true);
    ASSERT_EQ(rdp->Connect(0), 1);
    // Set after Connect so that Disconnect can be seen to clear it. A cleared flag means the end
    // is reported instead of starting a reconnect.
    rdp->dispatch.reconnectPending = 1;
    rdp->Disconnect(1);
    EXPECT_FALSE(rdp->IsVisible());
    EXPECT_EQ(rdp->dispatch.reconnectPending, 0);
    ASSERT_TRUE(WaitFor([&] { return owner.Count("disconnected") > 0; }));
    const RecordingOwner::Call* end = owner.Last("disconnected");
    EXPECT_EQ(end->closeRequested, 1);
    EXPECT_EQ(end->reason, rdpclient::DisconnectReason::LocalByUser);
    // Each connecting report is matched by exactly one disconnected report.
    EXPECT_EQ(owner.Count("connecting"), owner.Count("disconnected")) << owner.Names();
}

// ---------------------------------------------------------------- event sink

struct InvokeRow
{
    const char* what;
    // Event id: 1 connecting, 2 connected, 32 status, 4 disconnected. Other ids are ignored.
    int dispId;
    // True passes a null interface id, which Invoke requires in order to handle the event.
    bool nullIid;
    bool withSink;
    int reconnectPending;
    // Whether a CountingReconnect is wired to receive the reconnect request.
    bool withInternalSink;
    QVariantList args;
    rdp::HRESULT result;
    const char* reports;
    // How many times internalSink was asked to reconnect.
    int reconnects;
    int reason; // of the disconnected report, when there is one
};

// Exercises SRdpEventDispatch on its own, without an element or a control.
class RdpEventSink : public ::testing::TestWithParam<InvokeRow>
{};

TEST_P(RdpEventSink, Invoke)
{
    const InvokeRow& row = GetParam();
    RecordingOwner owner;
    CountingReconnect reconnect;
    SRdpEventDispatch sink;
    sink.eventSink = row.withSink ? &owner : nullptr;
    sink.internalSink = row.withInternalSink ? &reconnect : nullptr;
    sink.sessionKey = kKey;
    // Nonzero, so each disconnected report shows that closeRequested is passed through.
    sink.closeRequested = 2;
    sink.reconnectPending = row.reconnectPending;
    // Any non-null id; Invoke answers DISP_E_UNKNOWNINTERFACE for it.
    const QUuid iid = row.nullIid ? QUuid() : QUuid(QStringLiteral("{336D5562-EFA8-482E-8CB3-C5C0FC7A7DB6}"));

    EXPECT_EQ(sink.Invoke(row.dispId, iid, row.args), row.result) << row.what;
    EXPECT_EQ(owner.Names(), row.reports) << row.what;
    EXPECT_EQ(reconnect.count, row.reconnects) << row.what;
    for (const RecordingOwner::Call& call : owner.calls) {
        EXPECT_EQ(call.key, kKey) << row.what;
    }
    // Only rows whose reports include disconnected check its fields.
    if (const RecordingOwner::Call* end = owner.Last("disconnected")) {
        EXPECT_EQ(end->closeRequested, 2) << row.what;
        EXPECT_EQ(end->reason, row.reason) << row.what;
    }
}

// The reason arrives as a number or as text ("516" gives 516) and defaults to 0 when absent. With
// reconnectPending 1 the disconnect is not reported, and the internal sink, if present, is asked
// once to reconnect. Without an owner every call fails with DISP_E_UNKNOWNINTERFACE, even with a
// reconnect pending, so the owner check comes first.
INSTANTIATE_TEST_SUITE_P(
    Table, RdpEventSink,
    ::testing::Values(
        InvokeRow{"connecting", 1, true, true, 0, true, {}, rdp::S_OK, "connecting", 0, 0},
        InvokeRow{"connected", 2, true, true, 0, true, {}, rdp::S_OK, "connected", 0, 0},
        InvokeRow{"status", 32, true, true, 0, true, {}, rdp::S_OK, "status", 0, 0},
        InvokeRow{"disconnected", 4, true, true, 0, true, {2308}, rdp::S_OK, "before,disconnected", 0, 2308},
        InvokeRow{"reason as text",
                  4,
                  true,
                  true,
                  0,
                  true,
                  {QStringLiteral("516")},
                  rdp::S_OK,
                  "before,disconnected",
                  0,
                  516},
        InvokeRow{"no reason", 4, true, true, 0, true, {}, rdp::S_OK, "before,disconnected", 0, 0},
        InvokeRow{"reconnect", 4, true, true, 1, true, {3}, rdp::S_OK, "", 1, 0},
        InvokeRow{"reconnect, no element", 4, true, true, 1, false, {3}, rdp::S_OK, "", 0, 0},
        InvokeRow{"unknown id", 3, true, true, 0, true, {}, rdp::S_OK, "", 0, 0},
        InvokeRow{"another unknown id", 0x21, true, true, 0, true, {}, rdp::S_OK, "", 0, 0},
        InvokeRow{"interface id given", 2, false, true, 0, true, {}, rdp::DISP_E_UNKNOWNINTERFACE, "", 0, 0},
        InvokeRow{"no owner", 2, true, false, 0, true, {}, rdp::DISP_E_UNKNOWNINTERFACE, "", 0, 0},
        InvokeRow{
            "no owner, reconnect", 4, true, false, 1, true, {}, rdp::DISP_E_UNKNOWNINTERFACE, "", 0, 0}));

TEST_F(RdpElement, TheControlsEventsReachTheOwnerWithTheKey)
{
    SRdpCtrl* rdp = Unreachable();
    rdpclient::CMsTscAx* control = rdp->AxClient();
    // 99 is not an id the dispatcher handles and adds no report.
    for (int id : {1, 2, 32, 99}) {
        emit control->ControlEvent(id, {});
    }
    // The element routes the control's ControlEvent signal into its dispatcher, so these reports
    // arrive during each emit.
    emit control->ControlEvent(4, {rdpclient::DisconnectReason::RemoteByServer});
    EXPECT_EQ(owner.Names(), "connecting,connected,status,before,disconnected");
    for (const RecordingOwner::Call& call : owner.calls) {
        EXPECT_EQ(call.key, kKey);
    }
    EXPECT_EQ(owner.calls.back().reason, rdpclient::DisconnectReason::RemoteByServer);
}

TEST_F(RdpElement, TheOwnerMayEndTheElementFromItsReport)
{
    SRdpCtrl* rdp = Unreachable();
    QPointer<QWidget> element(rdp);
    QPointer<rdpclient::CMsTscAx> control(rdp->AxClient());
    // The owner deletes the element while handling the disconnected report. The test then needs
    // the element and its control both gone, and the run must continue after the report returns.
    owner.onCall = [&](const RecordingOwner::Call& call) {
        if (call.what == "disconnected") {
            delete element.data(); // as closing the session's tab does
        }
    };
    ASSERT_EQ(rdp->Connect(0), 1);
    ASSERT_TRUE(WaitFor([&] { return owner.Count("disconnected") > 0; }));
    EXPECT_TRUE(element.isNull());
    EXPECT_TRUE(control.isNull());
}

TEST_F(RdpElement, DestroyedWhileConnecting)
{
    SRdpCtrl* rdp = Unreachable();
    rdp->ip = QStringLiteral("192.0.2.1"); // TEST-NET: never answers
    QPointer<rdpclient::CMsTscAx> control(rdp->AxClient());
    ASSERT_EQ(rdp->Connect(0), 1);
    // Deleting the element takes its control with it. Events processed afterwards produce no
    // disconnected report for the abandoned attempt.
    delete rdp;
    EXPECT_TRUE(control.isNull());
    QCoreApplication::processEvents();
    EXPECT_EQ(owner.Count("disconnected"), 0);
}

// ------------------------------------------------------------------ reconnect

TEST_F(RdpElement, APendingReconnectConnectsAgainInsteadOfReporting)
{
    SRdpCtrl* rdp = Unreachable();
    rdpclient::CMsTscAx* control = rdp->AxClient();
    rdp->dispatch.reconnectPending = 1;
    // With reconnectPending set, the disconnect event starts a new connection instead of a report.
    // It also clears the flag, so the next end is reported.
    emit control->ControlEvent(4, {rdpclient::DisconnectReason::LocalByUser});
    EXPECT_EQ(owner.Names(), "") << "no report for the planned disconnection";
    EXPECT_EQ(control->get_Connected(), Connecting) << "a new connection is under way";
    EXPECT_EQ(rdp->dispatch.reconnectPending, 0);

    // That one fails (nothing listens) and, with no reconnect pending, is reported.
    ASSERT_TRUE(WaitFor([&] { return owner.Count("disconnected") > 0; }));
    EXPECT_EQ(owner.Names(), "connecting,before,disconnected");
    EXPECT_EQ(owner.calls.back().reason, rdpclient::DisconnectReason::ConnectFailed);
}

TEST_F(RdpElement, ARefusedReconnectIsReportedWithReasonZero)
{
    SRdpCtrl* rdp = Unreachable();
    // An empty address makes the reconnect's own Connect refuse it. That refusal is reported like
    // Connect(1) in the refusal table: before and disconnected with reason 0, not the event's
    // reason.
    rdp->ip.clear();
    rdp->dispatch.reconnectPending = 1;
    emit rdp->AxClient()->ControlEvent(4, {rdpclient::DisconnectReason::LocalByUser});
    ASSERT_EQ(owner.Names(), "before,disconnected");
    EXPECT_EQ(owner.calls.back().key, kKey);
    // Unreachable leaves closeRequested at its default of 0.
    EXPECT_EQ(owner.calls.back().closeRequested, 0);
    EXPECT_EQ(owner.calls.back().reason, 0);
}

// --------------------------------------------------------- UpdateDesktopSize

TEST_F(RdpElement, UpdateDesktopSizeResults)
{
    SRdpCtrl* rdp = Unreachable();
    rdp->cx = 1280;
    rdp->cy = 720;
    // Equal to cx/cy, so the result is 2 before anything else is checked.
    EXPECT_EQ(rdp->UpdateDesktopSize(1280, 720), 2) << "already that size";
    EXPECT_EQ(rdp->UpdateDesktopSize(1024, 768), -4) << "no session to resize";
    // Negative sizes also give -4 with no session; no separate range result appears.
    EXPECT_EQ(rdp->UpdateDesktopSize(-1, -1), -4);
    ASSERT_EQ(rdp->Connect(0), 1);
    // A session that is only Connecting also gives -4, and cx/cy stay as they were.
    EXPECT_EQ(rdp->UpdateDesktopSize(1024, 768), -4) << "not connected yet";
    EXPECT_EQ(rdp->cx, 1280);
    EXPECT_EQ(rdp->cy, 720);
    rdp->Disconnect(0);
    ASSERT_TRUE(WaitFor([&] { return owner.Count("disconnected") > 0; }));
}

// ------------------------------------------------------------- message filter

TEST_F(RdpElement, ShortcutsGoToTheControlOnlyWhileItHasTheKeyboard)
{
    SRdpCtrl* rdp = Build();
    ASSERT_NE(rdp, nullptr);
    host->show();
    QApplication::setActiveWindow(host.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    rdp->SetVisible(true);
    QWidget* view = rdp->AxClient()->Window();
    view->setFocus();
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == view; }, 5000));

    // Sends a Ctrl+W event of the given type through PreTranslateMessage, starting unaccepted. The
    // filter must accept the event exactly when it returns 1.
    const auto filter = [&](QEvent::Type type) {
        QKeyEvent key(type, Qt::Key_W, Qt::ControlModifier);
        key.ignore();
        const int consumed = rdp->PreTranslateMessage(view, &key);
        EXPECT_EQ(key.isAccepted(), consumed == 1);
        return consumed;
    };
    // Only ShortcutOverride is taken while the control's window has focus, so the host's shortcuts
    // do not fire over it.
    EXPECT_EQ(filter(QEvent::ShortcutOverride), 1);
    EXPECT_EQ(filter(QEvent::KeyPress), 0) << "keys themselves are delivered as usual";
    EXPECT_EQ(filter(QEvent::KeyRelease), 0);

    // The keyboard elsewhere in the window: the host's shortcuts work.
    auto* edit = dynamic_cast<QWidget*>(
        toolkit::SXmlLoader::FindByNameQuiet(host.get(), QStringLiteral("edit_other")));
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == edit; }, 5000));
    // With focus in the edit, the element leaves the override alone.
    EXPECT_EQ(filter(QEvent::ShortcutOverride), 0);

    // Focus is requested for the view again. After that, hiding the element, and then the host
    // window, each makes the filter return 0.
    view->setFocus();
    rdp->SetVisible(false);
    EXPECT_EQ(filter(QEvent::ShortcutOverride), 0) << "hidden element";
    rdp->SetVisible(true);
    host->hide();
    EXPECT_EQ(filter(QEvent::ShortcutOverride), 0) << "hidden window";
}

TEST_F(RdpElement, TheFilterTakesShortcutsFromTheRunningLoop)
{
    SRdpCtrl* rdp = Build();
    host->show();
    QApplication::setActiveWindow(host.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    rdp->SetVisible(true);
    QWidget* view = rdp->AxClient()->Window();
    view->setFocus();
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == view; }, 5000));

    // Delivered through the application as Qt's shortcut handling does: the
    // element's filter answers before the receiver sees the event.
    QKeyEvent key(QEvent::ShortcutOverride, Qt::Key_W, Qt::ControlModifier);
    key.ignore();
    // Sent to the element rather than through PreTranslateMessage. Acceptance shows the element's
    // filter took the event on the way.
    QApplication::sendEvent(rdp, &key);
    EXPECT_TRUE(key.isAccepted());
}

// ------------------------------------------------------------- session pages

TEST_F(RdpElement, LivesInASessionPageAndGoesWithIt)
{
    host = std::make_unique<toolkit::SHostWnd>();
    ASSERT_TRUE(host->CreateFromXml(
        QStringLiteral("<SOUI name=\"host\" size=\"900,700\"><root>"
                       "<tabctrl name=\"tab_rdpdesk\" pos=\"0,0,-0,-0\" tabHeight=\"0\"/></root></SOUI>")));
    auto* tabs = host->FindChildByName2<toolkit::STabCtrl>(QStringLiteral("tab_rdpdesk"));
    ASSERT_NE(tabs, nullptr);
    // The page as the session tabs build it (server id 7, fixed size 1280x720).
    ASSERT_EQ(tabs->InsertItem(QStringLiteral(
                  "<page><rdpctrl name=\"rdp_7\" size=\"-2,-2\" colorBkgnd=\"#1E1E1E\" clsWidth=\"1280\" "
                  "clsHeight=\"720\" display=\"0\" visible=\"0\"/>"
                  "<window name=\"wnd_conning_7\" pos=\"0,0,-0,-0\" colorBkgnd=\"#1E1E1E\" display=\"0\"/>"
                  "</page>")),
              0);
    auto* rdp = host->FindChildByName2<SRdpCtrl>(QStringLiteral("rdp_7"));
    ASSERT_NE(rdp, nullptr);
    EXPECT_EQ(rdp->FitSize(), QSize(1280, 720));
    EXPECT_FALSE(rdp->IsVisible());
    ASSERT_NE(rdp->AxClient(), nullptr);

    rdp->dispatch.eventSink = &owner;
    // The element is its own internal sink, so a pending reconnect would call back into it.
    rdp->dispatch.internalSink = rdp;
    rdp->dispatch.sessionKey = kKey;
    rdp->ip = QStringLiteral("192.0.2.1"); // TEST-NET: never answers
    ASSERT_EQ(rdp->Connect(0), 1);
    QPointer<rdpclient::CMsTscAx> control(rdp->AxClient());

    // Closing the tab removes the page while the control is still connecting.
    ASSERT_TRUE(tabs->RemoveItem(0));
    EXPECT_TRUE(control.isNull());
    QCoreApplication::processEvents();
    EXPECT_EQ(owner.Count("disconnected"), 0);
}

// ------------------------------------------------------ certificate questions

// The question is the program's own message box over the toolkit
// application, with the three choices spelled out.
class RdpCertificateAsker : public RdpElement
{
protected:
    // Fixed host, port and fingerprint. changed selects the changed-certificate form of the
    // question.
    static rdpclient::CertificateQuestion Question(bool changed = false)
    {
        rdpclient::CertificateQuestion question;
        question.host = QStringLiteral("10.0.0.9");
        question.port = 3390;
        question.fingerprint = QStringLiteral("ab:cd:ef");
        question.changed = changed;
        return question;
    }
    // The button of the open box that shows `text`.
    static toolkit::SButton* ButtonNamed(toolkit::SHostWnd* box, const QString& text)
    {
        // Only visible buttons count, so a hidden button with the same text is skipped.
        for (auto* button : box->findChildren<toolkit::SButton*>())
            if (button->isVisible() && button->text() == text)
                return button;
        return nullptr;
    }
};

TEST_F(RdpCertificateAsker, AnswersAsTheUserChose)
{
    // Each row either clicks a button by its text and returns -1, letting the click end the box,
    // or returns a dialog code directly. IDOK maps to AcceptOnce, IDYES to AcceptAlways, and IDNO
    // and IDCLOSE to Refuse.
    const struct
    {
        const char16_t* button; // clicked, or null: the box ends with `code`
        int code;
        rdpclient::CertificateAnswer answer;
    } rows[] = {{u"仅本次连接", -1, rdpclient::CertificateAnswer::AcceptOnce},
                {u"始终信任", -1, rdpclient::CertificateAnswer::AcceptAlways},
                {u"取消连接", -1, rdpclient::CertificateAnswer::Refuse},
                {nullptr, toolkit::IDOK, rdpclient::CertificateAnswer::AcceptOnce},
                {nullptr, toolkit::IDYES, rdpclient::CertificateAnswer::AcceptAlways},
                {nullptr, toolkit::IDNO, rdpclient::CertificateAnswer::Refuse},
                {nullptr, toolkit::IDCLOSE, rdpclient::CertificateAnswer::Refuse}};
    // One asker answers every row; each AskCertificate call takes the next pushed callback.
    CRdpCertificateAsker asker;
    for (const auto& row : rows) {
        QString shown;
        toolkit::SModalAnswers::Push([&](toolkit::SHostWnd* box) {
            // msgtext holds the question; each row checks that it names host:port.
            if (auto* text = box->FindChildByName(QStringLiteral("msgtext")))
                shown = text->GetWindowText();
            if (!row.button)
                return row.code;
            toolkit::SButton* button = ButtonNamed(box, QString::fromUtf16(row.button));
            EXPECT_NE(button, nullptr) << QString::fromUtf16(row.button).toStdString();
            if (button)
                button->click();
            return -1;
        });
        EXPECT_EQ(asker.AskCertificate(Question()), row.answer) << row.code;
        EXPECT_TRUE(shown.contains(QStringLiteral("10.0.0.9:3390"))) << shown.toStdString();
    }
    // Every pushed callback was taken, one per AskCertificate call.
    EXPECT_EQ(toolkit::SModalAnswers::Pending(), 0);
}

TEST_F(RdpCertificateAsker, EnterAndEscRefuseUnknownAndChangedCertificates)
{
    // A user who just presses Enter (or Esc) has not decided to trust anyone.
    for (const bool changed : {false, true}) {
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
            QString focused;
            toolkit::SModalAnswers::Push([&](toolkit::SHostWnd* box) {
                // The widget that has the box's focus (the window itself may not be active yet).
                QWidget* focus = box->focusWidget() ? box->focusWidget() : box;
                if (auto* button = qobject_cast<QAbstractButton*>(focus))
                    focused = button->text();
                // The key goes to whatever has focus. The focused button must carry the Refuse
                // choice's text, so Enter and Esc both end in Refuse, for new and changed
                // certificates alike.
                QTest::keyClick(focus, key);
                return -1;
            });
            CRdpCertificateAsker asker;
            EXPECT_EQ(asker.AskCertificate(Question(changed)), rdpclient::CertificateAnswer::Refuse)
                << "changed " << changed << " key " << key;
            EXPECT_EQ(focused, QStringLiteral("取消连接"));
        }
    }
}

TEST_F(RdpCertificateAsker, EnterOnAnotherFocusedChoiceTakesIt)
{
    toolkit::SModalAnswers::Push([&](toolkit::SHostWnd* box) {
        toolkit::SButton* once = ButtonNamed(box, QStringLiteral("仅本次连接"));
        EXPECT_NE(once, nullptr);
        if (once) {
            // Moving focus first means Enter acts on this button, not on the one focused when the
            // box opens.
            once->setFocus();
            QTest::keyClick(once, Qt::Key_Return);
        }
        return -1;
    });
    CRdpCertificateAsker asker;
    EXPECT_EQ(asker.AskCertificate(Question()), rdpclient::CertificateAnswer::AcceptOnce);
}

TEST_F(RdpCertificateAsker, RefusesWhenItsWindowGoesWhileTheQuestionIsOpen)
{
    auto* owner = new QWidget;
    owner->resize(400, 300);
    owner->show();
    QPointer<QWidget> watched(owner);
    // The asker is given the owner widget. Deleting that widget from a zero-delay timer while the
    // box is open ends the question with Refuse.
    CRdpCertificateAsker asker(owner);
    toolkit::SModalAnswers::Push([&](toolkit::SHostWnd*) {
        // The tab closes with the question still open: the box goes with it.
        QTimer::singleShot(0, [owner] { delete owner; });
        return -1;
    });
    EXPECT_EQ(asker.AskCertificate(Question(true)), rdpclient::CertificateAnswer::Refuse);
    EXPECT_TRUE(watched.isNull());
}

TEST(RdpCertificateQuestion, ShowsWhatTheUserNeedsToDecide)
{
    rdpclient::CertificateQuestion question;
    question.host = QStringLiteral("srv.example");
    question.port = 3389;
    question.commonName = QStringLiteral("vm");
    question.fingerprint = QStringLiteral("ab:cd:ef");
    // The unknown-certificate text holds host:port, the fingerprint and the common name, without
    // the marker that the changed text starts with.
    const QString unknown = CRdpCertificateAsker::QuestionText(question);
    EXPECT_TRUE(unknown.contains(QStringLiteral("srv.example:3389")));
    EXPECT_TRUE(unknown.contains(QStringLiteral("ab:cd:ef")));
    EXPECT_TRUE(unknown.contains(QStringLiteral("vm")));
    EXPECT_FALSE(unknown.contains(QStringLiteral("警告")));

    question.changed = true;
    question.oldFingerprint = QStringLiteral("12:34:56");
    question.nameMismatch = true;
    // A changed certificate's text starts with that marker and shows both fingerprints. With
    // nameMismatch set, it also includes the mismatch wording.
    const QString changed = CRdpCertificateAsker::QuestionText(question);
    EXPECT_TRUE(changed.startsWith(QStringLiteral("警告")));
    EXPECT_TRUE(changed.contains(QStringLiteral("ab:cd:ef")));
    EXPECT_TRUE(changed.contains(QStringLiteral("12:34:56")));
    EXPECT_TRUE(changed.contains(QStringLiteral("不一致")));
}

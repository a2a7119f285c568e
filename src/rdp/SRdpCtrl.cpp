#include "rdp/SRdpCtrl.h"

#include "rdp/CMsgFilterHook.h"
#include "rdp/CRdpAxWindow.h"
#include "rdp/IRdpEvent.h"
#include "rdpclient/RdpControlRegistry.h"
#include "toolkit/SApplication.h"
#include "toolkit/SAttrTable.h"
#include "toolkit/SAxRegistry.h"
#include "toolkit/SHostWnd.h"

#include <QApplication>
#include <QEvent>

namespace {

// "0" and "false" (any case) switch a flag off; anything else switches it on.
int FlagValue(const QString& value)
{
    return value == QLatin1String("0") || value.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 ? 0
                                                                                                          : 1;
}

} // namespace

SRdpCtrl::SRdpCtrl()
{
    SetClassChain({QLatin1String(kClassName), QLatin1String(kBaseClassName)});
    QString clsId = toolkit::SAxRegistry::ClsIdFromProgId(QLatin1String(rdpclient::kRdpControlProgId));
    if (clsId.isEmpty()) {
        clsId = QLatin1String(rdpclient::kRdpControlClsid);
    }
    SetClsId(clsId);
}

SRdpCtrl::~SRdpCtrl()
{
    // What the element's window does when it goes: end the session (without
    // hiding a widget that is being torn down), leave the event loop, then
    // let go of the control. The control itself goes with its window.
    dispatch.reconnectPending = 0;
    if (m_axClient && m_axClient->get_Connected() != rdpclient::RdpConnectedState::NotConnected) {
        m_axClient->Disconnect();
    }
    m_msgFilter.reset();
    Unadvise();
    // A control lent to full screen outlives us a little; it must not ask
    // our certificate asker then.
    if (m_axClient) {
        m_axClient->SetQuestionHandler(nullptr);
    }
    m_axClient = nullptr;
}

bool SRdpCtrl::SetAttribute(const QString& name, const QString& value, bool loading)
{
    using T = SRdpCtrl;
    using C = const toolkit::SAttrCall&;
    using Table = toolkit::SAttrTable<SRdpCtrl>;
    static const Table table{
        {{"ip"},
         [](T& t, C c) {
             const toolkit::SApplication* app = toolkit::SApplication::Instance();
             t.ip = app ? app->ResolveString(c.value) : c.value;
             return true;
         }},
        {{"port"}, &Table::Bind<&T::port>},
        {{"user"}, &Table::Bind<&T::user>},
        {{"pwd"}, &Table::Bind<&T::pwd>},
        {{"cx"}, &Table::Bind<&T::cx>},
        {{"cy"}, &Table::Bind<&T::cy>},
        {{"lockdrives"},
         [](T& t, C c) {
             t.lockdrives = FlagValue(c.value);
             return true;
         }},
    };
    if (auto used = table.Apply(*this, {name, value, loading})) {
        return *used;
    }
    return SActiveX::SetAttribute(name, value, loading);
}

int SRdpCtrl::OnCreate()
{
    if (const int result = SActiveX::OnCreate(); result != 0) {
        return result;
    }
    // A translucent window is composed from its own pixels; the control's
    // picture would not show in it.
    const toolkit::SHostWnd* host = GetHostWnd();
    if (host ? host->IsTranslucent() : window()->testAttribute(Qt::WA_TranslucentBackground)) {
        return -1;
    }
    m_msgFilter = std::make_unique<CMsgFilterHook>(*this);
    return 0;
}

void SRdpCtrl::OnAxActivate(QWidget* control)
{
    auto* axWindow = qobject_cast<CRdpAxWindow*>(control);
    rdpclient::CMsTscAx* client = axWindow ? axWindow->Control() : nullptr;
    if (!client) {
        return; // not a remote-desktop control: the element stays without one
    }
    m_axClient = client;
    if (!m_adviseCookie) {
        m_adviseCookie =
            connect(client, &rdpclient::CMsTscAx::ControlEvent, this,
                    [this](int dispId, const QVariantList& args) { dispatch.Invoke(dispId, QUuid(), args); });
    }
    m_controlWindow = control;
    ApplyControlOptions();
}

void SRdpCtrl::Unadvise()
{
    if (m_adviseCookie) {
        QObject::disconnect(m_adviseCookie);
        m_adviseCookie = {};
    }
}

void SRdpCtrl::SetDataFolder(const QString& folder)
{
    m_dataFolder = folder;
    ApplyControlOptions();
}

void SRdpCtrl::SetQuestionHandler(rdpclient::IRdpQuestionHandler* handler)
{
    m_questionHandler = handler;
    ApplyControlOptions();
}

void SRdpCtrl::ApplyControlOptions()
{
    if (!m_axClient) {
        return;
    }
    if (!m_dataFolder.isEmpty()) {
        m_axClient->SetDataFolder(m_dataFolder);
    }
    m_axClient->SetQuestionHandler(m_questionHandler ? m_questionHandler : &m_certificateAsker);
}

int SRdpCtrl::Connect(int reportFailure)
{
    dispatch.reconnectPending = 0;
    bool accepted = false;
    if (rdpclient::CMsTscAx* control = m_axClient.data()) {
        if (rdpclient::CMsRdpAdvancedSettings* settings = control->get_AdvancedSettings()) {
            settings->put_ClearTextPassword(pwd);
            settings->put_CachePersistenceActive(0);
            settings->put_RedirectDrives(lockdrives != 0);
            settings->put_RedirectClipboard(true);
            // The control never skips the server's identity: at this level it
            // still checks the certificate and asks about an unknown one.
            settings->put_AuthenticationLevel(0);
            settings->put_EnableCredSspSupport(true);
            settings->PutProperty(QStringLiteral("RDPPort"), port);
            settings->put_SmartSizing(smartSizingOff == 0);
        }
        control->put_Server(ip);
        control->put_UserName(user);
        control->put_DesktopWidth(cx);
        control->put_DesktopHeight(cy);
        accepted = control->Connect();
    }
    if (!accepted) {
        if (reportFailure && dispatch.eventSink) {
            // The owner may end the element from inside a report: nothing
            // after these calls touches it.
            IRdpEvent* const sink = dispatch.eventSink;
            const std::uint64_t key = dispatch.sessionKey;
            const std::int32_t close = dispatch.closeRequested;
            sink->OnRdpBeforeDisconnect(key);
            sink->OnRdpDisconnected(key, close, 0);
        }
        return 0;
    }
    m_controlWindow = GetControl();
    return 1;
}

void SRdpCtrl::Disconnect(int closeRequested)
{
    dispatch.closeRequested = closeRequested;
    dispatch.reconnectPending = 0;
    SetVisible(false, false);
    if (m_axClient && m_axClient->get_Connected() != rdpclient::RdpConnectedState::NotConnected) {
        m_axClient->Disconnect();
    }
}

int SRdpCtrl::UpdateDesktopSize(int width, int height)
{
    if (width == cx && height == cy) {
        return 2;
    }
    if (!m_axClient) {
        return -5;
    }
    // Negative sizes become huge unsigned ones, which the control refuses.
    const int result = m_axClient->UpdateSessionDisplaySettings(
        unsigned(width), unsigned(height), unsigned(width), unsigned(height), 0, 100, 100);
    if (result == rdpclient::RdpDisplayResult::Ok) {
        cx = width;
        cy = height;
        return 1;
    }
    return result == rdpclient::RdpDisplayResult::NotReady ? -4 : 0;
}

void SRdpCtrl::OnRdpReconnect()
{
    Connect(1);
}

int SRdpCtrl::PreTranslateMessage(QObject*, QEvent* message)
{
    // Only a key on its way to becoming a shortcut can be taken from the
    // control; the keys themselves reach its window by normal delivery.
    if (message->type() != QEvent::ShortcutOverride) {
        return 0;
    }
    QWidget* const controlWindow = m_controlWindow.data();
    if (!m_axClient || !controlWindow || !IsVisible(true)) {
        return 0;
    }
    QWidget* const hostWindow = window();
    if (!hostWindow->isVisible() || QApplication::activeWindow() != hostWindow) {
        return 0;
    }
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (w == controlWindow) {
            message->accept();
            return 1;
        }
    }
    return 0;
}

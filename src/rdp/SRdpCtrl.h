#pragma once

#include "rdp/CRdpCertificateAsker.h"
#include "rdp/IMsgFilter.h"
#include "rdp/IRdpInternalEvent.h"
#include "rdp/SRdpEventDispatch.h"
#include "rdpclient/CMsTscAx.h"
#include "toolkit/SActiveX.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>

class CMsgFilterHook;

namespace rdpclient {
class IRdpQuestionHandler;
}

// The element of kind "rdpctrl" (extending "activex") that hosts one
// remote-desktop session: it creates the remote-desktop control, pushes the
// connection settings into it, connects and disconnects it, resizes the
// remote desktop of a live session, keeps the host's shortcuts away from it
// while it has the keyboard, and reports the control's events to the owner
// through `dispatch`. UI thread only.
//
// The owner writes the connection fields and dispatch's fields directly
// before each Connect.
class SRdpCtrl : public toolkit::SActiveX, public IMsgFilter, public IRdpInternalEvent
{
public:
    static constexpr char kClassName[] = "rdpctrl";
    static constexpr char kBaseClassName[] = "activex";

    SRdpCtrl();
    ~SRdpCtrl() override;

    bool SetAttribute(const QString& name, const QString& value, bool loading = false) override;
    // Refuses (-1) in a translucent host window, where the control cannot be shown.
    int OnCreate() override;

    // 1 when the control accepted the connect request, 0 when it refused; with
    // reportFailure a refusal is also reported to the owner (reason 0).
    int Connect(int reportFailure);
    // Records closeRequested, cancels a pending reconnect, hides the element
    // and ends the control's session if it has one; the owner hears of the
    // end through the disconnected report.
    void Disconnect(int closeRequested);
    // 1 changed; 2 already that size (nothing sent); 0 the control refused;
    // -4 the control cannot resize now (its display channel is not ready);
    // -5 there is no control.
    int UpdateDesktopSize(int width, int height);

    // IRdpInternalEvent: a disconnection arrived while a reconnect was pending.
    void OnRdpReconnect() override;
    // IMsgFilter: while the keyboard focus is inside the control's window, a
    // key that would be a shortcut of the host goes to the control instead.
    int PreTranslateMessage(QObject* receiver, QEvent* message) override;

    // The control, null when none could be made. The owner reads its state
    // through get_Connected (0 not connected, 1 connected, 2 connecting).
    rdpclient::CMsTscAx* AxClient() const { return m_axClient.data(); }
    // The control's own window, which full screen borrows.
    QWidget* ControlWindow() const { return m_controlWindow.data(); }

    // Where the control remembers accepted server certificates (without one,
    // "always" lasts as long as the element), and who answers its certificate
    // questions (null: the user, asked by CRdpCertificateAsker). Applied to
    // the control now and to one made later.
    void SetDataFolder(const QString& folder);
    void SetQuestionHandler(rdpclient::IRdpQuestionHandler* handler);

    QString ip;
    int port = 3389;
    QString user;
    QString pwd;
    int cx = 1920;
    int cy = 1080;
    int lockdrives = 0;     // nonzero: the local drives are redirected into the session
    int smartSizingOff = 0; // nonzero: the picture is not scaled to the window
    SRdpEventDispatch dispatch;

protected:
    void OnAxActivate(QWidget* control) override;

private:
    void ApplyControlOptions();
    void Unadvise();

    QMetaObject::Connection m_adviseCookie;
    QPointer<rdpclient::CMsTscAx> m_axClient;
    QPointer<QWidget> m_controlWindow;
    std::unique_ptr<CMsgFilterHook> m_msgFilter;
    QString m_dataFolder;
    rdpclient::IRdpQuestionHandler* m_questionHandler = nullptr;
    CRdpCertificateAsker m_certificateAsker{this};
};

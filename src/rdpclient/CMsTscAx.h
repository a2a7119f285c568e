#pragma once

#include "rdpclient/CMsRdpAdvancedSettings.h"
#include "rdpclient/CRdpSession.h"
#include "rdpclient/DisplaySizeFilter.h"
#include "rdpclient/IRdpQuestionHandler.h"
#include "rdpclient/RdpConnectionSettings.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariantList>

#include <memory>

namespace rdpclient {

class CRdpView;

// Event ids of the control, as its event sink receives them.
namespace RdpDispId {
constexpr int Connecting = 1;
constexpr int Connected = 2;
constexpr int Disconnected = 4;   // one argument: the reason
constexpr int StatusChanged = 32; // dynamic resolution became available
} // namespace RdpDispId

// Connected state as get_Connected reports it.
namespace RdpConnectedState {
constexpr int NotConnected = 0;
constexpr int Connected = 1;
constexpr int Connecting = 2;
} // namespace RdpConnectedState

// Results of UpdateSessionDisplaySettings.
namespace RdpDisplayResult {
constexpr int Ok = 0;
constexpr int InvalidArgument = -1;
constexpr int NotReady = -4; // no session, or its Display Control channel is not ready
} // namespace RdpDisplayResult

// The remote-desktop control: one session with its properties, advanced
// settings, methods and events, and its own window. Lives on the UI thread;
// the FreeRDP session runs on a thread of its own, and everything it reports
// reaches the owner here as ControlEvent on the UI thread.
class CMsTscAx : public QObject, public IRdpSessionEvents
{
    Q_OBJECT
public:
    explicit CMsTscAx(QObject* parent = nullptr);
    ~CMsTscAx() override;

    void put_Server(const QString& server) { m_settings.server = server; }
    QString get_Server() const { return m_settings.server; }
    void put_UserName(const QString& user) { m_settings.userName = user; }
    QString get_UserName() const { return m_settings.userName; }
    void put_DesktopWidth(int width) { m_settings.desktopWidth = width; }
    int get_DesktopWidth() const { return m_settings.desktopWidth; }
    void put_DesktopHeight(int height) { m_settings.desktopHeight = height; }
    int get_DesktopHeight() const { return m_settings.desktopHeight; }
    CMsRdpAdvancedSettings* get_AdvancedSettings() { return &m_advanced; }

    // Starts connecting. False when refused: a session is still running or
    // the settings cannot work (no server, port outside 1..65535).
    bool Connect();
    // Ends the session from this side; Disconnected(1) follows. False when
    // there is nothing to end.
    bool Disconnect();
    int get_Connected() const { return m_state; }
    int UpdateSessionDisplaySettings(unsigned desktopWidth, unsigned desktopHeight, unsigned physicalWidth,
                                     unsigned physicalHeight, unsigned orientation,
                                     unsigned desktopScaleFactor, unsigned deviceScaleFactor);

    // The control's own window. Owned by the control; the host may reparent it.
    QWidget* Window() const;

    // Where accepted server certificates are remembered (the program's data
    // folder). Without it nothing is remembered between sessions.
    void SetDataFolder(const QString& folder) { m_dataFolder = folder; }
    // How long connecting may take before it ends with reason 264 (time-out).
    void SetConnectTimeout(int milliseconds) { m_settings.connectTimeoutMs = milliseconds; }
    // Answers the certificate question; without one, unknown servers are refused.
    void SetQuestionHandler(IRdpQuestionHandler* handler) { m_questionHandler = handler; }
    // How the next connection asks for the screen (the graphics pipeline
    // unless told otherwise).
    void SetGraphicsPath(GraphicsPath path) { m_settings.graphics = path; }
    // The server draws through the graphics pipeline; which codecs it used
    // so far (bit n: RDPGFX_CODECID n).
    bool GraphicsPipelineActive() const;
    uint32_t PipelineCodecs() const;
    // With clipboard redirection: the server's side of the clipboard
    // channel is up, and copies cross either way from now on.
    bool ClipboardReady() const;

    // The remote desktop's size and a copy of its picture (empty while not
    // connected).
    QSize RemoteDesktopSize() const;
    QImage GrabFrame() const;

signals:
    void ControlEvent(int dispId, const QVariantList& arguments);

private:
    class PendingAnswer;

    // IRdpSessionEvents, on the session's threads.
    void OnSessionConnected() override;
    void OnSessionEnded(int32_t reason) override;
    void OnFrameChanged() override;
    void OnDesktopResized(QSize size) override;
    void OnDisplayControlReady() override;
    void OnRemoteClipboard(const QString& text, const QImage& image) override;
    void OnCursor(const QImage& image, QPoint hotSpot) override;
    CertificateAnswer OnCertificate(const CertificateQuestion& question) override;

    void Ended(int32_t reason);
    void SendPendingSize();
    void CancelQuestion();
    void LocalClipboardChanged();

    RdpConnectionSettings m_settings;
    CMsRdpAdvancedSettings m_advanced;
    QString m_dataFolder;
    IRdpQuestionHandler* m_questionHandler = nullptr;
    int m_state = RdpConnectedState::NotConnected;
    std::unique_ptr<CRdpSession> m_session;
    QPointer<CRdpView> m_view;
    DisplaySizeFilter m_sizeFilter;
    QTimer m_settleTimer;
    std::mutex m_questionMutex;
    std::shared_ptr<PendingAnswer> m_question;
    bool m_questionsClosed = false; // set by Disconnect/destruction until the next Connect
    std::unique_ptr<QTemporaryDir> m_scratchConfig;
};

} // namespace rdpclient

#pragma once

#include "rdpclient/IRdpQuestionHandler.h"
#include "rdpclient/RdpConnectionSettings.h"

#include <QImage>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

typedef struct rdp_context rdpContext;
typedef struct rdp_freerdp freerdp;
typedef struct _disp_client_context DispClientContext;
typedef struct _rdpgfx_client_context RdpgfxClientContext;
typedef struct _RDPGFX_SURFACE_COMMAND RDPGFX_SURFACE_COMMAND;
typedef struct _RDPGFX_RESET_GRAPHICS_PDU RDPGFX_RESET_GRAPHICS_PDU;

namespace rdpclient {

class CRdpClipboard;
class ConnectDeadline;

// What a session reports. Called on the session thread (or a channel
// thread of FreeRDP); the receiver moves it to the UI thread.
class IRdpSessionEvents
{
public:
    virtual ~IRdpSessionEvents() = default;
    virtual void OnSessionConnected() = 0;
    virtual void OnSessionEnded(int32_t reason) = 0;
    // Some part of the picture changed; call TakeDirtyRegion() on the UI
    // thread. Raised once until the region is taken.
    virtual void OnFrameChanged() = 0;
    virtual void OnDesktopResized(QSize size) = 0;
    virtual void OnDisplayControlReady() = 0;
    // The server's clipboard: its text, its picture (null when none).
    virtual void OnRemoteClipboard(const QString& text, const QImage& image) = 0;
    // The remote pointer's shape; a null image means the default arrow.
    virtual void OnCursor(const QImage& image, QPoint hotSpot) = 0;
    // Blocks the session thread until answered.
    virtual CertificateAnswer OnCertificate(const CertificateQuestion& question) = 0;
};

// One FreeRDP client context and the thread that connects it and runs its
// event loop. The UI paints straight from FreeRDP's GDI buffer under the
// lock FreeRDP holds while it draws an update, so a paint never sees half an
// update and a desktop resize never frees a buffer being painted.
class CRdpSession
{
public:
    // The name of the session's thread and of those it starts.
    static constexpr const char* kSessionThreadName = "rdp-session";

    CRdpSession(RdpConnectionSettings settings, IRdpSessionEvents& events);
    // Aborts and joins the thread, which may take as long as a name lookup:
    // owners on the UI thread hand the session to CSessionReaper instead.
    ~CRdpSession();
    CRdpSession(const CRdpSession&) = delete;
    CRdpSession& operator=(const CRdpSession&) = delete;

    // Starts the thread, which creates the context and connects; its end is
    // always reported through OnSessionEnded, once. A connection that times
    // out is reported at its deadline, while the thread may still be stuck
    // in a name lookup: the owner then hands the session to CSessionReaper.
    bool Start();
    // How long the session thread waits for the server or an abort before
    // it looks at the connection anyway; nothing is meant to depend on it.
    // Before Start.
    void SetIdleWait(std::chrono::milliseconds wait) { m_idleWait = wait; }
    // Ends the session from this side; the thread reports the end.
    void Abort();
    // Waits for the thread; it has reported its end before it returns.
    void Join();
    // From here on the receiver hears nothing more, and no call into it is
    // still running when this returns. A certificate question must have
    // been answered or cancelled first: its call is waited for too.
    void DetachEvents();

    // UI thread: the frame, locked for the call; a null image while there is
    // no picture. Keep the call short: the session cannot draw meanwhile.
    void WithFrame(const std::function<void(const QImage&)>& paint) const;
    QSize DesktopSize() const;
    QRegion TakeDirtyRegion();

    // Input, from the UI thread; dropped while not connected.
    void SendKey(bool down, uint32_t rdpScanCode);
    void SendMouse(uint16_t flags, QPoint remote);
    // The view got the focus: the server takes over the local lock states.
    void SendFocusIn(uint16_t lockFlags);
    // Asks the server for a new desktop size over the Display Control
    // channel. False while the channel is not ready.
    bool SendDisplayLayout(QSize size);
    bool DisplayControlReady() const;
    // The server draws through the graphics pipeline (any thread).
    bool GraphicsPipelineActive() const;
    // Bit n set: the server sent surfaces in pipeline codec n
    // (RDPGFX_CODECID_*).
    uint32_t PipelineCodecs() const;

    // The local clipboard changed (UI thread).
    void SetLocalClipboard(const QString& text, const QImage& image);
    // The server's clipboard channel is ready (any thread).
    bool ClipboardReady() const;

private:
    struct Context;
    struct ContextDeleter
    {
        void operator()(rdpContext* context) const;
    };

    // FreeRDP's C callbacks, with its own types (cpp only).
    friend struct SessionCallbacks;

    bool CreateContext();
    // Calls the receiver unless it was detached.
    template <typename Call> void Notify(Call&& call);
    uint32_t Ask(CertificateQuestion question);
    // The deadline's thread.
    void TimeOut();
    // The first call reports the end; later ones do nothing.
    void ReportEnd(int32_t reason);
    void Run();
    void RunEventLoop();
    void NudgePipeline();
    void AddDirty(const QRegion& changed);

    RdpConnectionSettings m_settings;
    std::chrono::milliseconds m_idleWait{1000};
    std::mutex m_eventsMutex; // m_events, m_eventsAttached; held during each call
    IRdpSessionEvents& m_events;
    bool m_eventsAttached = true;
    std::mutex m_contextMutex; // m_context's pointer, for Abort from the UI thread
    std::unique_ptr<rdpContext, ContextDeleter> m_context;
    std::unique_ptr<CRdpClipboard> m_clipboard;
    std::thread m_thread;

    // Taken before FreeRDP's update lock, never while holding it.
    mutable std::mutex m_frameMutex; // m_frameOpen
    bool m_frameOpen = false;        // FreeRDP's GDI buffer exists
    mutable std::mutex m_dirtyMutex; // m_desktopSize, m_dirty, m_framePosted
    QSize m_desktopSize;
    QRegion m_dirty;
    bool m_framePosted = false;
    bool m_readPending = false; // session thread only

    mutable std::mutex m_linkMutex; // m_inputOpen, m_disp, m_dispReady
    bool m_inputOpen = false;
    DispClientContext* m_disp = nullptr;
    bool m_dispReady = false;

    std::atomic<bool> m_localRequest{false};
    std::atomic<bool> m_identityRefused{false};
    std::atomic<bool> m_inConnect{false}; // inside freerdp_connect
    std::atomic<bool> m_timedOut{false};
    std::atomic<bool> m_stopProbe{false}; // aborted or timed out
    std::atomic<bool> m_endReported{false};
    std::atomic<bool> m_pipeline{false};
    // Session thread only: refresh requests that let the server open the
    // graphics pipeline (see NudgePipeline).
    static constexpr int kPipelineNudges = 20;
    int m_pipelineNudges = 0;
    std::chrono::steady_clock::time_point m_nextPipelineNudge{};
    std::atomic<uint32_t> m_pipelineCodecs{0};
    // gdi's pipeline handlers, called from SessionCallbacks' own.
    uint32_t (*m_surfaceCommand)(RdpgfxClientContext*, const RDPGFX_SURFACE_COMMAND*) = nullptr;
    uint32_t (*m_resetGraphics)(RdpgfxClientContext*, const RDPGFX_RESET_GRAPHICS_PDU*) = nullptr;
    // Session thread only, from before the probe to the end of connecting.
    std::unique_ptr<ConnectDeadline> m_deadline;
};

} // namespace rdpclient

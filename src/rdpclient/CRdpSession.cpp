#include "rdpclient/CRdpSession.h"

#include "platform/PrivateFolder.h"
#include "rdpclient/ConnectDeadline.h"
#include "rdpclient/CRdpClipboard.h"
#include "rdpclient/LargeBuffers.h"
#include "rdpclient/RdpDisconnectReason.h"
#include "rdpclient/RdpLog.h"
#include "rdpclient/SoundOutput.h"
#include "rdpclient/TcpProbe.h"

#include <freerdp/channels/channels.h>
#include <freerdp/client.h>
#include <freerdp/client/channels.h>
#include <freerdp/client/cliprdr.h>
#include <freerdp/client/cmdline.h>
#include <freerdp/client/disp.h>
#include <freerdp/client/rdpgfx.h>
#include <freerdp/codec/color.h>
#include <freerdp/codecs.h>
#include <freerdp/error.h>
#include <freerdp/event.h>
#include <freerdp/freerdp.h>
#include <freerdp/gdi/gdi.h>
#include <freerdp/gdi/gfx.h>
#include <freerdp/graphics.h>
#include <freerdp/input.h>
#include <freerdp/settings.h>
#include <winpr/ssl.h>
#include <winpr/synch.h>

#include <cstring>
#include <malloc.h>
#include <pthread.h>
#include <sys/socket.h>

namespace rdpclient {

// FreeRDP allocates this with calloc: plain members only.
struct CRdpSession::Context
{
    rdpClientContext common;
    CRdpSession* session;
};

namespace {
// How long reaching the server's port may take before the connection counts
// as timed out.
constexpr int kConnectTimeoutMs = 15000;

QString FromUtf8(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// FreeRDP's GDI buffer as an image, without a copy.
QImage FrameOf(const rdpGdi* gdi)
{
    return QImage(gdi->primary_buffer, int(gdi->width), int(gdi->height), int(gdi->stride),
                  QImage::Format_RGB32);
}

// gdi_init makes every codec, but those the session never receives keep
// worker threads (RemoteFX, progressive) or a decoder (H.264): freed. The
// graphics pipeline uses progressive, planar and ClearCodec surfaces, and
// H.264 only when it was offered.
void DropUnusedCodecs(rdpCodecs* codecs, const rdpSettings* settings)
{
    const bool pipeline = freerdp_settings_get_bool(settings, FreeRDP_SupportGraphicsPipeline);
    if (!pipeline || !freerdp_settings_get_bool(settings, FreeRDP_GfxH264)) {
        h264_context_free(std::exchange(codecs->h264, nullptr));
    }
    if (!pipeline) {
        progressive_context_free(std::exchange(codecs->progressive, nullptr));
        clear_context_free(std::exchange(codecs->clear, nullptr));
    }
    if (!freerdp_settings_get_bool(settings, FreeRDP_RemoteFxCodec)) {
        rfx_context_free(std::exchange(codecs->rfx, nullptr));
    }
}

// FreeRDP holds this lock while it draws an update into the GDI buffer.
class UpdateLock
{
public:
    explicit UpdateLock(rdpContext* context) : m_mux(&context->update->mux) { EnterCriticalSection(m_mux); }
    ~UpdateLock() { LeaveCriticalSection(m_mux); }
    UpdateLock(const UpdateLock&) = delete;
    UpdateLock& operator=(const UpdateLock&) = delete;

private:
    CRITICAL_SECTION* m_mux;
};
} // namespace

template <typename Call> void CRdpSession::Notify(Call&& call)
{
    std::lock_guard lock(m_eventsMutex);
    if (m_eventsAttached) {
        call(m_events);
    }
}

struct SessionCallbacks
{
    static CRdpSession* From(rdpContext* context)
    {
        return context ? reinterpret_cast<CRdpSession::Context*>(context)->session : nullptr;
    }
    static CRdpSession* From(freerdp* instance) { return instance ? From(instance->context) : nullptr; }

    static BOOL ClientNew(freerdp* instance, rdpContext*)
    {
        instance->PreConnect = &PreConnect;
        instance->PostConnect = &PostConnect;
        instance->PostDisconnect = &PostDisconnect;
        instance->VerifyCertificateEx = &VerifyCertificate;
        instance->VerifyChangedCertificateEx = &VerifyChangedCertificate;
        // No credential prompt: the control was given its credentials.
        instance->Authenticate = nullptr;
        return TRUE;
    }

    static BOOL PreConnect(freerdp* instance)
    {
        rdpContext* context = instance->context;
        PubSub_SubscribeChannelConnected(context->pubSub, &ChannelConnected);
        PubSub_SubscribeChannelDisconnected(context->pubSub, &ChannelDisconnected);
        PubSub_SubscribeActivated(context->pubSub, &Activated);
        return AddSoundChannels(instance->settings) &&
               freerdp_client_load_addins(context->channels, instance->settings);
    }

    static BOOL PostConnect(freerdp* instance)
    {
        CRdpSession* self = From(instance);
        if (!self || !gdi_init(instance, PIXEL_FORMAT_BGRX32)) {
            return FALSE;
        }
        DropUnusedCodecs(instance->context->codecs, instance->settings);
        instance->update->BeginPaint = &BeginPaint;
        instance->update->EndPaint = &EndPaint;
        instance->update->DesktopResize = &DesktopResize;
        rdpPointer pointer{};
        pointer.size = sizeof(rdpPointer);
        pointer.New = &PointerNew;
        pointer.Free = &PointerFree;
        pointer.Set = &PointerSet;
        pointer.SetNull = &PointerSetNull;
        pointer.SetDefault = &PointerSetDefault;
        pointer.SetPosition = &PointerSetPosition;
        graphics_register_pointer(instance->context->graphics, &pointer);
        const rdpGdi* gdi = instance->context->gdi;
        FrameOf(gdi).fill(Qt::black); // until the server's first update
        {
            std::lock_guard lock(self->m_dirtyMutex);
            self->m_desktopSize = QSize(int(gdi->width), int(gdi->height));
        }
        std::lock_guard lock(self->m_frameMutex);
        self->m_frameOpen = true;
        return TRUE;
    }

    static void PostDisconnect(freerdp* instance)
    {
        rdpContext* context = instance->context;
        PubSub_UnsubscribeChannelConnected(context->pubSub, &ChannelConnected);
        PubSub_UnsubscribeChannelDisconnected(context->pubSub, &ChannelDisconnected);
        PubSub_UnsubscribeActivated(context->pubSub, &Activated);
        if (CRdpSession* self = From(instance)) {
            std::lock_guard lock(self->m_frameMutex);
            self->m_frameOpen = false;
        }
        gdi_free(instance);
    }

    static BOOL BeginPaint(rdpContext* context)
    {
        HGDI_WND hwnd = context->gdi->primary->hdc->hwnd;
        hwnd->invalid->null = TRUE;
        hwnd->ninvalid = 0;
        return TRUE;
    }

    static BOOL EndPaint(rdpContext* context)
    {
        CRdpSession* self = From(context);
        const HGDI_WND hwnd = context->gdi->primary->hdc->hwnd;
        if (!self || hwnd->invalid->null || hwnd->ninvalid <= 0) {
            return TRUE;
        }
        QRegion changed;
        for (INT32 i = 0; i < hwnd->ninvalid; ++i) {
            const GDI_RGN& r = hwnd->cinvalid[i];
            changed += QRect(r.x, r.y, r.w, r.h);
        }
        self->AddDirty(changed & QRect(0, 0, int(context->gdi->width), int(context->gdi->height)));
        return TRUE;
    }

    static BOOL DesktopResize(rdpContext* context)
    {
        CRdpSession* self = From(context);
        rdpSettings* settings = context->settings;
        const UINT32 width = settings->DesktopWidth;
        const UINT32 height = settings->DesktopHeight;
        if (!self) {
            return FALSE;
        }
        {
            // The UI thread may be painting from the buffer gdi_resize frees.
            UpdateLock paintLock(context);
            // Without the codec reset, FreeRDP 2.11 drops the session on the
            // first bitmap wider than the first desktop.
            if (!gdi_resize(context->gdi, width, height) ||
                !freerdp_client_codecs_reset(context->codecs, FREERDP_CODEC_PLANAR, width, height)) {
                return FALSE;
            }
            FrameOf(context->gdi).fill(Qt::black);
        }
        {
            std::lock_guard lock(self->m_dirtyMutex);
            self->m_desktopSize = QSize(int(width), int(height));
            self->m_dirty = QRegion();
        }
        self->Notify([&](IRdpSessionEvents& e) { e.OnDesktopResized(QSize(int(width), int(height))); });
        return TRUE;
    }

    // The remote pointer becomes the view's cursor.
    static BOOL PointerNew(rdpContext*, rdpPointer*) { return TRUE; }
    static void PointerFree(rdpContext*, rdpPointer*) {}
    static BOOL PointerSet(rdpContext* context, const rdpPointer* pointer)
    {
        CRdpSession* self = From(context);
        if (!self || pointer->width == 0 || pointer->height == 0 || pointer->width > 384 ||
            pointer->height > 384) {
            return TRUE;
        }
        QImage image(int(pointer->width), int(pointer->height), QImage::Format_ARGB32);
        if (!freerdp_image_copy_from_pointer_data(
                image.bits(), PIXEL_FORMAT_BGRA32, UINT32(image.bytesPerLine()), 0, 0, pointer->width,
                pointer->height, pointer->xorMaskData, pointer->lengthXorMask, pointer->andMaskData,
                pointer->lengthAndMask, pointer->xorBpp, &context->gdi->palette)) {
            return TRUE;
        }
        self->Notify(
            [&](IRdpSessionEvents& e) { e.OnCursor(image, QPoint(int(pointer->xPos), int(pointer->yPos))); });
        return TRUE;
    }
    static BOOL PointerSetNull(rdpContext* context)
    {
        if (CRdpSession* self = From(context)) {
            QImage blank(1, 1, QImage::Format_ARGB32);
            blank.fill(Qt::transparent);
            self->Notify([&](IRdpSessionEvents& e) { e.OnCursor(blank, QPoint()); });
        }
        return TRUE;
    }
    static BOOL PointerSetDefault(rdpContext* context)
    {
        if (CRdpSession* self = From(context)) {
            self->Notify([&](IRdpSessionEvents& e) { e.OnCursor(QImage(), QPoint()); });
        }
        return TRUE;
    }
    static BOOL PointerSetPosition(rdpContext*, UINT32, UINT32) { return TRUE; }

    static CertificateQuestion Question(const char* host, UINT16 port, const char* commonName,
                                        const char* subject, const char* issuer, const char* fingerprint,
                                        DWORD flags)
    {
        CertificateQuestion q;
        q.host = FromUtf8(host);
        q.port = port;
        q.commonName = FromUtf8(commonName);
        q.subject = FromUtf8(subject);
        q.issuer = FromUtf8(issuer);
        q.fingerprint = FromUtf8(fingerprint);
        q.nameMismatch = (flags & VERIFY_CERT_FLAG_MISMATCH) != 0;
        return q;
    }

    static DWORD VerifyCertificate(freerdp* instance, const char* host, UINT16 port, const char* commonName,
                                   const char* subject, const char* issuer, const char* fingerprint,
                                   DWORD flags)
    {
        CRdpSession* self = From(instance);
        if (!self) {
            return 0;
        }
        return self->Ask(Question(host, port, commonName, subject, issuer, fingerprint, flags));
    }

    static DWORD VerifyChangedCertificate(freerdp* instance, const char* host, UINT16 port,
                                          const char* commonName, const char* subject, const char* issuer,
                                          const char* fingerprint, const char*, const char*,
                                          const char* oldFingerprint, DWORD flags)
    {
        CRdpSession* self = From(instance);
        if (!self) {
            return 0;
        }
        CertificateQuestion q = Question(host, port, commonName, subject, issuer, fingerprint, flags);
        q.changed = true;
        q.oldFingerprint = FromUtf8(oldFingerprint);
        return self->Ask(q);
    }

    static void ChannelConnected(void* context, ChannelConnectedEventArgs* e)
    {
        CRdpSession* self = From(static_cast<rdpContext*>(context));
        if (!self || !e || !e->name) {
            return;
        }
        if (std::strcmp(e->name, DISP_DVC_CHANNEL_NAME) == 0) {
            auto* disp = static_cast<DispClientContext*>(e->pInterface);
            disp->custom = self;
            disp->DisplayControlCaps = &DisplayCaps;
            std::lock_guard lock(self->m_linkMutex);
            self->m_disp = disp;
            self->m_dispReady = false;
        } else if (std::strcmp(e->name, RDPGFX_DVC_CHANNEL_NAME) == 0) {
            // Surfaces are drawn into the GDI buffer at each frame's end,
            // through BeginPaint/EndPaint like bitmap updates.
            auto* gfx = static_cast<RdpgfxClientContext*>(e->pInterface);
            auto* rdp = static_cast<rdpContext*>(context);
            if (gdi_graphics_pipeline_init(rdp->gdi, gfx)) {
                self->m_surfaceCommand = std::exchange(gfx->SurfaceCommand, &SurfaceCommand);
                self->m_resetGraphics = std::exchange(gfx->ResetGraphics, &ResetGraphics);
            }
        } else if (std::strcmp(e->name, CLIPRDR_SVC_CHANNEL_NAME) == 0) {
            self->m_clipboard->Attach(static_cast<CliprdrClientContext*>(e->pInterface));
        }
    }

    // The server took the pipeline. It sends only what changes from now on,
    // while the picture drawn before may be stale: the whole desktop is
    // asked for again, through the pipeline.
    static UINT ResetGraphics(RdpgfxClientContext* gfx, const RDPGFX_RESET_GRAPHICS_PDU* reset)
    {
        const auto* gdi = static_cast<const rdpGdi*>(gfx->custom);
        CRdpSession* self = gdi ? From(gdi->context) : nullptr;
        if (!self || !self->m_resetGraphics) {
            return ERROR_INTERNAL_ERROR;
        }
        const UINT status = self->m_resetGraphics(gfx, reset);
        if (status != CHANNEL_RC_OK) {
            return status;
        }
        self->m_pipeline = true;
        rdpContext* rdp = gdi->context;
        if (freerdp_settings_get_bool(rdp->settings, FreeRDP_RefreshRect) && rdp->update->RefreshRect) {
            const RECTANGLE_16 all{0, 0, UINT16(std::min<UINT32>(reset->width, 0xFFFF)),
                                   UINT16(std::min<UINT32>(reset->height, 0xFFFF))};
            rdp->update->RefreshRect(rdp, 1, &all);
        }
        return status;
    }

    // Notes which codecs the server chose, then decodes as gdi does.
    static UINT SurfaceCommand(RdpgfxClientContext* gfx, const RDPGFX_SURFACE_COMMAND* cmd)
    {
        const auto* gdi = static_cast<const rdpGdi*>(gfx->custom);
        CRdpSession* self = gdi ? From(gdi->context) : nullptr;
        if (!self || !self->m_surfaceCommand) {
            return ERROR_INTERNAL_ERROR;
        }
        if (cmd && cmd->codecId < 32) {
            self->m_pipelineCodecs.fetch_or(1u << cmd->codecId);
        }
        return self->m_surfaceCommand(gfx, cmd);
    }

    static void ChannelDisconnected(void* context, ChannelDisconnectedEventArgs* e)
    {
        CRdpSession* self = From(static_cast<rdpContext*>(context));
        if (!self || !e || !e->name) {
            return;
        }
        if (std::strcmp(e->name, DISP_DVC_CHANNEL_NAME) == 0) {
            std::lock_guard lock(self->m_linkMutex);
            self->m_disp = nullptr;
            self->m_dispReady = false;
        } else if (std::strcmp(e->name, RDPGFX_DVC_CHANNEL_NAME) == 0) {
            auto* rdp = static_cast<rdpContext*>(context);
            gdi_graphics_pipeline_uninit(rdp->gdi, static_cast<RdpgfxClientContext*>(e->pInterface));
            self->m_pipeline = false;
        } else if (std::strcmp(e->name, CLIPRDR_SVC_CHANNEL_NAME) == 0) {
            self->m_clipboard->Detach();
        }
    }

    // FreeRDP's read loop stops at an activation, the connection's first
    // included, and may leave what the server sent next in the TLS buffer,
    // where no wait sees it.
    static void Activated(void* context, ActivatedEventArgs*)
    {
        if (CRdpSession* self = From(static_cast<rdpContext*>(context))) {
            self->m_readPending = true;
        }
    }

    static UINT DisplayCaps(DispClientContext* disp, UINT32, UINT32, UINT32)
    {
        auto* self = static_cast<CRdpSession*>(disp->custom);
        if (!self) {
            return CHANNEL_RC_OK;
        }
        {
            std::lock_guard lock(self->m_linkMutex);
            self->m_dispReady = true;
        }
        self->Notify([&](IRdpSessionEvents& e) { e.OnDisplayControlReady(); });
        return CHANNEL_RC_OK;
    }
};

void CRdpSession::ContextDeleter::operator()(rdpContext* context) const
{
    freerdp_client_context_free(context);
}

CRdpSession::CRdpSession(RdpConnectionSettings settings, IRdpSessionEvents& events)
    : m_settings(std::move(settings)), m_events(events),
      m_clipboard(std::make_unique<CRdpClipboard>([this](const QString& text, const QImage& image) {
          Notify([&](IRdpSessionEvents& e) { e.OnRemoteClipboard(text, image); });
      }))
{}

CRdpSession::~CRdpSession()
{
    Abort();
    Join();
}

bool CRdpSession::Start()
{
    // Everything that takes time, creating FreeRDP's context included,
    // happens on the session thread: Connect must not stall the UI.
    m_thread = std::thread([this] { Run(); });
    return true;
}

bool CRdpSession::CreateContext()
{
    static std::once_flag once;
    std::call_once(once, [] {
        winpr_InitializeSSL(WINPR_SSL_INIT_DEFAULT);
        RouteFreeRdpLog();
        KeepLargeBuffersMapped();
    });
    RDP_CLIENT_ENTRY_POINTS entry{};
    entry.Size = sizeof(entry);
    entry.Version = RDP_CLIENT_INTERFACE_VERSION;
    entry.ContextSize = sizeof(Context);
    entry.ClientNew = &SessionCallbacks::ClientNew;
    std::unique_ptr<rdpContext, ContextDeleter> context(freerdp_client_context_new(&entry));
    if (!context) {
        return false;
    }
    reinterpret_cast<Context*>(context.get())->session = this;
    if (!ApplyRdpSettings(m_settings, context->settings)) {
        return false;
    }
    std::lock_guard lock(m_contextMutex);
    m_context = std::move(context);
    return true;
}

namespace {

// FreeRDP 2 does not look at its abort event while it waits for the server's
// first answers: a server that accepts the connection and then stays silent
// would keep the session thread (and whoever joins it) forever. Shutting the
// session's sockets down makes that wait fail at once.
void ShutDownSockets(rdpContext* context)
{
    HANDLE handles[MAXIMUM_WAIT_OBJECTS] = {};
    const DWORD count = freerdp_get_event_handles(context, handles, ARRAYSIZE(handles));
    for (DWORD i = 0; i < count; ++i) {
        const int fd = GetEventFileDescriptor(handles[i]);
        int type = 0;
        socklen_t length = sizeof(type);
        if (fd >= 0 && getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM) {
            shutdown(fd, SHUT_RDWR);
        }
    }
}

} // namespace

void CRdpSession::Abort()
{
    std::lock_guard lock(m_contextMutex);
    m_localRequest = true;
    m_stopProbe = true;
    if (m_context) {
        freerdp_abort_connect(m_context->instance);
        // A live session ends gracefully through the event loop; only the
        // connection phase needs the hard stop.
        if (m_inConnect) {
            ShutDownSockets(m_context.get());
        }
    }
}

void CRdpSession::TimeOut()
{
    {
        std::lock_guard lock(m_contextMutex);
        m_timedOut = true;
        m_stopProbe = true;
        qCInfo(lcRdp) << "connect to" << m_settings.server << "timed out after" << m_settings.connectTimeoutMs
                      << "ms";
        if (m_context && m_inConnect) {
            freerdp_abort_connect(m_context->instance);
            ShutDownSockets(m_context.get());
        }
    }
    // The session thread may sit in a name lookup that nothing interrupts:
    // the end is reported now, and the thread ends in its own time.
    ReportEnd(m_localRequest ? DisconnectReason::LocalByUser : DisconnectReason::ConnectTimedOut);
}

void CRdpSession::ReportEnd(int32_t reason)
{
    if (!m_endReported.exchange(true)) {
        Notify([&](IRdpSessionEvents& e) { e.OnSessionEnded(reason); });
    }
}

void CRdpSession::DetachEvents()
{
    std::lock_guard lock(m_eventsMutex);
    m_eventsAttached = false;
}

void CRdpSession::Join()
{
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void CRdpSession::RunEventLoop()
{
    freerdp* instance = m_context->instance;
    m_readPending = true; // freerdp_connect ended on the first activation
    // The flag as well as FreeRDP's abort event: an abort that came
    // between the probe and freerdp_connect is not lost.
    while (!m_localRequest && !freerdp_shall_disconnect(instance)) {
        // After an activation (freerdp_connect ends with one) the next
        // updates may already have been read: handle them before waiting.
        if (!std::exchange(m_readPending, false)) {
            // FreeRDP's abort event is one of them: Abort wakes the wait.
            HANDLE handles[MAXIMUM_WAIT_OBJECTS] = {};
            const DWORD count = freerdp_get_event_handles(m_context.get(), handles, ARRAYSIZE(handles));
            if (count == 0) {
                break;
            }
            if (WaitForMultipleObjects(count, handles, FALSE, DWORD(m_idleWait.count())) == WAIT_FAILED) {
                break;
            }
        }
        if (!freerdp_check_event_handles(m_context.get())) {
            break;
        }
        NudgePipeline();
    }
}

void CRdpSession::NudgePipeline()
{
    // FreeRDP 2's shadow server opens the graphics pipeline only while
    // handling a PDU from the client that comes after the dynamic channels
    // are ready; a client that just watches a still desktop sends none. A
    // refresh request is such a PDU, and harmless where the pipeline is
    // open already.
    rdpContext* context = m_context.get();
    const auto now = std::chrono::steady_clock::now();
    if (m_pipeline || m_pipelineNudges >= kPipelineNudges || now < m_nextPipelineNudge ||
        !freerdp_settings_get_bool(context->settings, FreeRDP_SupportGraphicsPipeline) ||
        !freerdp_settings_get_bool(context->settings, FreeRDP_RefreshRect) || !context->update->RefreshRect) {
        return;
    }
    if (m_pipelineNudges++ > 0) {
        const RECTANGLE_16 corner{0, 0, 1, 1};
        context->update->RefreshRect(context, 1, &corner);
    }
    m_nextPipelineNudge = now + std::chrono::milliseconds(500);
}

void CRdpSession::Run()
{
    // For top -H and debuggers; the threads FreeRDP starts for the session
    // inherit the name.
    pthread_setname_np(pthread_self(), kSessionThreadName);
    if (!CreateContext()) {
        qCInfo(lcRdp) << "FreeRDP's session could not be set up with these settings";
        ReportEnd(m_localRequest ? DisconnectReason::LocalByUser : DisconnectReason::InternalError);
        return;
    }
    freerdp* instance = m_context->instance;
    SessionEnd end;
    // The clock runs from before the name lookups (the probe's and
    // FreeRDP's own), which can hang for minutes on a silent name server.
    m_deadline = std::make_unique<ConnectDeadline>(std::chrono::milliseconds(m_settings.connectTimeoutMs),
                                                   [this] { TimeOut(); });
    qCInfo(lcRdp) << "connecting to" << m_settings.server << "port" << m_settings.port
                  << "(name lookup and reachability probe)";
    switch (ProbeTcp(m_settings.server, m_settings.port, kConnectTimeoutMs, m_stopProbe)) {
    case TcpProbeResult::Reachable:
        qCInfo(lcRdp) << "the server's port answers";
        break;
    case TcpProbeResult::Aborted:
        break;
    case TcpProbeResult::NameNotFound:
        qCInfo(lcRdp) << "name lookup found no address for" << m_settings.server;
        end.transportReason = DisconnectReason::DnsLookupFailed;
        break;
    case TcpProbeResult::Refused:
        qCInfo(lcRdp) << "the server refused the connection";
        end.transportReason = DisconnectReason::ConnectFailed;
        break;
    case TcpProbeResult::TimedOut:
        qCInfo(lcRdp) << "the server's port did not answer in time";
        end.transportReason = DisconnectReason::ConnectTimedOut;
        break;
    }
    const bool attempted = end.transportReason == DisconnectReason::None && !m_localRequest && !m_timedOut;
    bool connected = false;
    if (attempted) {
        // A server that accepts the connection and then stays silent would
        // keep FreeRDP waiting for ever.
        m_inConnect = true;
        qCInfo(lcRdp) << "security handshake (TLS, NLA) and capability exchange";
        // A time-out between the probe and here found nothing to abort.
        connected = !m_timedOut && freerdp_connect(instance);
    }
    m_deadline.reset();
    m_inConnect = false;
    // Expired just as the connection stood: its sockets are shut.
    connected = connected && !m_timedOut;
    if (m_timedOut) {
        end.transportReason = DisconnectReason::ConnectTimedOut;
    }
    if (attempted) {
        // A certificate the user chose to trust for good has been written.
        platform::TightenPrivateTree(m_settings.configPath);
    }
    if (connected) {
        // Connecting (TLS, NLA, the capability exchange) leaves freed memory
        // behind in the allocator's per-thread pools: give it back.
        malloc_trim(0);
        qCInfo(lcRdp) << "connected";
        end.connected = true;
        {
            std::lock_guard lock(m_linkMutex);
            m_inputOpen = true;
        }
        if (!m_localRequest) {
            Notify([](IRdpSessionEvents& e) { e.OnSessionConnected(); });
        }
        RunEventLoop();
    }
    end.localRequest = m_localRequest;
    end.identityRefused = m_identityRefused;
    end.lastError = freerdp_get_last_error(m_context.get());
    end.errorInfo = freerdp_error_info(instance);
    {
        std::lock_guard lock(m_linkMutex);
        m_inputOpen = false;
        m_disp = nullptr;
        m_dispReady = false;
    }
    m_clipboard->Detach();
    if (attempted) {
        freerdp_disconnect(instance);
    }
    {
        std::lock_guard lock(m_contextMutex);
        m_context.reset();
    }
    const int32_t reason = DisconnectReasonFor(end);
    qCInfo(lcRdp, "session ended: reason %d; FreeRDP error 0x%08x %s (%s); server error info 0x%08x %s",
           int(reason), unsigned(end.lastError), freerdp_get_last_error_name(end.lastError),
           freerdp_get_last_error_string(end.lastError), unsigned(end.errorInfo),
           freerdp_get_error_info_name(end.errorInfo));
    ReportEnd(reason);
}

uint32_t CRdpSession::Ask(CertificateQuestion question)
{
    if (m_localRequest || m_timedOut) {
        return 0;
    }
    CertificateAnswer answer = CertificateAnswer::Refuse;
    // The user's time is not the server's: the deadline waits meanwhile.
    if (m_deadline) {
        m_deadline->Hold();
    }
    Notify([&](IRdpSessionEvents& e) { answer = e.OnCertificate(question); });
    if (m_deadline) {
        m_deadline->Restart();
    }
    qCInfo(lcRdp) << (question.changed ? "changed certificate" : "unknown certificate") << "of"
                  << question.host << "fingerprint" << question.fingerprint << "answered"
                  << (answer == CertificateAnswer::AcceptAlways ? "trust always"
                      : answer == CertificateAnswer::AcceptOnce ? "trust this once"
                                                                : "refuse");
    switch (answer) {
    case CertificateAnswer::AcceptAlways:
        return 1;
    case CertificateAnswer::AcceptOnce:
        return 2;
    case CertificateAnswer::Refuse:
        break;
    }
    m_identityRefused = true;
    return 0;
}

void CRdpSession::AddDirty(const QRegion& changed)
{
    if (changed.isEmpty()) {
        return;
    }
    bool post = false;
    {
        std::lock_guard lock(m_dirtyMutex);
        m_dirty += changed;
        post = !m_framePosted;
        m_framePosted = true;
    }
    if (post) {
        Notify([](IRdpSessionEvents& e) { e.OnFrameChanged(); });
    }
}

void CRdpSession::WithFrame(const std::function<void(const QImage&)>& paint) const
{
    std::lock_guard lock(m_frameMutex);
    if (!m_frameOpen) {
        paint(QImage());
        return;
    }
    // FreeRDP's own buffer, read while no update is being drawn into it.
    UpdateLock paintLock(m_context.get());
    paint(FrameOf(m_context->gdi));
}

QSize CRdpSession::DesktopSize() const
{
    std::lock_guard lock(m_dirtyMutex);
    return m_desktopSize;
}

QRegion CRdpSession::TakeDirtyRegion()
{
    std::lock_guard lock(m_dirtyMutex);
    m_framePosted = false;
    return std::exchange(m_dirty, QRegion());
}

void CRdpSession::SendKey(bool down, uint32_t rdpScanCode)
{
    std::lock_guard lock(m_linkMutex);
    if (m_inputOpen && rdpScanCode != 0) {
        freerdp_input_send_keyboard_event_ex(m_context->input, down ? TRUE : FALSE, rdpScanCode);
    }
}

void CRdpSession::SendMouse(uint16_t flags, QPoint remote)
{
    std::lock_guard lock(m_linkMutex);
    if (m_inputOpen) {
        freerdp_input_send_mouse_event(m_context->input, flags, UINT16(remote.x()), UINT16(remote.y()));
    }
}

void CRdpSession::SendFocusIn(uint16_t lockFlags)
{
    std::lock_guard lock(m_linkMutex);
    if (m_inputOpen) {
        freerdp_input_send_focus_in_event(m_context->input, lockFlags);
    }
}

bool CRdpSession::SendDisplayLayout(QSize size)
{
    std::lock_guard lock(m_linkMutex);
    if (!m_inputOpen || !m_disp || !m_dispReady || !m_disp->SendMonitorLayout) {
        return false;
    }
    DISPLAY_CONTROL_MONITOR_LAYOUT layout{};
    layout.Flags = DISPLAY_CONTROL_MONITOR_PRIMARY;
    layout.Width = UINT32(size.width());
    layout.Height = UINT32(size.height());
    layout.PhysicalWidth = layout.Width;
    layout.PhysicalHeight = layout.Height;
    layout.Orientation = ORIENTATION_LANDSCAPE;
    layout.DesktopScaleFactor = 100;
    layout.DeviceScaleFactor = 100;
    return m_disp->SendMonitorLayout(m_disp, 1, &layout) == CHANNEL_RC_OK;
}

bool CRdpSession::GraphicsPipelineActive() const
{
    return m_pipeline;
}

uint32_t CRdpSession::PipelineCodecs() const
{
    return m_pipelineCodecs;
}

bool CRdpSession::DisplayControlReady() const
{
    std::lock_guard lock(m_linkMutex);
    return m_inputOpen && m_disp && m_dispReady;
}

bool CRdpSession::ClipboardReady() const
{
    return m_clipboard->Ready();
}

void CRdpSession::SetLocalClipboard(const QString& text, const QImage& image)
{
    m_clipboard->SetLocal(text, image);
}

} // namespace rdpclient

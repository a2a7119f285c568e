/*
 * The control's methods run on the UI thread, while a CRdpSession thread calls the
 * IRdpSessionEvents overrides. Each override posts its work back with a queued invokeMethod, and
 * that work checks m_session and m_state again because the session may have ended in between.
 * Connect snapshots the settings, starts a session and moves to Connecting; OnSessionConnected
 * moves to Connected; Ended hands the session to CSessionReaper, returns to NotConnected and emits
 * Disconnected. Requested desktop sizes pass through m_sizeFilter and the settle timer, so only a
 * settled size is sent. Certificate questions block the session thread on a PendingAnswer until
 * the handler answers or CancelQuestion refuses.
 */
#include "rdpclient/CMsTscAx.h"

#include "platform/PrivateFolder.h"
#include "rdpclient/CRdpView.h"
#include "rdpclient/CSessionReaper.h"
#include "rdpclient/RdpDisconnectReason.h"

#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QPixmap>
#include <QTemporaryDir>

#include <condition_variable>
#include <optional>

namespace rdpclient {

namespace {
// While the window is being resized, only the size it settles on is sent.
constexpr int kSettleMs = 100;
} // namespace

// The answer to a certificate question, waited for by the session thread.
// Cancelled (refused) when the session is ended meanwhile.
class CMsTscAx::PendingAnswer
{
public:
    // Only the first answer counts: a handler answering after CancelQuestion has already refused
    // is ignored.
    void Set(CertificateAnswer answer)
    {
        std::lock_guard lock(m_mutex);
        if (!m_answer) {
            m_answer = answer;
            m_done.notify_all();
        }
    }
    bool Answered()
    {
        std::lock_guard lock(m_mutex);
        return m_answer.has_value();
    }
    CertificateAnswer Wait()
    {
        std::unique_lock lock(m_mutex);
        // The predicate returns at once when Set came first and covers spurious wakeups.
        m_done.wait(lock, [this] { return m_answer.has_value(); });
        return *m_answer;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::optional<CertificateAnswer> m_answer;
};

// m_advanced holds a reference to m_settings, which is declared and therefore constructed before
// it.
CMsTscAx::CMsTscAx(QObject* parent)
    : QObject(parent), m_advanced(m_settings,
                                  [this] {
                                      if (m_view) {
                                          m_view->SetSmartSizing(m_settings.smartSizing);
                                      }
                                  }),
      m_view(new CRdpView)
{
    m_settleTimer.setSingleShot(true);
    m_settleTimer.setInterval(kSettleMs);
    connect(&m_settleTimer, &QTimer::timeout, this, &CMsTscAx::SendPendingSize);
    if (auto* clipboard = QGuiApplication::clipboard()) {
        connect(clipboard, &QClipboard::dataChanged, this, &CMsTscAx::LocalClipboardChanged);
    }
}

CMsTscAx::~CMsTscAx()
{
    // The view drops its session pointer before the session is handed away.
    if (m_view) {
        m_view->SetSession(nullptr);
    }
    if (m_session) {
        // The thread may be stuck in a name lookup: it ends on the reaper's
        // time, not the window's. Reports already queued die with us.
        CancelQuestion();
        m_session->DetachEvents();
        m_session->Abort();
        CSessionReaper::Instance().Adopt(std::move(m_session));
    }
    // m_view is a QPointer: if a new parent already deleted the window, it is null and nothing is
    // deleted twice.
    delete m_view.data();
}

QWidget* CMsTscAx::Window() const
{
    return m_view.data();
}

bool CMsTscAx::Connect()
{
    // Refused even while an ended session is still held, so two sessions never overlap.
    if (m_state != RdpConnectedState::NotConnected || m_session) {
        return false;
    }
    if (!m_settings.Problem().isEmpty()) {
        return false;
    }
    // The running session gets this snapshot; later put_ calls only affect the next Connect.
    RdpConnectionSettings settings = m_settings;
    if (!m_dataFolder.isEmpty()) {
        settings.configPath = QDir(m_dataFolder).filePath(QStringLiteral("freerdp"));
    } else {
        // The scratch folder is kept across connects, so certificates accepted as "always" last as
        // long as this object.
        if (!m_scratchConfig) {
            m_scratchConfig = std::make_unique<QTemporaryDir>();
        }
        settings.configPath = m_scratchConfig->path();
    }
    // Without it FreeRDP only cannot remember certificates: not a reason to
    // refuse the connection.
    platform::MakePrivateFolder(settings.configPath);

    {
        std::lock_guard lock(m_questionMutex);
        // Reopens questions that the previous Disconnect or end closed.
        m_questionsClosed = false;
    }
    auto session = std::make_unique<CRdpSession>(settings, *this);
    // A failed start changes nothing: the state stays NotConnected and no event is sent.
    if (!session->Start()) {
        return false;
    }
    m_session = std::move(session);
    m_state = RdpConnectedState::Connecting;
    // Only the width is made even: a clamped width of 1025 starts the filter at 1024.
    m_sizeFilter.Reset(
        QSize(ClampDesktopSize(settings.desktopWidth) & ~1, ClampDesktopSize(settings.desktopHeight)));
    if (m_view) {
        m_view->SetSmartSizing(m_settings.smartSizing);
    }
    // Posted so the owner hears Connecting after Connect returns; dropped if the state has already
    // moved on.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_state == RdpConnectedState::Connecting) {
                emit ControlEvent(RdpDispId::Connecting, {});
            }
        },
        Qt::QueuedConnection);
    return true;
}

bool CMsTscAx::Disconnect()
{
    // Only aborts; the state changes when the session reports its end and Ended emits
    // Disconnected.
    if (!m_session || m_state == RdpConnectedState::NotConnected) {
        return false;
    }
    CancelQuestion();
    m_settleTimer.stop();
    m_session->Abort();
    return true;
}

int CMsTscAx::UpdateSessionDisplaySettings(unsigned desktopWidth, unsigned desktopHeight, unsigned, unsigned,
                                           unsigned, unsigned, unsigned)
{
    if (!m_session || m_state != RdpConnectedState::Connected || !m_session->DisplayControlReady()) {
        return RdpDisplayResult::NotReady;
    }
    // Sizes above four times the maximum are refused before the int cast, so huge unsigned values
    // cannot turn negative.
    if (desktopWidth > unsigned(RdpConnectionSettings::kMaxDesktopSize) * 4 ||
        desktopHeight > unsigned(RdpConnectionSettings::kMaxDesktopSize) * 4) {
        return RdpDisplayResult::InvalidArgument;
    }
    const std::optional<QSize> size = DisplaySizeFilter::Normalise(int(desktopWidth), int(desktopHeight));
    if (!size) {
        return RdpDisplayResult::InvalidArgument;
    }
    // The single-shot timer restarts on each accepted offer, so during a drag only the last size,
    // 100 ms after it, is sent.
    if (m_sizeFilter.Offer(*size)) {
        m_settleTimer.start();
    }
    return RdpDisplayResult::Ok;
}

void CMsTscAx::SendPendingSize()
{
    if (!m_session) {
        return;
    }
    if (const std::optional<QSize> size = m_sizeFilter.TakePending()) {
        m_session->SendDisplayLayout(*size);
    }
}

QSize CMsTscAx::RemoteDesktopSize() const
{
    return m_session && m_state == RdpConnectedState::Connected ? m_session->DesktopSize() : QSize();
}

QImage CMsTscAx::GrabFrame() const
{
    QImage copy;
    if (m_session && m_state == RdpConnectedState::Connected) {
        // A deep copy, so the returned image shares no data with the session's frame.
        m_session->WithFrame([&copy](const QImage& frame) { copy = frame.copy(); });
    }
    return copy;
}

void CMsTscAx::OnSessionConnected()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Dropped if the session ended or was replaced before the queue ran.
            if (!m_session || m_state != RdpConnectedState::Connecting) {
                return;
            }
            m_state = RdpConnectedState::Connected;
            if (m_view) {
                m_view->SetSession(m_session.get());
            }
            // Pushes the local clipboard once, since dataChanged fired for nothing copied before
            // connecting.
            if (m_settings.redirectClipboard) {
                LocalClipboardChanged();
            }
            emit ControlEvent(RdpDispId::Connected, {});
        },
        Qt::QueuedConnection);
}

void CMsTscAx::OnSessionEnded(int32_t reason)
{
    QMetaObject::invokeMethod(
        this, [this, reason] { Ended(reason); }, Qt::QueuedConnection);
}

void CMsTscAx::Ended(int32_t reason)
{
    // A second end report finds m_session already null, so Disconnected is emitted once per
    // session.
    if (!m_session) {
        return;
    }
    if (m_view) {
        m_view->SetSession(nullptr);
        m_view->unsetCursor();
    }
    m_settleTimer.stop();
    // After a time-out the thread may still sit in a name lookup: it ends
    // in the reaper's time, not the window's.
    CancelQuestion();
    m_session->DetachEvents();
    // The session is given away and the state reset before the emit, so the owner may call Connect
    // again from inside the Disconnected handler.
    CSessionReaper::Instance().Adopt(std::move(m_session));
    m_state = RdpConnectedState::NotConnected;
    emit ControlEvent(RdpDispId::Disconnected, {QVariant(reason)});
}

void CMsTscAx::OnFrameChanged()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_view && m_session) {
                m_view->FrameChanged();
            }
        },
        Qt::QueuedConnection);
}

void CMsTscAx::OnDesktopResized(QSize size)
{
    QMetaObject::invokeMethod(
        this,
        [this, size] {
            if (m_view && m_session) {
                m_view->DesktopResized();
            }
            if (m_session && m_sizeFilter.ServerResized(size)) {
                m_settleTimer.start();
            }
        },
        Qt::QueuedConnection);
}

void CMsTscAx::OnDisplayControlReady()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_session && m_state != RdpConnectedState::NotConnected) {
                emit ControlEvent(RdpDispId::StatusChanged, {});
            }
        },
        Qt::QueuedConnection);
}

void CMsTscAx::OnRemoteClipboard(const QString& text, const QImage& image)
{
    QMetaObject::invokeMethod(
        this,
        [text, image] {
            auto* clipboard = QGuiApplication::clipboard();
            if (!clipboard) {
                return;
            }
            if (image.isNull()) {
                // Identical text is skipped: setting it would fire dataChanged and echo it back to
                // the server.
                if (clipboard->text() != text) {
                    clipboard->setText(text);
                }
                return;
            }
            // One change with both, so that neither replaces the other;
            // Qt offers the picture to other programs as PNG, BMP and more.
            auto data = std::make_unique<QMimeData>();
            data->setImageData(image);
            if (!text.isEmpty()) {
                data->setText(text);
            }
            clipboard->setMimeData(data.release()); // the clipboard owns it
        },
        Qt::QueuedConnection);
}

void CMsTscAx::OnCursor(const QImage& image, QPoint hotSpot)
{
    QMetaObject::invokeMethod(
        this,
        [this, image, hotSpot] {
            if (!m_view || !m_session) {
                return;
            }
            // A null image means the default cursor.
            if (image.isNull()) {
                m_view->unsetCursor();
            } else {
                m_view->setCursor(QCursor(QPixmap::fromImage(image), hotSpot.x(), hotSpot.y()));
            }
        },
        Qt::QueuedConnection);
}

void CMsTscAx::LocalClipboardChanged()
{
    if (m_session && m_settings.redirectClipboard && m_state == RdpConnectedState::Connected) {
        if (auto* clipboard = QGuiApplication::clipboard()) {
            const QMimeData* data = clipboard->mimeData();
            m_session->SetLocalClipboard(clipboard->text(),
                                         data && data->hasImage() ? clipboard->image() : QImage());
        }
    }
}

CertificateAnswer CMsTscAx::OnCertificate(const CertificateQuestion& question)
{
    auto pending = std::make_shared<PendingAnswer>();
    {
        std::lock_guard lock(m_questionMutex);
        // After CancelQuestion nobody will answer, so waiting would block the session thread
        // indefinitely.
        if (m_questionsClosed) {
            // The session is being ended: nobody will answer.
            return CertificateAnswer::Refuse;
        }
        // Only the newest question is tracked, and that one is what CancelQuestion refuses.
        m_question = pending;
    }
    QMetaObject::invokeMethod(
        this,
        [this, question, pending] {
            // Skipped when already cancelled, so no dialog appears for a session that is ending.
            if (pending->Answered()) {
                return;
            }
            IRdpQuestionHandler* handler = m_questionHandler;
            // The handler may run a dialog: touch only `pending` after it.
            pending->Set(handler ? handler->AskCertificate(question) : CertificateAnswer::Refuse);
        },
        Qt::QueuedConnection);
    // Blocks the session thread until the handler answers or CancelQuestion refuses.
    const CertificateAnswer answer = pending->Wait();
    std::lock_guard lock(m_questionMutex);
    // Clears only its own entry, never a newer question's.
    if (m_question == pending) {
        m_question.reset();
    }
    return answer;
}

void CMsTscAx::CancelQuestion()
{
    std::lock_guard lock(m_questionMutex);
    // Closing first makes any question arriving later refuse at once.
    m_questionsClosed = true;
    if (m_question) {
        m_question->Set(CertificateAnswer::Refuse);
    }
}

bool CMsTscAx::GraphicsPipelineActive() const
{
    return m_session && m_session->GraphicsPipelineActive();
}

bool CMsTscAx::ClipboardReady() const
{
    return m_session && m_state == RdpConnectedState::Connected && m_session->ClipboardReady();
}

uint32_t CMsTscAx::PipelineCodecs() const
{
    // Without a session no codecs are reported (0).
    return m_session ? m_session->PipelineCodecs() : 0;
}

} // namespace rdpclient

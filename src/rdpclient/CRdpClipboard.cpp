/*
 * Carries clipboard text and pictures both ways over the cliprdr channel. Attach stores this
 * object in the context's custom pointer, so the static callbacks, which run on the channel's
 * thread, can reach it; SetLocal and Ready are called from the local side. When the server
 * announces a format list, a Fetch is built and RequestNext asks for one format at a time. Each
 * request is queued so that a response, which does not name its format, can be matched to it. Once
 * text and a picture are settled, the owner's callback receives both; all shared state is guarded
 * by m_mutex, which is released while an image is decoded and while the owner is called.
 */
#include "rdpclient/CRdpClipboard.h"

#include "rdpclient/ClipboardImage.h"
#include "rdpclient/ClipboardText.h"

#include <freerdp/client/cliprdr.h>
#include <winpr/user.h>

#include <QByteArray>

#include <cstring>
#include <utility>

namespace rdpclient {

namespace {
constexpr UINT32 kUnicodeText = CF_UNICODETEXT;
constexpr UINT32 kAnsiText = CF_TEXT;
constexpr UINT32 kDib = CF_DIB;
constexpr UINT32 kDibV5 = CF_DIBV5;

// Local text is offered when it crosses the channel within the limit.
bool TextFits(const QString& text)
{
    // The byte count includes the UTF-16 terminator: 5 characters take (5 + 1) * 2 = 12 bytes.
    // Empty text is never offered.
    return !text.isEmpty() && (text.size() + 1) * 2 <= kClipboardTextLimit;
}
} // namespace

// Friend of CRdpClipboard, so these static functions can reach its private state through the
// custom pointer.
struct ClipboardCallbacks
{
    static CRdpClipboard* From(CliprdrClientContext* c) { return static_cast<CRdpClipboard*>(c->custom); }

    // Answers Monitor Ready with a single general capability set, then sends our first format
    // list. m_listAnswered is reset, so Ready stays false until the server answers that list.
    static UINT MonitorReady(CliprdrClientContext* c, const CLIPRDR_MONITOR_READY*)
    {
        CRdpClipboard* self = From(c);
        CLIPRDR_GENERAL_CAPABILITY_SET general{};
        general.capabilitySetType = CB_CAPSTYPE_GENERAL;
        general.capabilitySetLength = CB_CAPSTYPE_GENERAL_LEN;
        general.version = CB_CAPS_VERSION_2;
        general.generalFlags = CB_USE_LONG_FORMAT_NAMES;
        CLIPRDR_CAPABILITIES caps{};
        caps.cCapabilitiesSets = 1;
        caps.capabilitySets = reinterpret_cast<CLIPRDR_CAPABILITY_SET*>(&general);
        const UINT rc = c->ClientCapabilities(c, &caps);
        if (rc != CHANNEL_RC_OK) {
            return rc;
        }
        std::lock_guard lock(self->m_mutex);
        self->m_ready = true;
        self->m_listAnswered = false;
        return self->SendFormatList();
    }

    static UINT ServerCapabilities(CliprdrClientContext*, const CLIPRDR_CAPABILITIES*)
    {
        return CHANNEL_RC_OK;
    }

    static UINT ServerFormatList(CliprdrClientContext* c, const CLIPRDR_FORMAT_LIST* list)
    {
        CLIPRDR_FORMAT_LIST_RESPONSE response{};
        response.msgType = CB_FORMAT_LIST_RESPONSE;
        response.msgFlags = CB_RESPONSE_OK;
        // The server's list is acknowledged before any of its data is requested.
        UINT rc = c->ClientFormatListResponse(c, &response);
        if (rc != CHANNEL_RC_OK) {
            return rc;
        }
        // Unicode when offered; ANSI text from servers that only have that.
        UINT32 wanted = 0;
        // Unicode ends the search at once; ANSI is only a fallback. For the list [CF_TEXT,
        // CF_UNICODETEXT], CF_TEXT is chosen first and then replaced by Unicode.
        for (UINT32 i = 0; i < list->numFormats; ++i) {
            if (list->formats[i].formatId == kUnicodeText) {
                wanted = kUnicodeText;
                break;
            }
            if (list->formats[i].formatId == kAnsiText) {
                wanted = kAnsiText;
            }
        }
        // Picture formats best first: a PNG file keeps alpha and is small, a
        // V5 DIB may carry alpha. Servers list formats they cannot give
        // (xrdp: CF_DIBV5), so the next is tried when one fails.
        CRdpClipboard::Fetch fetch;
        fetch.textFormat = wanted;
        for (UINT32 i = 0; i < list->numFormats; ++i) {
            const CLIPRDR_FORMAT& format = list->formats[i];
            // Only the first format named PNG is kept.
            if (format.formatName && std::strcmp(format.formatName, "PNG") == 0 && fetch.pngFormat == 0) {
                fetch.pngFormat = format.formatId;
            }
        }
        // A pngFormat of 0 is skipped by the id check. Each candidate is added at most once, and
        // only if the server listed it.
        for (const UINT32 id : {fetch.pngFormat, kDibV5, kDib}) {
            for (UINT32 i = 0; id != 0 && i < list->numFormats; ++i) {
                if (list->formats[i].formatId == id) {
                    fetch.imageFormats.push_back(id);
                    break;
                }
            }
        }
        CRdpClipboard* self = From(c);
        std::lock_guard lock(self->m_mutex);
        // A higher generation makes responses to requests from an older list fail the generation
        // check. Those requests stay queued and are popped and dropped as their responses arrive.
        fetch.generation = self->m_fetch.generation + 1;
        self->m_fetch = std::move(fetch);
        // rc is only overwritten when a request is actually sent; otherwise the list response's
        // status is returned.
        self->RequestNext(rc);
        return rc;
    }

    static UINT ServerFormatListResponse(CliprdrClientContext* c, const CLIPRDR_FORMAT_LIST_RESPONSE*)
    {
        CRdpClipboard* self = From(c);
        std::lock_guard lock(self->m_mutex);
        self->m_listAnswered = true;
        return CHANNEL_RC_OK;
    }

    static UINT ServerFormatDataRequest(CliprdrClientContext* c, const CLIPRDR_FORMAT_DATA_REQUEST* request)
    {
        CRdpClipboard* self = From(c);
        QByteArray data;
        // Any other format, ANSI text included, yields empty data and therefore a failed response.
        if (request->requestedFormatId == kUnicodeText) {
            std::lock_guard lock(self->m_mutex);
            // UTF-16LE with its terminating NUL, as the format requires.
            if (TextFits(self->m_localText)) {
                data = QByteArray(reinterpret_cast<const char*>(self->m_localText.utf16()),
                                  (self->m_localText.size() + 1) * 2);
            }
        } else if (request->requestedFormatId == kDib || request->requestedFormatId == kDibV5) {
            QImage image;
            {
                std::lock_guard lock(self->m_mutex);
                image = self->m_localImage;
            }
            data = DibFromImage(image, request->requestedFormatId == kDibV5);
        }
        CLIPRDR_FORMAT_DATA_RESPONSE response{};
        response.msgType = CB_FORMAT_DATA_RESPONSE;
        // Empty data is sent as CB_RESPONSE_FAIL with a length of 0.
        response.msgFlags = data.isEmpty() ? CB_RESPONSE_FAIL : CB_RESPONSE_OK;
        response.dataLen = UINT32(data.size());
        response.requestedFormatData = reinterpret_cast<const BYTE*>(data.constData());
        return c->ClientFormatDataResponse(c, &response);
    }

    static UINT ServerFormatDataResponse(CliprdrClientContext* c,
                                         const CLIPRDR_FORMAT_DATA_RESPONSE* response)
    {
        CRdpClipboard* self = From(c);
        // A failed response still consumes the oldest request below, which keeps the queue aligned
        // with the responses.
        const bool ok = response->msgFlags == CB_RESPONSE_OK && response->requestedFormatData;
        const QByteArrayView data =
            ok ? QByteArrayView(response->requestedFormatData, response->dataLen) : QByteArrayView();
        std::unique_lock lock(self->m_mutex);
        // Data nobody asked for is not clipboard content.
        if (self->m_requests.empty()) {
            return CHANNEL_RC_OK;
        }
        const CRdpClipboard::Request asked = self->m_requests.front();
        self->m_requests.pop_front();
        CRdpClipboard::Fetch& fetch = self->m_fetch;
        if (asked.generation != fetch.generation) {
            return CHANNEL_RC_OK;
        }
        // If the text is refused or over the limit, textFormat is still cleared but textArrived
        // stays false, so the fetch moves on to the pictures.
        if (asked.format == fetch.textFormat) {
            fetch.textFormat = 0;
            // Text over the limit is left out, as a picture over it is.
            if (ok && data.size() <= kClipboardTextLimit) {
                fetch.text = ClipboardTextFromServer(asked.format, data);
                fetch.textArrived = true;
            }
        } else if (!fetch.imageFormats.empty() && asked.format == fetch.imageFormats.front()) {
            fetch.imageFormats.erase(fetch.imageFormats.begin());
            if (ok) {
                // Decoded without the lock, which the UI thread takes.
                const bool png = asked.format == fetch.pngFormat;
                // While the lock is released, a new format list may replace m_fetch. The
                // generation is therefore checked again after relocking.
                lock.unlock();
                QImage image = png ? ImageFromPng(data) : ImageFromDib(data);
                lock.lock();
                if (asked.generation != self->m_fetch.generation) {
                    return CHANNEL_RC_OK;
                }
                if (!image.isNull()) {
                    self->m_fetch.image = std::move(image);
                    // The first picture that decodes ends the search. If decoding fails, the next
                    // format in the list is requested instead.
                    self->m_fetch.imageFormats.clear();
                }
            }
        }
        UINT rc = CHANNEL_RC_OK;
        // Keeps going while formats remain. When none remain and neither text nor a picture came,
        // nothing is reported and the fetch stays as it is.
        if (self->RequestNext(rc) || (!fetch.textArrived && fetch.image.isNull())) {
            return rc;
        }
        const QString text = fetch.text;
        const QImage image = fetch.image;
        const uint64_t generation = fetch.generation;
        // The fetch is cleared but keeps its generation, so the next list gets generation + 1.
        fetch = {};
        fetch.generation = generation;
        // Remembering the server's content lets SetLocal recognise it when the local clipboard
        // echoes it back. Storing it as local content also means later server requests are
        // answered with it.
        self->m_lastRemoteText = text;
        self->m_localText = text;
        self->m_lastRemoteImage = image;
        self->m_localImage = image;
        lock.unlock();
        // The owner is called without the lock, so it can call SetLocal or Ready without
        // deadlocking on the non-recursive mutex.
        self->m_remote(text, image);
        return CHANNEL_RC_OK;
    }
};

CRdpClipboard::CRdpClipboard(RemoteData remote) : m_remote(std::move(remote)) {}

void CRdpClipboard::Attach(CliprdrClientContext* cliprdr)
{
    // The custom pointer is set before the callbacks, so From resolves to this object in every
    // callback.
    cliprdr->custom = this;
    cliprdr->MonitorReady = &ClipboardCallbacks::MonitorReady;
    cliprdr->ServerCapabilities = &ClipboardCallbacks::ServerCapabilities;
    cliprdr->ServerFormatList = &ClipboardCallbacks::ServerFormatList;
    cliprdr->ServerFormatListResponse = &ClipboardCallbacks::ServerFormatListResponse;
    cliprdr->ServerFormatDataRequest = &ClipboardCallbacks::ServerFormatDataRequest;
    cliprdr->ServerFormatDataResponse = &ClipboardCallbacks::ServerFormatDataResponse;
    std::lock_guard lock(m_mutex);
    m_cliprdr = cliprdr;
    // The server is only treated as ready after the new channel's own Monitor Ready. Requests
    // queued on an earlier channel are discarded.
    m_ready = false;
    m_requests.clear();
}

void CRdpClipboard::Detach()
{
    std::lock_guard lock(m_mutex);
    m_cliprdr = nullptr;
    m_ready = false;
    m_requests.clear();
}

void CRdpClipboard::SetLocal(const QString& text, const QImage& image)
{
    std::lock_guard lock(m_mutex);
    // Our own copy of the server's clipboard coming back: nothing new to offer.
    if ((text == m_lastRemoteText && image == m_lastRemoteImage) ||
        (text == m_localText && image == m_localImage)) {
        return;
    }
    m_localText = text;
    // Pictures too big to send are not offered.
    m_localImage = int64_t(image.width()) * image.height() * 4 <= kClipboardImageLimit ? image : QImage();
    // Before Monitor Ready this sends nothing, but the content is kept and offered by
    // MonitorReady.
    SendFormatList();
}

bool CRdpClipboard::Ready() const
{
    std::lock_guard lock(m_mutex);
    return m_cliprdr && m_ready && m_listAnswered;
}

unsigned CRdpClipboard::SendFormatList()
{
    // Every caller holds m_mutex.
    if (!m_cliprdr || !m_ready) {
        return CHANNEL_RC_OK;
    }
    // At most three entries: Unicode text, then DIB and DIBv5 for a picture.
    CLIPRDR_FORMAT formats[3]{};
    UINT32 count = 0;
    if (TextFits(m_localText)) {
        formats[count++].formatId = kUnicodeText;
    }
    if (!m_localImage.isNull()) {
        formats[count++].formatId = kDib;
        formats[count++].formatId = kDibV5;
    }
    CLIPRDR_FORMAT_LIST list{};
    list.msgType = CB_FORMAT_LIST;
    list.numFormats = count;
    list.formats = formats;
    return m_cliprdr->ClientFormatList(m_cliprdr, &list);
}

bool CRdpClipboard::RequestNext(unsigned& rc)
{
    // Text comes first, then the best remaining picture format; 0 means nothing is left to ask
    // for.
    const uint32_t format = m_fetch.textFormat != 0         ? m_fetch.textFormat
                            : !m_fetch.imageFormats.empty() ? m_fetch.imageFormats.front()
                                                            : 0;
    if (format == 0 || !m_cliprdr) {
        return false;
    }
    // The request is queued before it is sent, so its response always finds a matching entry. The
    // function returns true even if sending fails; rc carries the error.
    m_requests.push_back({format, m_fetch.generation});
    CLIPRDR_FORMAT_DATA_REQUEST request{};
    request.requestedFormatId = format;
    rc = m_cliprdr->ClientFormatDataRequest(m_cliprdr, &request);
    return true;
}

} // namespace rdpclient

#include "rdpclient/CRdpClipboard.h"

#include "rdpclient/ClipboardText.h"

#include <freerdp/client/cliprdr.h>
#include <winpr/user.h>

#include <QByteArray>

#include <utility>

namespace rdpclient {

namespace {
constexpr UINT32 kUnicodeText = CF_UNICODETEXT;
constexpr UINT32 kAnsiText = CF_TEXT;
} // namespace

struct ClipboardCallbacks
{
    static CRdpClipboard* From(CliprdrClientContext* c) { return static_cast<CRdpClipboard*>(c->custom); }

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
        UINT rc = c->ClientFormatListResponse(c, &response);
        if (rc != CHANNEL_RC_OK) {
            return rc;
        }
        // Unicode when offered; ANSI text from servers that only have that.
        UINT32 wanted = 0;
        for (UINT32 i = 0; i < list->numFormats; ++i) {
            if (list->formats[i].formatId == kUnicodeText) {
                wanted = kUnicodeText;
                break;
            }
            if (list->formats[i].formatId == kAnsiText) {
                wanted = kAnsiText;
            }
        }
        if (wanted == 0) {
            return CHANNEL_RC_OK;
        }
        {
            CRdpClipboard* self = From(c);
            std::lock_guard lock(self->m_mutex);
            self->m_requestedFormat = wanted; // the response does not say
        }
        CLIPRDR_FORMAT_DATA_REQUEST request{};
        request.requestedFormatId = wanted;
        return c->ClientFormatDataRequest(c, &request);
    }

    static UINT ServerFormatListResponse(CliprdrClientContext*, const CLIPRDR_FORMAT_LIST_RESPONSE*)
    {
        return CHANNEL_RC_OK;
    }

    static UINT ServerFormatDataRequest(CliprdrClientContext* c, const CLIPRDR_FORMAT_DATA_REQUEST* request)
    {
        CRdpClipboard* self = From(c);
        QByteArray data;
        if (request->requestedFormatId == kUnicodeText) {
            std::lock_guard lock(self->m_mutex);
            // UTF-16LE with its terminating NUL, as the format requires.
            data = QByteArray(reinterpret_cast<const char*>(self->m_localText.utf16()),
                              (self->m_localText.size() + 1) * 2);
        }
        CLIPRDR_FORMAT_DATA_RESPONSE response{};
        response.msgType = CB_FORMAT_DATA_RESPONSE;
        response.msgFlags = data.isEmpty() ? CB_RESPONSE_FAIL : CB_RESPONSE_OK;
        response.dataLen = UINT32(data.size());
        response.requestedFormatData = reinterpret_cast<const BYTE*>(data.constData());
        return c->ClientFormatDataResponse(c, &response);
    }

    static UINT ServerFormatDataResponse(CliprdrClientContext* c,
                                         const CLIPRDR_FORMAT_DATA_RESPONSE* response)
    {
        CRdpClipboard* self = From(c);
        if (response->msgFlags != CB_RESPONSE_OK || !response->requestedFormatData) {
            return CHANNEL_RC_OK;
        }
        QString text;
        {
            std::lock_guard lock(self->m_mutex);
            // Data nobody asked for is not clipboard text.
            const uint32_t format = std::exchange(self->m_requestedFormat, 0);
            if (format == 0) {
                return CHANNEL_RC_OK;
            }
            text = ClipboardTextFromServer(format,
                                           QByteArrayView(response->requestedFormatData, response->dataLen));
            self->m_lastRemoteText = text;
            self->m_localText = text;
        }
        self->m_remoteText(text);
        return CHANNEL_RC_OK;
    }
};

CRdpClipboard::CRdpClipboard(std::function<void(const QString&)> remoteText)
    : m_remoteText(std::move(remoteText))
{}

void CRdpClipboard::Attach(CliprdrClientContext* cliprdr)
{
    cliprdr->custom = this;
    cliprdr->MonitorReady = &ClipboardCallbacks::MonitorReady;
    cliprdr->ServerCapabilities = &ClipboardCallbacks::ServerCapabilities;
    cliprdr->ServerFormatList = &ClipboardCallbacks::ServerFormatList;
    cliprdr->ServerFormatListResponse = &ClipboardCallbacks::ServerFormatListResponse;
    cliprdr->ServerFormatDataRequest = &ClipboardCallbacks::ServerFormatDataRequest;
    cliprdr->ServerFormatDataResponse = &ClipboardCallbacks::ServerFormatDataResponse;
    std::lock_guard lock(m_mutex);
    m_cliprdr = cliprdr;
    m_ready = false;
}

void CRdpClipboard::Detach()
{
    std::lock_guard lock(m_mutex);
    m_cliprdr = nullptr;
    m_ready = false;
}

void CRdpClipboard::SetLocalText(const QString& text)
{
    std::lock_guard lock(m_mutex);
    // Our own copy of the server's text coming back: nothing new to offer.
    if (text == m_lastRemoteText || text == m_localText) {
        return;
    }
    m_localText = text;
    SendFormatList();
}

unsigned CRdpClipboard::SendFormatList()
{
    if (!m_cliprdr || !m_ready) {
        return CHANNEL_RC_OK;
    }
    CLIPRDR_FORMAT format{};
    format.formatId = kUnicodeText;
    CLIPRDR_FORMAT_LIST list{};
    list.msgType = CB_FORMAT_LIST;
    list.numFormats = m_localText.isEmpty() ? 0 : 1;
    list.formats = &format;
    return m_cliprdr->ClientFormatList(m_cliprdr, &list);
}

} // namespace rdpclient

#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>

typedef struct _cliprdr_client_context CliprdrClientContext;

namespace rdpclient {

// Text clipboard over the cliprdr channel, both ways. The channel calls in
// on its own thread; the local side (SetLocalText) is the UI thread. The
// channel is only loaded when the owner asked for clipboard redirection, and
// then this class serves every message of it.
class CRdpClipboard
{
public:
    explicit CRdpClipboard(std::function<void(const QString&)> remoteText);

    void Attach(CliprdrClientContext* cliprdr);
    void Detach();
    void SetLocalText(const QString& text);

private:
    friend struct ClipboardCallbacks;

    unsigned SendFormatList();

    std::function<void(const QString&)> m_remoteText;
    std::mutex m_mutex; // everything below
    CliprdrClientContext* m_cliprdr = nullptr;
    bool m_ready = false;
    QString m_localText;
    QString m_lastRemoteText;
    uint32_t m_requestedFormat = 0; // of the server's data last asked for
};

} // namespace rdpclient

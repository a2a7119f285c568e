#pragma once

#include <QImage>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

typedef struct _cliprdr_client_context CliprdrClientContext;

namespace rdpclient {

// Clipboard text and pictures over the cliprdr channel, both ways. The
// channel calls in on its own thread; the local side (SetLocal) is the UI
// thread. The channel is only loaded when the owner asked for clipboard
// redirection, and then this class serves every message of it.
//
// What the server copies is fetched as soon as it is announced (text, then
// one picture format); the owner hears of it once, with a null image when
// there is no picture. Text up to kClipboardTextLimit and pictures up to
// kClipboardImageLimit cross either way; bigger ones are left out.
class CRdpClipboard
{
public:
    using RemoteData = std::function<void(const QString& text, const QImage& image)>;

    explicit CRdpClipboard(RemoteData remote);

    void Attach(CliprdrClientContext* cliprdr);
    void Detach();
    // The local clipboard's text and picture (null when it holds none).
    void SetLocal(const QString& text, const QImage& image);
    // The server's side of the channel is up: it sent Monitor Ready and
    // answered the first list of what we offer. From here on copies cross
    // either way.
    bool Ready() const;

private:
    friend struct ClipboardCallbacks;

    // The server's current clipboard, while its formats are fetched.
    struct Fetch
    {
        uint64_t generation = 0;
        uint32_t textFormat = 0;            // 0 when not offered or already fetched
        std::vector<uint32_t> imageFormats; // still to try, best first
        uint32_t pngFormat = 0;             // the server's id for PNG files
        QString text;
        bool textArrived = false;
        QImage image;
    };

    unsigned SendFormatList();
    // Asks for the next format of m_fetch; false when all are in.
    bool RequestNext(unsigned& rc);

    RemoteData m_remote;
    mutable std::mutex m_mutex; // everything below
    CliprdrClientContext* m_cliprdr = nullptr;
    bool m_ready = false;        // Monitor Ready came
    bool m_listAnswered = false; // the server answered a format list of ours
    QString m_localText;
    QImage m_localImage;
    QString m_lastRemoteText;
    QImage m_lastRemoteImage;
    Fetch m_fetch;
    // Formats asked for, oldest first, with the fetch they belong to:
    // responses come in order and do not name their format.
    struct Request
    {
        uint32_t format;
        uint64_t generation;
    };
    std::deque<Request> m_requests;
};

} // namespace rdpclient

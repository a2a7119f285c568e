#include "rdpclient/ClipboardText.h"

#include "platform/CodePage.h"

#include <QStringDecoder>

namespace rdpclient {

namespace {
// The clipboard format ids of the protocol (as in winpr/user.h).
constexpr uint32_t kText = 1;
constexpr uint32_t kUnicodeText = 13;
} // namespace

QString ClipboardTextFromServer(uint32_t formatId, QByteArrayView data)
{
    if (formatId == kUnicodeText) {
        // Decoded byte by byte: the buffer need not be aligned for char16_t.
        QStringDecoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless);
        QString text = utf16.decode(data.first(data.size() & ~qsizetype(1)));
        if (const qsizetype nul = text.indexOf(QChar(0)); nul >= 0) {
            text.truncate(nul);
        }
        return text;
    }
    if (formatId == kText) {
        const qsizetype nul = data.indexOf('\0');
        return platform::FromAnsi(nul >= 0 ? data.first(nul) : data);
    }
    return {};
}

} // namespace rdpclient

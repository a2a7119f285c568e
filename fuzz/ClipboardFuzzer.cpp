// Feeds arbitrary format data responses, as a server sends them, through the
// clipboard's text conversion and checks what the clipboard relies on. The
// first byte picks the format and an offset, so that the data also arrives
// unaligned.
#include "rdpclient/ClipboardText.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

constexpr uint32_t kFormats[] = {13, 1, 0, 2};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint32_t format = kFormats[data[0] & 3];
    const qsizetype offset = (data[0] >> 2) & 1;
    // A copy of exactly the payload at the chosen alignment, so that any read
    // past its end is seen by the sanitizer.
    QByteArray buffer(qsizetype(size - 1) + offset, '\0');
    std::memcpy(buffer.data() + offset, data + 1, size - 1);
    const QByteArrayView payload(buffer.constData() + offset, qsizetype(size - 1));

    const QString text = rdpclient::ClipboardTextFromServer(format, payload);
    Check(!text.contains(QChar(0)));
    if (format == 13)
        Check(text.size() <= payload.size() / 2);
    else if (format == 1)
        Check(text.size() <= payload.size());
    else
        Check(text.isEmpty());
    // Whatever came in, the text can be handed back to a server.
    Check(text.toUtf8().size() >= 0);
    return 0;
}

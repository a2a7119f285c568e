// Feeds the bytes of a single-instance connection, cut into arbitrary pieces,
// through the request reader, and checks it against a plain reading of the
// whole stream: at most one short line is kept, the request is recognised
// exactly when the first line is "activate", and a verdict once given stays.
#include "platform/InstanceRequestReader.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>

using platform::InstanceRequestReader;

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// The verdict for the whole stream, worked out independently.
InstanceRequestReader::Verdict Expected(const QByteArray& stream)
{
    const qsizetype end = stream.indexOf('\n');
    const qsizetype lineLength = end < 0 ? stream.size() : end;
    if (lineLength > InstanceRequestReader::kMaxLine)
        return InstanceRequestReader::Verdict::Close;
    if (end < 0)
        return InstanceRequestReader::Verdict::NeedMore;
    return stream.left(end) == "activate" ? InstanceRequestReader::Verdict::Activate
                                          : InstanceRequestReader::Verdict::Close;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    InstanceRequestReader reader;
    QByteArray stream;
    auto verdict = InstanceRequestReader::Verdict::NeedMore;
    while (input.remaining_bytes() > 0) {
        const std::string piece = input.ConsumeRandomLengthString(256);
        stream.append(piece.data(), static_cast<qsizetype>(piece.size()));
        const auto next = reader.Feed(QByteArrayView(piece.data(), static_cast<qsizetype>(piece.size())));
        if (verdict != InstanceRequestReader::Verdict::NeedMore)
            Check(next == verdict);
        verdict = next;
        Check(verdict == Expected(stream));
    }
    return 0;
}

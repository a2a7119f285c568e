#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace platform {

// Reads the one request a single-instance connection may carry: the line
// "activate". The bytes kept never exceed a short line, so a peer that sends
// without end costs no memory; anything but that line ends the connection.
class InstanceRequestReader
{
public:
    static constexpr qsizetype kMaxLine = 64;

    enum class Verdict
    {
        NeedMore, // no complete line yet
        Activate, // the request arrived; whatever follows it is ignored
        Close,    // a line too long or not a request: drop the connection
    };

    // The bytes that arrived since the last call. Once the verdict is
    // Activate or Close it stays so.
    Verdict Feed(QByteArrayView bytes);

private:
    QByteArray m_line;
    Verdict m_verdict = Verdict::NeedMore;
};

} // namespace platform

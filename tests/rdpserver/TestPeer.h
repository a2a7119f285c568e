#pragma once

#include <QString>

#include <atomic>

typedef struct rdp_freerdp_peer freerdp_peer;

namespace testserver {

struct ServerOptions
{
    QString certificateFile;
    QString keyFile;
    double toneHertz = 0; // 0: no sound
};

// One client connection, served on the calling thread until the client
// leaves or `stopping` is set: TLS without NLA, any account accepted, a
// solid desktop, and a tone over the sound channel when the client joined
// it. Reports each step as a line on stdout for the test to read.
class TestPeer
{
public:
    TestPeer(freerdp_peer* peer, const ServerOptions& options, const std::atomic<bool>& stopping);
    ~TestPeer();
    TestPeer(const TestPeer&) = delete;
    TestPeer& operator=(const TestPeer&) = delete;

    void Serve();

private:
    freerdp_peer* m_peer;
    const ServerOptions& m_options;
    const std::atomic<bool>& m_stopping;
};

} // namespace testserver

#pragma once

#include <thread>

namespace rdpclient {

// FreeRDP picks the fastest of its picture-conversion routines by timing
// them once per process, about 0.3 s, on the first session's thread before
// its first picture. Made at program start, this runs that pick on a thread
// of its own meanwhile; a session that connects before it ends waits for it
// inside FreeRDP, as it would have anyway. The destructor waits for the
// thread.
class CodecWarmUp
{
public:
    CodecWarmUp();
    ~CodecWarmUp() = default;
    CodecWarmUp(const CodecWarmUp&) = delete;
    CodecWarmUp& operator=(const CodecWarmUp&) = delete;

private:
    std::jthread m_thread;
};

} // namespace rdpclient

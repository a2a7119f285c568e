#include "rdpclient/LargeBuffers.h"

#include <malloc.h>

namespace rdpclient {

namespace {
// Above the codecs' and channels' per-update buffers of up to a few hundred
// kilobytes, which stay in the arenas for reuse; below every picture-sized
// one.
constexpr int kMappedFrom = 256 * 1024;
} // namespace

void KeepLargeBuffersMapped()
{
    mallopt(M_MMAP_THRESHOLD, kMappedFrom);
}

} // namespace rdpclient

#pragma once

namespace rdpclient {

// Keeps every large block (the GDI picture, the codecs' planes, graphics
// surfaces: megabytes each per session) in a mapping of its own, given back
// to the system as soon as it is freed.
//
// glibc otherwise raises its mapping threshold to the size of each mapped
// block freed: once a session has ended, the next sessions' buffers come
// from the heap arenas, which keep them after those sessions end as well.
// A fixed threshold turns that adjustment off for the whole process.
void KeepLargeBuffersMapped();

} // namespace rdpclient

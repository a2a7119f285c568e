#include "rdpclient/CodecWarmUp.h"

#include <freerdp/primitives.h>

#include <pthread.h>

namespace rdpclient {

CodecWarmUp::CodecWarmUp()
    : m_thread([] {
          pthread_setname_np(pthread_self(), "rdp-codecs");
          // The first call makes the pick; FreeRDP makes it once per process.
          primitives_get();
      })
{}

} // namespace rdpclient

#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace rdpclient {

class CRdpSession;

// Ends sessions whose owner is gone, off the UI thread. A session thread can
// sit in a name lookup that nothing interrupts; closing a tab must not wait
// for it. The reaper keeps the session (and its FreeRDP context) alive until
// its thread has ended, then frees it.
class CSessionReaper
{
public:
    static CSessionReaper& Instance();
    ~CSessionReaper(); // waits for the sessions still adopted

    // The session must be aborted and have no receiver for its events.
    void Adopt(std::unique_ptr<CRdpSession> session);
    // Sessions adopted and not yet freed.
    std::size_t Pending() const;

private:
    CSessionReaper() = default;
    void Run();

    mutable std::mutex m_mutex; // everything below
    std::condition_variable m_work;
    std::deque<std::unique_ptr<CRdpSession>> m_queue;
    std::size_t m_pending = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace rdpclient

#include "rdpclient/CSessionReaper.h"

#include "rdpclient/CRdpSession.h"

namespace rdpclient {

CSessionReaper& CSessionReaper::Instance()
{
    static CSessionReaper reaper;
    return reaper;
}

CSessionReaper::~CSessionReaper()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_work.notify_all();
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void CSessionReaper::Adopt(std::unique_ptr<CRdpSession> session)
{
    if (!session) {
        return;
    }
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(session));
    ++m_pending;
    if (!m_thread.joinable()) {
        m_thread = std::thread([this] { Run(); });
    }
    m_work.notify_all();
}

std::size_t CSessionReaper::Pending() const
{
    std::lock_guard lock(m_mutex);
    return m_pending;
}

void CSessionReaper::Run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_work.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_queue.empty()) {
            return; // stopping, and nothing left
        }
        std::unique_ptr<CRdpSession> session = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        session.reset(); // joins its thread
        lock.lock();
        --m_pending;
    }
}

} // namespace rdpclient

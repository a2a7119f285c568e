#include "rdpclient/ConnectDeadline.h"

namespace rdpclient {

ConnectDeadline::ConnectDeadline(std::chrono::milliseconds budget, std::function<void()> expired, bool held)
    : m_budget(budget), m_expired(std::move(expired)), m_due(std::chrono::steady_clock::now() + budget),
      m_held(held)
{
    m_thread = std::thread([this] { Run(); });
}

ConnectDeadline::~ConnectDeadline()
{
    Cancel();
    m_thread.join();
}

void ConnectDeadline::Hold()
{
    std::lock_guard lock(m_mutex);
    m_held = true;
    m_changed.notify_all();
}

void ConnectDeadline::Restart()
{
    std::lock_guard lock(m_mutex);
    m_held = false;
    m_due = std::chrono::steady_clock::now() + m_budget;
    m_changed.notify_all();
}

void ConnectDeadline::Cancel()
{
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
    m_changed.notify_all();
}

void ConnectDeadline::Run()
{
    std::unique_lock lock(m_mutex);
    while (!m_cancelled) {
        if (m_held) {
            m_changed.wait(lock);
        } else if (std::chrono::steady_clock::now() >= m_due) {
            // Under the lock, so that Cancel() waits for it.
            m_expired();
            return;
        } else {
            m_changed.wait_until(lock, m_due);
        }
    }
}

} // namespace rdpclient

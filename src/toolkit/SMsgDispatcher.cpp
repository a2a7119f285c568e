#include "toolkit/SMsgDispatcher.h"

#include "toolkit/SHostWnd.h"

#include <QThread>

namespace toolkit {

SMsgDispatcher::SMsgDispatcher() = default;

SMsgDispatcher::~SMsgDispatcher()
{
    // Senders that come now get 0 at once instead of queueing for nobody.
    std::lock_guard lock(m_mutex);
    m_windows.clear();
}

HWND SMsgDispatcher::Register(SHostWnd* wnd)
{
    std::lock_guard lock(m_mutex);
    m_next += 2;
    m_windows.insert(m_next, wnd);
    return m_next;
}

void SMsgDispatcher::Unregister(HWND hwnd)
{
    std::lock_guard lock(m_mutex);
    m_windows.remove(hwnd);
}

SHostWnd* SMsgDispatcher::Find(HWND hwnd) const
{
    std::lock_guard lock(m_mutex);
    return m_windows.value(hwnd, nullptr);
}

bool SMsgDispatcher::IsWindow(HWND hwnd) const
{
    std::lock_guard lock(m_mutex);
    return hwnd != 0 && m_windows.contains(hwnd);
}

LRESULT SMsgDispatcher::Deliver(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    SHostWnd* wnd = Find(hwnd);
    return wnd ? wnd->HandleMessage(msg, wParam, lParam) : 0;
}

LRESULT SMsgDispatcher::Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (QThread::currentThread() == thread())
        return Deliver(hwnd, msg, wParam, lParam);
    if (!IsWindow(hwnd))
        return 0;
    // Runs in whatever event loop the UI thread is in, nested ones too. A call
    // the UI thread never gets to (the dispatcher is destroyed first) is dropped
    // with its event, which releases this thread with the 0 it started with.
    LRESULT result = 0;
    QMetaObject::invokeMethod(
        this, [=, this] { return Deliver(hwnd, msg, wParam, lParam); }, Qt::BlockingQueuedConnection,
        &result);
    return result;
}

bool SMsgDispatcher::Post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!IsWindow(hwnd))
        return false;
    QMetaObject::invokeMethod(
        this, [=, this] { Deliver(hwnd, msg, wParam, lParam); }, Qt::QueuedConnection);
    return true;
}

} // namespace toolkit

#pragma once

#include "toolkit/WinTypes.h"

#include <mutex>
#include <QHash>
#include <QObject>

namespace toolkit {

class SHostWnd;

// The table of live host windows and the delivery of window messages to them.
// Lives on the UI thread. A message sent from another thread waits until the UI
// thread has handled it; the UI thread handles it in whatever event loop runs
// (the main loop, a modal dialog's, a menu's, a wait that processes events).
class SMsgDispatcher : public QObject
{
public:
    SMsgDispatcher();
    ~SMsgDispatcher() override;

    HWND Register(SHostWnd* wnd);
    void Unregister(HWND hwnd);
    // UI thread only: the window of a handle, null when it is gone.
    SHostWnd* Find(HWND hwnd) const;
    bool IsWindow(HWND hwnd) const;

    // Handles msg in the window's handler and returns its result; 0 when the
    // window does not exist (or disappears before the UI thread gets to it).
    LRESULT Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    // Queues msg for the window; false when the window does not exist.
    bool Post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

private:
    LRESULT Deliver(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    // Guards the table only: other threads ask IsWindow and post.
    mutable std::mutex m_mutex;
    QHash<HWND, SHostWnd*> m_windows;
    HWND m_next = 0x10000;
};

} // namespace toolkit

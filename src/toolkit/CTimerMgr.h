#pragma once

#include "toolkit/SHostWnd.h"

#include <algorithm>
#include <QtGlobal>
#include <vector>

// Keeps the window timers an object started on its window, so they can be
// restarted with a new interval and all stopped at once. An entry outlives a
// timer stopped alone; the destructor stops nothing.
class CTimerMgr
{
public:
    struct Entry
    {
        quint32 id;
        quint32 interval;
    };

    void BindWindow(HWND window) { window_ = window; }
    HWND Window() const { return window_; }

    // Records the timer (a known id takes the new interval) and (re)starts it.
    void SetTimer(quint32 id, quint32 interval)
    {
        auto it = std::find_if(timers_.begin(), timers_.end(), [id](const Entry& e) { return e.id == id; });
        if (it != timers_.end())
            it->interval = interval;
        else
            timers_.push_back({id, interval});
        toolkit::KillTimer(window_, id);
        toolkit::SetTimer(window_, id, interval);
    }

    void KillTimer(quint32 id) { toolkit::KillTimer(window_, id); }

    void KillAllTimers()
    {
        for (const Entry& e : timers_)
            toolkit::KillTimer(window_, e.id);
        timers_.clear();
    }

    const std::vector<Entry>& Timers() const { return timers_; }

private:
    HWND window_ = 0;
    std::vector<Entry> timers_;
};

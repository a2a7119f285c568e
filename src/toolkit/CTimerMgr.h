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

    void BindWindow(HWND window) { m_window = window; }
    HWND Window() const { return m_window; }

    // Records the timer (a known id takes the new interval) and (re)starts it.
    void SetTimer(quint32 id, quint32 interval)
    {
        auto it = std::find_if(m_timers.begin(), m_timers.end(), [id](const Entry& e) { return e.id == id; });
        if (it != m_timers.end())
            it->interval = interval;
        else
            m_timers.push_back({id, interval});
        toolkit::KillTimer(m_window, id);
        toolkit::SetTimer(m_window, id, interval);
    }

    void KillTimer(quint32 id) { toolkit::KillTimer(m_window, id); }

    void KillAllTimers()
    {
        for (const Entry& e : m_timers)
            toolkit::KillTimer(m_window, e.id);
        m_timers.clear();
    }

    const std::vector<Entry>& Timers() const { return m_timers; }

private:
    HWND m_window = 0;
    std::vector<Entry> m_timers;
};

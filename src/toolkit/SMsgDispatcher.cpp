#include "toolkit/SMsgDispatcher.h"

#include "toolkit/SHostWnd.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

namespace toolkit {

namespace {

const QEvent::Type kSentEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kPostedEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class PostedMessage : public QEvent
{
public:
    PostedMessage(HWND h, UINT m, WPARAM w, LPARAM l)
        : QEvent(kPostedEvent), hwnd(h), msg(m), wParam(w), lParam(l)
    {}
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

} // namespace

SMsgDispatcher::SMsgDispatcher() = default;

SMsgDispatcher::~SMsgDispatcher()
{
    // Nobody will handle what is still queued: release the senders with 0.
    std::lock_guard lock(mutex_);
    closing_ = true;
    for (auto& p : sent_)
        p->done = true;
    sent_.clear();
    doneCv_.notify_all();
}

HWND SMsgDispatcher::Register(SHostWnd* wnd)
{
    std::lock_guard lock(mutex_);
    next_ += 2;
    windows_.insert(next_, wnd);
    return next_;
}

void SMsgDispatcher::Unregister(HWND hwnd)
{
    std::lock_guard lock(mutex_);
    windows_.remove(hwnd);
}

SHostWnd* SMsgDispatcher::Find(HWND hwnd) const
{
    std::lock_guard lock(mutex_);
    return windows_.value(hwnd, nullptr);
}

bool SMsgDispatcher::IsWindow(HWND hwnd) const
{
    std::lock_guard lock(mutex_);
    return hwnd != 0 && windows_.contains(hwnd);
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
    auto pending = std::make_shared<Pending>(Pending{hwnd, msg, wParam, lParam});
    {
        std::lock_guard lock(mutex_);
        if (closing_ || !windows_.contains(hwnd))
            return 0;
        sent_.push_back(pending);
    }
    QCoreApplication::postEvent(this, new QEvent(kSentEvent), Qt::HighEventPriority);
    std::unique_lock lock(mutex_);
    doneCv_.wait(lock, [&] { return pending->done; });
    return pending->result;
}

bool SMsgDispatcher::Post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!IsWindow(hwnd))
        return false;
    QCoreApplication::postEvent(this, new PostedMessage(hwnd, msg, wParam, lParam));
    return true;
}

void SMsgDispatcher::DrainSent()
{
    for (;;) {
        std::shared_ptr<Pending> p;
        {
            std::lock_guard lock(mutex_);
            if (sent_.empty())
                return;
            p = sent_.front();
            sent_.pop_front();
        }
        const LRESULT result = Deliver(p->hwnd, p->msg, p->wParam, p->lParam);
        std::lock_guard lock(mutex_);
        p->result = result;
        p->done = true;
        doneCv_.notify_all();
    }
}

bool SMsgDispatcher::event(QEvent* event)
{
    if (event->type() == kSentEvent) {
        DrainSent();
        return true;
    }
    if (event->type() == kPostedEvent) {
        auto* posted = static_cast<PostedMessage*>(event);
        Deliver(posted->hwnd, posted->msg, posted->wParam, posted->lParam);
        return true;
    }
    return QObject::event(event);
}

} // namespace toolkit

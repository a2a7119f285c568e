/*
 * Keeps one process-wide first-in, first-out queue of modal answers behind a mutex: Push appends
 * an action, an int becoming an action that returns it; Take pops the oldest or gives nothing when
 * empty.
 */
#include "toolkit/SModalAnswers.h"

#include <deque>
#include <mutex>

namespace toolkit {

namespace {

struct Queue
{
    std::mutex mutex;
    std::deque<SModalAnswers::Action> actions;
};

Queue& TheQueue()
{
    // A function-local static built on first use, so every caller shares this one queue.
    static Queue queue;
    return queue;
}

} // namespace

void SModalAnswers::Push(int code)
{
    Push(Action([code](SHostWnd*) { return code; }));
}

void SModalAnswers::Push(Action action)
{
    std::lock_guard lock(TheQueue().mutex);
    TheQueue().actions.push_back(std::move(action));
}

int SModalAnswers::Pending()
{
    std::lock_guard lock(TheQueue().mutex);
    return static_cast<int>(TheQueue().actions.size());
}

void SModalAnswers::Clear()
{
    std::lock_guard lock(TheQueue().mutex);
    TheQueue().actions.clear();
}

std::optional<SModalAnswers::Action> SModalAnswers::Take()
{
    std::lock_guard lock(TheQueue().mutex);
    if (TheQueue().actions.empty())
        return std::nullopt;
    Action a = std::move(TheQueue().actions.front());
    TheQueue().actions.pop_front();
    return a;
}

} // namespace toolkit

/*
 * Implements events as plain flags that threads wait on through a common lock. Setting an event
 * raises its flag and wakes the sleeping threads, and each of them looks through its own list
 * again to see whether the wake-up was meant for it. A single wait is a wait on a list of one, so
 * the rules for timeouts and auto-reset live in one place.
 */
#include "platform/platform.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {

// All events share one mutex and condition variable so that waitForAny can wait on several.
namespace {
std::mutex& eventMutex()
{
    static std::mutex m;
    return m;
}
std::condition_variable& eventSignal()
{
    static std::condition_variable cv;
    return cv;
}
} // namespace

struct Event::State {
    bool manualReset;
    bool signalled;
};

Event::Event(bool manualReset, bool initiallySet)
    : state_(std::make_shared<State>(State{manualReset, initiallySet}))
{
}

Event::~Event() = default;

void Event::set()
{
    {
        std::lock_guard<std::mutex> lock(eventMutex());
        state_->signalled = true;
    }
    // Threads waiting on other events sleep on the same condition variable, so waking just one
    // could pick a thread that has no use for this event.
    eventSignal().notify_all();
}

void Event::reset()
{
    std::lock_guard<std::mutex> lock(eventMutex());
    state_->signalled = false;
}

bool Event::wait(int timeoutMs)
{
    Event* self = this;
    return waitForAny(&self, 1, timeoutMs) == 0;
}

int waitForAny(Event* const* events, int count, int timeoutMs)
{
    if (!events || count <= 0) {
        if (timeoutMs > 0)
            sleepMs(timeoutMs);
        return kWaitTimeout;
    }
    std::unique_lock<std::mutex> lock(eventMutex());
    auto ready = [&]() -> int {
        for (int i = 0; i < count; ++i) {
            if (events[i] && events[i]->state_->signalled) {
                // Clearing the flag under the lock gives an auto-reset event to a single waiter.
                // Later signalled entries stay set for the next call.
                if (!events[i]->state_->manualReset)
                    events[i]->state_->signalled = false;
                return i;
            }
        }
        return kWaitTimeout;
    };
    int index = ready();
    if (index != kWaitTimeout || timeoutMs == 0)
        return index;
    if (timeoutMs < 0) {
        eventSignal().wait(lock, [&] { return (index = ready()) != kWaitTimeout; });
        return index;
    }
    // A fixed deadline keeps wake-ups meant for other events from lengthening the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    eventSignal().wait_until(lock, deadline, [&] { return (index = ready()) != kWaitTimeout; });
    return index;
}

void sleepMs(int milliseconds)
{
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace platform

#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

// Posts work to the message thread on behalf of an owner that may be destroyed before the work
// runs. Every posted item shares one anchor with this object; `cancelAll` (called at the latest
// by the destructor) marks the anchor dead, and an item that finds it dead does nothing. An item
// runs while holding the anchor's lock, so cancelling from another thread waits until a running
// item has finished.
class DeferredWork
{
public:
    DeferredWork();
    ~DeferredWork();

    // Queues `work` for the message thread; may be called from any thread. Allocates, but takes
    // no lock.
    void post (std::function<void()> work);

    // Items posted before this call and not yet run will not run; later posts are dropped too.
    void cancelAll();

private:
    struct Anchor
    {
        juce::CriticalSection lock;
        std::atomic<bool> alive { true };
    };

    std::shared_ptr<Anchor> anchor;

    JUCE_DECLARE_NON_COPYABLE (DeferredWork)
};

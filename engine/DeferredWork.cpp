#include "engine/DeferredWork.h"

DeferredWork::DeferredWork() : anchor (std::make_shared<Anchor>()) {}

DeferredWork::~DeferredWork()
{
    cancelAll();
}

void DeferredWork::post (std::function<void()> work)
{
    if (! anchor->alive.load())
        return;

    juce::MessageManager::callAsync ([sharedAnchor = anchor, work = std::move (work)]
    {
        const juce::ScopedLock lock (sharedAnchor->lock);
        if (sharedAnchor->alive)
            work();
    });
}

void DeferredWork::cancelAll()
{
    const juce::ScopedLock lock (anchor->lock);
    anchor->alive = false;
}

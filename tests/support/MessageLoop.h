#pragma once

#include <juce_events/juce_events.h>

// JUCE's own message pump; `MessageManager::runDispatchLoopUntil` is compiled out unless modal
// loops are permitted, which the plug-in does not need.
namespace juce
{
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace message_loop
{
    // Delivers the messages posted to the message thread (the calling thread) for `milliseconds`.
    inline void runFor (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

        while (juce::Time::getMillisecondCounter() < end)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
    }

    // Delivers messages until `condition` holds or `timeoutMilliseconds` pass; returns the
    // condition. For waits whose time a loaded machine may stretch.
    template <typename Condition>
    bool runUntil (Condition&& condition, int timeoutMilliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

        while (! condition() && juce::Time::getMillisecondCounter() < end)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);

        return condition();
    }
}

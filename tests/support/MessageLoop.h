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
}

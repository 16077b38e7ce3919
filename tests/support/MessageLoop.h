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

    // Delivers the messages posted to the message thread until `done` holds, for at most
    // `limitMilliseconds` (a bound for a machine under load, not a measure of time); returns
    // whether `done` came to hold.
    template <typename Condition>
    bool runUntil (Condition&& done, int limitMilliseconds = 10000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) limitMilliseconds;

        while (! done())
        {
            if (juce::Time::getMillisecondCounter() >= end)
                return false;
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
        }
        return true;
    }
}

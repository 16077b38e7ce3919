#pragma once

#include <juce_events/juce_events.h>

// JUCE's own message pump; `MessageManager::runDispatchLoopUntil` is compiled out unless modal
// loops are permitted, which the plug-in does not need.
namespace juce
{
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

// Waits on the message thread (the calling thread) that hold on a busy machine: a wait ends when
// what it waits for has happened, never after a while. Where a wait needs a bound to fail at all,
// the bound only decides the failure.
namespace message_loop
{
    // How long a wait for a condition may take before the test counts it as failed: long enough
    // for a sanitizer build on a machine whose every core is busy. A wait that holds ends as
    // soon as its condition does.
    constexpr int patienceMilliseconds = 120000;

    // Delivers every message now waiting for the message thread, and the messages those post in
    // turn, until none is left. What other threads post later, a timer's next tick and what the
    // window system has yet to send are not waited for.
    inline void deliverWaiting()
    {
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
    }

    // Delivers messages until `condition` holds or `timeoutMilliseconds` pass; returns the
    // condition.
    template <typename Condition>
    bool runUntil (Condition&& condition, int timeoutMilliseconds = patienceMilliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

        while (! condition() && juce::Time::getMillisecondCounter() < end)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);

        return condition();
    }

    // Counts the ticks of a timer of its own on the message thread. JUCE's timer thread calls
    // every timer that is due in one pass and starts each again at its full period, never
    // catching up on ticks it missed, so a counter at the rate of some other timer ticks as often
    // as that timer does, give or take one, however slowly the machine runs.
    class TickCounter : private juce::Timer
    {
    public:
        explicit TickCounter (int hz) { startTimerHz (hz); }
        ~TickCounter() override { stopTimer(); }

        int ticks() const noexcept { return count; }

    private:
        void timerCallback() override { ++count; }

        int count = 0;
    };

    // Delivers messages until a timer at `hz` has ticked `ticks` times; every timer of that rate
    // or a faster one has ticked about as often by then, however slowly the machine runs.
    inline void runTicks (int ticks, int hz)
    {
        TickCounter counter (hz);
        while (counter.ticks() < ticks)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
    }

    // Runs `step` and delivers the messages waiting, again and again, until `condition` holds; it
    // fails only once a timer at `hz` has ticked `ticks` times and `step` has run `steps` times.
    // For what a timer of the component under test and the steps move on: the bound counts what
    // the test waits for, not time, so a slow machine only makes the wait longer.
    template <typename Step, typename Condition>
    bool runUntilWithin (int ticks, int steps, int hz, Step&& step, Condition&& condition)
    {
        TickCounter counter (hz);
        for (int done = 0;; ++done)
        {
            if (condition())
                return true;
            if (counter.ticks() >= ticks && done >= steps)
                return false;

            step();
            deliverWaiting();
        }
    }
}

#pragma once

#include <atomic>

// The record triggers and clear buttons act on a change of their parameter since the previous
// block. A write of many parameter values at once (a state or preset load, a snapshot recall or
// morph, a paste of track settings, a randomise, the initialise reset) is not a press: whoever
// writes in bulk holds a `Scope` for the whole write, and the audio thread, instead of acting on
// the values it then finds, takes them as its new baseline.
//
// The audio thread reads the trigger values of a block first and asks `takeRebase` after. A
// value it read from inside a bulk write was stored after the writer raised its count, so it
// either sees the count still raised or, once the writer is done, the rebase the writer left
// behind: the baseline is in place before any block acts on a loaded value. A writer never waits.
class BulkParameterWrites
{
public:
    class Scope
    {
    public:
        explicit Scope (BulkParameterWrites& writesToHold) noexcept : writes (writesToHold) { writes.begin(); }
        ~Scope() { writes.end(); }

        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;

    private:
        BulkParameterWrites& writes;
    };

    void begin() noexcept
    {
        writers.fetch_add (1, std::memory_order_seq_cst);
        // Every parameter store of the write comes after the count, whatever order it uses.
        std::atomic_thread_fence (std::memory_order_release);
    }

    void end() noexcept
    {
        rebasePending.store (true, std::memory_order_release);
        writers.fetch_sub (1, std::memory_order_release);
    }

    // Audio thread, once per block, after it has read the block's trigger values: true when
    // those values must become the baseline rather than be acted on.
    bool takeRebase() noexcept
    {
        std::atomic_thread_fence (std::memory_order_acquire);
        if (writers.load (std::memory_order_acquire) > 0)
            return true;
        return rebasePending.exchange (false, std::memory_order_acq_rel);
    }

private:
    std::atomic<int> writers { 0 };
    std::atomic<bool> rebasePending { false };
};

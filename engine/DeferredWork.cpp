/*
 * Gives each kind of request a fixed slot, stamps the slot with a rising counter on every request,
 * and lets the message thread drain all slots and order what it took by stamp. A request repeated
 * before it is taken only overwrites its slot's stamp, so it is taken once, in the place of its
 * newest instance. The counter starts at 1, so a stamp of 0 always means an empty slot.
 */
#include "engine/DeferredWork.h"

#include <algorithm>

// With numTargets 8 the slots are: recallSnapshot 0..7, randomizeTrack 8..15, morph 16, latency
// 17, randomizeAll 18, harmonize 19. For example, randomizeTrack with index 3 lands in slot 11.
// Kinds that have one slot ignore the index.
int DeferredWork::slotOf (Kind kind, int index) noexcept
{
    const bool perTarget = kind == Kind::recallSnapshot || kind == Kind::randomizeTrack;
    // A per-target index out of range gives -1, which makes request return without storing
    // anything.
    if (perTarget && (index < 0 || index >= numTargets))
        return -1;

    switch (kind)
    {
        case Kind::recallSnapshot: return index;
        case Kind::randomizeTrack: return numTargets + index;
        case Kind::morphSnapshots: return 2 * numTargets;
        case Kind::updateLatency:  return 2 * numTargets + 1;
        case Kind::randomizeAll:   return 2 * numTargets + 2;
        case Kind::harmonize:      return 2 * numTargets + 3;
    }
    return -1;
}

void DeferredWork::request (Kind kind, int index, float value) noexcept
{
    const int slot = slotOf (kind, index);
    if (slot < 0)
        return;

    // The position is stored before the stamp, so a takeAll that acquires this stamp also sees
    // this position.
    if (kind == Kind::morphSnapshots)
        morphPosition.store (value, std::memory_order_relaxed);

    // The stamp's release publishes the position with it.
    stamps[(size_t) slot].store (nextStamp.fetch_add (1, std::memory_order_relaxed), std::memory_order_release);
}

int DeferredWork::takeAll (std::array<Request, numSlots>& taken) noexcept
{
    std::array<std::uint64_t, numSlots> order {};
    int count = 0;

    for (int slot = 0; slot < numSlots; ++slot)
    {
        // The exchange reads and clears the slot in one step, so a request made after it stays in
        // the slot for the next takeAll.
        const auto stamp = stamps[(size_t) slot].exchange (0, std::memory_order_acquire);
        if (stamp == 0)
            continue;

        Request r;
        // Each slot number is turned back into its kind and index by inverting slotOf's layout.
        if (slot < numTargets)
            r = { Kind::recallSnapshot, slot, 0.0f };
        else if (slot < 2 * numTargets)
            r = { Kind::randomizeTrack, slot - numTargets, 0.0f };
        else if (slot == 2 * numTargets)
            r = { Kind::morphSnapshots, 0, morphPosition.load (std::memory_order_relaxed) };
        else if (slot == 2 * numTargets + 1)
            r = { Kind::updateLatency, 0, 0.0f };
        else if (slot == 2 * numTargets + 2)
            r = { Kind::randomizeAll, 0, 0.0f };
        else
            r = { Kind::harmonize, 0, 0.0f };

        // Insertion by stamp: at most twenty entries.
        int at = count;
        // Each entry is shifted right past the larger stamps already taken. For example, if stamps
        // are met as 5 and then 2, the 5 moves to entry 1 and the 2 goes into entry 0.
        while (at > 0 && order[(size_t) at - 1] > stamp)
        {
            order[(size_t) at] = order[(size_t) at - 1];
            taken[(size_t) at] = taken[(size_t) at - 1];
            --at;
        }
        order[(size_t) at] = stamp;
        taken[(size_t) at] = r;
        ++count;
    }

    // Only the first count entries of taken are written. Entries beyond them keep whatever they
    // held.
    return count;
}

bool DeferredWork::hasWaiting() const noexcept
{
    // Relaxed loads make this a snapshot that a concurrent request or takeAll can make stale.
    return std::any_of (stamps.begin(), stamps.end(),
                        [] (const auto& s) { return s.load (std::memory_order_relaxed) != 0; });
}

void DeferredWork::discardAll() noexcept
{
    // The morph position and the counter are left as they are, so stamps of later requests keep
    // rising.
    for (auto& s : stamps)
        s.store (0, std::memory_order_relaxed);
}

#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// The work the parameter listener leaves for the message thread. The listener runs on whatever
// thread changed a parameter, the host's audio thread included, so leaving a request is a few
// stores into atomic slots made once with the object: no allocation, no lock, no message.
//
// Each kind of request has one slot per target (a snapshot, a track). A slot holds the stamp of
// the newest request left in it, and the morph slot also the newest position. The message
// thread takes every waiting request in the order the requests were made; a request left again
// before it was taken waits as one, in the place of its newest instance.
class DeferredWork
{
public:
    enum class Kind : std::uint8_t
    {
        recallSnapshot,   // index: the snapshot slot
        morphSnapshots,   // value: the morph position
        updateLatency,    // follow the morph engine switch
        randomizeAll,
        harmonize,
        randomizeTrack    // index: the track
    };

    struct Request
    {
        Kind kind = Kind::updateLatency;
        int index = 0;
        float value = 0.0f;
    };

    static constexpr int numTargets = 8;
    static constexpr int numSlots = 2 * numTargets + 4;

    DeferredWork() = default;

    // Any thread. An index outside 0..7 leaves nothing.
    void request (Kind kind, int index = 0, float value = 0.0f) noexcept;

    // Message thread: moves every waiting request into `taken`, oldest first, and returns how
    // many there were.
    int takeAll (std::array<Request, numSlots>& taken) noexcept;

    bool hasWaiting() const noexcept;

    // Forgets every waiting request.
    void discardAll() noexcept;

private:
    static int slotOf (Kind kind, int index) noexcept;

    static_assert (std::atomic<std::uint64_t>::is_always_lock_free && std::atomic<float>::is_always_lock_free);

    std::array<std::atomic<std::uint64_t>, numSlots> stamps {};   // 0: nothing waits
    std::atomic<float> morphPosition { 0.0f };
    std::atomic<std::uint64_t> nextStamp { 1 };

    DeferredWork (const DeferredWork&) = delete;
    DeferredWork& operator= (const DeferredWork&) = delete;
};

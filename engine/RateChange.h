#pragma once

#include <juce_core/juce_core.h>

#include <limits>

// Audio made at one sample rate brought to another, keeping its duration in time: the frames a
// length becomes, where a position lies, and the step by which the new frames read the old
// ones. Every road that brings a loop to another rate (a preparation at a new rate, a stored
// loop, an imported file, a paste, a working copy for an export) takes its numbers from here,
// so lengths and positions always move together and the same way.
struct RateChange
{
    // No change.
    RateChange() = default;

    // From the rate the audio was made at to the one it is brought to. A rate that is not above
    // 0 and finite is no rate at all: the change is then none.
    RateChange (double fromRate, double toRate) noexcept;

    double getFrom() const noexcept { return from; }
    double getTo() const noexcept { return to; }

    bool changesRate() const noexcept { return from != to; }

    // Frames of the old audio per new frame: from / to (1 without a change).
    double step() const noexcept { return from / to; }

    // The frames that `frames` frames become: frames × to / from rounded to the nearest whole
    // frame (a half up), exactly (in integers when both rates are whole numbers), never a
    // floored quotient. A length that is whole at both rates (two seconds at 48 and 44.1 kHz)
    // becomes exactly that length and comes back exactly, however often it goes back and forth.
    // Never below 0, at most `limit`.
    int length (juce::int64 frames, int limit = std::numeric_limits<int>::max()) const noexcept;

    // Where a position in frames lies at the new rate, fractions kept: position × to / from.
    double position (double frames) const noexcept;

private:
    double from = 1.0, to = 1.0;
};

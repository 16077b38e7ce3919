#pragma once

#include "engine/LoopTrack.h"
#include "engine/SliceState.h"

#include <gtest/gtest.h>

// Whole-record comparison of two slice patterns, for assertions.
inline ::testing::AssertionResult sameSlices (const SliceState& a, const SliceState& b)
{
    if (a.order != b.order)
        return ::testing::AssertionFailure() << "slice orders differ";
    if (a.stutter != b.stutter || a.decay != b.decay || a.pan != b.pan || a.width != b.width || a.reverse != b.reverse)
        return ::testing::AssertionFailure() << "slice rows differ";
    if (a.markerCount != b.markerCount)
        return ::testing::AssertionFailure() << "marker counts differ: " << a.markerCount << " and " << b.markerCount;
    for (int i = 0; i < a.markerCount; ++i)
        if (a.markers[(size_t) i] != b.markers[(size_t) i])
            return ::testing::AssertionFailure() << "marker " << i << " differs";
    return ::testing::AssertionSuccess();
}

// A pattern that differs from the reset one in every part, made from `seed`. The track's render
// works out how many steps are in use; the whole pattern counts here, as with 64 slices.
inline void giveDistinctSlices (LoopTrack& track, int seed)
{
    track.sliceCount = SliceState::numSteps;
    for (int step = 0; step < SliceState::numSteps; ++step)
    {
        track.setSliceOrderEntry (step, (step * 7 + seed) % SliceState::numSteps);
        track.setSliceValue (SliceState::stutterRow, step, (float) ((step + seed) % 4) / 4.0f);
        track.setSliceValue (SliceState::panRow, step, (float) ((step + seed) % 9) / 8.0f * 2.0f - 1.0f);
    }
    track.addSliceMarker (0.1f + 0.01f * (float) seed);
    track.addSliceMarker (0.6f);
}

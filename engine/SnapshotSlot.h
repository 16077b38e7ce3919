#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include "engine/SliceState.h"

#include <array>
#include <map>

// One of the eight snapshots: a copy of the parameter tree's state, the modulation links, the
// slice pattern of every track and a valid flag.
struct SnapshotSlot
{
    // Parameter ID -> (LFO index 0..7 -> depth).
    using ModulationLinks = std::map<juce::String, std::map<int, float>>;

    juce::ValueTree state;
    ModulationLinks modulation;
    std::array<SliceData, 8> tracks;
    bool isValid = false;
};

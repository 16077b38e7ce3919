#pragma once

#include "engine/RelaxedAtomic.h"
#include "engine/SliceState.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <map>

// One of the eight snapshots: a copy of the parameter tree's state, the modulation links, the
// slice pattern of every track and a valid flag. A slot's `state` tree is never edited in place
// once stored: writers assign a new tree, so a copy of the slot may share it safely.
//
// Threads: the processor's slots are written under its snapshot lock (a store or recall on the
// message thread, a state load on the host's thread) and read under it, except `isValid`, which
// the editor reads without the lock to draw the snapshot buttons; so that flag is an atomic.
struct SnapshotSlot
{
    // Parameter ID -> (LFO index 0..7 -> depth); only depths that count are kept.
    using ModulationLinks = std::map<juce::String, std::map<int, float>>;

    static constexpr int numTracks = 8;

    juce::ValueTree state;
    ModulationLinks modulation;
    std::array<SliceData, numTracks> tracks;
    RelaxedAtomic<bool> isValid { false };

    // The stored plain value of every parameter the slot holds, keyed by ID.
    std::map<juce::String, float> storedValues() const;
};

// The plain values a parameter state tree (type "Parameters", children with "id" and "value")
// holds, keyed by ID. Where the tree has several children for one ID the first one counts; a
// child without a "value" property holds nothing.
std::map<juce::String, float> readParameterValues (const juce::ValueTree& parameterState);

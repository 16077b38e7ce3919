#pragma once

#include "engine/SliceState.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <map>

// The processor's one-track clipboard: a track's parameter values, modulation rows, loop audio
// and slice pattern. Parameter values and rows are kept under the short ID, the parameter ID
// without its track ending ("VOL" for "VOL_3"), so they paste onto any track. Message thread only.
struct TrackClipboard
{
    std::map<juce::String, float> values;                          // normalised
    SliceData slices;
    std::map<juce::String, std::array<float, 8>> modulationRows;   // rows with a depth that counts
    juce::AudioBuffer<float> audio { 0, 0 };                       // exactly the loop's length
    double audioRate = 0.0;                                        // the rate it was made at, 0 when not known
    bool hasAudio = false;
};

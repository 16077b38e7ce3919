#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/RateChange.h"

// Linear interpolation without any filtering, over a source that arrives in blocks, so that only
// the output is ever held whole. Output frame j reads position p = j * change.step() of the
// source (double), i = the integer part of p, f = p - i (as float): x0 + (x1 - x0) * f, where x0
// and x1 are source frames i and i + 1, or 0 at or beyond the source's length. Down-sampling
// aliases. Without a change of rate the source is taken unchanged. At most maxFrames output
// frames are made.
class LinearResampler
{
public:
    LinearResampler (int numChannels, const RateChange& change, int maxFrames);

    // The next `count` frames of the source, one pointer per channel. The frames pushed in all
    // must not run past the length `finish` is given.
    void push (const float* const* source, int count);

    // The source is `sourceLength` frames long; those not pushed read as 0. Returns the output,
    // change.length (sourceLength, maxFrames) frames.
    juce::AudioBuffer<float> finish (juce::int64 sourceLength);

    // Source frames to read from a source that claims `claimedLength` frames (its true length may
    // be shorter) for an output the same as the whole source gives: every frame the output
    // reads, and enough beyond to tell whether the source reaches maxFrames output frames.
    // Bounded by claimedLength.
    static juce::int64 framesToRead (juce::int64 claimedLength, const RateChange& change, int maxFrames) noexcept;

private:
    void reserve (int frames);

    const int numChannels;
    const RateChange change;
    const double step;          // change.step()
    const int maxFrames;
    juce::AudioBuffer<float> output;
    int produced = 0;           // output frames made so far
    juce::int64 pushed = 0;     // source frames taken so far
    float last[2] {};           // the last source frame pushed (channels 0 and 1)
};

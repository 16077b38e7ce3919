#pragma once

#include "engine/LoopTrack.h"

#include <cmath>

// Measures of a track's loop as it will play: the loop waiting to be installed, else the active
// one, read over the track's length and timed at the track's own rate.
namespace loop_measure
{
    // A sine of the given frequency on both channels, starting at phase 0.
    inline juce::AudioBuffer<float> sine (double frequency, double sampleRate, int frames, float gain = 0.5f)
    {
        juce::AudioBuffer<float> b (2, frames);
        for (int i = 0; i < frames; ++i)
        {
            const auto v = gain * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);
            b.setSample (0, i, v);
            b.setSample (1, i, v);
        }
        return b;
    }

    inline const ReferenceCountedBuffer* newestLoop (const LoopTrack& track)
    {
        if (auto* pending = track.pendingBuffer.load())
            return pending;
        return track.activeBuffer.load();
    }

    // Rising zero crossings of channel `channel` over the loop's first `length` samples, read as
    // a cycle (the last sample leads into the first).
    inline int risingCrossings (const juce::AudioBuffer<float>& b, int length, int channel = 0)
    {
        int crossings = 0;
        for (int i = 0; i < length; ++i)
        {
            const float previous = b.getSample (channel, (i + length - 1) % length);
            if (previous < 0.0f && b.getSample (channel, i) >= 0.0f)
                ++crossings;
        }
        return crossings;
    }

    // The loop's duration in seconds at the rate the track plays it.
    inline double seconds (const LoopTrack& track) { return track.length.get() / track.getSampleRate(); }

    // The frequency a loop of whole cycles sounds at when the track plays it, in Hz (0 without
    // a loop).
    inline double frequency (const LoopTrack& track)
    {
        const auto* loop = newestLoop (track);
        const int length = juce::jmin (track.length.get(), loop == nullptr ? 0 : loop->getNumSamples());
        if (length < 2)
            return 0.0;
        return risingCrossings (loop->buffer, length) / seconds (track);
    }
}

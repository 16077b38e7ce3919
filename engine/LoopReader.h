#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

// Four-point Catmull-Rom read of a loop at a fractional position. The four samples around the
// position are taken with their indices wrapped into the loop, so a read near either end blends
// across the seam. Every fractional read of a loop goes through here.

// Where a read at `position` falls in a loop of `length` samples: the four wrapped indices and
// the fraction between the middle two. Shared by the channels read at one position.
struct LoopReadPoint
{
    int i0 = 0, i1 = 0, i2 = 0, i3 = 0;
    float t = 0.0f;
    bool valid = false;

    LoopReadPoint (int length, double position) noexcept
    {
        if (length < 1 || ! std::isfinite (position))
            return;

        if (position < 0.0 || position >= (double) length)
        {
            position = std::fmod (position, (double) length);
            if (position < 0.0)
                position += (double) length;
            if (position >= (double) length)
                position = 0.0;
        }

        // The position is in [0, length) here, so truncation is the floor.
        const double whole = (double) (int) position;
        i1 = juce::jlimit (0, length - 1, (int) whole);
        t = (float) (position - whole);
        i0 = i1 > 0 ? i1 - 1 : length - 1;
        i2 = i1 + 1 < length ? i1 + 1 : (i1 + 1) - length;
        i3 = i1 + 2 < length ? i1 + 2 : (i1 + 2) % length;
        valid = true;
    }

    float read (const float* samples) const noexcept
    {
        if (! valid || samples == nullptr)
            return 0.0f;

        const float y0 = samples[i0], y1 = samples[i1], y2 = samples[i2], y3 = samples[i3];
        const float c1 = 0.5f * (y2 - y0);
        const float c2 = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
        const float c3 = 0.5f * (y3 - y0) + 1.5f * (y1 - y2);
        return ((c3 * t + c2) * t + c1) * t + y1;
    }
};

// The reads of n consecutive samples that share one fraction t, the first between samples
// `first` and `first + 1`: out[k] is what LoopReadPoint reads at first + k + t, with the same
// arithmetic. Samples first - 1 .. first + n + 1 must lie inside the loop (no wrapping).
inline void readConsecutive (const float* __restrict samples, int first, float t, float* __restrict out, int n) noexcept
{
    const float* y = samples + first - 1;
    for (int k = 0; k < n; ++k)
    {
        const float y0 = y[k], y1 = y[k + 1], y2 = y[k + 2], y3 = y[k + 3];
        const float c1 = 0.5f * (y2 - y0);
        const float c2 = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
        const float c3 = 0.5f * (y3 - y0) + 1.5f * (y1 - y2);
        out[k] = ((c3 * t + c2) * t + c1) * t + y1;
    }
}

inline float readLoop (const float* samples, int length, double position) noexcept
{
    return LoopReadPoint (length, position).read (samples);
}

// The same read on one channel of a loop buffer. The length is bounded by the buffer, so a read
// never leaves it whatever length the caller passes.
inline float readLoop (const juce::AudioBuffer<float>& loop, int channel, int length, double position) noexcept
{
    if (channel < 0 || channel >= loop.getNumChannels())
        return 0.0f;
    return readLoop (loop.getReadPointer (channel), std::min (length, loop.getNumSamples()), position);
}

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

// Four-point Catmull-Rom read of a loop at a fractional position. The four samples around the
// position are taken with their indices wrapped into the loop, so a read near either end blends
// across the seam. Every fractional read of a loop goes through here.
inline float readLoop (const float* samples, int length, double position) noexcept
{
    if (length < 1 || samples == nullptr)
        return 0.0f;

    if (! std::isfinite (position))
        return 0.0f;

    if (position < 0.0 || position >= (double) length)
    {
        position = std::fmod (position, (double) length);
        if (position < 0.0)
            position += (double) length;
        if (position >= (double) length)
            position = 0.0;
    }

    const double whole = std::floor (position);
    const int n = juce::jlimit (0, length - 1, (int) whole);
    const float t = (float) (position - whole);

    auto wrap = [length] (int index) noexcept
    {
        if (index < 0 || index >= length)
        {
            index %= length;
            if (index < 0)
                index += length;
        }
        return index;
    };

    const float y0 = samples[wrap (n - 1)];
    const float y1 = samples[n];
    const float y2 = samples[wrap (n + 1)];
    const float y3 = samples[wrap (n + 2)];

    const float c1 = 0.5f * (y2 - y0);
    const float c2 = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
    const float c3 = 0.5f * (y3 - y0) + 1.5f * (y1 - y2);
    return ((c3 * t + c2) * t + c1) * t + y1;
}

// The same read on one channel of a loop buffer. The length is bounded by the buffer, so a read
// never leaves it whatever length the caller passes.
inline float readLoop (const juce::AudioBuffer<float>& loop, int channel, int length, double position) noexcept
{
    if (channel < 0 || channel >= loop.getNumChannels())
        return 0.0f;
    return readLoop (loop.getReadPointer (channel), std::min (length, loop.getNumSamples()), position);
}

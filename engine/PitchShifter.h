#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/FastMath.h"

#include <cmath>

// Octave-up shifter of the shimmer reverb: two taps sweep a delay line at twice the input speed,
// cross-faded by half-sine windows half a window apart.
class PitchShifter
{
public:
    static constexpr int minimumLineLength = 16384;
    static constexpr float windowSeconds = 0.136f;

    // Sizes the line to hold a whole window: 16384 samples, more at rates where the window and a
    // run of process are longer than that.
    void prepare (double sampleRate);
    float processSample (float x) noexcept;

    // processSample over n samples; in and out may be the same array.
    void process (const float* in, float* out, int n) noexcept;

    // process for two shifters at once (the two channels of the shimmer), each on its own input.
    static void processPair (PitchShifter& first, PitchShifter& second, const float* inFirst, float* outFirst,
                             const float* inSecond, float* outSecond, int n) noexcept;

    int getLineLength() const noexcept { return lineLength; }

    float phase = 0.0f;
    juce::AudioBuffer<float> line;
    int writeIndex = 0;
    float windowSamples = 6000.0f;

private:
    float readTap (float position) const noexcept;

    template <int numShifters>
    static void processInStep (PitchShifter* const* shifters, const float* const* ins, float* const* outs, int n) noexcept;

    int lineLength = 0;
};

// Inline: the shimmer calls it once per sample and channel.
inline float PitchShifter::readTap (float position) const noexcept
{
    int i0 = (int) position;
    const float mu = position - (float) i0;
    if (i0 >= lineLength) // a tiny negative offset plus the length can round up to the length
        i0 -= lineLength;
    const int i1 = i0 + 1 < lineLength ? i0 + 1 : 0;
    const auto* data = line.getReadPointer (0);
    return data[i0] + mu * (data[i1] - data[i0]);
}

inline float PitchShifter::processSample (float x) noexcept
{
    if (lineLength <= 0)
        return 0.0f;

    const float w = windowSamples;
    line.getWritePointer (0)[writeIndex] = x;

    float d1 = (float) writeIndex - (1.0f - phase) * w;
    if (d1 < 0.0f)
        d1 += (float) lineLength;

    float phase2 = phase + 0.5f;
    if (phase2 >= 1.0f)
        phase2 -= 1.0f;
    float d2 = (float) writeIndex - (1.0f - phase2) * w;
    if (d2 < 0.0f)
        d2 += (float) lineLength;

    const float pi = juce::MathConstants<float>::pi;
    const float out = 0.5f * (fastmath::sin (pi * phase) * readTap (d1) + fastmath::sin (pi * phase2) * readTap (d2));

    phase += 1.0f / w;
    if (phase >= 1.0f)
        phase -= 1.0f;
    if (++writeIndex >= lineLength)
        writeIndex = 0;
    return out;
}

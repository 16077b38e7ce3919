#include "engine/PitchShifter.h"

#include <cmath>

void PitchShifter::prepare (double sampleRate)
{
    windowSamples = (float) sampleRate * windowSeconds;
    lineLength = juce::jmax (minimumLineLength, (int) std::ceil (windowSamples) + 4);
    line.setSize (1, lineLength, false, false, false);
    line.clear();
    writeIndex = 0;
    phase = 0.0f;
}

float PitchShifter::readTap (float position) const noexcept
{
    int i0 = (int) position;
    const float mu = position - (float) i0;
    if (i0 >= lineLength) // a tiny negative offset plus the length can round up to the length
        i0 -= lineLength;
    const int i1 = i0 + 1 < lineLength ? i0 + 1 : 0;
    const auto* data = line.getReadPointer (0);
    return data[i0] + mu * (data[i1] - data[i0]);
}

float PitchShifter::processSample (float x) noexcept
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
    const float out = 0.5f * (std::sin (pi * phase) * readTap (d1) + std::sin (pi * phase2) * readTap (d2));

    phase += 1.0f / w;
    if (phase >= 1.0f)
        phase -= 1.0f;
    if (++writeIndex >= lineLength)
        writeIndex = 0;
    return out;
}

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Octave-up shifter of the shimmer reverb: two taps sweep a delay line at twice the input speed,
// cross-faded by half-sine windows half a window apart.
class PitchShifter
{
public:
    static constexpr int minimumLineLength = 16384;
    static constexpr float windowSeconds = 0.136f;

    // Sizes the line to hold a whole window: 16384 samples, more at rates where the window is
    // longer than that.
    void prepare (double sampleRate);
    float processSample (float x) noexcept;

    int getLineLength() const noexcept { return lineLength; }

    float phase = 0.0f;
    juce::AudioBuffer<float> line;
    int writeIndex = 0;
    float windowSamples = 6000.0f;

private:
    float readTap (float position) const noexcept;

    int lineLength = 0;
};

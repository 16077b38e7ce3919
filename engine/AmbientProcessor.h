#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "engine/DspHelpers.h"
#include "engine/TptFilter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

// A tap that holds one moment of its input for 0.2 s and renews it, crossfading two such holds
// half a window apart under triangular windows.
struct AmbientFreezeTap
{
    static constexpr int minimumLineLength = 32768;

    void prepare (double newSampleRate);
    float processSample (float x) noexcept
    {
        if (line.getNumSamples() == 0)
            return 0.0f;

        auto* data = line.getWritePointer (0);
        data[writeIndex] = x;

        const float window = (float) sampleRate / 5.0f;
        float second = phase + 0.5f;
        if (second >= 1.0f)
            second -= 1.0f;
        const float phases[2] = { phase, second };
        float sum = 0.0f;

        for (const float p : phases)
        {
            const float r = (float) writeIndex - p * window;
            // floor (r), by truncation corrected for negative r.
            float j = (float) (int) r;
            if (j > r)
                j -= 1.0f;
            const float t = r - j;
            const int index = (int) j;
            const float s = (1.0f - t) * data[index & lineMask] + t * data[(index + 1) & lineMask];
            const float w = 1.0f - std::abs (2.0f * p - 1.0f);
            sum += w * s;
        }

        phase += (float) (5.0 / sampleRate);
        if (phase >= 1.0f)
            phase -= 1.0f;
        writeIndex = (writeIndex + 1) & lineMask;

        return sum * 0.7f;
    }

    void clear() noexcept;

    juce::AudioBuffer<float> line;
    int writeIndex = 0;
    double sampleRate = 44100.0;
    float phase = 0.0f;

private:
    // The line is a power of two at least as long as the window, so that the window never
    // reaches past the line at high sample rates.
    int lineMask = minimumLineLength - 1;
};

// A Schroeder all-pass section used to smear the Aura feedback.
struct AllpassDiffuser
{
    void prepare (int length, float newFeedback);
    void reset() noexcept;
    float process (float x) noexcept
    {
        if (buffer.empty())
            return x;

        const float old = buffer[(size_t) index];
        float v = old * feedback + x;
        if (std::abs (v) < 1.0e-9f)
            v = 0.0f;
        buffer[(size_t) index] = v;
        if (++index >= (int) buffer.size())
            index = 0;
        return old - x;
    }

    float feedback = 0.5f;
    std::vector<float> buffer;
    int index = 0;
};

// Flux (a wobbling short stereo delay) and Aura (a cross-fed 3-second feedback line with two
// swept taps whose feedback runs through freezing taps, a low-pass and four diffusers).
class AmbientProcessor
{
public:
    AmbientProcessor();
    ~AmbientProcessor();

    void prepare (double newSampleRate, int trackIndex);

    // Processes the first numSamples samples of channels 0 and 1 in place. flux and aura are
    // the track's amounts, 0..1.
    void process (juce::AudioBuffer<float>& buffer, float flux, float aura, int numSamples) noexcept;

    // Silences the unit's memory (used when the track restarts on a MIDI trigger).
    void reset() noexcept;

    double sampleRate = 44100.0;
    juce::AudioBuffer<float> fluxLine;
    int fluxWriteIndex = 0;
    float fluxPhase = 0.0f;
    juce::AudioBuffer<float> auraLine;
    int auraWriteIndex = 0;
    float auraPhase = 0.0f;
    std::array<DcBlocker, 2> feedbackDcBlockers;
    std::array<AmbientFreezeTap, 2> freezeTaps;
    TptFilter auraFilter;
    std::array<AllpassDiffuser, 4> diffusers;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> fluxSmoother;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> auraSmoother;
};

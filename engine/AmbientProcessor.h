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

        float y;
        process (&x, &y, 1);
        return y;
    }

    // processSample over n samples; in and out may be the same array.
    void process (const float* in, float* out, int n) noexcept;

    // process for two taps at once (the left and right of a stereo feedback): while both have
    // the same phase and write position, as taps prepared and run alike do, their windows and
    // read positions are worked out once for both; otherwise each runs on its own.
    static void processPair (AmbientFreezeTap& a, AmbientFreezeTap& b, const float* inA, const float* inB,
                             float* outA, float* outB, int n) noexcept;

    void clear() noexcept;

    juce::AudioBuffer<float> line;
    int writeIndex = 0;
    double sampleRate = 44100.0;
    float phase = 0.0f;

private:
    // process for numTaps prepared taps of the same phase and write position.
    static void processTogether (AmbientFreezeTap* const* taps, const float* const* ins, float* const* outs,
                                 int numTaps, int n) noexcept;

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
        process (&x, 1);
        return x;
    }

    // The same for n samples in place. Within each stretch up to the end of the delay line every
    // sample reads a value stored before that stretch, so its steps do not depend on one another.
    void process (float* samples, int n) noexcept
    {
        const int size = (int) buffer.size();
        if (size == 0)
            return;

        for (int done = 0; done < n;)
        {
            const int run = std::min (n - done, size - index);
            float* __restrict line = buffer.data() + index;
            float* __restrict x = samples + done;
            for (int i = 0; i < run; ++i)
            {
                const float old = line[i];
                const float v = old * feedback + x[i];
                line[i] = std::abs (v) < 1.0e-9f ? 0.0f : v;
                x[i] = old - x[i];
            }
            done += run;
            index += run;
            if (index >= size)
                index = 0;
        }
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

    // Samples the stages run at a time: up to 64, and fewer than the Aura taps' shortest delay,
    // so that no tap reads what the same run writes into the Aura line.
    static constexpr int maxRun = 64;

private:
    int runLength = 1;
};

#pragma once

#include "engine/RealFft.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

// Spectral morph of the two morph buses: a 1024-point STFT with hop 256 and a Hann window takes
// a geometric blend of both buses' magnitudes and the phase of the louder one, with optional
// per-bin blur and magnitude contrast, and resynthesises by overlap-add. An input sample reaches
// the output 1023 samples later.
class MorphEngine
{
public:
    static constexpr int fftOrder = 10;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int hopSize = 256;
    static constexpr int numBins = fftSize / 2;
    static constexpr int maxChannels = 2;
    static constexpr int latencySamples = fftSize - 1;

    MorphEngine();

    void prepare (const juce::dsp::ProcessSpec& spec);

    // Adds the morph of the first n samples of the buses to `output`, which the caller cleared.
    // balance 0..1 (0 = bus A), blur 0..0.95, contrast 0.5..3.
    void process (const juce::AudioBuffer<float>& busA, const juce::AudioBuffer<float>& busB,
                  juce::AudioBuffer<float>& output, int n, float balance, float blur, float contrast);

    void processFrame (int channel, float balance, float blur, float contrast);

    // What process does over n samples of silence on both buses while the engine holds nothing
    // but silence (as prepared, never fed): the output stays 0 and only the ring, hop and output
    // positions move on, so later input meets the same frame grid.
    void advanceIdle (int n) noexcept;

    RealFft fft;
    juce::dsp::WindowingFunction<float> window;
    std::array<std::vector<float>, maxChannels> ringA, ringB;
    std::array<std::vector<float>, maxChannels> frameA, frameB;
    std::array<std::vector<float>, maxChannels> overlapAdd;
    std::array<std::vector<float>, maxChannels> smoothedA, smoothedB;
    double sampleRate = 44100.0;
    int ringWritePosition = 0;
    int hopCounter = 0;
    int outputReadPosition = 0;

private:
    // The blended magnitude of each bin 1..numBins-1 of the shaped magnitudes v (bus A) and w
    // (bus B) into m: blend (x, y) where both buses carry the bin, else what the balance keeps.
    template <typename Blend>
    static void blendMagnitudes (float* m, const float* v, const float* w, float balance, Blend blend) noexcept
    {
        for (int j = 1; j < numBins; ++j)
        {
            const float x = v[j], y = w[j];
            if (x > 0.00001f && y > 0.00001f)
                m[j] = blend (x, y);
            else if (balance < 0.01f)
                m[j] = x;
            else if (balance > 0.99f)
                m[j] = y;
            else
                m[j] = 0.0f;
        }
    }

    // The polar form of the frames a and b (bins 1..numBins-1) into the members below; returns
    // the largest magnitude of each, at least 0.00001.
    void takePolarForm (const float* a, const float* b, float& peakA, float& peakB) noexcept;

    // The frame's bins 1..numBins-1 as (re, im) pairs: magnitude m[j] with the phase of the
    // louder of v[j] and w[j].
    void applyPhases (float* frame, const float* m, const float* v, const float* w) const noexcept;

    // Per-bin polar form of the two frames being morphed (bins 1..511): magnitude and the
    // cosine and sine of the phase.
    std::vector<float> magnitudeA, magnitudeB, cosA, sinA, cosB, sinB;
};

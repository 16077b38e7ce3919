#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

// The master reverb: juce::dsp::Reverb (JUCE 7's juce::Reverb, eight parallel comb filters and
// four series all-passes per channel, with smoothed damping, room and gains) step for step,
// giving the same samples. JUCE's filters each keep their own position and wrap it with a
// division on every sample; here the comb filters of a channel run four at a time (Float4) over
// stretches in which no line wraps, and the positions move once per stretch.
class MasterReverb
{
public:
    using Parameters = juce::Reverb::Parameters;

    MasterReverb();

    const Parameters& getParameters() const noexcept { return parameters; }
    void setParameters (const Parameters& newParameters);

    // Sizes the lines for the rate (JUCE's tunings at 44.1 kHz, scaled) and clears them.
    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;

    // In place, as juce::dsp::Reverb: one channel is processed mono, two in stereo.
    void process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept;

    void processStereo (float* left, float* right, int numSamples) noexcept;
    void processMono (float* samples, int numSamples) noexcept;

private:
    static constexpr int numCombs = 8, numAllPasses = 4;

    struct Line
    {
        std::vector<float> buffer;
        int index = 0;

        void setSize (int size);
        void clear() noexcept { std::fill (buffer.begin(), buffer.end(), 0.0f); }
        int size() const noexcept { return (int) buffer.size(); }
    };

    struct Channel
    {
        std::array<Line, numCombs> combs;
        std::array<float, numCombs> combLast {};
        std::array<Line, numAllPasses> allPasses;
    };

    struct ChannelRun;

    void setSampleRate (double sampleRate);
    void updateDamping() noexcept;
    // The sum of the comb outputs and the all-pass chain for `count` samples of one channel,
    // none of whose lines wraps inside them.
    void runChannel (Channel& channel, const float* input, const float* damp, const float* feedback,
                     float* output, int count) noexcept;
    // runChannel for both channels, fed the same input.
    void runStereo (const float* input, const float* damp, const float* feedback, float* outLeft, float* outRight,
                    int count) noexcept;
    int samplesBeforeAWrap (const Channel& channel) const noexcept;

    Parameters parameters;
    float gain = 0.015f;
    std::array<Channel, 2> channels;
    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;
};

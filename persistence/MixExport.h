#pragma once

#include "engine/BrackwaterAudioProcessor.h"

#include <array>
#include <memory>

// The offline render of the loop mix: one cycle of the longest loop, played by copies of the
// active tracks and the LFOs through a master section of its own, while the live engine goes on
// untouched (it is only read: parameter values, modulation depths, tracks, LFOs, reverb type).
//
// Building the renderer (message thread) makes every temporary object and buffer; `render` then
// works in place on them and allocates nothing.
class MixExportRenderer
{
public:
    static constexpr int blockSize = 32;
    static constexpr int shimmerBufferSize = 8192;
    static constexpr int numTracks = BrackwaterAudioProcessor::numTracks;
    static constexpr int numLfos = BrackwaterAudioProcessor::numLfos;

    explicit MixExportRenderer (const BrackwaterAudioProcessor& processor);

    // The render rate: the processor's rate, but at least 44100 Hz (44100 before preparation).
    static double renderRateFor (double processorRate) noexcept;

    double getSampleRate() const noexcept { return rate; }

    // Frames of one cycle of the longest loop at its speed and stretch; 0 when no active track
    // has a loop (then nothing else was built and there is nothing to render).
    int getCycleLength() const noexcept { return cycleLength; }

    // The track whose cycle is the longest (the first of equals); -1 without a loop.
    int getReferenceTrack() const noexcept { return referenceTrack; }

    int getNumTracks() const noexcept { return numCopies; }
    const LoopTrack& getTrackCopy (int k) const noexcept { return *copies[(size_t) k]; }

    // Renders the whole cycle into the result.
    void render() noexcept;

    // The rendered cycle: 2 channels by getCycleLength() frames.
    const juce::AudioBuffer<float>& getResult() const noexcept { return result; }

    // Writes the result as a 24-bit stereo WAV file at the render rate, replacing any file at the
    // path. The file is written beside it first, so a failure leaves an existing file as it was.
    bool writeTo (const juce::File& file) const;

private:
    struct MasterValues
    {
        float filter = 0.5f, resonance = 0.0f, flutterDepth = 0.0f, speed = 1.0f;
        bool stop = false;
    };

    float modulated (int row, float value) const noexcept;
    MasterValues computeMasterValues() const noexcept;
    void applyTrackValues (int k, const MasterValues& master) noexcept;
    void findCycle() noexcept;
    void alignTracks() noexcept;
    void prepareMasterSection();

    void renderBlock (int start, int n) noexcept;
    void tickLfos (int n) noexcept;
    void renderTrack (int k, int n, const MasterValues& master) noexcept;
    void runReverbAndShimmer (int n) noexcept;
    void runMasterFilter (int n, const MasterValues& master) noexcept;
    void runFlutter (int n, const MasterValues& master) noexcept;
    void runTube (int n) noexcept;

    const BrackwaterAudioProcessor& processor;
    double rate = 44100.0;
    int numCopies = 0;
    int cycleLength = 0;
    int referenceTrack = -1;
    bool anySolo = false;
    bool shimmer = false;
    bool morphFed = false;     // a track has fed a morph bus since the render began
    int morphBalanceRow = -1;

    std::array<std::unique_ptr<LoopTrack>, numTracks> copies;
    std::array<LfoState, numLfos> lfos;
    float lfoValues[numLfos] {};

    MasterDelay delay;
    std::array<PitchShifter, 2> shifters;
    MorphEngine morph;
    juce::dsp::Reverb reverb;
    TptFilter masterLowpass, masterHighpass, shimmerLowpass, shimmerHighpass;
    MasterLimiter limiter;

    juce::AudioBuffer<float> result;
    juce::AudioBuffer<float> mainMix, trackBuffer, reverbSend, delaySend, delayWork, busA, busB;
    juce::AudioBuffer<float> lfoBuffer, shimmerBuffer, flutterRing;
    int flutterWriteIndex = 0;
    float flutterAngle = 0.0f;
    // The master filter's setting when last tuned (position, resonance) and its makeup gain.
    MasterFilterTuning filterTuning;
    std::array<DcBlocker, 2> shimmerBlockers {};
    float previousWidths[numTracks] { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };

    JUCE_DECLARE_NON_COPYABLE (MixExportRenderer)
};

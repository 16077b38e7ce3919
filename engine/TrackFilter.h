#pragma once

#include <juce_dsp/juce_dsp.h>

#include "engine/ModulationMatrix.h"
#include "engine/TptFilter.h"

#include <array>
#include <vector>

// The track filter: a low-pass and a high-pass state-variable filter crossfaded by the filter
// position. Below 0.5 the low-pass closes from 20 kHz to 20 Hz; above 0.5 the track crossfades to
// the high-pass, which rises from 20 Hz to 20 kHz; the resonance sets q from 0.707 to 10 on both.
// LFOs routed to the track's filter row move the position at audio rate (every 16 samples).
//
// Use from the track's render:
//   - block start:   setTargets (filter, resonance);
//                    setModulation (modulationMatrix, trackRows[filterRowEntry]);
//   - per sample i:  advance (i, lfoOutputBuffer);      // smoothers, retune, crossfade step
//   - per channel:   y = processSample (channel, y);   // after the distortion
//   - after a state load: snapToTargets().
struct TrackFilter
{
    // Entry of the filter position in a track's row of modulation-row numbers.
    static constexpr int filterRowEntry = 1;
    static constexpr int retuneInterval = 16;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> filterSmoother;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> resonanceSmoother;
    TptFilter filterLow;
    TptFilter filterHigh;
    bool highpassMode = false;   // the filter setting is above 0.5
    float highpassMix = 0.0f;    // 0 = all low-pass, 1 = all high-pass

    struct Tuning
    {
        float lowCut, highCut, q;
    };

    // Corner frequencies and q for a filter position c and resonance res (both 0..1), with the
    // corners kept below half of `sampleRate`.
    static Tuning tuningFor (float c, float res, double sampleRate) noexcept;

    // Both halves prepared for {sampleRate, 4096, 2} and reset; the smoothers get 50 ms ramps and
    // start at 0.5 and 0, and the filters are tuned to that setting.
    void prepare (double newSampleRate);

    // Block targets. An unchanged target leaves a running ramp alone; a new one starts a fresh
    // 50 ms ramp from the current value.
    void setTargets (float filter, float resonance) noexcept;

    // Copies the eight LFO depths of matrix row `row` for this block; a row outside the matrix
    // gives no modulation.
    void setModulation (const std::vector<ModulationRow>& matrix, int row) noexcept;

    // Per-sample step for sample i of the block: both smoothers step; on every 16th sample the
    // filter position (plus the LFO outputs of sample i times their depths) retunes both halves;
    // the low/high crossfade moves 5 % toward its side.
    void advance (int i, const juce::AudioBuffer<float>& lfoOutputBuffer) noexcept;

    // Filters one sample of one channel (0 or 1). Only the halves whose crossfade weight matters run.
    float processSample (int channel, float y) noexcept
    {
        const float lp = highpassMix < 0.995f ? filterLow.processSample (channel, y) : 0.0f;
        const float hp = highpassMix > 0.005f ? filterHigh.processSample (channel, y) : 0.0f;
        return (1.0f - highpassMix) * lp + highpassMix * hp;
    }

    // After a state load: both smoothers sit at their targets.
    void snapToTargets() noexcept;

    bool isLfoModulated() const noexcept { return lfoModulated; }

private:
    void retune (float position) noexcept;

    std::array<float, ModulationRow::numLfos> lfoDepths {};
    bool lfoModulated = false;
    double sampleRate = 44100.0;
    float tunedPosition = -1.0f, tunedResonance = -1.0f;   // the setting both halves are tuned to
    // The pieces of the last tuning: the sweeps of both corners and the resonance, with the
    // corners and q computed from them (-1: none yet).
    struct TunedPieces
    {
        float lowSweep = -1.0f, highSweep = -1.0f, res = -1.0f;
        float lowCut = 0.0f, highCut = 0.0f, q = 0.0f;
    };
    TunedPieces tuned;
};

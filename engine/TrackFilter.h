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
// Only the halves whose crossfade weight matters run (the low-pass below a high-pass weight of
// 0.995, the high-pass above 0.005). A half that comes back to work after resting does not pick
// up the state it stopped with, long out of date: it starts as the halves stand where the
// crossfade turns, both at their widest, passing the signal through. The low-pass half starts
// settled on the sample it meets, the high-pass half with no slow part of the signal held.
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

    // Whether each half runs on a sample with the crossfade weight mix.
    static bool lowRuns (float mix) noexcept { return mix < 0.995f; }
    static bool highRuns (float mix) noexcept { return mix > 0.005f; }

    // Filters one sample of one channel (0 or 1). Only the halves whose crossfade weight matters
    // run; a half that rested on this channel's last sample restarts on this one.
    float processSample (int channel, float y) noexcept
    {
        const auto c = (size_t) channel;
        float lp = 0.0f, hp = 0.0f;
        if (lowRuns (highpassMix))
        {
            if (lowResting[c])
                filterLow.settleOn (channel, y);
            lp = filterLow.processSample (channel, y);
        }
        if (highRuns (highpassMix))
        {
            if (highResting[c])
                filterHigh.settleOn (channel, 0.0f);
            hp = filterHigh.processSample (channel, y);
        }
        lowResting[c] = ! lowRuns (highpassMix);
        highResting[c] = ! highRuns (highpassMix);
        return (1.0f - highpassMix) * lp + highpassMix * hp;
    }

    // The same for the render's batched stages, which filter both channels over runs of samples
    // that end at the next retune (or the block's end). A resting half can only come back on a
    // run's first sample: the crossfade weight moves one way between retunes, and its first 5 %
    // step from either end already makes both halves run. Before a run, restartsFor (the weight
    // of its first sample) says which halves come back on which channel, and restart (those,
    // left, right) restarts them on the run's first input frame (stages that keep the halves'
    // state elsewhere restart it there alike); after the run, ranTo (the weight of its last
    // sample).
    struct Restarts
    {
        std::array<bool, 2> low {}, high {};
        bool any() const noexcept { return low[0] || low[1] || high[0] || high[1]; }
    };

    Restarts restartsFor (float firstMix) const noexcept
    {
        Restarts r;
        for (size_t c = 0; c < 2; ++c)
        {
            r.low[c] = lowRuns (firstMix) && lowResting[c];
            r.high[c] = highRuns (firstMix) && highResting[c];
        }
        return r;
    }

    void restart (const Restarts& r, float left, float right) noexcept
    {
        const float frame[2] = { left, right };
        for (int c = 0; c < 2; ++c)
        {
            if (r.low[(size_t) c])
                filterLow.settleOn (c, frame[c]);
            if (r.high[(size_t) c])
                filterHigh.settleOn (c, 0.0f);
        }
    }

    void ranTo (float lastMix) noexcept
    {
        lowResting.fill (! lowRuns (lastMix));
        highResting.fill (! highRuns (lastMix));
    }

    // After a state load: both smoothers sit at their targets.
    void snapToTargets() noexcept;

    bool isLfoModulated() const noexcept { return lfoModulated; }

private:
    void retune (float position) noexcept;

    // Per channel: the half did not run on the last sample filtered (after prepare the crossfade
    // rests on the low-pass half).
    std::array<bool, 2> lowResting { false, false }, highResting { true, true };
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

/*
 * Turns a filter position and a resonance into corners and q for the two halves, and keeps them
 * tuned as the smoothed and LFO-moved position changes. A position c sweeps the low-pass corner
 * with 2c and the high-pass corner with 2(c - 0.5), each clamped to 0..1, giving 20 Hz times 1000
 * to that power. For example, c = 0.25 gives a low-pass corner near 632 Hz with the high-pass at
 * 20 Hz. The resonance maps q = 0.707 * (10 / 0.707)^res, so res = 0.5 gives about 2.66. retune
 * caches each piece and recomputes only those that changed.
 */
#include "engine/TrackFilter.h"

#include "engine/DspHelpers.h"
#include "engine/FastMath.h"

#include <algorithm>
#include <cmath>

namespace
{
    // 1000^s and (10 / 0.707)^res as powers of two of the bases' logarithms (for exponents 0 and
    // 1 this gives 1 and the base exactly).
    float cornerFor (float sweep, double sampleRate) noexcept
    {
        // The logarithm is computed once, on the first call.
        static const double log2Thousand = fastmath::log2 (1000.0);
        return limitCutoff (20.0f * (float) fastmath::exp2 (sweep * log2Thousand), sampleRate);
    }

    float qFor (float res) noexcept
    {
        static const double log2QRange = fastmath::log2 (10.0f / 0.707f);
        return 0.707f * (float) fastmath::exp2 (res * log2QRange);
    }

    float lowSweepOf (float c) noexcept { return juce::jlimit (0.0f, 1.0f, 2.0f * c); }
    float highSweepOf (float c) noexcept { return juce::jlimit (0.0f, 1.0f, 2.0f * (c - 0.5f)); }
}

TrackFilter::Tuning TrackFilter::tuningFor (float c, float res, double sampleRate) noexcept
{
    // An out-of-range position is clamped before the sweeps, so both corners stay inside 20 Hz to
    // 20 kHz.
    c = juce::jlimit (0.0f, 1.0f, c);
    return { cornerFor (lowSweepOf (c), sampleRate), cornerFor (highSweepOf (c), sampleRate), qFor (res) };
}

void TrackFilter::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    // Blocks of up to 4096 samples in stereo.
    const juce::dsp::ProcessSpec spec { newSampleRate, 4096, 2 };

    filterLow.prepare (spec);
    filterLow.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    filterHigh.prepare (spec);
    filterHigh.setType (juce::dsp::StateVariableTPTFilterType::highpass);

    filterSmoother.reset (newSampleRate, 0.05);
    filterSmoother.setCurrentAndTargetValue (0.5f);
    resonanceSmoother.reset (newSampleRate, 0.05);
    resonanceSmoother.setCurrentAndTargetValue (0.0f);

    // The -1 marks and the empty pieces match no real setting, so the retune below computes every
    // piece and sets both halves.
    tunedPosition = tunedResonance = -1.0f;
    tuned = {};
    retune (filterSmoother.getCurrentValue());
    filterLow.reset();
    filterHigh.reset();
    // This matches highpassMix at 0: the low-pass runs, and the high-pass rests.
    lowResting = { false, false };
    highResting = { true, true };
}

void TrackFilter::setTargets (float filter, float resonance) noexcept
{
    filterSmoother.setTargetValue (filter);
    resonanceSmoother.setTargetValue (resonance);
}

void TrackFilter::setModulation (const std::vector<ModulationRow>& matrix, int row) noexcept
{
    // Clearing first makes a row outside the matrix leave the block unmodulated.
    lfoDepths.fill (0.0f);
    lfoModulated = false;

    if (row < 0 || row >= (int) matrix.size())
        return;

    const auto& depths = matrix[(size_t) row].depths;
    for (size_t k = 0; k < lfoDepths.size(); ++k)
    {
        lfoDepths[k] = depths[k].load (std::memory_order_relaxed);
        // Depths of 0.001 or less count as none.
        if (std::abs (lfoDepths[k]) > 0.001f)
            lfoModulated = true;
    }
}

void TrackFilter::advance (int i, const juce::AudioBuffer<float>& lfoOutputBuffer) noexcept
{
    // The smoothers step on every sample, so their 50 ms ramps keep time even though the position
    // is read only every 16th sample.
    filterSmoother.getNextValue();
    resonanceSmoother.getNextValue();

    if (i % retuneInterval == 0)
    {
        float v = filterSmoother.getCurrentValue();

        if (lfoModulated && i >= 0 && i < lfoOutputBuffer.getNumSamples())
        {
            const int lfos = std::min ((int) lfoDepths.size(), lfoOutputBuffer.getNumChannels());
            for (int k = 0; k < lfos; ++k)
                if (std::abs (lfoDepths[(size_t) k]) > 0.001f)
                    v += lfoDepths[(size_t) k] * lfoOutputBuffer.getSample (k, i);
        }

        // A non-finite sum from the LFOs falls back to the unmodulated position.
        retune (std::isfinite (v) ? v : filterSmoother.getCurrentValue());
    }

    highpassMix = stepCrossfade (highpassMix, highpassMode ? 1.0f : 0.0f);
}

void TrackFilter::retune (float position) noexcept
{
    const float c = juce::jlimit (0.0f, 1.0f, position);
    // The mode is set before the early return, so the crossfade keeps heading the right way even
    // when nothing is retuned.
    highpassMode = c > 0.5f;

    // A setting the halves are already tuned to gives the same coefficients again.
    const float res = resonanceSmoother.getCurrentValue();
    if (c == tunedPosition && res == tunedResonance)
        return;
    tunedPosition = c;
    tunedResonance = res;

    // Only what the new setting changes is computed again (tuningFor's values, piece by piece):
    // below the centre the high-pass rests at its lowest corner, above it the low-pass at its
    // highest, and the resonance only moves while it glides.
    const float lowSweep = lowSweepOf (c), highSweep = highSweepOf (c);
    if (res != tuned.res)
    {
        tuned.res = res;
        tuned.q = qFor (res);
    }
    if (lowSweep != tuned.lowSweep)
    {
        tuned.lowSweep = lowSweep;
        tuned.lowCut = cornerFor (lowSweep, sampleRate);
    }
    if (highSweep != tuned.highSweep)
    {
        tuned.highSweep = highSweep;
        tuned.highCut = cornerFor (highSweep, sampleRate);
    }

    // A half whose corner and q stay keeps its coefficients.
    if (tuned.lowCut != filterLow.getCutoffFrequency() || tuned.q != filterLow.getResonance())
        filterLow.setCutoffAndResonance (tuned.lowCut, tuned.q);
    if (tuned.highCut != filterHigh.getCutoffFrequency() || tuned.q != filterHigh.getResonance())
        filterHigh.setCutoffAndResonance (tuned.highCut, tuned.q);
}

void TrackFilter::snapToTargets() noexcept
{
    // Any running ramp ends at once, so no glide follows a loaded state.
    filterSmoother.setCurrentAndTargetValue (filterSmoother.getTargetValue());
    resonanceSmoother.setCurrentAndTargetValue (resonanceSmoother.getTargetValue());
}

#include "engine/TrackFilter.h"

#include "engine/DspHelpers.h"
#include "engine/FastMath.h"

#include <algorithm>
#include <cmath>

TrackFilter::Tuning TrackFilter::tuningFor (float c, float res, double sampleRate) noexcept
{
    c = juce::jlimit (0.0f, 1.0f, c);
    const float lowSweep = juce::jlimit (0.0f, 1.0f, 2.0f * c);
    const float highSweep = juce::jlimit (0.0f, 1.0f, 2.0f * (c - 0.5f));

    // 1000^s and (10 / 0.707)^res as powers of two of the bases' logarithms (for exponents 0 and
    // 1 this gives 1 and the base exactly).
    static const double log2Thousand = fastmath::log2 (1000.0);
    static const double log2QRange = fastmath::log2 (10.0f / 0.707f);

    Tuning t;
    t.lowCut = limitCutoff (20.0f * (float) fastmath::exp2 (lowSweep * log2Thousand), sampleRate);
    t.highCut = limitCutoff (20.0f * (float) fastmath::exp2 (highSweep * log2Thousand), sampleRate);
    t.q = 0.707f * (float) fastmath::exp2 (res * log2QRange);
    return t;
}

void TrackFilter::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const juce::dsp::ProcessSpec spec { newSampleRate, 4096, 2 };

    filterLow.prepare (spec);
    filterLow.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    filterHigh.prepare (spec);
    filterHigh.setType (juce::dsp::StateVariableTPTFilterType::highpass);

    filterSmoother.reset (newSampleRate, 0.05);
    filterSmoother.setCurrentAndTargetValue (0.5f);
    resonanceSmoother.reset (newSampleRate, 0.05);
    resonanceSmoother.setCurrentAndTargetValue (0.0f);

    tunedPosition = tunedResonance = -1.0f;
    retune (filterSmoother.getCurrentValue());
    filterLow.reset();
    filterHigh.reset();
}

void TrackFilter::setTargets (float filter, float resonance) noexcept
{
    filterSmoother.setTargetValue (filter);
    resonanceSmoother.setTargetValue (resonance);
}

void TrackFilter::setModulation (const std::vector<ModulationRow>& matrix, int row) noexcept
{
    lfoDepths.fill (0.0f);
    lfoModulated = false;

    if (row < 0 || row >= (int) matrix.size())
        return;

    const auto& depths = matrix[(size_t) row].depths;
    for (size_t k = 0; k < lfoDepths.size(); ++k)
    {
        lfoDepths[k] = depths[k].load (std::memory_order_relaxed);
        if (std::abs (lfoDepths[k]) > 0.001f)
            lfoModulated = true;
    }
}

void TrackFilter::advance (int i, const juce::AudioBuffer<float>& lfoOutputBuffer) noexcept
{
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

        retune (std::isfinite (v) ? v : filterSmoother.getCurrentValue());
    }

    highpassMix = stepCrossfade (highpassMix, highpassMode ? 1.0f : 0.0f);
}

void TrackFilter::retune (float position) noexcept
{
    const float c = juce::jlimit (0.0f, 1.0f, position);
    highpassMode = c > 0.5f;

    // A setting the halves are already tuned to gives the same coefficients again.
    const float res = resonanceSmoother.getCurrentValue();
    if (c == tunedPosition && res == tunedResonance)
        return;
    tunedPosition = c;
    tunedResonance = res;

    const auto t = tuningFor (c, res, sampleRate);
    filterLow.setCutoffAndResonance (t.lowCut, t.q);
    filterHigh.setCutoffAndResonance (t.highCut, t.q);
}

void TrackFilter::snapToTargets() noexcept
{
    filterSmoother.setCurrentAndTargetValue (filterSmoother.getTargetValue());
    resonanceSmoother.setCurrentAndTargetValue (resonanceSmoother.getTargetValue());
}

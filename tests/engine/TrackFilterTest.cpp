#include "engine/TrackFilter.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    constexpr double rate = 48000.0;

    struct FilterRig
    {
        TrackFilter filter;
        std::vector<ModulationRow> matrix = std::vector<ModulationRow> (512);
        juce::AudioBuffer<float> lfo { 8, 512 };

        explicit FilterRig (double sampleRate = rate)
        {
            filter.prepare (sampleRate);
            lfo.clear();
        }

        // Runs blocks of 512 samples of a sine at `frequency` and returns the output peak over
        // the last `measured` samples.
        float run (float position, float resonance, double frequency, int blocks, int modRow = -1,
                   double sampleRate = rate, int measured = 4800)
        {
            float peak = 0.0f;
            int n = 0;
            const int total = blocks * 512;
            for (int b = 0; b < blocks; ++b)
            {
                filter.setTargets (position, resonance);
                filter.setModulation (matrix, modRow);
                for (int i = 0; i < 512; ++i, ++n)
                {
                    filter.advance (i, lfo);
                    const float x = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * n / sampleRate);
                    const float left = filter.processSample (0, x);
                    const float right = filter.processSample (1, x);
                    EXPECT_EQ (left, right);
                    if (n >= total - measured)
                        peak = std::max (peak, std::abs (left));
                }
            }
            return peak;
        }
    };
}

TEST (TrackFilter, PositionAndResonanceSetCornersAndQ)
{
    struct Case { float c, res; float lowCut, highCut, q; };
    const Case cases[] = {
        { 0.0f,  0.0f, 20.0f,      20.0f,      0.707f },
        { 0.25f, 0.0f, 632.4555f,  20.0f,      0.707f },
        { 0.5f,  0.0f, 20000.0f,   20.0f,      0.707f },
        { 0.75f, 0.5f, 20000.0f,   632.4555f,  2.6589f },
        { 1.0f,  1.0f, 20000.0f,   20000.0f,   10.0f },
        { 1.7f,  0.0f, 20000.0f,   20000.0f,   0.707f },  // positions are clamped to 0..1
        { -0.3f, 0.0f, 20.0f,      20.0f,      0.707f },
    };

    for (const auto& c : cases)
    {
        const auto t = TrackFilter::tuningFor (c.c, c.res, rate);
        EXPECT_NEAR (t.lowCut, c.lowCut, c.lowCut * 1.0e-4f) << "position " << c.c;
        EXPECT_NEAR (t.highCut, c.highCut, c.highCut * 1.0e-4f) << "position " << c.c;
        EXPECT_NEAR (t.q, c.q, c.q * 1.0e-4f) << "resonance " << c.res;
    }

    // Nothing is limited at 44.1 kHz; at 32 kHz the 20 kHz corners stay below half the rate.
    EXPECT_FLOAT_EQ (TrackFilter::tuningFor (0.5f, 0.0f, 44100.0).lowCut, 20000.0f);
    EXPECT_LT (TrackFilter::tuningFor (0.5f, 0.0f, 32000.0).lowCut, 16000.0f);
    EXPECT_LT (TrackFilter::tuningFor (1.0f, 0.0f, 32000.0).highCut, 16000.0f);
}

TEST (TrackFilter, CentrePositionPassesTheSignal)
{
    // "FILT_" 0.5 and "RES_" 0 after prepare: a 20 kHz low-pass with q 0.707, all low-pass.
    for (const double frequency : { 100.0, 1000.0, 5000.0 })
    {
        FilterRig rig;
        const float peak = rig.run (0.5f, 0.0f, frequency, 20);
        EXPECT_NEAR (peak, 0.5f, 0.5f * (frequency > 2000.0 ? 0.01f : 0.001f)) << frequency << " Hz";
        EXPECT_EQ (rig.filter.highpassMix, 0.0f);
        EXPECT_FALSE (rig.filter.highpassMode);
        EXPECT_FLOAT_EQ (rig.filter.filterLow.getCutoffFrequency(), 20000.0f);
        EXPECT_NEAR (rig.filter.filterLow.getResonance(), 0.707f, 1.0e-6f);
    }
}

TEST (TrackFilter, EndsOfTheKnobCloseAndOpen)
{
    {
        FilterRig rig; // 0: 20 Hz low-pass
        EXPECT_LT (rig.run (0.0f, 0.0f, 1000.0, 20), 0.5f * 0.001f);
        EXPECT_FLOAT_EQ (rig.filter.filterLow.getCutoffFrequency(), 20.0f);
    }
    {
        FilterRig rig; // 1: crossfaded to a 20 kHz high-pass
        EXPECT_LT (rig.run (1.0f, 0.0f, 1000.0, 20), 0.5f * 0.01f);
        EXPECT_TRUE (rig.filter.highpassMode);
        EXPECT_EQ (rig.filter.highpassMix, 1.0f);
        EXPECT_FLOAT_EQ (rig.filter.filterHigh.getCutoffFrequency(), 20000.0f);
    }
    {
        FilterRig rig; // resonance 1 at a 1 kHz corner: q 10 lifts the corner ten-fold
        const float c = (float) std::log10 (1000.0 / 20.0) / 3.0f * 0.5f;
        EXPECT_NEAR (rig.run (c, 1.0f, 1000.0, 20), 5.0f, 0.1f);
        EXPECT_NEAR (rig.filter.filterLow.getResonance(), 10.0f, 1.0e-4f);
    }
}

TEST (TrackFilter, KnobMovesRampOverFiftyMillisecondsAndTheCrossfadeInFivePercentSteps)
{
    FilterRig rig;
    rig.filter.setTargets (1.0f, 0.0f);
    rig.filter.setModulation (rig.matrix, -1);
    EXPECT_EQ (rig.filter.filterSmoother.getCurrentValue(), 0.5f);

    // 2400 steps at 48 kHz; the crossfade starts when the position passes 0.5.
    rig.filter.advance (1, rig.lfo);
    EXPECT_NEAR (rig.filter.filterSmoother.getCurrentValue(), 0.5f + 0.5f / 2400.0f, 1.0e-6f);
    for (int i = 2; i < 16; ++i)
        rig.filter.advance (i, rig.lfo);
    EXPECT_EQ (rig.filter.highpassMix, 0.0f);
    rig.filter.advance (16, rig.lfo);      // retune: above 0.5, now high-pass mode
    EXPECT_TRUE (rig.filter.highpassMode);
    EXPECT_FLOAT_EQ (rig.filter.highpassMix, 0.05f);
    rig.filter.advance (17, rig.lfo);
    EXPECT_FLOAT_EQ (rig.filter.highpassMix, 0.05f + 0.95f * 0.05f);

    for (int i = 18; i <= 2400; ++i)
        rig.filter.advance (i, rig.lfo);
    EXPECT_EQ (rig.filter.filterSmoother.getCurrentValue(), 1.0f);
    EXPECT_EQ (rig.filter.highpassMix, 1.0f);

    // The same target again leaves the value alone; after a state load the smoothers sit at
    // their targets at once.
    rig.filter.setTargets (1.0f, 0.0f);
    EXPECT_FALSE (rig.filter.filterSmoother.isSmoothing());
    rig.filter.setTargets (0.2f, 0.6f);
    rig.filter.snapToTargets();
    EXPECT_EQ (rig.filter.filterSmoother.getCurrentValue(), 0.2f);
    EXPECT_EQ (rig.filter.resonanceSmoother.getCurrentValue(), 0.6f);
}

TEST (TrackFilter, AHalfComingBackToWorkStartsOnTheSignalItMeets)
{
    // Over to the high-pass side and back, a sine running throughout: the low-pass half rests
    // while the crossfade sits on the high-pass, and comes back settled on the sample it meets
    // instead of the state it stopped with; likewise the high-pass half comes back with no slow
    // part held.
    FilterRig rig;
    rig.filter.setModulation (rig.matrix, -1);
    int n = 0;
    const auto sine = [&n] { return 0.5f * (float) std::sin (0.0576 * n++); };

    struct Leg { float position; int blocks; };
    for (const auto& leg : { Leg { 0.6f, 20 }, Leg { 0.4f, 20 }, Leg { 0.6f, 20 } })
    {
        int lowRestarts = 0, highRestarts = 0;
        for (int b = 0; b < leg.blocks; ++b)
        {
            rig.filter.setTargets (leg.position, 0.0f);
            for (int i = 0; i < 512; ++i)
            {
                const bool lowRested = ! TrackFilter::lowRuns (rig.filter.highpassMix);
                const bool highRested = ! TrackFilter::highRuns (rig.filter.highpassMix);
                rig.filter.advance (i, rig.lfo);
                const float x = sine();
                const auto low = rig.filter.filterLow;
                const auto high = rig.filter.filterHigh;
                rig.filter.processSample (0, x);
                rig.filter.processSample (1, x);

                if (lowRested && TrackFilter::lowRuns (rig.filter.highpassMix))
                {
                    // Settled on x: the step leaves the state where it was.
                    ++lowRestarts;
                    for (size_t c = 0; c < 2; ++c)
                    {
                        EXPECT_NE (low.s2[c], x);
                        EXPECT_EQ (rig.filter.filterLow.s1[c], 0.0f);
                        EXPECT_EQ (rig.filter.filterLow.s2[c], x);
                    }
                }
                if (highRested && TrackFilter::highRuns (rig.filter.highpassMix))
                {
                    ++highRestarts;
                    TptFilter fresh = high;
                    for (int c = 0; c < 2; ++c)
                    {
                        fresh.settleOn (c, 0.0f);
                        fresh.processSample (c, x);
                        EXPECT_EQ (rig.filter.filterHigh.s1[(size_t) c], fresh.s1[(size_t) c]);
                        EXPECT_EQ (rig.filter.filterHigh.s2[(size_t) c], fresh.s2[(size_t) c]);
                    }
                }
            }
        }
        // Each leg turns the crossfade once: the half it turns to comes back once.
        EXPECT_EQ (lowRestarts, leg.position < 0.5f ? 1 : 0) << leg.position;
        EXPECT_EQ (highRestarts, leg.position > 0.5f ? 1 : 0) << leg.position;
    }
}

TEST (TrackFilter, LfoRowMovesTheCornerEverySixteenSamples)
{
    FilterRig rig;
    const int row = 77;
    rig.matrix[(size_t) row].depths[2].store (-0.5f);
    rig.matrix[(size_t) row].depths[5].store (0.0009f); // too small to count
    rig.filter.setTargets (0.5f, 0.0f);
    rig.filter.setModulation (rig.matrix, row);
    EXPECT_TRUE (rig.filter.isLfoModulated());

    // LFO 3 reads 1 from sample 20 on: 0.5 - 0.5 x 1 closes the low-pass to 20 Hz at sample 32.
    for (int i = 0; i < 512; ++i)
    {
        rig.lfo.setSample (2, i, i >= 20 ? 1.0f : 0.0f);
        rig.lfo.setSample (5, i, 1000.0f);
    }

    for (int i = 0; i < 32; ++i)
    {
        rig.filter.advance (i, rig.lfo);
        ASSERT_FLOAT_EQ (rig.filter.filterLow.getCutoffFrequency(), 20000.0f) << "sample " << i;
    }
    rig.filter.advance (32, rig.lfo);
    EXPECT_FLOAT_EQ (rig.filter.filterLow.getCutoffFrequency(), 20.0f);

    // Rows outside the matrix or with negligible depths give no modulation.
    for (const int r : { -1, 512, 600 })
    {
        rig.filter.setModulation (rig.matrix, r);
        EXPECT_FALSE (rig.filter.isLfoModulated()) << "row " << r;
    }
    rig.matrix[3].depths[0].store (0.001f);
    rig.filter.setModulation (rig.matrix, 3);
    EXPECT_FALSE (rig.filter.isLfoModulated());
    rig.filter.advance (48, rig.lfo);
    EXPECT_FLOAT_EQ (rig.filter.filterLow.getCutoffFrequency(), 20000.0f);
}

TEST (TrackFilter, StaysStableBelowFortyKilohertz)
{
    for (const double sampleRate : { 32000.0, 22050.0 })
    {
        FilterRig rig (sampleRate);
        juce::Random random (3);
        for (int b = 0; b < 40; ++b)
        {
            rig.filter.setTargets (b < 20 ? 0.5f : 1.0f, 0.8f);
            rig.filter.setModulation (rig.matrix, -1);
            for (int i = 0; i < 512; ++i)
            {
                rig.filter.advance (i, rig.lfo);
                const float y = rig.filter.processSample (i & 1, random.nextFloat() - 0.5f);
                ASSERT_TRUE (std::isfinite (y) && std::abs (y) < 100.0f) << sampleRate << " Hz, block " << b;
            }
        }
    }
}

TEST (TrackFilter, ProcessesWithoutAllocating)
{
    FilterRig rig;
    rig.matrix[10].depths[0].store (0.3f);
    for (int i = 0; i < 512; ++i)
        rig.lfo.setSample (0, i, std::sin ((float) i * 0.01f));

    float sum = 0.0f;
    AllocationCounter counter;
    for (int b = 0; b < 20; ++b)
    {
        rig.filter.setTargets (b % 2 ? 0.9f : 0.2f, 0.4f);
        rig.filter.setModulation (rig.matrix, 10);
        for (int i = 0; i < 512; ++i)
        {
            rig.filter.advance (i, rig.lfo);
            sum += rig.filter.processSample (0, 0.1f) + rig.filter.processSample (1, -0.1f);
        }
    }
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_TRUE (std::isfinite (sum));
}

TEST (TrackFilter, EveryRetuneLeavesTheCoefficientsOfAFreshTuning)
{
    // The retune computes again only the corners and q its new setting changes; after each one
    // both halves must hold exactly what halves tuned from scratch to tuningFor's values hold.
    // An LFO sweeps the position across the centre and out to both ends while the resonance
    // glides, rests and glides again, at two rates (one of which limits the high corners).
    for (const double sampleRate : { 48000.0, 32000.0 })
    {
        FilterRig rig (sampleRate);
        const int row = 9;
        rig.matrix[(size_t) row].depths[0].store (0.7f);
        for (int i = 0; i < 512; ++i)
            rig.lfo.setSample (0, i, (float) std::sin (0.02 * i));

        const float resonances[] = { 0.3f, 0.3f, 0.3f, 0.9f, 0.9f, 0.9f, 0.9f, 0.0f, 0.0f };
        for (int b = 0; b < 9 * 4; ++b)
        {
            rig.filter.setTargets (b % 4 == 3 ? 0.8f : 0.4f, resonances[b / 4]);
            rig.filter.setModulation (rig.matrix, b % 4 == 2 ? -1 : row);
            for (int i = 0; i < 512; ++i)
            {
                rig.filter.advance (i, rig.lfo);
                if (i % TrackFilter::retuneInterval != 0)
                    continue;

                float v = rig.filter.filterSmoother.getCurrentValue();
                if (rig.filter.isLfoModulated())
                    v += 0.7f * rig.lfo.getSample (0, i);
                const auto t = TrackFilter::tuningFor (v, rig.filter.resonanceSmoother.getCurrentValue(), sampleRate);

                for (const auto& [half, cutoff] : { std::pair { &rig.filter.filterLow, t.lowCut },
                                                    std::pair { &rig.filter.filterHigh, t.highCut } })
                {
                    TptFilter fresh;
                    fresh.prepare ({ sampleRate, 4096, 2 });
                    fresh.setCutoffAndResonance (cutoff, t.q);
                    ASSERT_EQ (half->getCutoffFrequency(), cutoff) << "block " << b << " sample " << i;
                    ASSERT_EQ (half->getResonance(), t.q) << "block " << b << " sample " << i;
                    for (const auto& [a, e] : { std::pair { half->g, fresh.g }, { half->h, fresh.h }, { half->R2, fresh.R2 },
                                                { half->k, fresh.k }, { half->gh, fresh.gh }, { half->twoG, fresh.twoG },
                                                { half->twoGH, fresh.twoGH }, { half->twoGGH, fresh.twoGGH } })
                        ASSERT_EQ (a, e) << "block " << b << " sample " << i;
                }
            }
        }
    }
}

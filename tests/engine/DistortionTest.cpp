/*
 * Tests for the distortion stage, which is prepared at a sample rate, set up with a type and an
 * amount, and then changes each stereo frame in place through processFrame; every test calls these
 * in that order. The checks cover the bitcrush step count, each shaper's curve on a steady input,
 * bypass at type 0 or tiny amounts, the band-limit corner at 12 kHz or below half the rate, and
 * processing with no heap allocation.
 */
#include "engine/Distortion.h"
#include "engine/DspHelpers.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace
{
    // Sample i of a sine; for 220 Hz at 48 kHz one cycle lasts about 218 samples.
    float sineAt (int i, double frequency, double sampleRate, float amplitude = 0.8f)
    {
        return amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate);
    }

    // Peak of the settled output for a sine of the given frequency.
    float settledPeak (Distortion& d, double frequency, double sampleRate, float amplitude)
    {
        // 9600 frames at 48 kHz is 0.2 s; only the second half counts, so the filter's start-up
        // transient does not set the peak.
        float peak = 0.0f;
        for (int i = 0; i < 9600; ++i)
        {
            float y = sineAt (i, frequency, sampleRate, amplitude), other = y;
            d.processFrame (y, other);
            if (i >= 4800)
                peak = std::max (peak, std::abs (y));
        }
        return peak;
    }
}

TEST (Distortion, BitcrushAtFullAmountLeavesStepsOfAQuarter)
{
    Distortion d;
    d.prepare (48000.0);
    d.setup (Distortion::bitcrush, 1.0f);
    EXPECT_FLOAT_EQ (d.getLevels(), 4.0f);

    std::set<float> values;
    for (int i = 0; i < 4800; ++i)
    {
        float y = sineAt (i, 220.0, 48000.0), other = -y;
        d.processFrame (y, other);
        // With 4 levels every output is a multiple of 0.25, so four times it is a whole number.
        EXPECT_EQ (y * 4.0f, std::round (y * 4.0f)) << "sample " << i;
        values.insert (y);
    }
    // -0.75 .. 0.75 in quarter steps (round half away from zero).
    EXPECT_EQ (values.size(), 7u);

    // The three level checks fit 2 to the power (14 minus 12 times the amount): 0.5 gives 2^8 =
    // 256, and 0.0015 gives just under 2^14.
    d.setup (Distortion::bitcrush, 0.0015f);
    EXPECT_NEAR (d.getLevels(), 16384.0f, 16384.0f * 0.013f);
    d.setup (Distortion::bitcrush, 0.5f);
    EXPECT_FLOAT_EQ (d.getLevels(), 256.0f);
}

TEST (Distortion, ShapersFollowTheirCurves)
{
    // A steady input passes the 12 kHz band limit unchanged, so the shaper alone sets the level.
    struct Case { Distortion::Type type; float amount; float input; float expected; };
    // For crunch at 0.2, -0.3 becomes -1.2 (drive 4, makeup 1/2); bitcrush at 4 levels rounds 0.3
    // × 4 = 1.2 down to 1 (0.25) and -0.4 × 4 = -1.6 to -2 (-0.5).
    const Case cases[] = {
        { Distortion::crunch, 1.0f, 0.1f, tanhApprox (1.6f) / 4.0f },            // drive 16, makeup 1/4
        { Distortion::crunch, 0.2f, -0.3f, tanhApprox (-1.2f) / std::sqrt (4.0f) },
        { Distortion::fold, 1.0f, 0.1f, std::sin (0.9f) / 3.0f },                // drive 9, makeup 1/3
        { Distortion::fold, 1.0f, 0.5f, std::sin (4.5f) / 3.0f },                // folds over
        { Distortion::bitcrush, 1.0f, 0.3f, 0.25f },
        { Distortion::bitcrush, 1.0f, -0.4f, -0.5f },
    };

    for (const auto& c : cases)
    {
        Distortion d;
        d.prepare (48000.0);
        d.setup (c.type, c.amount);
        float y = 0.0f;
        // 2000 frames of a constant input let the band-limit filter settle; the right channel
        // carries the input and is read back.
        for (int i = 0; i < 2000; ++i)
        {
            float left = 0.0f;
            y = c.input;
            d.processFrame (left, y);
        }
        EXPECT_NEAR (y, c.expected, 1.0e-5f) << "type " << c.type << " amount " << c.amount << " input " << c.input;
    }
}

TEST (Distortion, SmallAmountsAndTypeOffBypassTheStage)
{
    for (const int type : { 0, 1, 2, 3 })
        for (const float amount : { 0.0f, 0.001f, 1.0f })
        {
            // Types 1 to 3 are tried only at 0 and 0.001, while type 0 is tried at every amount.
            if (type > 0 && amount > 0.001f)
                continue;
            Distortion d;
            d.prepare (48000.0);
            d.setup (type, amount);
            EXPECT_FALSE (d.isActive());
            for (int i = 0; i < 100; ++i)
            {
                // A 15 kHz sine lies above the 12 kHz corner, so any filtering would alter it and
                // fail the exact comparison.
                const float x = sineAt (i, 15000.0, 48000.0);
                float left = x, right = -x;
                d.processFrame (left, right);
                ASSERT_TRUE (left == x && right == -x) << "type " << type << " amount " << amount;
            }
        }
}

TEST (Distortion, BandLimitSitsAtTwelveKilohertzAndStaysStableAtLowRates)
{
    Distortion d;
    d.prepare (48000.0);
    d.setup (Distortion::crunch, 0.002f); // nearly clean: drive 1.03
    const float low = settledPeak (d, 1000.0, 48000.0, 0.1f);
    const float high = settledPeak (d, 20000.0, 48000.0, 0.1f);
    EXPECT_GT (low, 0.095f);
    EXPECT_LT (high, 0.5f * low);
    EXPECT_FLOAT_EQ (d.distortionFilter.getCutoffFrequency(), 12000.0f);

    // At 22.05 kHz a 12 kHz corner would sit above half the rate; the stage keeps it below and
    // stays finite and bounded.
    for (const double rate : { 22050.0, 16000.0 })
    {
        Distortion lowRate;
        lowRate.prepare (rate);
        lowRate.setup (Distortion::fold, 0.5f);
        // The random input spans -1 to 1, and the output must stay within that range at both low
        // rates.
        EXPECT_LT (lowRate.distortionFilter.getCutoffFrequency(), (float) (rate * 0.5));
        juce::Random random (7);
        for (int i = 0; i < 20000; ++i)
        {
            float left = random.nextFloat() * 2.0f - 1.0f, right = random.nextFloat() * 2.0f - 1.0f;
            lowRate.processFrame (left, right);
            for (const float y : { left, right })
                ASSERT_TRUE (std::isfinite (y) && std::abs (y) <= 1.0f) << "rate " << rate << " sample " << i;
        }
    }
}

TEST (Distortion, ProcessesWithoutAllocating)
{
    Distortion d;
    d.prepare (48000.0);
    float sum = 0.0f;
    // The counter starts after prepare, so only setup and processFrame are counted.
    AllocationCounter counter;
    for (const int type : { 1, 2, 3 })
    {
        d.setup (type, 0.7f);
        for (int i = 0; i < 4096; ++i)
        {
            float left = sineAt (i, 440.0, 48000.0), right = left;
            d.processFrame (left, right);
            sum += left + right;
        }
    }
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_TRUE (std::isfinite (sum));
}

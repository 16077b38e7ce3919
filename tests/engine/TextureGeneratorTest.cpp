/*
 * Checks the texture noise source: a fixed-seed xorshift generator, from which each call to
 * getNextSample draws as needed while producing one sample of the chosen type at a given amount
 * and pitch. updatePitch recomputes the pitch-dependent filter coefficients before rendering;
 * makeGenerator sets the sample rate and does this first. The tests check exact sequences from the
 * seed and determinism, which the fixed seed allows. They also check silence for off, unknown and
 * tiny-amount cases, the coefficients, the tonal fundamentals found by FFT, and the statistical
 * shape of the crackle, the 8-bit hold times and the drone.
 */
#include "engine/TextureGenerator.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace
{
    // The sample rate is set as a plain field, then updatePitch fills the coefficients before any
    // sample is drawn.
    TextureGenerator makeGenerator (double sampleRate = 48000.0, float pitch = 1.0f)
    {
        TextureGenerator generator;
        generator.sampleRate = sampleRate;
        generator.updatePitch (pitch);
        return generator;
    }

    // The pitch is passed on each call as well as to makeGenerator, so the pitch stays the same
    // throughout.
    std::vector<float> render (TextureGenerator& generator, int type, float amount, float pitch, int numSamples)
    {
        std::vector<float> samples ((size_t) numSamples);
        for (auto& s : samples)
            s = generator.getNextSample (type, amount, pitch);
        return samples;
    }

    // The frequency of the strongest spectral line above 5 Hz (Hann window, 65536-point FFT).
    double strongestFrequency (std::vector<float> signal, double sampleRate)
    {
        // 65536 points at 48 kHz give bins about 0.73 Hz wide, which is why the tonal test allows
        // 1.5 Hz.
        constexpr int order = 16;
        constexpr int size = 1 << order;
        signal.resize ((size_t) size);

        // Taking out the mean keeps the DC term from spreading into the low bins. This matters
        // most for squared signals, which are never negative.
        double mean = 0.0;
        for (float s : signal)
            mean += s;
        mean /= size;

        // The frequency-only transform works in place on a buffer twice the transform size.
        std::vector<float> data ((size_t) size * 2, 0.0f);
        for (int i = 0; i < size; ++i)
        {
            const double window = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (size - 1));
            data[(size_t) i] = (float) ((signal[(size_t) i] - mean) * window);
        }

        juce::dsp::FFT fft (order);
        fft.performFrequencyOnlyForwardTransform (data.data());

        // The search starts at the first bin at or above 5 Hz: at 48 kHz, ceil(5 × 65536 / 48000)
        // = 7.
        const int firstBin = (int) std::ceil (5.0 * size / sampleRate);
        int best = firstBin;
        for (int bin = firstBin; bin < size / 2; ++bin)
            if (data[(size_t) bin] > data[(size_t) best])
                best = bin;
        // The bin index is converted back to Hz, so the result is accurate to one bin.
        return best * sampleRate / size;
    }
}

TEST (TextureRandom, XorshiftSequenceFromTheFixedSeed)
{
    TextureGenerator generator;
    EXPECT_EQ (generator.randomState, 123456789u);

    const uint32_t states[] = { 2714967881u, 2238813396u, 1250077441u, 3820100336u, 3177519686u, 3684138832u };
    for (uint32_t expected : states)
    {
        // Each draw moves the state first, then returns its low 24 bits over 2^24, a value in [0,
        // 1).
        const float u = generator.nextRandom();
        EXPECT_EQ (generator.randomState, expected);
        EXPECT_EQ (u, (float) (expected & 0xFFFFFFu) / 16777216.0f);
    }

    // The low 24 bits as a fraction: 0.8246961236..., 0.4436771869... for the first two draws.
    TextureGenerator fresh;
    EXPECT_FLOAT_EQ (fresh.nextRandom(), 0.8246961236f);
    EXPECT_FLOAT_EQ (fresh.nextRandom(), 0.4436771869f);
}

TEST (TextureRandom, TwoFreshGeneratorsGiveTheSameOutput)
{
    auto a = makeGenerator();
    auto b = makeGenerator();

    // Types 1 to 9 are run in turn on the same pair of generators, so any difference in draws or
    // state would show up later.
    for (int type = 1; type <= 9; ++type)
        for (int i = 0; i < 2000; ++i)
        {
            // The pitch sweeps from 0.5 to 1.999, so coefficient updates happen during the run as
            // well.
            const float pitch = 0.5f + 0.001f * (float) (i % 1500);
            ASSERT_EQ (a.getNextSample (type, 0.8f, pitch), b.getNextSample (type, 0.8f, pitch))
                << "type " << type << " sample " << i;
        }

    // The random state matches too, so both made the same number of draws.
    EXPECT_EQ (a.randomState, b.randomState);
}

TEST (TextureTypes, FirstSamplesFromTheFixedSeed)
{
    struct Case
    {
        int type;
        float amount;
        std::vector<float> expected;
    };

    // At 48 kHz and pitch 1; the draws are 0.8246961236, 0.4436771870, 0.5104218125, ...
    const Case cases[] = {
        { TextureGenerator::tapeHiss, 1.0f, { 0.0389635348f, 0.0166193833f, 0.0112222475f } },
        { TextureGenerator::brokenMotor, 1.0f, { 0.00216238386f, 0.00416507881f } },
        { TextureGenerator::abyssDrone, 1.0f, { 0.0159101101f, 0.0128320900f } },
        { TextureGenerator::eightBit, 1.0f, { 0.129878449f, 0.129878449f } },
        { TextureGenerator::rain, 1.0f, { 0.00551334018f, 0.00445359492f } },
        { TextureGenerator::radio, 0.5f, { 0.0258389697f } },
        { TextureGenerator::mechanical, 1.0f, { 0.0128989894f } },
        { TextureGenerator::vinylDust, 1.0f, { 0.0f, 0.0f, 0.0f } }, // no draw above 0.9991 yet
    };

    for (const auto& c : cases)
    {
        auto generator = makeGenerator();
        const auto samples = render (generator, c.type, c.amount, 1.0f, (int) c.expected.size());
        // The tolerance is 2e-7 absolute plus 1e-5 relative, which allows for float rounding in
        // the filters.
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR (samples[i], c.expected[i], 2.0e-7f + 1.0e-5f * std::abs (c.expected[i]))
                << "type " << c.type << " sample " << i;
    }
}

TEST (TextureTypes, OffAndUnknownTypesAreSilentAndDrawNothing)
{
    auto generator = makeGenerator();
    // The state is checked after each type, so every one of these types must leave it at the seed.
    for (int type : { 1, 0, -3, 10, 1000 })
    {
        for (int i = 0; i < 100; ++i)
            EXPECT_EQ (generator.getNextSample (type, 1.0f, 1.0f), 0.0f) << "type " << type;
        EXPECT_EQ (generator.randomState, TextureGenerator::initialRandomState);
    }
}

TEST (TextureTypes, TinyAmountFreezesEveryState)
{
    auto generator = makeGenerator();
    // 300 samples of each sounding type move every state away from its initial value before the
    // copy is taken.
    for (int type = 2; type <= 9; ++type)
        render (generator, type, 1.0f, 1.0f, 300);

    const auto before = generator;
    // 0.001 counts as tiny, as do zero and negative amounts: none of them changes any state.
    for (float amount : { 0.001f, 0.0005f, 0.0f, -1.0f })
        for (int type = 1; type <= 9; ++type)
            EXPECT_EQ (generator.getNextSample (type, amount, 1.0f), 0.0f);

    // Each state is compared one by one, since the generator has no equality of its own.
    EXPECT_EQ (generator.randomState, before.randomState);
    EXPECT_EQ (generator.humPhase, before.humPhase);
    EXPECT_EQ (generator.whinePhase, before.whinePhase);
    EXPECT_EQ (generator.rumblePhase, before.rumblePhase);
    EXPECT_EQ (generator.stepCountdown, before.stepCountdown);
    EXPECT_EQ (generator.hissState, before.hissState);
    EXPECT_EQ (generator.crackleEnvelope, before.crackleEnvelope);
}

TEST (TextureTypes, PitchCoefficientsFollowThePitch)
{
    for (float pitch : { 0.5f, 1.0f, 2.0f })
    {
        // A default generator is used here, so the coefficients come from updatePitch alone.
        TextureGenerator generator;
        generator.updatePitch (pitch);
        EXPECT_EQ (generator.lastPitch, pitch);
        EXPECT_NEAR (generator.pinkCoefficient1, std::pow (0.99886, (double) pitch), 1.0e-6);
        EXPECT_NEAR (generator.pinkCoefficient2, std::pow (0.99332, (double) pitch), 1.0e-6);
        EXPECT_NEAR (generator.pinkCoefficient3, std::pow (0.969, (double) pitch), 1.0e-6);
        EXPECT_NEAR (generator.driftCoefficient, std::pow (0.98, (double) pitch), 1.0e-6);
    }

    // A change of 0.001 or less keeps the coefficients; a larger one recomputes them.
    auto generator = makeGenerator (48000.0, 1.0f);
    generator.updatePitch (1.0009f);
    EXPECT_EQ (generator.lastPitch, 1.0f);
    EXPECT_FLOAT_EQ (generator.driftCoefficient, 0.98f);
    generator.updatePitch (1.5f);
    EXPECT_EQ (generator.lastPitch, 1.5f);
    EXPECT_NEAR (generator.driftCoefficient, std::pow (0.98, 1.5), 1.0e-6);
}

TEST (TextureTypes, TonalTypesSitAtTheirFundamentalTimesThePitch)
{
    struct Case
    {
        int type;
        double baseFrequency;
        bool analysePower; // the radio whine is noise shaped by the tone: its power carries the tone
    };

    const Case cases[] = {
        { TextureGenerator::brokenMotor, 50.0, false },
        { TextureGenerator::mechanical, 40.0, false },
        { TextureGenerator::radio, 1000.0, true },
    };

    constexpr double sampleRate = 48000.0;
    for (const auto& c : cases)
    {
        for (float pitch : { 0.5f, 1.0f, 2.0f })
        {
            auto generator = makeGenerator (sampleRate, pitch);
            // 65536 samples match the FFT size, so no zero padding is added.
            auto signal = render (generator, c.type, 1.0f, pitch, 1 << 16);
            // Squaring the radio signal shows its tone as a line in the power, at the tone's
            // frequency.
            if (c.analysePower)
                for (auto& s : signal)
                    s = s * s;

            // The test expects, for example, 40 Hz × 0.5 = 20 Hz for mechanical at half pitch.
            EXPECT_NEAR (strongestFrequency (signal, sampleRate), c.baseFrequency * pitch, 1.5)
                << "type " << c.type << " at pitch " << pitch;
        }
    }
}

TEST (TextureTypes, VinylDustFiresRareImpulsesThatDecay)
{
    auto generator = makeGenerator();
    const auto samples = render (generator, TextureGenerator::vinylDust, 1.0f, 1.0f, 200000);

    // Between impulses each sample is 0.9 times the one before.
    int impulses = 0;
    float previous = 0.0f;
    for (float s : samples)
    {
        EXPECT_LE (std::abs (s), 0.95f * 0.9f + 1.0e-6f);
        // Any sample that is not 0.9 times the one before is counted as a new impulse.
        if (std::abs (s - 0.9f * previous) > 1.0e-7f)
            ++impulses;
        previous = s;
    }

    // A draw above 0.9991 fires: about 9 in 10,000 samples.
    EXPECT_GT (impulses, 130);
    // The expected count is about 0.0009 × 200000 = 180 impulses, with room for chance.
    EXPECT_LT (impulses, 230);
}

TEST (TextureTypes, EightBitHoldsLevelsForAPitchDependentTime)
{
    struct Case
    {
        float pitch;
        int shortest, longest;
    };

    // The hold range scales inversely with pitch: 100 to 500 samples at pitch 1, and 50 to 250 at
    // pitch 2.
    for (const auto& c : { Case { 2.0f, 50, 250 }, Case { 1.0f, 100, 500 }, Case { 0.5f, 200, 1000 } })
    {
        auto generator = makeGenerator (48000.0, c.pitch);
        const auto samples = render (generator, TextureGenerator::eightBit, 1.0f, c.pitch, 100000);

        int run = 0, minRun = INT_MAX, maxRun = 0, levels = 0;
        for (size_t i = 1; i < samples.size(); ++i)
        {
            ++run;
            // A run is recorded only when the level changes, so the last level, which has no end,
            // is never counted.
            if (samples[i] != samples[i - 1])
            {
                if (levels++ > 0) // the first level's start is not seen
                {
                    minRun = std::min (minRun, run);
                    maxRun = std::max (maxRun, run);
                }
                run = 0;
            }
            // Every level stays within ±0.2.
            EXPECT_LE (std::abs (samples[i]), 0.2f);
        }

        SCOPED_TRACE ("pitch " + std::to_string (c.pitch));
        EXPECT_GT (levels, 50);
        EXPECT_GE (minRun, c.shortest);
        EXPECT_LE (maxRun, c.longest);
        // The shortest and longest holds must fall within 20% of the range ends.
        EXPECT_LT (minRun, c.shortest + c.shortest / 5); // the range is used, not just its middle
        EXPECT_GT (maxRun, c.longest - c.longest / 5);
    }
}

TEST (TextureTypes, DroneWalkDecaysAndStaysNearZero)
{
    auto generator = makeGenerator (48000.0, 1.0f);
    const auto samples = render (generator, TextureGenerator::abyssDrone, 1.0f, 1.0f, 96000);

    // Sum of squares and peak over two seconds of drone at 48 kHz.
    double sumSquares = 0.0;
    float peak = 0.0f;
    for (float s : samples)
    {
        sumSquares += (double) s * s;
        peak = std::max (peak, std::abs (s));
    }

    // Decaying by 0.98 per sample, the walk settles with a spread of about 0.07 at the output;
    // without the decay it would wander off to the clamp at 0.5.
    const double rms = std::sqrt (sumSquares / (double) samples.size());
    EXPECT_GT (rms, 0.04);
    EXPECT_LT (rms, 0.11);
    EXPECT_LT (peak, 0.45f);
}

TEST (TextureTypes, AmountScalesEveryType)
{
    // Type 1 is left out, since it is silent.
    for (int type = 2; type <= 9; ++type)
    {
        auto full = makeGenerator();
        auto half = makeGenerator();
        // Both generators start from the seed and draw in step, so each full sample has a
        // half-amount twin.
        for (int i = 0; i < 500; ++i)
        {
            const float a = full.getNextSample (type, 1.0f, 1.0f);
            const float b = half.getNextSample (type, 0.5f, 1.0f);
            if (type == TextureGenerator::vinylDust)
                continue; // the crackle's firing threshold also depends on the amount
            // The output is linear in the amount: for example, a full-amount sample of 0.04 should
            // be 0.02 at half amount.
            ASSERT_NEAR (b, 0.5f * a, 1.0e-6f) << "type " << type << " sample " << i;
        }
    }
}

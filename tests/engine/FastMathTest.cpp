#include "engine/FastMath.h"
#include "bench/BlockRoadScenarios.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// The render's cheaper sine, cosine, tangent, power and exponential against the exact functions
// over the whole ranges where the render calls them, with the bounds the engine relies on, and
// the difference all of them make together to ten seconds of a full session.
namespace
{
    // Every float in [from, to] in `steps` even steps, plus the ends.
    std::vector<float> sweep (double from, double to, int steps)
    {
        std::vector<float> values;
        values.reserve ((size_t) steps + 1);
        for (int i = 0; i <= steps; ++i)
            values.push_back ((float) (from + (to - from) * i / steps));
        return values;
    }

    double sinError (float x, float approximation) { return std::abs ((double) approximation - std::sin ((double) x)); }
    double cosError (float x, float approximation) { return std::abs ((double) approximation - std::cos ((double) x)); }
}

TEST (FastMath, SineAndCosineStayWithinTwoTenMillionthsOverTheirWholeRange)
{
    // The whole range the polynomials take (the fold's arguments, any float the distortion
    // drives there), and densely the ranges of the phases: grain windows (0..2 pi), the pitch
    // shifter's (0..pi).
    struct Range { double from, to; int steps; };
    const Range ranges[] = { { -65536.0, 65536.0, 4000000 }, { 0.0, 6.2831853, 2000000 }, { -3.2, 3.2, 1000000 } };

    double largestSin = 0.0, largestCos = 0.0;
    for (const auto& r : ranges)
    {
        const auto x = sweep (r.from, r.to, r.steps);
        std::vector<float> s (x.size()), c (x.size());
        fastmath::sin (x.data(), s.data(), (int) x.size());
        fastmath::cos (x.data(), c.data(), (int) x.size());

        for (size_t i = 0; i < x.size(); ++i)
        {
            largestSin = std::max (largestSin, sinError (x[i], s[i]));
            largestCos = std::max (largestCos, cosError (x[i], c[i]));
            // The one-value forms compute the same.
            if (i % 97 == 0)
            {
                ASSERT_EQ (fastmath::sin (x[i]), s[i]);
                ASSERT_EQ (fastmath::cos (x[i]), c[i]);
            }
        }
    }

    EXPECT_LE (largestSin, 2.0e-7);
    EXPECT_LE (largestCos, 2.0e-7);

    // Beyond the range, and for what is not a number, the library's functions.
    for (const float x : { 65537.0f, -1.0e7f, 3.0e38f })
    {
        EXPECT_EQ (fastmath::sin (x), std::sin (x));
        EXPECT_EQ (fastmath::cos (x), std::cos (x));
    }
    EXPECT_TRUE (std::isnan (fastmath::sin (INFINITY)));
    EXPECT_TRUE (std::isnan (fastmath::sin (NAN)));
}

TEST (FastMath, PreciseSinesAreTheExactValueRoundedToFloat)
{
    // sinPrecise over the whole range, and sinPreciseNear on the runs of phases the oscillators
    // give it: 64 phases advancing by steps from a 0.2 Hz sweep up to a 20 Hz flutter at 48 kHz
    // (and far more, which falls back), wrapping past 2 pi, offset by 2 for Flux's right channel.
    const auto x = sweep (-65536.0, 65536.0, 3000000);
    std::vector<float> s (x.size());
    fastmath::sinPrecise (x.data(), s.data(), (int) x.size());
    double largest = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
        largest = std::max (largest, sinError (x[i], s[i]));
    EXPECT_LE (largest, 3.0e-8);

    juce::Random random (5);
    double largestNear = 0.0;
    for (int run = 0; run < 40000; ++run)
    {
        const float step = (float) std::pow (10.0, -5.5 + 4.0 * random.nextDouble());
        float phase = 6.2831853f * random.nextFloat();
        const float offset = run % 2 == 0 ? 0.0f : 2.0f;
        float phases[64], sines[64];
        for (auto& p : phases)
        {
            phase += step;
            if (phase > 6.2831853f)
                phase -= 6.2831853f;
            p = phase + offset;
        }
        fastmath::sinPreciseNear (phases, sines, 64);
        for (int k = 0; k < 64; ++k)
            largestNear = std::max (largestNear, sinError (phases[k], sines[k]));
    }
    EXPECT_LE (largestNear, 3.0e-8);
}

TEST (FastMath, NearSinesInFloatStayWithinSixHundredMillionths)
{
    // sinNear on runs of 64 phases as the oscillators give them, with steps from a slow sweep up to
    // runs spread over more than 0.25 (which fall back), so that every degree of the series is
    // taken; wrapping past 2 pi, offset by 2 as Flux's right channel is, and far out where the
    // reduction takes several turns.
    juce::Random random (7);
    double largest = 0.0;
    int series = 0;
    for (int run = 0; run < 60000; ++run)
    {
        const float step = (float) std::pow (10.0, -6.0 + 3.8 * random.nextDouble());
        float phase = run % 5 == 4 ? 20000.0f * (random.nextFloat() - 0.5f) : 6.2831853f * random.nextFloat();
        const float offset = run % 2 == 0 ? 0.0f : 2.0f;
        float phases[64], sines[64], given[64];
        for (auto& p : phases)
        {
            phase += step;
            if (phase > 6.2831853f && phase < 7.0f)
                phase -= 6.2831853f;
            p = phase + offset;
        }
        series += std::abs (phases[63] - phases[0]) <= 0.25f ? 1 : 0;

        fastmath::sinNear (phases, sines, 64);
        fastmath::sinNear (phases, given, 64, fastmath::sinCosPrecise ((double) phases[0]));
        for (int k = 0; k < 64; ++k)
        {
            largest = std::max (largest, sinError (phases[k], sines[k]));
            ASSERT_EQ (sines[k], given[k]);
        }
    }
    EXPECT_GT (series, 40000);
    EXPECT_LE (largest, 6.0e-8);

    const auto sc = fastmath::sinCosPrecise (2.5);
    EXPECT_NEAR (sc.sin, std::sin (2.5), 1.0e-11);
    EXPECT_NEAR (sc.cos, std::cos (2.5), 1.0e-11);
}

TEST (FastMath, TangentPowerAndExponentialKeepTheirRelativeBounds)
{
    // tan of pi x cutoff / rate for every cutoff a filter takes (up to 0.49 of the rate) and a
    // little beyond, where the library takes over.
    double tanError = 0.0;
    for (int i = 1; i <= 2000000; ++i)
    {
        const double x = 1.5550883635269477 * i / 2000000.0;
        tanError = std::max (tanError, std::abs (fastmath::tan (x) / std::tan (x) - 1.0));
    }
    EXPECT_LE (tanError, 1.0e-12);
    EXPECT_EQ (fastmath::tan (1.56), std::tan (1.56));
    EXPECT_EQ (fastmath::tan (-0.1), std::tan (-0.1));

    // 2^x over the range it reduces (the filters' corners take 0..10), log2 over every normal
    // double, and the powers of positive bases (q from 0.707 to 10 to the 0.35, and more).
    double exp2Error = 0.0, log2Error = 0.0, powError = 0.0;
    for (int i = 0; i <= 2000000; ++i)
    {
        const double x = -1000.0 + 2000.0 * i / 2000000.0;
        exp2Error = std::max (exp2Error, std::abs (fastmath::exp2 (x) / std::exp2 (x) - 1.0));
    }
    for (double x = 1.0e-300; x < 1.0e300; x *= 1.000173)
        log2Error = std::max (log2Error, std::abs (fastmath::log2 (x) - std::log2 (x)) / std::max (1.0, std::abs (std::log2 (x))));
    for (double base = 1.0e-6; base < 1.0e6; base *= 1.0137)
        for (double exponent = -4.0; exponent <= 4.0; exponent += 0.0173)
            powError = std::max (powError, std::abs (fastmath::pow (base, exponent) / std::pow (base, exponent) - 1.0));

    EXPECT_LE (exp2Error, 1.0e-12);
    EXPECT_LE (log2Error, 1.0e-12);
    EXPECT_LE (powError, 1.0e-12);
    EXPECT_EQ (fastmath::exp2 (0.0), 1.0);
    EXPECT_EQ (fastmath::exp2 (1200.0), std::exp2 (1200.0));
    EXPECT_TRUE (std::isnan (fastmath::log2 (-1.0)));
}

TEST (FastMath, TheSwitchGivesTheLibraryFunctions)
{
    const fastmath::ScopedExactFunctions exact;
    const float values[] = { 0.3f, 2.0f, -7.5f, 1000.25f };
    float out[4];

    fastmath::sin (values, out, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (out[i], std::sin (values[i]));
    fastmath::sinPreciseNear (values, out, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (out[i], std::sin (values[i]));
    fastmath::sinNear (values, out, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (out[i], std::sin (values[i]));
    const float near[] = { 1.0f, 1.01f, 1.02f, 1.03f };
    fastmath::sinNear (near, out, 4, fastmath::sinCosPrecise (1.0));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (out[i], std::sin (near[i]));
    fastmath::cos (values, out, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (out[i], std::cos (values[i]));

    EXPECT_EQ (fastmath::tan (0.7), std::tan (0.7));
    EXPECT_EQ (fastmath::exp2 (3.3), std::exp2 (3.3));
    EXPECT_EQ (fastmath::log2 (3.3), std::log2 (3.3));
    EXPECT_EQ (fastmath::pow (3.3, 0.35), std::pow (3.3, 0.35));
}

// Ten seconds of the full-load benchmark scenario (eight tracks with every stage, LFOs on the
// track filters, the whole master section and the morph engine), rendered with the cheaper
// functions and with the exact ones: the difference stays below -90 dBFS RMS.
TEST (FastMath, AFullSessionChangesByLessThanMinus90DecibelsRms)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    const int blocks = (int) (10.0 * rate) / block;

    const auto render = [&] (bool exact)
    {
        const fastmath::ScopedExactFunctions mode (exact);
        BrackwaterAudioProcessor processor;
        processor.setRateAndBufferSizeDetails (rate, block);
        processor.prepareToPlay (rate, block);
        block_road_scenarios::fullLoad (processor);

        const int channels = juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, block);
        buffer.clear();
        juce::MidiBuffer midi;
        block_road_scenarios::NoiseInput input;
        std::vector<float> out;
        out.reserve ((size_t) (2 * blocks * block));

        for (int b = 0; b < blocks; ++b)
        {
            input.fill (buffer);
            processor.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                out.insert (out.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + block);
        }
        return out;
    };

    const auto fast = render (false);
    const auto exact = render (true);
    ASSERT_EQ (fast.size(), exact.size());

    double difference = 0.0, level = 0.0;
    for (size_t i = 0; i < fast.size(); ++i)
    {
        const double d = (double) fast[i] - (double) exact[i];
        difference += d * d;
        level += (double) exact[i] * exact[i];
    }
    const double differenceDb = 20.0 * std::log10 (std::sqrt (difference / (double) fast.size()) + 1.0e-30);
    const double levelDb = 20.0 * std::log10 (std::sqrt (level / (double) fast.size()));
    RecordProperty ("difference_dbfs_rms", juce::String (differenceDb, 1).toStdString());
    std::cout << "[ figure   ] difference " << differenceDb << " dBFS RMS on a render of " << levelDb << " dBFS RMS\n";

    EXPECT_GT (levelDb, -30.0);
    EXPECT_LT (differenceDb, -90.0);
}

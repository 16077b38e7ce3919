#include "tests/engine/MasterTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

using namespace master_test;

namespace
{
    constexpr int blockSize = 512;

    // Plays a sine on the main channels through the post-track stages for `seconds` and returns
    // channel 0 of the output.
    std::vector<float> runSine (BlockDriver& driver, double frequency, float amplitude, double seconds,
                                std::size_t& allocations)
    {
        const double fs = driver.harness.sampleRate;
        const int total = (int) std::ceil (seconds * fs / blockSize) * blockSize;
        std::vector<float> output ((size_t) total);
        auto buffer = driver.harness.makeBlock (blockSize);

        AllocationCounter counter;
        for (int start = 0; start < total; start += blockSize)
        {
            driver.clearScratch (blockSize);
            driver.setMasterTargets (start == 0);
            buffer.clear();
            for (int i = 0; i < blockSize; ++i)
            {
                const float x = amplitude * (float) std::sin (2.0 * pi * frequency * (start + i) / fs);
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }
            driver.finishBlock (buffer, blockSize);
            std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize, output.begin() + start);
        }
        allocations = counter.allocations();
        return output;
    }

    struct ResponseCase
    {
        const char* name;
        double sampleRate;
        float filter, resonance, tube;
        double tolerance; // relative, on the complex response
    };

    void PrintTo (const ResponseCase& c, std::ostream* os) { *os << c.name; }

    class MasterChainResponse : public testing::TestWithParam<ResponseCase> {};
}

// A quiet 1 kHz sine through the whole chain: the filter pair with its makeup and drive, the
// tube, the DC blocker, the 5 ms flutter delay and the limiter's fixed output gain, in amplitude
// and phase.
TEST_P (MasterChainResponse, QuietSineMatchesTheChainFormulas)
{
    const auto& c = GetParam();
    BlockDriver driver (c.sampleRate, blockSize);
    driver.harness.setParameter ("MASTER_FILT", c.filter);
    driver.harness.setParameter ("MASTER_RES", c.resonance);
    driver.harness.setParameter ("MASTER_TUBE", c.tube);

    std::size_t allocations = 0;
    const auto out = runSine (driver, 1000.0, 0.004f, 1.0, allocations);
    EXPECT_EQ (allocations, 0u);

    const auto measured = measureTail (out, 1000.0, c.sampleRate) / 0.004;
    const auto expected = masterResponse (1000.0, c.sampleRate, c.filter, c.resonance, c.tube);

    EXPECT_LT (std::abs (measured - expected), c.tolerance * std::abs (expected))
        << "measured " << std::abs (measured) << " at " << std::arg (measured) << " rad, expected "
        << std::abs (expected) << " at " << std::arg (expected) << " rad";
}

INSTANTIATE_TEST_SUITE_P (
    Table, MasterChainResponse,
    testing::Values (
        // 0.5 * (LP 20 kHz + HP 20 Hz) x 1.129 makeup x 1.540 limiter, 240 samples late.
        ResponseCase { "Defaults48k", 48000.0, 0.5f, 0.0f, 0.0f, 2.0e-3 },
        // tanhApprox(3.5 x) / 1.4: a small-signal slope of 2.5.
        ResponseCase { "Tube1", 48000.0, 0.5f, 0.0f, 1.0f, 2.0e-3 },
        // q 10: makeup 0.447 and drive 1.4.
        ResponseCase { "Resonance1", 48000.0, 0.5f, 1.0f, 0.0f, 2.0e-3 },
        // A pure low-pass at 20 Hz.
        ResponseCase { "Filter0", 48000.0, 0.0f, 0.0f, 0.0f, 1.0e-2 },
        // A pure high-pass at 20 kHz.
        ResponseCase { "Filter1", 48000.0, 1.0f, 0.0f, 0.0f, 1.0e-2 },
        // 220.5 samples of flutter delay: every output is a Catmull-Rom read halfway.
        ResponseCase { "Defaults44k1", 44100.0, 0.5f, 0.0f, 0.0f, 2.0e-3 },
        // Below 44.1 kHz the 20 kHz low-pass would reach half the rate; it stays below and plays.
        ResponseCase { "Defaults40k", 40000.0, 0.5f, 0.0f, 0.0f, 2.0e-3 },
        ResponseCase { "Defaults32k", 32000.0, 0.5f, 0.0f, 0.0f, 2.0e-3 }),
    [] (const testing::TestParamInfo<ResponseCase>& param) { return std::string (param.param.name); });

// A loud signal: the limiter's first stage (-10 dB, 4:1) settles on the signal's peak P, so
// its output peak is 10^(-10/20 x 0.75) x P^0.25 times the fixed output gain; nothing passes full scale.
TEST (MasterChain, LimiterCompressesALoudSignalBelowFullScale)
{
    BlockDriver driver;
    std::size_t allocations = 0;
    const auto out = runSine (driver, 1000.0, 4.0f, 0.5, allocations);
    EXPECT_EQ (allocations, 0u);

    float peak = 0.0f;
    for (size_t i = out.size() / 2; i < out.size(); ++i)
        peak = std::max (peak, std::abs (out[i]));

    const double enteringPeak = tanhApprox (4.0f / std::pow (0.707f, 0.35f));
    const double expected = limiterSmallSignalGain() * std::pow (10.0, -0.5 * 0.75) * std::pow (enteringPeak, 0.25);
    EXPECT_NEAR (peak, expected, 0.03 * expected);
    EXPECT_LE (peak, 1.0f);
}

// The delay return: "DELAY_MIX" 0 returns the send itself; the type is the raw value truncated,
// so 1.99 feeds each line from its own tap and 3.7 crosses them.
TEST (MasterChain, DelayReturnFollowsMixAndTruncatedType)
{
    struct Case { float mix, type; bool secondEchoOnRight; };
    for (const auto& c : { Case { 1.0f, 1.99f, false }, Case { 1.0f, 3.7f, true }, Case { 0.0f, 3.7f, false } })
    {
        BlockDriver driver;
        auto& p = driver.p();
        driver.harness.setParameter ("DELAY_TIME", 0.0f); // 100 samples
        driver.harness.setParameter ("DELAY_FDBK", 0.5f);
        driver.harness.setParameter ("DELAY_MIX", c.mix);
        driver.harness.setParameter ("DELAY_TYPE", c.type);

        auto buffer = driver.harness.makeBlock (blockSize);
        driver.clearScratch (blockSize);
        driver.setMasterTargets (true);
        p.delaySend.setSample (0, 0, 0.5f);

        AllocationCounter counter;
        driver.finishBlock (buffer, blockSize);
        EXPECT_EQ (counter.allocations(), 0u);

        const auto& ret = p.delayReturn;
        if (c.mix == 0.0f)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    ASSERT_EQ (ret.getSample (ch, i), p.delaySend.getSample (ch, i));
            continue;
        }

        const float firstEcho = tanhApprox (0.5f);
        const float secondEcho = tanhApprox (0.5f * tanhApprox (firstEcho));
        EXPECT_NEAR (ret.getSample (0, 100), firstEcho, 1.0e-6f) << c.type;
        EXPECT_NEAR (ret.getSample (1, 100), 0.0f, 1.0e-6f) << c.type;
        EXPECT_NEAR (ret.getSample (c.secondEchoOnRight ? 1 : 0, 200), secondEcho, 1.0e-6f) << c.type;
        EXPECT_NEAR (ret.getSample (c.secondEchoOnRight ? 0 : 1, 200), 0.0f, 1.0e-6f) << c.type;
    }
}

TEST (MasterDelay, DelayTimeGlidesToOneAndAHalfSecondsTimesTime)
{
    MasterDelay delay;
    delay.prepare (48000.0, 100 + 96000);
    juce::AudioBuffer<float> block (2, 4800);

    // Five seconds of silence let the time glide (0.2 s time constant) from 100 samples to its target.
    for (int b = 0; b < 50; ++b)
    {
        block.clear();
        delay.process (block, 0.25f, 0.0f, 1.0f, MasterDelay::digital);
    }

    const int expectedDelay = (int) (48000.0 * 1.5 * 0.25) + 100; // 18100
    std::vector<float> out;
    for (int b = 0; b < 4; ++b)
    {
        block.clear();
        if (b == 0)
            block.setSample (0, 0, 0.5f);
        delay.process (block, 0.25f, 0.0f, 1.0f, MasterDelay::digital);
        out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + block.getNumSamples());
    }

    EXPECT_NEAR (out[(size_t) expectedDelay], tanhApprox (0.5f), 1.0e-5f);
    EXPECT_NEAR (out[(size_t) expectedDelay - 1], 0.0f, 1.0e-5f);
    EXPECT_NEAR (out[(size_t) expectedDelay + 1], 0.0f, 1.0e-5f);
}

TEST (MasterDelay, UnpreparedDelayPassesTheSend)
{
    MasterDelay delay;
    juce::AudioBuffer<float> block (2, 64);
    for (int i = 0; i < 64; ++i)
        block.setSample (0, i, (float) i), block.setSample (1, i, -(float) i);
    delay.process (block, 0.5f, 0.5f, 1.0f, MasterDelay::tape);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (block.getSample (0, i), (float) i);
}

namespace
{
    // Runs the shimmer room on a reverb send of the given level and returns the largest
    // magnitude the shimmer loop held after any block.
    float runShimmer (BlockDriver& driver, float level, int blocks)
    {
        auto& p = driver.p();
        auto buffer = driver.harness.makeBlock (blockSize);
        juce::Random random (7);
        float largest = 0.0f;

        AllocationCounter counter;
        for (int b = 0; b < blocks; ++b)
        {
            driver.clearScratch (blockSize);
            driver.setMasterTargets (b == 0);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    p.reverbSend.setSample (ch, i, level * (random.nextFloat() * 2.0f - 1.0f));
            buffer.clear();
            driver.finishBlock (buffer, blockSize);
            largest = std::max ({ largest, p.shimmerBuffer.getMagnitude (0, 0, blockSize),
                                  p.shimmerBuffer.getMagnitude (1, 0, blockSize) });
        }
        EXPECT_EQ (counter.allocations(), 0u);
        return largest;
    }
}

// The type is handed over to the audio thread: the request leaves the running shimmer alone,
// and the next block takes it over and empties the loop.
TEST (MasterChain, ReverbTypeIsTakenOverAtTheNextBlock)
{
    BlockDriver driver;
    auto& p = driver.p();
    p.setReverbType (3);
    EXPECT_EQ (p.activeReverbType, 1);

    EXPECT_GT (runShimmer (driver, 0.3f, 40), 0.0f);
    EXPECT_EQ (p.activeReverbType, 3);
    const float before = p.shimmerBuffer.getMagnitude (0, 0, blockSize);
    ASSERT_GT (before, 0.0f);

    p.setReverbType (1);
    EXPECT_EQ (p.reverbType.load(), 1);
    EXPECT_EQ (p.shimmerBuffer.getMagnitude (0, 0, blockSize), before);

    p.applyReverbType();
    EXPECT_EQ (p.activeReverbType, 1);
    EXPECT_EQ (p.shimmerBuffer.getMagnitude (0, 0, p.shimmerBuffer.getNumSamples()), 0.0f);
    EXPECT_EQ (p.shimmerBuffer.getMagnitude (1, 0, p.shimmerBuffer.getNumSamples()), 0.0f);
    EXPECT_FLOAT_EQ (p.reverbParameters.roomSize, 0.75f);
    EXPECT_FLOAT_EQ (p.reverbParameters.damping, 0.5f);
}

TEST (MasterChain, RunawayShimmerEmptiesItself)
{
    BlockDriver driver;
    driver.p().setReverbType (3);
    EXPECT_LE (runShimmer (driver, 20000.0f, 40), 2.0f);
    EXPECT_EQ (driver.p().shimmerBuffer.getMagnitude (0, 0, blockSize), 0.0f);
}

namespace
{
    // Mean level of frequency f over consecutive 20 ms segments (the shifter's output changes
    // phase at every window, so one long coherent sum would cancel itself).
    double toneLevel (const std::vector<float>& x, int start, int end, double f, double fs)
    {
        const int segment = (int) (0.02 * fs);
        double sum = 0.0;
        int segments = 0;
        for (int s = start; s + segment <= end; s += segment, ++segments)
            sum += std::abs (measure (x, s, segment, f, fs));
        return sum / segments;
    }
}

// The shifter plays a tone an octave up, also at rates whose window is longer than 16384 samples.
TEST (PitchShifter, ShiftsAnOctaveUpAtEveryRate)
{
    for (const double fs : { 48000.0, 192000.0 })
    {
        PitchShifter shifter;
        shifter.prepare (fs);
        EXPECT_FLOAT_EQ (shifter.windowSamples, (float) fs * 0.136f);

        const int total = (int) (2.0 * fs);
        std::vector<float> out ((size_t) total);
        AllocationCounter counter;
        for (int i = 0; i < total; ++i)
            out[(size_t) i] = shifter.processSample (0.5f * (float) std::sin (2.0 * pi * 300.0 * i / fs));
        EXPECT_EQ (counter.allocations(), 0u);

        const double up = toneLevel (out, total / 2, total, 600.0, fs);
        const double same = toneLevel (out, total / 2, total, 300.0, fs);
        EXPECT_GT (up, 0.1) << fs;
        EXPECT_GT (up, 10.0 * same) << fs;
    }
}

#include "engine/MorphEngine.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    constexpr int blockSize = 512;

    // Overlap-add gain at each position within a hop: a quarter of the sum of the squared,
    // normalised Hann window over the four frames that overlap there.
    std::vector<double> overlapGain()
    {
        std::vector<double> w (1024);
        double sum = 0.0;
        for (int i = 0; i < 1024; ++i)
            sum += (w[(size_t) i] = 0.5 - 0.5 * std::cos (2.0 * 3.14159265358979323846 * i / 1023.0));
        for (auto& x : w)
            x *= 1024.0 / sum;

        std::vector<double> g (256);
        for (int k = 0; k < 256; ++k)
            for (int m = 0; m < 4; ++m)
                g[(size_t) k] += 0.25 * w[(size_t) (k + 256 * m)] * w[(size_t) (k + 256 * m)];
        return g;
    }

    struct MorphRun
    {
        juce::AudioBuffer<float> inputA, inputB, output;
    };

    // Feeds `blocks` blocks of the given buses through a fresh engine at 48 kHz.
    MorphRun run (int blocks, int outputChannels, float balance, float blur, float contrast,
                  float levelA, float levelB, bool sameNoise, bool smoothB = false)
    {
        const int total = blocks * blockSize;
        MorphRun r { juce::AudioBuffer<float> (2, total), juce::AudioBuffer<float> (2, total),
                     juce::AudioBuffer<float> (outputChannels, total) };
        juce::Random random (3);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < total; ++i)
            {
                const float a = random.nextFloat() * 2.0f - 1.0f;
                const float b = sameNoise ? a : random.nextFloat() * 2.0f - 1.0f;
                r.inputA.setSample (ch, i, levelA * a);
                r.inputB.setSample (ch, i, levelB * b);
            }
        if (smoothB) // (1 + 2z^-1 + z^-2) / 4: nothing left at half the sample rate
            for (int ch = 0; ch < 2; ++ch)
                for (int i = total - 1; i >= 2; --i)
                    r.inputB.setSample (ch, i, 0.25f * (r.inputB.getSample (ch, i) + 2.0f * r.inputB.getSample (ch, i - 1)
                                                        + r.inputB.getSample (ch, i - 2)));
        r.output.clear();

        MorphEngine engine;
        engine.prepare ({ 48000.0, (juce::uint32) blockSize, 2 });
        juce::AudioBuffer<float> busA (2, blockSize), busB (2, blockSize), out (outputChannels, blockSize);

        AllocationCounter counter;
        for (int start = 0; start < total; start += blockSize)
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                busA.copyFrom (ch, 0, r.inputA, ch, start, blockSize);
                busB.copyFrom (ch, 0, r.inputB, ch, start, blockSize);
            }
            out.clear();
            engine.process (busA, busB, out, blockSize, balance, blur, contrast);
            for (int ch = 0; ch < outputChannels; ++ch)
                r.output.copyFrom (ch, start, out, ch, 0, blockSize);
        }
        EXPECT_EQ (counter.allocations(), 0u);
        return r;
    }

    // Largest deviation of the output from `source` delayed by 1023 samples times the
    // overlap-add gain, over the samples whose four frames are all complete.
    float deviationFromDelayedInput (const juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& source, int ch)
    {
        const auto gain = overlapGain();
        float worst = 0.0f;
        for (int t = 2048; t < output.getNumSamples(); ++t)
        {
            // Frames run after the samples 255, 511, ...; a frame's first sample lands at its own time.
            const double expected = source.getSample (ch, t - 1023) * gain[(size_t) ((t - 255) % 256)];
            worst = std::max (worst, (float) std::abs (output.getSample (ch, t) - expected));
        }
        return worst;
    }
}

TEST (MorphEngine, OverlapAddGainIsAboutOnePointFiveZeroOneFive)
{
    for (const double g : overlapGain())
        EXPECT_NEAR (g, 1.5015, 0.0002);
}

// The same noise on both buses, balance 0.5, contrast 1, no blur: the input, 1023 samples late,
// scaled by the window's overlap-add gain, on both channels.
TEST (MorphEngine, SameSignalOnBothBusesComesBackDelayedAndScaled)
{
    const auto r = run (24, 2, 0.5f, 0.0f, 1.0f, 0.5f, 0.5f, true);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_LT (deviationFromDelayedInput (r.output, r.inputA, ch), 1.0e-4f) << ch;
}

// With one bus silent, balance 0 keeps bus A whole and balance 1 keeps bus B. The half-rate bin
// always comes from bus A, so bus B is given nothing there.
TEST (MorphEngine, BalanceAtEitherEndPassesThatBus)
{
    const auto onlyA = run (16, 2, 0.0f, 0.0f, 1.0f, 0.5f, 0.0f, false);
    EXPECT_LT (deviationFromDelayedInput (onlyA.output, onlyA.inputA, 0), 1.0e-4f);

    const auto onlyB = run (16, 2, 1.0f, 0.0f, 1.0f, 0.0f, 0.5f, false, true);
    EXPECT_LT (deviationFromDelayedInput (onlyB.output, onlyB.inputB, 1), 1.0e-4f);

    // Between the ends, a bin only one bus fills is dropped.
    const auto half = run (16, 2, 0.5f, 0.0f, 1.0f, 0.0f, 0.5f, false, true);
    EXPECT_LT (half.output.getMagnitude (0, 2048, half.output.getNumSamples() - 2048), 0.01f);
}

// Contrast within 0.01 of 1 is no contrast at all.
TEST (MorphEngine, ContrastWithinOnePercentOfOneChangesNothing)
{
    const auto plain = run (12, 2, 0.3f, 0.0f, 1.0f, 0.5f, 0.4f, false);
    const auto near = run (12, 2, 0.3f, 0.0f, 1.005f, 0.5f, 0.4f, false);
    const auto strong = run (12, 2, 0.3f, 0.0f, 2.0f, 0.5f, 0.4f, false);

    float differenceNear = 0.0f, differenceStrong = 0.0f;
    for (int i = 0; i < plain.output.getNumSamples(); ++i)
    {
        differenceNear = std::max (differenceNear, std::abs (plain.output.getSample (0, i) - near.output.getSample (0, i)));
        differenceStrong = std::max (differenceStrong, std::abs (plain.output.getSample (0, i) - strong.output.getSample (0, i)));
    }
    EXPECT_EQ (differenceNear, 0.0f);
    EXPECT_GT (differenceStrong, 0.01f);
}

TEST (MorphEngine, SilentBusesGiveExactSilence)
{
    for (const float blur : { 0.0f, 0.9f })
    {
        const auto r = run (8, 2, 0.5f, blur, 2.0f, 0.0f, 0.0f, false);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < r.output.getNumSamples(); ++i)
                ASSERT_EQ (r.output.getSample (ch, i), 0.0f);
    }
}

TEST (MorphEngine, OneChannelOutputRunsChannelZeroOnly)
{
    const auto r = run (16, 1, 0.5f, 0.0f, 1.0f, 0.5f, 0.5f, true);
    EXPECT_LT (deviationFromDelayedInput (r.output, r.inputA, 0), 1.0e-4f);
}

// The blur's per-frame factor follows the sample rate: 0.9 at 88.2 kHz is 0.9^0.5 per frame,
// so the first frame keeps (1 - 0.949) of each magnitude.
TEST (MorphEngine, BlurIsScaledBySampleRate)
{
    MorphEngine engine;
    engine.prepare ({ 88200.0, (juce::uint32) blockSize, 2 });
    juce::AudioBuffer<float> busA (2, 256), busB (2, 256), out (2, 256);
    busB.clear();
    for (int i = 0; i < 256; ++i)
        busA.setSample (0, i, (float) std::sin (0.3 * i)), busA.setSample (1, i, 0.0f);
    out.clear();
    engine.process (busA, busB, out, 256, 0.0f, 0.9f, 1.0f);

    // Bin magnitudes of A's first frame: the windowed block, transformed.
    std::vector<float> frame (2048, 0.0f);
    for (int k = 0; k < 1024; ++k)
        frame[(size_t) k] = k < 768 ? 0.0f : busA.getSample (0, k - 768);
    engine.window.multiplyWithWindowingTable (frame.data(), 1024);
    juce::dsp::FFT reference (MorphEngine::fftOrder);
    reference.performRealOnlyForwardTransform (frame.data());

    const float t = std::pow (0.9f, 0.5f);
    for (int j = 1; j < 512; j += 37)
    {
        const float v = std::hypot (frame[(size_t) (2 * j)], frame[(size_t) (2 * j + 1)]);
        const float expected = (1.0f - t) * v < 1.0e-9f ? 0.0f : (1.0f - t) * v;
        EXPECT_NEAR (engine.smoothedA[0][(size_t) j], expected, 1.0e-4f * std::max (1.0f, v)) << j;
    }
}

namespace
{
    // Skipping silence while the engine is idle lands later input on the same frame grid as
    // feeding that silence through: the outputs match sample for sample.
    TEST (MorphEngineIdle, AdvancingOverSilenceMatchesProcessingIt)
    {
        constexpr int silent = 1024, total = 6016; // whole blocks of 32
        juce::AudioBuffer<float> a (2, total), b (2, total), fed (2, total), skipped (2, total - silent);
        a.clear();
        b.clear();
        juce::Random random (5);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = silent; i < total; ++i)
            {
                a.setSample (ch, i, random.nextFloat() - 0.5f);
                b.setSample (ch, i, 0.3f * (random.nextFloat() - 0.5f));
            }
        fed.clear();
        skipped.clear();

        MorphEngine processing, idle;
        processing.prepare ({ 48000.0, 32, 2 });
        idle.prepare ({ 48000.0, 32, 2 });

        for (int start = 0; start < total; start += 32)
        {
            const int n = juce::jmin (32, total - start);
            juce::AudioBuffer<float> viewA (a.getArrayOfWritePointers(), 2, start, n);
            juce::AudioBuffer<float> viewB (b.getArrayOfWritePointers(), 2, start, n);
            juce::AudioBuffer<float> out (fed.getArrayOfWritePointers(), 2, start, n);
            processing.process (viewA, viewB, out, n, 0.4f, 0.3f, 1.5f);

            if (start + n <= silent)
            {
                idle.advanceIdle (n);
                continue;
            }
            juce::AudioBuffer<float> outIdle (skipped.getArrayOfWritePointers(), 2, start - silent, n);
            idle.process (viewA, viewB, outIdle, n, 0.4f, 0.3f, 1.5f);
        }

        float largest = 0.0f, peak = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_EQ (fed.getMagnitude (ch, 0, silent), 0.0f);
            for (int i = silent; i < total; ++i)
            {
                largest = juce::jmax (largest, std::abs (fed.getSample (ch, i) - skipped.getSample (ch, i - silent)));
                peak = juce::jmax (peak, std::abs (fed.getSample (ch, i)));
            }
        }
        EXPECT_GT (peak, 0.01f);
        EXPECT_EQ (largest, 0.0f);
    }
}

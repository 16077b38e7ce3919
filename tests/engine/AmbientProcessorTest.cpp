#include "engine/AmbientProcessor.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    juce::AudioBuffer<float> noise (int numChannels, int numSamples, int seed)
    {
        juce::Random random (seed);
        juce::AudioBuffer<float> b (numChannels, numSamples);
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                b.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
        return b;
    }

    // Runs a whole signal through the unit in blocks, as the track's render does.
    void processInBlocks (AmbientProcessor& unit, juce::AudioBuffer<float>& signal, float flux, float aura, int blockSize = 512)
    {
        for (int start = 0; start < signal.getNumSamples(); start += blockSize)
        {
            const int n = juce::jmin (blockSize, signal.getNumSamples() - start);
            juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), signal.getNumChannels(), start, n);
            unit.process (block, flux, aura, n);
        }
    }
}

TEST (AmbientProcessor, FluxAndAuraAtZeroAreTheIdentity)
{
    AmbientProcessor unit;
    unit.prepare (48000.0, 2);

    const auto input = noise (2, 48000, 1);
    auto output = input;
    {
        AllocationCounter counter;
        processInBlocks (unit, output, 0.0f, 0.0f);
        EXPECT_EQ (counter.allocations(), 0u);
    }

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (ch, i), input.getSample (ch, i));

    // A buffer of one channel is left alone whatever the amounts.
    const auto mono = noise (1, 512, 2);
    auto monoOut = mono;
    unit.process (monoOut, 1.0f, 1.0f, 512);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (monoOut.getSample (0, i), mono.getSample (0, i));
}

TEST (AmbientProcessor, AmountsRampLinearlyOver50And100Milliseconds)
{
    AmbientProcessor unit;
    unit.prepare (48000.0, 0);

    juce::AudioBuffer<float> silence (2, 1200);
    silence.clear();
    unit.process (silence, 1.0f, 1.0f, 1200);
    EXPECT_NEAR (unit.fluxSmoother.getCurrentValue(), 0.5f, 1.0e-4f);
    EXPECT_NEAR (unit.auraSmoother.getCurrentValue(), 0.25f, 1.0e-4f);

    unit.process (silence, 1.0f, 1.0f, 1200);
    EXPECT_EQ (unit.fluxSmoother.getCurrentValue(), 1.0f);
    unit.process (silence, 1.0f, 1.0f, 1200);
    unit.process (silence, 1.0f, 1.0f, 1200);
    EXPECT_EQ (unit.auraSmoother.getCurrentValue(), 1.0f);
}

TEST (AmbientProcessor, FullFluxDelaysBy10MsPlusMinus3MsWobblingAt2Point5Hz)
{
    const double rate = 48000.0;
    AmbientProcessor unit;
    unit.prepare (rate, 0);

    // A ramp makes the delay readable sample by sample: linear interpolation of a ramp is exact.
    const int total = 96000;
    juce::AudioBuffer<float> signal (2, total);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < total; ++i)
            signal.setSample (ch, i, (float) i);
    processInBlocks (unit, signal, 1.0f, 0.0f);

    const int settled = 2400 + 700; // past the 50 ms ramp and the longest delay
    float minDelay = 1.0e9f, maxDelay = -1.0e9f;
    std::vector<int> peaks;
    std::vector<float> delayLeft ((size_t) total), delayRight ((size_t) total);
    for (int i = settled; i < total; ++i)
    {
        delayLeft[(size_t) i] = (float) i - signal.getSample (0, i);
        delayRight[(size_t) i] = (float) i - signal.getSample (1, i);
        minDelay = std::min (minDelay, delayLeft[(size_t) i]);
        maxDelay = std::max (maxDelay, delayLeft[(size_t) i]);
    }
    EXPECT_NEAR (minDelay, 480.0f - 144.0f, 0.1f);
    EXPECT_NEAR (maxDelay, 480.0f + 144.0f, 0.1f);

    // The maxima of the left delay, one per LFO cycle: the middle of each run of samples near
    // the maximum.
    for (int i = settled; i < total; ++i)
    {
        if (delayLeft[(size_t) i] <= maxDelay - 0.05f)
            continue;
        int end = i;
        while (end + 1 < total && delayLeft[(size_t) end + 1] > maxDelay - 0.05f)
            ++end;
        if (i > settled && end < total - 1)
            peaks.push_back ((i + end) / 2);
        i = end;
    }
    ASSERT_GE (peaks.size(), 3u); // 2 s at 2.5 Hz
    for (size_t k = 1; k < peaks.size(); ++k)
        EXPECT_NEAR (peaks[k] - peaks[k - 1], 48000 / 2.5, 100.0);

    // The right channel's wobble leads by 2 radians: at the left peak (phase pi/2) it sits at
    // 480 + 144 sin (pi/2 + 2).
    for (int peak : peaks)
        EXPECT_NEAR (delayRight[(size_t) peak], 480.0f + 144.0f * std::cos (2.0f), 1.0f);
}

TEST (AmbientProcessor, AuraTapsSit150And230MsBackAtTheTapGain)
{
    const struct { float aura; float tapGain; } cases[] = { { 1.0f, 0.75f }, { 0.5f, 0.375f } };
    const double rate = 48000.0;

    for (const auto& c : cases)
    {
        for (int channel = 0; channel < 2; ++channel)
        {
            AmbientProcessor unit;
            unit.prepare (rate, 1);

            juce::AudioBuffer<float> warmUp (2, 9600); // the 100 ms ramp, on silence
            warmUp.clear();
            processInBlocks (unit, warmUp, 0.0f, c.aura);

            const int length = 24000;
            juce::AudioBuffer<float> signal (2, length);
            signal.clear();
            signal.setSample (channel, 0, 1.0f);
            processInBlocks (unit, signal, 0.0f, c.aura);

            const int tapDelay = channel == 0 ? 7200 : 11040; // 150 ms and 230 ms
            const int sweep = 25;                              // +/- 20 samples at full Aura
            const auto* out = signal.getReadPointer (channel);
            const auto* other = signal.getReadPointer (1 - channel);

            EXPECT_EQ (out[0], 1.0f); // the dry signal passes
            for (int i = 1; i < tapDelay - sweep; ++i)
                ASSERT_EQ (out[i], 0.0f) << i;
            for (int i = 0; i < tapDelay - sweep; ++i)
                ASSERT_EQ (other[i], 0.0f) << i;

            // The echo is split over two neighbouring samples by the fractional tap position.
            float bestPair = 0.0f;
            int bestIndex = -1;
            for (int i = tapDelay - sweep; i < tapDelay + sweep; ++i)
                if (out[i] + out[i + 1] > bestPair)
                    bestPair = out[i] + out[i + 1], bestIndex = i;

            EXPECT_NEAR (bestPair, c.tapGain, 0.01f) << c.aura << " " << channel;
            EXPECT_NEAR (bestIndex, tapDelay, 21) << c.aura << " " << channel;
        }
    }
}

TEST (AmbientProcessor, ResetSilencesItsMemory)
{
    AmbientProcessor unit;
    unit.prepare (44100.0, 0);
    auto loud = noise (2, 44100, 3);
    processInBlocks (unit, loud, 1.0f, 1.0f);

    unit.reset();
    juce::AudioBuffer<float> silence (2, 44100 * 4);
    silence.clear();
    processInBlocks (unit, silence, 1.0f, 1.0f);
    EXPECT_EQ (silence.getMagnitude (0, silence.getNumSamples()), 0.0f);
}

TEST (AmbientFreezeTap, HoldsAndCrossfadesWithoutJumpsAtEveryRate)
{
    for (double rate : { 44100.0, 96000.0, 176400.0, 192000.0 })
    {
        AmbientFreezeTap tap;
        tap.prepare (rate);

        // On a ramp each held value stays put for its window and the two windows crossfade
        // linearly, so the output moves by at most 0.7 per sample; a window reaching past the
        // line would read newer audio in mid-hold and jump.
        float previous = 0.0f;
        float largestStep = 0.0f;
        const int total = (int) (2.0 * rate);
        for (int i = 0; i < total; ++i)
        {
            const float y = tap.processSample ((float) i);
            if (i > (int) (0.5 * rate))
                largestStep = std::max (largestStep, std::abs (y - previous));
            previous = y;
        }
        EXPECT_LT (largestStep, 1.0f) << rate;
        EXPECT_GT (largestStep, 0.5f) << rate;
    }
}

TEST (AllpassDiffuser, ImpulseResponseOfLengthThreeAndFeedbackHalf)
{
    AllpassDiffuser diffuser;
    EXPECT_EQ (diffuser.process (0.3f), 0.3f); // empty: passes through

    diffuser.prepare (3, 0.5f);
    const float expected[] = { -1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.25f };
    for (size_t i = 0; i < std::size (expected); ++i)
        EXPECT_FLOAT_EQ (diffuser.process (i == 0 ? 1.0f : 0.0f), expected[i]) << i;

    diffuser.reset();
    EXPECT_EQ (diffuser.process (0.0f), 0.0f);
}

// At low rates a light Aura asks its feedback filter for a cutoff above half the sample rate,
// where the filter is out of its range; it must stay below that and the feedback stay bounded.
TEST (AmbientProcessor, LightAuraKeepsItsFilterBelowNyquistAtLowRates)
{
    for (double rate : { 8000.0, 11025.0, 16000.0, 44100.0 })
    {
        AmbientProcessor unit;
        unit.prepare (rate, 0);
        auto signal = noise (2, (int) rate * 2, 11);
        processInBlocks (unit, signal, 0.0f, 0.05f);

        EXPECT_LT (unit.auraFilter.getCutoffFrequency(), rate / 2.0) << rate << " Hz";
        if (rate >= 44100.0)
        {
            EXPECT_NEAR (unit.auraFilter.getCutoffFrequency(), 8000.0f - 6000.0f * 0.05f, 1.0f);
        }

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < signal.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (signal.getSample (ch, i)) && std::abs (signal.getSample (ch, i)) < 4.0f)
                    << rate << " Hz, sample " << i;
    }
}

// Two taps run as a pair give what each gives on its own, in step (shared windows) and out of
// step (one tap ran ahead), in chunks that cross the line's wrap.
TEST (AmbientFreezeTap, APairGivesWhatEachTapGivesAlone)
{
    for (const int lead : { 0, 777 })
    {
        AmbientFreezeTap pairA, pairB, aloneA, aloneB;
        for (auto* tap : { &pairA, &pairB, &aloneA, &aloneB })
            tap->prepare (48000.0);

        const auto warmUp = noise (1, lead + 1, 4);
        for (int i = 0; i < lead; ++i)
        {
            pairB.processSample (warmUp.getSample (0, i));
            aloneB.processSample (warmUp.getSample (0, i));
        }

        const auto input = noise (2, 48000, 5);
        std::vector<float> outPairA (48000), outPairB (48000), outAloneA (48000), outAloneB (48000);
        for (int start = 0, chunk = 1; start < 48000; start += chunk, chunk = chunk * 3 % 997 + 1)
        {
            const int n = juce::jmin (chunk, 48000 - start);
            AmbientFreezeTap::processPair (pairA, pairB, input.getReadPointer (0, start), input.getReadPointer (1, start),
                                           outPairA.data() + start, outPairB.data() + start, n);
            aloneA.process (input.getReadPointer (0, start), outAloneA.data() + start, n);
            aloneB.process (input.getReadPointer (1, start), outAloneB.data() + start, n);
        }

        for (int i = 0; i < 48000; ++i)
        {
            ASSERT_EQ (outPairA[(size_t) i], outAloneA[(size_t) i]) << lead << " " << i;
            ASSERT_EQ (outPairB[(size_t) i], outAloneB[(size_t) i]) << lead << " " << i;
        }
        EXPECT_GT (std::abs (outPairA[40000]) + std::abs (outPairB[40000]), 0.0f);
    }
}

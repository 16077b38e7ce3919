// Guards the master side against any change of what it computes while its code is reworked for
// speed: three fixed scenarios (the morph engine alone, the post-track stages with every master
// stage working, and whole blocks with texture, dry level and LFO-driven master settings) run
// here and are compared with the output the straightforward implementation produced, stored in
// tests/data/master_equivalence.bin.
//
// Tolerance: 1e-5 absolute per sample on signals of order 0.1..1. Faster forms of the same
// arithmetic (an own real FFT in place of JUCE's complex fallback, sums taken in another order,
// inlined and rearranged filter steps) and the approximated sines and powers (within 2e-7 of the
// exact values; 3e-8 where a sine moves a delay read) change results only in the last bits of a
// float (about 1e-7 relative);
// the recursive stages (reverb, shimmer feedback, delay lines, filters) carry such differences
// without growing them much over these few seconds. A real change of behaviour (a coefficient,
// a sample of delay, a skipped stage, a retune at another sample) shows as errors of 1e-3 and
// more, so 1e-5 keeps a wide margin on both sides.
//
// QUINDAREL_WRITE_MASTER_GOLDEN=1 in the environment rewrites the file from the current code
// instead of comparing (only ever from a build whose output is known to be right).
#include "engine/MorphEngine.h"
#include "tests/engine/MasterTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    // Every second sample is kept: enough to see any change, and the file stays small.
    constexpr int keepEvery = 2;
    constexpr float tolerance = 1.0e-5f;

    std::string goldenPath() { return std::string (QUINDAREL_TEST_DATA_DIR) + "/master_equivalence.bin"; }

    // A deterministic signal: a few sines plus filtered noise from a fixed-seed generator.
    struct SignalSource
    {
        explicit SignalSource (int seed) : random (seed) {}

        void fill (juce::AudioBuffer<float>& b, int numChannels, float level, double frequency)
        {
            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < b.getNumSamples(); ++i)
                {
                    const double t = (double) (position + i) / rate;
                    const float tone = (float) std::sin (2.0 * master_test::pi * frequency * (1.0 + 0.01 * ch) * t);
                    noise[(size_t) ch] = 0.8f * noise[(size_t) ch] + 0.2f * (random.nextFloat() * 2.0f - 1.0f);
                    b.setSample (ch, i, level * (0.6f * tone + noise[(size_t) ch]));
                }
            position += b.getNumSamples();
        }

        juce::Random random;
        float noise[8] {};
        int64_t position = 0;
    };

    void keep (std::vector<float>& out, const juce::AudioBuffer<float>& b, int numChannels)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < b.getNumSamples(); i += keepEvery)
                out.push_back (b.getSample (ch, i));
    }

    // The morph engine alone over three settings: plain blend, blur with contrast, and the
    // extremes of the balance where one bus alone decides.
    std::vector<float> runMorph()
    {
        std::vector<float> out;
        MorphEngine engine;
        engine.prepare ({ rate, (juce::uint32) block, 2 });
        juce::AudioBuffer<float> a (2, block), b (2, block), o (2, block);
        SignalSource sourceA (3), sourceB (4);
        const float settings[][3] = { { 0.5f, 0.0f, 1.0f }, { 0.3f, 0.6f, 2.2f }, { 0.0f, 0.2f, 0.7f }, { 1.0f, 0.0f, 1.0f } };

        for (int k = 0; k < 16; ++k)
        {
            sourceA.fill (a, 2, 0.3f, 220.0);
            sourceB.fill (b, 2, k % 5 == 4 ? 0.0f : 0.25f, 1330.0);
            o.clear();
            const auto* s = settings[(k / 4) % 4];
            engine.process (a, b, o, block, s[0], s[1], s[2]);
            keep (out, o, 2);
        }
        return out;
    }

    // The stages after the tracks with everything working: four tracks mixed onto both morph
    // buses, the sends and the sidechain feed, the shimmer room, each delay type in turn, a
    // master filter gliding across its range, flutter, tube, ducking and the limiter.
    std::vector<float> runPostTrackStages()
    {
        std::vector<float> out;
        master_test::BlockDriver driver (rate, block);
        auto& p = driver.p();
        auto& h = driver.harness;

        h.setParameter ("REVERB", 0.5f);
        h.setParameter ("DELAY_MIX", 0.5f);
        h.setParameter ("DELAY_FDBK", 0.7f);
        h.setParameter ("DELAY_TIME", 0.1f);
        h.setParameter ("MASTER_FLUTTER", 0.6f);
        h.setParameter ("MASTER_FLUTTER_RATE", 0.3f);
        h.setParameter ("MASTER_TUBE", 0.5f);
        h.setParameter ("MASTER_RES", 0.5f);
        h.setParameter ("SC_THRESH", 0.3f);
        h.setParameter ("SC_DEPTH", 1.0f);
        h.setParameter ("MORPH_ENABLE", 1.0f);
        h.setParameter ("MORPH_BALANCE", 0.4f);
        h.setParameter ("MORPH_BLUR", 0.5f);
        h.setParameter ("MORPH_CONTRAST", 1.5f);
        h.setParameter ("MORPH_ASSIGN_2", 1.0f);
        h.setParameter ("MORPH_ASSIGN_3", 2.0f);
        h.setParameter ("SC_FEED_4", 1.0f);
        for (int k = 1; k <= 4; ++k)
        {
            h.setParameter ("SEND_" + juce::String (k), 0.4f);
            h.setParameter ("DELAY_SEND_" + juce::String (k), 0.3f);
            h.setParameter ("WIDTH_" + juce::String (k), 0.8f);
        }
        p.setReverbType (3);

        juce::AudioBuffer<float> buffer (2, block), track (2, block);
        SignalSource sources[4] { SignalSource (11), SignalSource (12), SignalSource (13), SignalSource (14) };
        const double tones[4] { 110.0, 330.0, 880.0, 2500.0 };
        const float lfoSnapshot[8] {};

        for (int blockIndex = 0; blockIndex < 32; ++blockIndex)
        {
            h.setParameter ("DELAY_TYPE", (float) (1 + (blockIndex / 8) % 4));
            h.setParameter ("MASTER_FILT", 0.1f + 0.8f * (float) blockIndex / 31.0f);
            if (blockIndex == 24)
                p.setReverbType (1);

            juce::ScopedNoDenormals noDenormals;
            buffer.clear();
            driver.clearScratch (block);
            driver.setMasterTargets (blockIndex == 0);
            for (int k = 0; k < 4; ++k)
            {
                // Quiet blocks on the sidechain-fed track let the ducker release.
                sources[k].fill (track, 2, k == 3 && (blockIndex / 6) % 2 == 1 ? 0.0f : 0.25f, tones[k]);
                for (int ch = 0; ch < 2; ++ch)
                    p.trackBus.copyFrom (ch, 0, track, ch, 0, block);
                p.mixTrack (k, block, lfoSnapshot, false, buffer);
            }
            driver.finishBlock (buffer, block);
            keep (out, buffer, 2);
        }
        return out;
    }

    // Whole blocks through processBlock without loops: texture noise on the input, the dry
    // level, LFOs modulating the master filter, resonance and reverb, a sidechain input, and
    // the master stages; partway the texture type and the dry level change.
    std::vector<float> runInputStages()
    {
        std::vector<float> out;
        ProcessorHarness h (rate, block);
        auto& p = *h.processor;

        h.setParameter ("TEXTURE_TYPE", (float) TextureGenerator::tapeHiss);
        h.setParameter ("TEXTURE_AMOUNT", 0.4f);
        h.setParameter ("DRY_VOL", 0.8f);
        h.setParameter ("REVERB", 0.4f);
        h.setParameter ("DELAY_MIX", 0.3f);
        h.setParameter ("DELAY_FDBK", 0.5f);
        h.setParameter ("DELAY_TYPE", 3.0f);
        h.setParameter ("MASTER_FLUTTER", 0.4f);
        h.setParameter ("MASTER_TUBE", 0.3f);
        h.setParameter ("MASTER_FILT", 0.4f);
        h.setParameter ("MASTER_RES", 0.2f);
        for (int k = 0; k < 8; ++k)
        {
            const juce::String lfo ("LFO" + juce::String (k + 1));
            h.setParameter (lfo + "_RATE", 0.5f + 1.3f * (float) k);
            h.setParameter (lfo + "_SHAPE", (float) (k % 4));
        }
        p.setModulationDepth ("MASTER_FILT", 0, 0.3f);
        p.setModulationDepth ("MASTER_RES", 1, 0.2f);
        p.setModulationDepth ("REVERB", 2, 0.3f);
        p.setModulationDepth ("TEXTURE_AMOUNT", 3, 0.2f);
        p.setModulationDepth ("DRY_VOL", 4, 0.2f);
        p.setReverbType (2);

        auto buffer = h.makeBlock (block);
        SignalSource source (21);
        for (int blockIndex = 0; blockIndex < 24; ++blockIndex)
        {
            if (blockIndex == 12)
            {
                h.setParameter ("TEXTURE_TYPE", (float) TextureGenerator::vinylDust);
                h.setParameter ("DRY_VOL", 0.5f);
            }
            source.fill (buffer, buffer.getNumChannels(), 0.3f, 440.0);
            h.processBlock (buffer);
            keep (out, buffer, 2);
        }
        return out;
    }

    std::vector<std::vector<float>> runAll() { return { runMorph(), runPostTrackStages(), runInputStages() }; }

    bool writeGolden (const std::vector<std::vector<float>>& parts)
    {
        std::ofstream file (goldenPath(), std::ios::binary | std::ios::trunc);
        const auto count = (uint32_t) parts.size();
        file.write (reinterpret_cast<const char*> (&count), sizeof (count));
        for (const auto& part : parts)
        {
            const auto size = (uint32_t) part.size();
            file.write (reinterpret_cast<const char*> (&size), sizeof (size));
            file.write (reinterpret_cast<const char*> (part.data()), (std::streamsize) (part.size() * sizeof (float)));
        }
        return file.good();
    }

    std::vector<std::vector<float>> readGolden()
    {
        std::vector<std::vector<float>> parts;
        std::ifstream file (goldenPath(), std::ios::binary);
        uint32_t count = 0;
        if (! file.read (reinterpret_cast<char*> (&count), sizeof (count)) || count > 16)
            return parts;
        for (uint32_t k = 0; k < count; ++k)
        {
            uint32_t size = 0;
            if (! file.read (reinterpret_cast<char*> (&size), sizeof (size)) || size > (1u << 22))
                return {};
            std::vector<float> part (size);
            if (! file.read (reinterpret_cast<char*> (part.data()), (std::streamsize) (size * sizeof (float))))
                return {};
            parts.push_back (std::move (part));
        }
        return parts;
    }
}

TEST (MasterChainEquivalence, MatchesTheStoredOutputOfEveryScenario)
{
    const auto parts = runAll();

    if (const char* write = std::getenv ("QUINDAREL_WRITE_MASTER_GOLDEN"); write != nullptr && std::string (write) == "1")
    {
        ASSERT_TRUE (writeGolden (parts));
        GTEST_SKIP() << "wrote " << goldenPath();
    }

    const auto golden = readGolden();
    ASSERT_EQ (golden.size(), parts.size()) << "missing or unreadable " << goldenPath();

    const char* names[] = { "morph engine", "post-track stages", "input stages" };
    for (size_t k = 0; k < parts.size(); ++k)
    {
        SCOPED_TRACE (names[k]);
        ASSERT_EQ (golden[k].size(), parts[k].size());

        float largestDifference = 0.0f, largestSample = 0.0f;
        size_t firstBad = parts[k].size();
        for (size_t i = 0; i < parts[k].size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (parts[k][i]));
            const float d = std::abs (parts[k][i] - golden[k][i]);
            if (d > tolerance && firstBad == parts[k].size())
                firstBad = i;
            largestDifference = std::max (largestDifference, d);
            largestSample = std::max (largestSample, std::abs (golden[k][i]));
        }

        // The scenario must carry real signal, or the comparison proves nothing.
        EXPECT_GT (largestSample, 0.05f);
        EXPECT_LE (largestDifference, tolerance) << "first sample over the tolerance: " << firstBad;
        std::cout << "[ equivalence ] " << names[k] << ": largest difference " << largestDifference
                  << " over " << parts[k].size() << " samples\n";
    }
}

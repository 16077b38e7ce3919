#include "tests/engine/MasterTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

using namespace master_test;

namespace
{
    constexpr int n = 512;
    const float cos45 = std::cos (0.25f * juce::MathConstants<float>::pi);

    // Known test signals for a track's rendered block: distinct on each channel and per track.
    float trackSignal (int k, int ch, int i)
    {
        return 0.1f * (float) (k + 1) * (ch == 0 ? std::sin (0.05f * (float) i) : std::cos (0.031f * (float) i));
    }

    class TrackMix : public testing::Test
    {
    protected:
        void set (const juce::String& id, float value) { driver.harness.setParameter (id, value); }

        bool anySolo()
        {
            for (int k = 0; k < p().numActiveTracks.load(); ++k)
                if (driver.harness.getParameter ("SOLO_" + juce::String (k + 1)) > 0.5f)
                    return true;
            return false;
        }

        // One block: the scratch buses and the main output cleared, then each listed track's
        // block written into trackBus and mixed, then the morph and send mix.
        template <typename Signal>
        void mixBlock (std::initializer_list<int> trackIndices, Signal signal)
        {
            const bool solo = anySolo();
            AllocationCounter counter;
            driver.clearScratch (n);
            buffer.clear();
            for (const int k : trackIndices)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < n; ++i)
                        p().trackBus.setSample (ch, i, signal (k, ch, i));
                p().mixTrack (k, n, lfoSnapshot, solo, buffer);
            }
            p().mixMorphAndSends (buffer, n);
            EXPECT_EQ (counter.allocations(), 0u);
        }

        void mixBlock (std::initializer_list<int> trackIndices) { mixBlock (trackIndices, trackSignal); }

        BrackwaterAudioProcessor& p() { return driver.p(); }
        double fs() const { return driver.harness.sampleRate; }
        float sine (double frequency, float amplitude, int i) const
        {
            return amplitude * (float) std::sin (2.0 * pi * frequency * i / fs());
        }

        // About a second of blocks: track 0 playing track(i), the dry input dry(i) on the main
        // channels, then the ducker and the master chain; returns output channel 0. i counts
        // samples from the start.
        template <typename Track, typename Dry>
        std::vector<float> runThroughMasterChain (Track track, Dry dry)
        {
            const int blocks = 94;
            std::vector<float> out ((size_t) (blocks * n));
            for (int b = 0; b < blocks; ++b)
            {
                driver.setMasterTargets (b == 0);
                mixBlock ({ 0 }, [&] (int, int, int i) { return track (b * n + i); });
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < n; ++i)
                        buffer.addSample (ch, i, dry (b * n + i));

                AllocationCounter counter;
                p().runSidechainDucker (n);
                p().processMasterChain (buffer, n);
                EXPECT_EQ (counter.allocations(), 0u);
                std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, out.begin() + b * n);
            }
            return out;
        }

        BlockDriver driver;
        float lfoSnapshot[8] {};
        juce::AudioBuffer<float> buffer = driver.harness.makeBlock (n);
    };

    void expectChannel (const juce::AudioBuffer<float>& b, int ch, int k, int sourceCh, float gain, const char* what)
    {
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR (b.getSample (ch, i), gain * trackSignal (k, sourceCh, i), 1.0e-6f) << what << " sample " << i;
    }

    void expectSilent (const juce::AudioBuffer<float>& b, int ch, const char* what)
    {
        EXPECT_EQ (b.getMagnitude (ch, 0, n), 0.0f) << what << " channel " << ch;
    }
}

// Square-law volume and equal-power pan, on the main output and both sends, once the first
// block's fade-in is over.
TEST_F (TrackMix, VolumeIsSquareLawAndPanIsEqualPower)
{
    struct Case { float volume, pan, slicePan, expectedL, expectedR; };
    const Case cases[] {
        { 0.5f, 0.0f, 0.0f, 0.25f * cos45, 0.25f * cos45 },
        { 1.0f, -1.0f, 0.0f, 1.0f, 0.0f },
        { 1.0f, 1.0f, 0.0f, 0.0f, 1.0f },
        { 0.5f, 0.0f, 0.5f, 0.25f * 0.382683f, 0.25f * 0.923880f }, // pan 0.5 from the slice
        { 1.0f, 0.8f, 0.7f, 0.0f, 1.0f },                           // clamped to 1
    };

    for (const auto& c : cases)
    {
        set ("VOL_1", c.volume);
        set ("PAN_1", c.pan);
        set ("SEND_1", 0.5f);
        set ("DELAY_SEND_1", 0.25f);
        p().tracks[0].currentSlicePan = c.slicePan;

        mixBlock ({ 0 });
        mixBlock ({ 0 });
        expectChannel (buffer, 0, 0, 0, c.expectedL, "main");
        expectChannel (buffer, 1, 0, 1, c.expectedR, "main");
        expectChannel (p().reverbSend, 0, 0, 0, 0.5f * c.expectedL, "reverb send");
        expectChannel (p().reverbSend, 1, 0, 1, 0.5f * c.expectedR, "reverb send");
        expectChannel (p().delaySend, 0, 0, 0, 0.25f * c.expectedL, "delay send");
        expectChannel (p().delaySend, 1, 0, 1, 0.25f * c.expectedR, "delay send");
    }
}

// A volume change ramps linearly over exactly the next block; the block after holds the new gain.
TEST_F (TrackMix, VolumeStepFadesOverExactlyOneBlock)
{
    auto constant = [] (int, int, int) { return 0.5f; };
    mixBlock ({ 0 }, constant); // fades in from the prepared gain 0
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (buffer.getSample (0, i), 0.5f * cos45 * (float) i / (float) n, 1.0e-5f);

    mixBlock ({ 0 }, constant);
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (buffer.getSample (0, i), 0.5f * cos45, 1.0e-6f);

    set ("VOL_1", 0.0f);
    mixBlock ({ 0 }, constant);
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (buffer.getSample (0, i), 0.5f * cos45 * (1.0f - (float) i / (float) n), 1.0e-5f) << i;

    mixBlock ({ 0 }, constant);
    expectSilent (buffer, 0, "main");
    expectSilent (buffer, 1, "main");
}

// Track outputs carry their own track only, at the direct gains and without a ramp, whatever
// earlier stages or the host's shared sidechain channels left in them.
TEST_F (TrackMix, TrackOutputsCarryTheirOwnTrackOnly)
{
    ASSERT_TRUE (p().enableAllBuses());
    buffer = driver.harness.makeBlock (n);
    ASSERT_EQ (buffer.getNumChannels(), 18);
    ASSERT_EQ (p().getChannelIndexInProcessBlockBuffer (false, 1, 0), 2);
    ASSERT_EQ (p().getChannelIndexInProcessBlockBuffer (true, 1, 0), 2); // the sidechain shares them

    set ("PAN_2", -1.0f);
    set ("MORPH_ASSIGN_2", 1.0f); // routed to bus A: the track output still carries it

    juce::Random random (5);
    driver.clearScratch (n);
    for (int ch = 0; ch < 18; ++ch) // what the input stages leave: noise, the sidechain input
        for (int i = 0; i < n; ++i)
            buffer.setSample (ch, i, random.nextFloat() - 0.5f);
    const auto dry = buffer;

    {
        AllocationCounter counter;
        p().clearTrackOutputs (buffer, n);
        for (const int k : { 0, 1 })
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    p().trackBus.setSample (ch, i, trackSignal (k, ch, i));
            p().mixTrack (k, n, lfoSnapshot, false, buffer);
        }
        EXPECT_EQ (counter.allocations(), 0u);
    }

    expectChannel (buffer, 2, 0, 0, cos45, "Track 1 Out");
    expectChannel (buffer, 3, 0, 1, cos45, "Track 1 Out");
    expectChannel (buffer, 4, 1, 0, 1.0f, "Track 2 Out");
    expectSilent (buffer, 5, "Track 2 Out");
    for (int ch = 6; ch < 18; ++ch)
        expectSilent (buffer, ch, "unused track output");

    // The main output keeps the dry signal, plus track 1 fading in (track 2 went to bus A).
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (buffer.getSample (0, i), dry.getSample (0, i) + cos45 * (float) i / n * trackSignal (0, 0, i), 1.0e-5f);
}

// A soloed track sounds even when muted; every other track is silent everywhere, its sends, the
// morph buses and its own track output included.
TEST_F (TrackMix, SoloOverridesMuteAndSilencesTheOthers)
{
    ASSERT_TRUE (p().enableAllBuses());
    buffer = driver.harness.makeBlock (n);
    for (const auto* id : { "SEND_1", "DELAY_SEND_1", "SEND_2", "DELAY_SEND_2" })
        set (id, 1.0f);
    set ("SOLO_2", 1.0f);
    set ("MUTE_2", 1.0f);

    for (const float assign : { 0.0f, 1.0f, 2.0f })
    {
        set ("MORPH_ASSIGN_1", assign);
        mixBlock ({ 0 });
        mixBlock ({ 0 });
        for (const auto* b : { &buffer, &p().reverbSend, &p().delaySend, &p().morphBusA, &p().morphBusB, &p().morphOutput })
            for (int ch = 0; ch < 4; ++ch)
                if (ch < b->getNumChannels())
                    expectSilent (*b, ch, "unsoloed track");
    }

    mixBlock ({ 1 });
    mixBlock ({ 1 });
    expectChannel (buffer, 0, 1, 0, cos45, "soloed and muted");
    expectChannel (buffer, 4, 1, 0, cos45, "soloed track output");
    expectChannel (p().reverbSend, 1, 1, 1, cos45, "soloed reverb send");

    set ("SOLO_2", 0.0f);
    mixBlock ({ 1 });
    mixBlock ({ 1 });
    expectSilent (buffer, 0, "muted");
    expectSilent (buffer, 4, "muted track output");
}

TEST_F (TrackMix, WidthNarrowsAndWidensTheSide)
{
    struct Case { float width, sliceWidth, sideGain; };
    for (const auto& c : { Case { 0.5f, 0.5f, 1.0f }, Case { 0.0f, 0.5f, 0.0f }, Case { 1.0f, 0.5f, 2.0f },
                           Case { 0.5f, 0.25f, 0.5f } })
    {
        set ("WIDTH_1", c.width);
        set ("PAN_1", -1.0f); // left at gain 1 ...
        set ("VOL_1", 1.0f);
        p().tracks[0].currentSliceWidth = c.sliceWidth;
        mixBlock ({ 0 });
        mixBlock ({ 0 });
        for (int i = 0; i < n; ++i)
        {
            const float l = trackSignal (0, 0, i), r = trackSignal (0, 1, i);
            ASSERT_NEAR (buffer.getSample (0, i), 0.5f * (l + r) + c.sideGain * 0.5f * (l - r), 1.0e-6f) << c.width;
        }
    }
    set ("PAN_1", 1.0f); // ... and right at gain 1
    mixBlock ({ 0 });
    mixBlock ({ 0 });
    for (int i = 0; i < n; ++i)
    {
        const float l = trackSignal (0, 0, i), r = trackSignal (0, 1, i);
        ASSERT_NEAR (buffer.getSample (1, i), 0.5f * (l + r) - 0.25f * (l - r), 1.0e-6f);
    }
}

// With the morph engine off a "Bus A" track reaches the main output at gain 1 through the morph
// output and both sends at 0.5, whatever its own send levels.
TEST_F (TrackMix, BusATrackWithMorphOffReachesOutputAndSendsAtHalf)
{
    set ("MORPH_ASSIGN_1", 1.0f);
    set ("PAN_1", -1.0f);
    set ("SEND_1", 1.0f);
    set ("DELAY_SEND_1", 0.3f);

    mixBlock ({ 0 });
    mixBlock ({ 0 });
    expectChannel (p().morphBusA, 0, 0, 0, 1.0f, "bus A");
    expectChannel (buffer, 0, 0, 0, 1.0f, "main");
    expectSilent (buffer, 1, "main");
    expectChannel (p().reverbSend, 0, 0, 0, 0.5f, "reverb send");
    expectChannel (p().delaySend, 0, 0, 0, 0.5f, "delay send");
}

// End to end: the 0.5 delay send returns through the delay at "DELAY_MIX" 0 unchanged, so the
// output is 1.5 times the track through the master chain.
TEST_F (TrackMix, BusATrackThroughTheMasterChainIsOnePointFiveTimesTheChain)
{
    set ("MORPH_ASSIGN_1", 1.0f);
    set ("PAN_1", -1.0f);
    const auto out = runThroughMasterChain ([this] (int i) { return sine (1000.0, 0.004f, i); }, [] (int) { return 0.0f; });

    const auto measured = measureTail (out, 1000.0, fs()) / 0.004;
    const auto expected = 1.5 * masterResponse (1000.0, fs(), 0.5, 0.0, 0.0);
    EXPECT_LT (std::abs (measured - expected), 2.0e-3 * std::abs (expected));
}

// A track fed to the sidechain keys the ducker with its block as rendered and reaches the
// output unducked, while the rest of the mix is ducked.
TEST_F (TrackMix, SidechainFedTrackKeysTheDuckerAndStaysUnducked)
{
    set ("SC_FEED_1", 1.0f);
    set ("SC_THRESH", 0.0f); // -60 dB
    set ("SC_DEPTH", 1.0f);
    set ("VOL_1", 0.5f);     // the detector sees the track before its volume

    mixBlock ({ 0 });
    for (int ch = 0; ch < 2; ++ch)
    {
        expectChannel (p().sidechainDetector, ch, 0, ch, 1.0f, "detector");
        expectSilent (buffer, ch, "main");
    }
    mixBlock ({ 0 });
    expectChannel (p().sidechainFedMix, 0, 0, 0, 0.25f * cos45, "sidechain-fed mix");

    const auto out = runThroughMasterChain ([this] (int i) { return sine (1000.0, 0.016f, i); },
                                            [this] (int i) { return sine (3000.0, 0.004f, i); });

    const auto fedThrough = measureTail (out, 1000.0, fs()) / (0.016 * 0.25 * cos45);
    const auto expectedFed = masterResponse (1000.0, fs(), 0.5, 0.0, 0.0);
    EXPECT_LT (std::abs (fedThrough - expectedFed), 5.0e-3 * std::abs (expectedFed));

    // The detector holds about -36 dBFS, 24 dB over the threshold: the dry signal loses about 48 dB.
    const auto dryThrough = measureTail (out, 3000.0, fs()) / 0.004;
    EXPECT_LT (std::abs (dryThrough), 0.02 * std::abs (masterResponse (3000.0, fs(), 0.5, 0.0, 0.0)));
}

// The ducker's gain for a steady sidechain: every dB over the threshold takes 2 x depth dB off.
TEST_F (TrackMix, DuckerSettlesAtTwiceTheExcessTimesDepth)
{
    struct Case { float threshold, depth, expectedDb; };
    for (const auto& c : { Case { 0.5f, 1.0f, -20.0f }, Case { 0.5f, 0.5f, -10.0f }, Case { 0.5f, 0.0f, 0.0f },
                           Case { 1.0f, 1.0f, 0.0f } })
    {
        set ("SC_THRESH", c.threshold);
        set ("SC_DEPTH", c.depth);
        p().sidechainFollower.envelope = 0.0f;

        AllocationCounter counter;
        for (int b = 0; b < 94; ++b) // one second of a -20 dBFS square wave
        {
            for (int i = 0; i < n; ++i)
                p().sidechainDetector.setSample (0, i, (i & 16) != 0 ? 0.1f : -0.1f);
            p().runSidechainDucker (n);
        }
        EXPECT_EQ (counter.allocations(), 0u);

        EXPECT_NEAR (20.0f * std::log10 (p().sidechainGain[n - 1]), c.expectedDb, 0.01f) << c.threshold << " " << c.depth;
        EXPECT_FLOAT_EQ (p().sidechainLevel.load(), 0.1f);
    }
}

TEST_F (TrackMix, SidechainMeterAndOutputMeterFall)
{
    p().sidechainDetector.clear();
    p().sidechainDetector.setSample (0, 3, -0.8f);
    p().runSidechainDucker (n);
    EXPECT_FLOAT_EQ (p().sidechainLevel.load(), 0.8f);
    p().sidechainDetector.clear();
    p().runSidechainDucker (n);
    EXPECT_FLOAT_EQ (p().sidechainLevel.load(), 0.72f);

    buffer.clear();
    buffer.setSample (1, 10, -1.0f);
    p().updateOutputMeter (buffer, n);
    EXPECT_FLOAT_EQ (p().outputLevel.load(), 1.0f);
    buffer.setSample (1, 10, 0.95f); // above 0.92 of the stored value, still below it
    p().updateOutputMeter (buffer, n);
    EXPECT_FLOAT_EQ (p().outputLevel.load(), 0.92f);
}

// The mix reads width, pan and delay send with their LFO modulation.
TEST_F (TrackMix, PanFollowsItsModulation)
{
    const int row = p().trackModRows[0][5];
    ASSERT_EQ (row, p().getParameterRow ("PAN_1"));
    p().modulationMatrix[(size_t) row].depths[2].store (0.5f);
    p().modulationMatrix[(size_t) row].depths[3].store (0.0005f); // below the threshold: ignored
    lfoSnapshot[2] = -2.0f;
    lfoSnapshot[3] = 100.0f;

    mixBlock ({ 0 });
    mixBlock ({ 0 });
    expectChannel (buffer, 0, 0, 0, 1.0f, "fully left");
    expectSilent (buffer, 1, "fully left");
}

// The ducker's follower against its coefficients: a 10 ms attack at any rate and the
// "SC_RELEASE" time, each coefficient 1 - exp(-1 / (time x rate)) in single precision. With the
// threshold at -60 dB and depth 0.5 every dB over -60 takes 1 dB off, so the gain is
// 0.001 / envelope and shows the envelope sample by sample. After k samples of a step of 0.5
// the envelope is 0.5 (1 - (1 - attack)^k); once the step ends it falls by (1 - release)^k.
TEST (SidechainDucker, EnvelopeRisesAndFallsAtItsAttackAndReleaseCoefficients)
{
    const struct { double rate; float release; } cases[] = { { 44100.0, 0.05f }, { 32000.0, 0.5f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, release " + juce::String (c.release) + " s");
        BlockDriver driver (c.rate, n);
        auto& p = driver.p();
        driver.harness.setParameter ("SC_THRESH", 0.0f);
        driver.harness.setParameter ("SC_DEPTH", 0.5f);
        driver.harness.setParameter ("SC_RELEASE", c.release);

        const double attack = 1.0f - std::exp (-1.0f / ((float) c.rate * 0.01f));
        const double release = 1.0f - std::exp (-1.0f / (c.release * (float) c.rate));

        // The step lasts 4 attack times (rounded up to whole blocks), then silence for 3 release times.
        const int attackSamples = (int) std::lround (0.01 * c.rate);
        const int releaseSamples = (int) std::lround ((double) c.release * c.rate);
        const int stepBlocks = (4 * attackSamples + n - 1) / n;
        const int stepEnd = stepBlocks * n;
        const int blocks = stepBlocks + (3 * releaseSamples + n - 1) / n;

        std::vector<float> envelope;
        envelope.reserve ((size_t) (blocks * n));
        for (int b = 0; b < blocks; ++b)
        {
            p.sidechainDetector.clear();
            if (b < stepBlocks)
                for (int i = 0; i < n; ++i)
                    p.sidechainDetector.setSample (0, i, (i & 1) != 0 ? 0.5f : -0.5f);

            AllocationCounter counter;
            p.runSidechainDucker (n);
            ASSERT_EQ (counter.allocations(), 0u);
            for (int i = 0; i < n; ++i)
                envelope.push_back (0.001f / p.sidechainGain[(size_t) i]);
        }

        // The envelope after k samples is the value at sample k - 1. Within 0.1 %, where an
        // attack or release time off by 1 % would be 0.2 % to 3 % off.
        for (int m = 1; m <= 3; ++m)
        {
            const int k = m * attackSamples;
            const double rise = envelope[(size_t) (k - 1)];
            const double expectedRise = 0.5 * (1.0 - std::pow (1.0 - attack, k));
            EXPECT_NEAR (rise, expectedRise, 1.0e-3 * expectedRise) << m << " attack times";

            const int j = m * releaseSamples;
            const double fall = envelope[(size_t) (stepEnd - 1 + j)] / envelope[(size_t) (stepEnd - 1)];
            const double expectedFall = std::pow (1.0 - release, j);
            EXPECT_NEAR (fall, expectedFall, 1.0e-3 * expectedFall) << m << " release times";
        }
    }
}

#include "engine/LoopTrack.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace
{
    constexpr double pi = juce::MathConstants<double>::pi;

    juce::AudioBuffer<float> makeLoop (int numSamples, const std::function<float (int channel, int index)>& f)
    {
        juce::AudioBuffer<float> b (2, numSamples);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < numSamples; ++i)
                b.setSample (c, i, f (c, i));
        return b;
    }

    juce::AudioBuffer<float> sineLoop (int numSamples, double period, float amplitude)
    {
        return makeLoop (numSamples, [=] (int, int i) { return amplitude * (float) std::sin (2.0 * pi * i / period); });
    }

    // Smoothed noise, different on each channel: a signal whose reversed read looks nothing like
    // its forward read.
    juce::AudioBuffer<float> noiseLoop (int numSamples, float amplitude, juce::int64 seed = 7)
    {
        juce::Random random (seed);
        juce::AudioBuffer<float> b (2, numSamples);
        for (int c = 0; c < 2; ++c)
        {
            float y = 0.0f;
            for (int i = 0; i < numSamples; ++i)
            {
                y = 0.7f * y + 0.3f * (random.nextFloat() * 2.0f - 1.0f);
                b.setSample (c, i, amplitude * 3.0f * y);
            }
        }
        return b;
    }

    // One track driven directly the way the block road drives it: the block's settings, then the
    // render, with the allocation guard over every render.
    struct Rig
    {
        explicit Rig (double rate = 48000.0, int maxBlock = LoopTrack::defaultMaxBlock)
            : sampleRate (rate), input (2, 20000), bus (2, 20000), lfo (8, 20000), matrix (512)
        {
            track.prepare (rate, 0, maxBlock);
            input.clear();
            bus.clear();
            lfo.clear();
            std::fill (std::begin (rows), std::end (rows), -1);
        }

        void install (const juce::AudioBuffer<float>& loop)
        {
            track.setLoopBuffer (loop);
            ASSERT_TRUE (track.installPendingBuffer());
        }

        // Renders n samples as one block.
        void render (int n, bool hostPlaying = true, double ppq = 0.0)
        {
            AllocationCounter counter;
            track.updatePlaybackParameters (params);
            track.render (input, bus, n, threshold, syncMode, lfo, matrix, rows, hostPlaying, ppq);
            EXPECT_EQ (counter.allocations(), 0u);
            EXPECT_EQ (counter.deallocations(), 0u);
        }

        // Renders total samples in blocks of blockSize, calling after (block start) after each.
        void renderBlocks (int total, int blockSize, const std::function<void (int start, int n)>& after = {})
        {
            for (int start = 0; start < total; start += blockSize)
            {
                const int n = std::min (blockSize, total - start);
                render (n);
                if (after)
                    after (start, n);
            }
        }

        void setInput (const std::function<float (int channel, int index)>& f, int n)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    input.setSample (c, i, f (c, i));
        }

        const juce::AudioBuffer<float>& loop() const { return track.activeBuffer.load()->buffer; }

        double sampleRate;
        LoopTrack track;
        TrackBlockParameters params;
        juce::AudioBuffer<float> input, bus, lfo;
        std::vector<ModulationRow> matrix;
        int rows[LoopTrack::numModulatedParameters];
        float threshold = 0.0f;
        int syncMode = 1;
    };

    int zeroCrossings (const float* x, int n)
    {
        int count = 0;
        for (int i = 1; i < n; ++i)
            if ((x[i - 1] < 0.0f) != (x[i] < 0.0f))
                ++count;
        return count;
    }

    double correlation (const float* a, const std::vector<float>& b)
    {
        double ab = 0.0, aa = 0.0, bb = 0.0;
        for (size_t i = 0; i < b.size(); ++i)
        {
            ab += (double) a[i] * b[i];
            aa += (double) a[i] * a[i];
            bb += (double) b[i] * b[i];
        }
        return aa > 0.0 && bb > 0.0 ? ab / std::sqrt (aa * bb) : 0.0;
    }

    double wrapped (double x, double length)
    {
        x = std::fmod (x, length);
        return x < 0.0 ? x + length : x;
    }
}

//==============================================================================================
// Recording

TEST (TrackPlayback, SyncedTakeStopsItselfAfterItsBeats)
{
    // 120 BPM at 48 kHz: one beat is 24000 samples.
    const struct { int syncMode; int stopsAt; } cases[] = {
        { 2, 24000 },  // 1/4 bar
        { 3, 48000 },  // 1/2 bar
        { 4, 96000 },  // 1 bar
    };

    for (const auto& c : cases)
    {
        Rig rig;
        rig.syncMode = c.syncMode;
        rig.track.followHost (120.0, true, true);
        rig.track.playState = 2;
        rig.track.recordedLength = 0;
        rig.setInput ([] (int, int i) { return 0.5f * (float) std::sin (0.05 * i); }, 8192);

        rig.renderBlocks (c.stopsAt - 1, 8192);
        EXPECT_EQ (rig.track.playState, 2) << c.syncMode;
        EXPECT_EQ (rig.track.recordedLength, c.stopsAt - 1);

        rig.render (1);
        EXPECT_EQ (rig.track.playState, 3) << c.syncMode;
        EXPECT_EQ (rig.track.length, c.stopsAt);
        EXPECT_EQ (rig.track.undoLength, 0);
    }
}

TEST (TrackPlayback, FreeAndAutoModesAndSyncOffNeverStopATakeOnTheirOwn)
{
    const struct { int syncMode; bool sync; } cases[] = { { 1, true }, { 7, true }, { 4, false } };

    for (const auto& c : cases)
    {
        Rig rig;
        rig.syncMode = c.syncMode;
        rig.track.followHost (120.0, c.sync, true);
        rig.track.playState = 2;
        rig.renderBlocks (100000, 8192);
        EXPECT_EQ (rig.track.playState, 2) << c.syncMode;
        EXPECT_EQ (rig.track.recordedLength, 100000);
    }
}

TEST (TrackPlayback, ATakeThatFillsTheBufferBecomesTheWholeLoopAndPlays)
{
    // At 1 kHz the 60-second capacity is 60000 samples; every cutoff stays under 500 Hz.
    Rig rig (1000.0);
    ASSERT_EQ (rig.track.capacity, 60000);
    rig.track.playState = 2;
    rig.setInput ([] (int c, int i) { return (c == 0 ? 0.4f : -0.4f) * (float) std::sin (0.3 * i); }, 4096);

    rig.renderBlocks (60000, 4096);
    EXPECT_EQ (rig.track.playState, 3);
    EXPECT_EQ (rig.track.length, 60000);
    EXPECT_EQ (rig.track.recordedLength, 0);

    rig.input.clear();
    rig.renderBlocks (4096, 4096);
    EXPECT_GT (rig.bus.getMagnitude (0, 0, 4096), 0.1f);
    EXPECT_TRUE (std::isfinite (rig.bus.getMagnitude (0, 0, 4096)));
}

TEST (TrackPlayback, AnArmedTrackStartsRecordingWhenTheInputReachesTheThreshold)
{
    const struct { float threshold; float peak; int state; } cases[] = {
        { 0.5f, 0.6f, 2 },
        { 0.5f, 0.5f, 2 },
        { 0.5f, 0.4f, 1 },
        { 0.001f, 1.0f, 1 }, // a threshold at 0.001 or below never starts by level
    };

    for (const auto& c : cases)
    {
        Rig rig;
        rig.track.playState = 1;
        rig.threshold = c.threshold;
        rig.input.setSample (1, 100, -c.peak);
        rig.render (512);
        EXPECT_EQ (rig.track.playState, c.state) << c.threshold << " " << c.peak;
        EXPECT_EQ (rig.track.recordedLength, c.state == 2 ? 512 : 0);
    }
}

TEST (TrackPlayback, ARecordingTrackRecordsWhateverItsPlaybackGate)
{
    struct Case { const char* name; std::function<void (Rig&)> gate; };
    const Case cases[] = {
        { "gated by MIDI", [] (Rig& r) { r.params.playEnabled = false; } },
        { "tape stopped", [] (Rig& r) { r.params.stop = true; r.params.stopEngaged = true; r.track.speedSmoother.setCurrentAndTarget (0.0f); } },
    };

    for (const auto& c : cases)
    {
        Rig rig;
        c.gate (rig);
        rig.track.playState = 2;
        rig.setInput ([] (int, int i) { return 0.5f * (float) std::sin (0.05 * i); }, 2048);
        rig.render (2048);

        EXPECT_EQ (rig.track.recordedLength, 2048) << c.name;
        EXPECT_GT (rig.loop().getMagnitude (0, 1024, 1024), 0.4f) << c.name;
        EXPECT_EQ (rig.bus.getMagnitude (0, 0, 2048), 0.0f) << c.name; // a recording track is silent
    }
}

//==============================================================================================
// Speed, pitch and motion

// Quantised, the ratio snaps to the nearest equal-tempered semitone: half a semitone up is
// 2^(1/24) = 1.02930, half a semitone down 2^(-1/24) = 0.97153, and 7.5 and -5.5 semitones are
// 1.54221 and 0.72806; ratios just either side of those go to different semitones.
TEST (TrackPlayback, PitchRatioQuantisedToSemitonesJumpsElseGlides)
{
    const float c = 1.0f - std::exp (-1.0f / (48000.0f / 512.0f * 0.5f)); // stop time 0.5 s
    const auto semitones = [] (int k) { return std::pow (2.0, k / 12.0); };
    const struct { float ratio; bool quantise; bool stopEngaged; double target; double afterOneBlock; } cases[] = {
        { 1.06f, true, false, semitones (1), semitones (1) },
        { 1.06f, false, false, 1.06, 1.0 + 0.06 * c },
        { 1.06f, true, true, 1.06, 1.0 + 0.06 * c },   // an engaged stop suspends the quantise
        { 1.0290f, true, false, 1.0, 1.0 },
        { 1.0296f, true, false, semitones (1), semitones (1) },
        { 0.9718f, true, false, 1.0, 1.0 },
        { 0.9712f, true, false, semitones (-1), semitones (-1) },
        { 1.5400f, true, false, semitones (7), semitones (7) },
        { 1.5450f, true, false, semitones (8), semitones (8) },
        { 0.7285f, true, false, semitones (-5), semitones (-5) },
        { 0.7275f, true, false, semitones (-6), semitones (-6) },
        { 2.0f, true, false, 2.0, 2.0 },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String (k.ratio, 4) + (k.quantise ? " quantised" : "") + (k.stopEngaged ? " stop engaged" : ""));
        Rig rig;
        rig.install (noiseLoop (48000, 0.3f));
        rig.params.pitchRatio = k.ratio;
        rig.params.quantise = k.quantise;
        rig.params.stopEngaged = k.stopEngaged;
        rig.render (512);

        EXPECT_NEAR (rig.track.speedTarget, k.target, 1.0e-6);
        EXPECT_NEAR (rig.track.speedSmoother.current, k.afterOneBlock, 1.0e-6);
        EXPECT_NEAR (rig.track.playPosition, 512.0 * k.afterOneBlock, 512.0 * 1.0e-6);
    }
}

TEST (TrackPlayback, TapeStopGlidesToRestThenFreezesTheHeadInSilence)
{
    Rig rig;
    rig.install (noiseLoop (48000, 0.3f));
    rig.renderBlocks (2048, 512);

    rig.params.stop = true;
    rig.params.stopEngaged = true;
    rig.params.stopTime = 0.5f;
    const double c = 1.0 - std::exp (-1.0 / (48000.0 / 512.0 * 0.5));

    // Each 512-sample block moves the head at that block's speed; the speed falls by (1 - c).
    double expectedSpeed = 1.0;
    for (int block = 1; block <= 47; ++block)
    {
        const double before = rig.track.playPosition;
        rig.render (512);
        expectedSpeed *= 1.0 - c;
        ASSERT_NEAR (rig.track.speedSmoother.current, expectedSpeed, 1.0e-4) << block;
        ASSERT_NEAR (wrapped (rig.track.playPosition - before, 48000.0), 512.0 * rig.track.speedSmoother.current, 0.05)
            << block;
    }
    EXPECT_NEAR (rig.track.speedSmoother.current, std::exp (-47.0 / 46.875), 1.0e-3); // one time constant

    rig.renderBlocks (512 * 400, 512);
    EXPECT_EQ (rig.track.speedSmoother.current, 0.0f);
    const double frozen = rig.track.playPosition;
    rig.renderBlocks (512 * 4, 512);
    EXPECT_EQ (rig.track.playPosition, frozen);
    EXPECT_EQ (rig.bus.getMagnitude (0, 0, 512), 0.0f);
    EXPECT_EQ (rig.bus.getMagnitude (1, 0, 512), 0.0f);
}

TEST (TrackPlayback, ReversePlaysTheLoopBackwards)
{
    const auto loop = noiseLoop (48000, 0.3f);
    const struct { bool reverse; double direction; } cases[] = { { false, 1.0 }, { true, -1.0 } };

    for (const auto& k : cases)
    {
        Rig rig;
        rig.install (loop);
        rig.track.playPosition = 30000.0;
        rig.params.reverse = k.reverse;
        rig.render (2400); // past the fade-in and the filters' settling

        const double start = rig.track.playPosition;
        EXPECT_DOUBLE_EQ (start, 30000.0 + k.direction * 2400.0);
        rig.render (2400);
        EXPECT_DOUBLE_EQ (rig.track.playPosition, start + k.direction * 2400.0);

        std::vector<float> forward, backward;
        for (int i = 0; i < 2400; ++i)
        {
            forward.push_back (loop.getSample (0, (int) start + i));
            backward.push_back (loop.getSample (0, (int) start - i));
        }
        const double matching = correlation (rig.bus.getReadPointer (0), k.reverse ? backward : forward);
        const double other = correlation (rig.bus.getReadPointer (0), k.reverse ? forward : backward);
        EXPECT_GT (matching, 0.9) << k.reverse;
        EXPECT_LT (std::abs (other), 0.2) << k.reverse;
    }
}

TEST (TrackPlayback, StretchChangesHowFastTheLoopPassesButNotThePitch)
{
    // A 1 kHz sine: 48 samples a period, 10 zero crossings in every 240 samples.
    const struct { float stretch; double headPerBlock; } cases[] = {
        { 1.0f, 4800.0 }, { 2.0f, 9600.0 }, { 0.5f, 2400.0 },
    };

    for (const auto& k : cases)
    {
        Rig rig;
        rig.install (sineLoop (48000, 48.0, 0.5f));
        rig.params.stretch = k.stretch;
        rig.render (4800); // voices and crossfade settle

        const double before = rig.track.playPosition;
        rig.render (4800);
        EXPECT_NEAR (wrapped (rig.track.playPosition - before, 48000.0), k.headPerBlock, 1.0e-3) << k.stretch;

        // The loop's period in time is its length over the stretch; the pitch stays at 1 kHz.
        EXPECT_NEAR (zeroCrossings (rig.bus.getReadPointer (0), 4800), 200, 3) << k.stretch;
        EXPECT_GT (rig.bus.getMagnitude (0, 0, 4800), 0.35f) << k.stretch;
    }
}

TEST (TrackPlayback, StutterStartsAGrainEveryGrainPeriod)
{
    // Grain rate = 48 x rate + 2 Hz: rate 1 is 50 Hz (960 samples at 48 kHz), rate 0 is 2 Hz
    // (24000 samples). Engaging primes the timer with 10000 samples, so a period up to that long
    // starts its first grain at once.
    const struct { float rate; int first; int period; } cases[] = {
        { 1.0f, 0, 960 },
        { 0.0f, 24000 - 10001, 24000 },
    };

    for (const auto& k : cases)
    {
        Rig rig;
        rig.install (noiseLoop (96000, 0.3f));
        rig.renderBlocks (1024, 512);
        rig.params.stutter = true;
        rig.params.stutterRate = k.rate;
        rig.params.stutterSize = 0.1f;

        std::vector<int> starts;
        for (int i = 0; i < k.first + 4 * k.period + 10; ++i)
        {
            const int next = rig.track.stutterEngine.nextGrainVoice;
            rig.render (1);
            if (rig.track.stutterEngine.nextGrainVoice != next)
                starts.push_back (i);
        }

        std::vector<int> expected;
        for (int g = 0; g < 5; ++g)
            expected.push_back (k.first + g * k.period);
        EXPECT_EQ (starts, expected) << k.rate;
        EXPECT_FLOAT_EQ (rig.track.grainRate, 48.0f * k.rate + 2.0f);
        EXPECT_FLOAT_EQ (rig.track.stutterMix, 1.0f);
    }
}

TEST (TrackPlayback, DividerLoopsTheSegmentHoldingThePlayHead)
{
    Rig rig;
    rig.install (noiseLoop (100000, 0.3f));
    rig.track.playPosition = 60000.0;
    rig.params.divider = 2;
    rig.params.dividerSmooth = 0.0f;

    double lowest = 1.0e9, highest = -1.0;
    std::set<double> visited;
    for (int i = 0; i < 40000; ++i)
    {
        const double p = rig.track.playPosition;
        lowest = std::min (lowest, p);
        highest = std::max (highest, p);
        visited.insert (p);
        rig.render (1);
        if (p == 74999.0)
        {
            EXPECT_EQ (rig.track.playPosition, 50000.0);
        }
    }

    EXPECT_DOUBLE_EQ (rig.track.loopDivider.dividerSegmentStart, 50000.0);
    EXPECT_DOUBLE_EQ (rig.track.loopDivider.dividerSegmentLength, 25000.0);
    EXPECT_EQ (lowest, 50000.0);
    EXPECT_EQ (highest, 74999.0);
    EXPECT_EQ (visited.size(), 25000u);
}

TEST (TrackPlayback, DividerOffRestartsTheLoopAfterADip)
{
    const struct { bool reverse; double restart; } cases[] = { { false, 0.0 }, { true, 100000.0 } };

    for (const auto& k : cases)
    {
        Rig rig;
        rig.install (noiseLoop (100000, 0.3f));
        rig.track.playPosition = 60000.0;
        rig.params.divider = 2;
        rig.params.reverse = k.reverse;
        rig.render (1000);

        rig.params.divider = 0;
        rig.render (470);
        EXPECT_GT (rig.track.loopDivider.restartGain, 0.0f) << k.reverse;
        EXPECT_LT (rig.track.loopDivider.restartGain, 0.03f) << k.reverse;

        // The dip reaches 0 after 10 ms (480 samples); the head restarts there and moves on.
        rig.render (20);
        const double moved = k.reverse ? k.restart - rig.track.playPosition : rig.track.playPosition - k.restart;
        EXPECT_GE (moved, 9.0) << k.reverse;
        EXPECT_LE (moved, 11.0) << k.reverse;
        EXPECT_LT (rig.track.loopDivider.restartGain, 0.03f) << k.reverse;
        rig.render (480);
        EXPECT_FLOAT_EQ (rig.track.loopDivider.restartGain, 1.0f) << k.reverse;
    }
}

// The grain pools are rendered voice by voice over a block when they render on every sample and
// nothing writes the loop; that must give the per-sample render's output bit for bit, through
// voices that end and restart inside a block, pools that run out of free voices, short loops read
// across their seam, reverse, slices, the crossfades in and out of each stage (rendered per
// sample) and an overdub in the middle (which writes the loop, so the pools render per sample).
TEST (TrackPlayback, GrainPoolsRenderedByBlockMatchThePerSampleRender)
{
    struct Case
    {
        const char* name;
        double rate;
        int loopLength;
        float pitch, stutterRate, stutterSize, stutterSpread, stretch;
        bool stutter, reverse;
        int sliceDiv;
    };
    const Case cases[] = {
        { "stutter, dense short grains", 48000.0, 48000, 1.07f, 1.0f, 0.002f, 0.5f, 1.0f, true, false, 0 },
        { "stutter, long grains, every voice busy", 48000.0, 48000, 0.5f, 1.0f, 0.9f, 1.0f, 1.0f, true, false, 0 },
        // 32 grains of 2^15 samples, one every 1024 samples: each slot comes free on the very
        // sample the pool next needs it, and one sample late it would not.
        { "stutter, grains ending as the next one starts", 51200.0, 60000, 1.07f, 1.0f, 0.64f, 0.5f, 1.0f, true, false, 0 },
        { "stutter, reverse, slow rate", 48000.0, 30000, 1.3f, 0.1f, 0.05f, 0.8f, 1.0f, true, true, 0 },
        { "stutter on a loop shorter than a grain", 48000.0, 301, 1.07f, 0.7f, 0.2f, 1.0f, 1.0f, true, false, 0 },
        { "stretch with slices", 48000.0, 48000, 1.07f, 0.5f, 0.1f, 0.0f, 1.5f, false, false, 3 },
        { "stretch, slower, reverse", 48000.0, 40000, 0.8f, 0.5f, 0.1f, 0.0f, 0.5f, false, true, 0 },
        { "stretch on a short loop", 48000.0, 500, 1.25f, 0.5f, 0.1f, 0.0f, 3.0f, false, false, 2 },
    };
    const int blockSizes[] = { 512, 1, 37, 256, 1000, 4096, 3 };

    for (const auto& k : cases)
    {
        Rig byBlock (k.rate), bySample (k.rate);
        bySample.track.grainPoolsByBlock = false;
        for (auto* rig : { &byBlock, &bySample })
        {
            rig->install (noiseLoop (k.loopLength, 0.4f, 31));
            rig->params.quantise = false;
            rig->params.pitchRatio = k.pitch;
            rig->params.reverse = k.reverse;
            rig->params.sliceDiv = k.sliceDiv;
            rig->params.stutterRate = k.stutterRate;
            rig->params.stutterSize = k.stutterSize;
            rig->params.stutterSpread = k.stutterSpread;
            rig->params.stutterPosition = 0.3f;
            rig->setInput ([] (int c, int i) { return 0.2f * (float) std::sin (0.01 * i + c); }, 4096);
        }

        // Per phase: the stage on or off, whether the track overdubs, and how many blocks.
        struct Phase { bool engaged, overdub; int blocks; };
        const Phase phases[] = { { true, false, 60 }, { false, false, 4 }, { true, false, 20 },
                                 { true, true, 6 }, { true, false, 30 } };

        int block = 0;
        for (const auto& phase : phases)
        {
            for (int b = 0; b < phase.blocks; ++b, ++block)
            {
                const int n = blockSizes[block % (int) std::size (blockSizes)];
                for (auto* rig : { &byBlock, &bySample })
                {
                    rig->params.stutter = k.stutter && phase.engaged;
                    rig->params.stretch = ! k.stutter && phase.engaged ? k.stretch : 1.0f;
                    rig->track.playState = phase.overdub ? 4 : 3;
                    rig->render (n);
                }

                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < n; ++i)
                        ASSERT_EQ (byBlock.bus.getSample (c, i), bySample.bus.getSample (c, i))
                            << k.name << ", block " << block << ", channel " << c << ", sample " << i;
            }
        }

        // The loops (overdubbed) and the voices are left alike too.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < k.loopLength; ++i)
                ASSERT_EQ (byBlock.loop().getSample (c, i), bySample.loop().getSample (c, i)) << k.name;

        const auto sameVoices = [&] (const auto& a, const auto& b) {
            for (size_t v = 0; v < a.size(); ++v)
            {
                EXPECT_EQ (a[v].active, b[v].active) << k.name << ", voice " << v;
                if (a[v].active)
                {
                    EXPECT_EQ (a[v].position, b[v].position) << k.name << ", voice " << v;
                    EXPECT_EQ (a[v].phase, b[v].phase) << k.name << ", voice " << v;
                }
            }
        };
        sameVoices (byBlock.track.stutterEngine.grainVoices, bySample.track.stutterEngine.grainVoices);
        sameVoices (byBlock.track.stretchEngine.stretchVoices, bySample.track.stretchEngine.stretchVoices);

        // Most blocks went the block way (the rest cross a fade or the overdub); none did without.
        EXPECT_GT (byBlock.track.blocksWithDeferredPool, 50) << k.name;
        EXPECT_EQ (bySample.track.blocksWithDeferredPool, 0) << k.name;
    }
}

//==============================================================================================
// Overdub

TEST (TrackPlayback, OverdubOfSilenceScalesTheLoopByNinetyEightPercentAPass)
{
    constexpr int length = 4800;
    Rig rig;
    rig.install (makeLoop (length, [] (int c, int i) { return (c == 0 ? 0.5f : -0.25f) + 0.0001f * (float) (i % 7); }));
    const juce::AudioBuffer<float> original (rig.loop());

    rig.track.recFade = 0.0f; // no fades at the loop ends: every sample gets the full pass
    rig.track.playState = 4;
    rig.track.overdubWritePosition = rig.track.playPosition;

    const float feedback = 1.0f - 1.0f * (1.0f - 0.98f);
    for (int pass = 1; pass <= 2; ++pass)
    {
        // Sample 0 of a pass is written by the first sample of the next one.
        rig.render (pass == 1 ? length + 1 : length);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
            {
                float expected = original.getSample (c, i);
                for (int p = 0; p < pass; ++p)
                    expected = feedback * expected;
                ASSERT_FLOAT_EQ (rig.loop().getSample (c, i), expected) << "pass " << pass << " channel " << c << " sample " << i;
            }
    }
}

TEST (TrackPlayback, OverdubLaysTheInputInAndAHeadJumpWritesNothing)
{
    constexpr int length = 48000;
    Rig rig;
    rig.install (makeLoop (length, [] (int, int) { return 0.0f; }));
    rig.track.recFade = 0.0f;
    rig.track.playState = 4;
    rig.track.overdubWritePosition = rig.track.playPosition;
    rig.setInput ([] (int, int i) { return 0.5f * (float) std::sin (2.0 * pi * i / 48.0); }, 4800);

    rig.render (4800);
    EXPECT_GT (rig.loop().getMagnitude (0, 100, 4600), 0.45f);

    // A seek lands far away: the jump itself lays nothing in the span between.
    rig.input.clear();
    rig.track.seekRequest = 30000.0;
    rig.render (4800);
    EXPECT_EQ (rig.loop().getMagnitude (0, 5100, 24000), 0.0f);
    EXPECT_NEAR (rig.track.playPosition, 30000.0 + 4800.0 - 240.0, 2.0);
}

// Played backwards, an overdub lays each input sample where the head has just been: sample i
// of the block lands i samples before the start, the mirror of where a forward pass lays it,
// and nothing lands ahead of the head.
TEST (TrackPlayback, AReverseOverdubWritesBehindTheHeadAsItRunsBackwards)
{
    constexpr int length = 48000, start = 30000, n = 4800;
    const auto overdub = [] (bool reverse)
    {
        auto rig = std::make_unique<Rig>();
        rig->install (makeLoop (length, [] (int, int) { return 0.0f; }));
        rig->track.recFade = 0.0f;
        rig->track.playState = 4;
        rig->track.playPosition = start;
        rig->track.overdubWritePosition = start;
        rig->params.reverse = reverse;
        rig->setInput ([] (int c, int i) { return 0.5f * (float) std::sin (2.0 * pi * i / (c == 0 ? 48.0 : 61.0)); }, n);
        rig->render (n);
        return rig;
    };

    const auto forward = overdub (false);
    const auto backward = overdub (true);
    EXPECT_DOUBLE_EQ (forward->track.playPosition, start + n);
    EXPECT_DOUBLE_EQ (backward->track.playPosition, start - n);

    for (int c = 0; c < 2; ++c)
    {
        EXPECT_GT (forward->loop().getMagnitude (c, start + 100, n - 200), 0.45f);
        for (int i = 1; i < n; ++i)
            ASSERT_EQ (backward->loop().getSample (c, start - i), forward->loop().getSample (c, start + i))
                << "channel " << c << " sample " << i;

        EXPECT_EQ (backward->loop().getMagnitude (c, start, length - start), 0.0f) << c;
        EXPECT_EQ (backward->loop().getMagnitude (c, 0, start - n + 1), 0.0f) << c;
    }
}

//==============================================================================================
// Distortion through the whole track

TEST (TrackPlayback, DistortionShapesTheLoopBehindItsBandLimit)
{
    // The same track playing the loop pre-shaped (through a 12 kHz low-pass and the shaper's
    // formula) with no distortion must sound exactly like the track distorting the raw loop. (The
    // low-pass is the engine's own state-variable filter and the fold its own sine; TptFilterTest
    // and FastMathTest hold them to JUCE's filter and the exact sine.)
    struct Case { int type; float amount; std::function<float (float)> shape; };
    const Case cases[] = {
        { 3, 1.0f, [] (float y) { return std::round (4.0f * y) / 4.0f; } },   // 4 levels: steps of 0.25
        { 1, 1.0f, [] (float y) { return tanhApprox (16.0f * y) / 4.0f; } },
        { 2, 0.5f, [] (float y) { return fastmath::sin (5.0f * y) * (1.0f / std::sqrt (5.0f)); } },
    };

    constexpr int length = 8000;
    const auto raw = sineLoop (length, 240.0, 0.6f);

    for (const auto& k : cases)
    {
        TptFilter bandLimit;
        bandLimit.prepare ({ 48000.0, 4096, 2 });
        bandLimit.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
        bandLimit.setCutoffFrequency (12000.0f);
        juce::AudioBuffer<float> shaped (2, length);
        for (int i = 0; i < length; ++i)
            for (int c = 0; c < 2; ++c)
                shaped.setSample (c, i, k.shape (bandLimit.processSample (c, raw.getSample (c, i))));

        if (k.type == 3)
        {
            std::set<float> levels;
            for (int i = 0; i < length; ++i)
            {
                const float v = shaped.getSample (0, i);
                ASSERT_EQ (v * 4.0f, std::round (v * 4.0f));
                levels.insert (v);
            }
            EXPECT_EQ (levels, (std::set<float> { -0.5f, -0.25f, 0.0f, 0.25f, 0.5f }));
        }

        Rig distorted, reference;
        distorted.install (raw);
        distorted.params.distType = k.type;
        distorted.params.distAmount = k.amount;
        reference.install (shaped);
        distorted.render (length);
        reference.render (length);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                ASSERT_EQ (distorted.bus.getSample (c, i), reference.bus.getSample (c, i)) << k.type << " sample " << i;
        EXPECT_GT (distorted.bus.getMagnitude (0, 0, length), 0.2f);
    }
}

//==============================================================================================
// Host transport

TEST (TrackPlayback, HostStopFreezesTheLoopAfterOneFadeAndARestartBeginsAtZero)
{
    Rig rig;
    const auto loop = noiseLoop (48000, 0.3f);
    rig.install (loop);
    rig.track.followHost (120.0, true, true);
    rig.renderBlocks (5000, 512);
    const double held = rig.track.playPosition;

    rig.track.followHost (120.0, true, false);
    rig.render (512, false);
    for (int c = 0; c < 2; ++c)
    {
        const float sample = readLoop (loop, c, 48000, held);
        for (int i = 0; i < 512; ++i)
            ASSERT_FLOAT_EQ (rig.bus.getSample (c, i), sample * (1.0f - (float) i / 512.0f)) << i;
    }
    EXPECT_EQ (rig.track.playPosition, held);

    // Requests wait while the host is stopped.
    rig.track.clearRequested = true;
    rig.render (512, false);
    EXPECT_EQ (rig.bus.getMagnitude (0, 0, 512), 0.0f);
    EXPECT_EQ (rig.track.playPosition, held);
    EXPECT_EQ (rig.track.playState, 3);

    rig.track.clearRequested = false;
    rig.track.followHost (120.0, true, true);
    EXPECT_EQ (rig.track.playPosition, 0.0);
    rig.render (512, true);
    EXPECT_EQ (rig.track.playPosition, 512.0);
    EXPECT_GT (rig.bus.getMagnitude (0, 0, 512), 0.05f);
}

TEST (TrackPlayback, ATransportStartFadesTheSyncedLoopInFromSilence)
{
    // A one-second loop of 110 whole cycles of a cosine: its first sample is at 0.95, and its
    // largest step from one sample to the next (across the loop's end too) is its own measure.
    constexpr int length = 48000, blockSize = 512;
    const auto loop = makeLoop (length, [] (int, int i) { return 0.95f * (float) std::cos (2.0 * pi * 110.0 * i / 48000.0); });
    float ownStep = 0.0f;
    for (int i = 0; i < length; ++i)
        ownStep = std::max (ownStep, std::abs (loop.getSample (0, i) - loop.getSample (0, (i + length - 1) % length)));

    // "1 Bar" locks the loop to the host's song position; "Free" lets it run on its own.
    const struct { bool reverse; int stoppedBlocks; int syncMode; } cases[] = {
        { false, 6, 4 }, { true, 6, 4 }, { false, 1, 4 }, { true, 1, 4 }, { false, 6, 1 }, { true, 1, 1 },
    };
    for (const auto& c : cases)
    {
        Rig rig;
        rig.install (loop);
        rig.syncMode = c.syncMode;
        rig.params.reverse = c.reverse;

        // The host plays at 120 BPM (a beat is 24000 samples) from its song start, stops for a
        // while and starts again from its song start.
        std::vector<float> out;
        double ppq = 0.0;
        const auto block = [&] (bool playing)
        {
            rig.track.followHost (120.0, true, playing);
            rig.render (blockSize, playing, ppq);
            out.insert (out.end(), rig.bus.getReadPointer (0), rig.bus.getReadPointer (0) + blockSize);
            if (playing)
                ppq += blockSize / 24000.0;
        };

        for (int b = 0; b < 40; ++b)
            block (true);
        const size_t stopped = out.size();
        for (int b = 0; b < c.stoppedBlocks; ++b)
            block (false);
        ppq = 0.0;
        block (true);
        EXPECT_DOUBLE_EQ (rig.track.playPosition, c.reverse ? length - blockSize : blockSize)
            << "the restart begins at the loop's start";
        for (int b = 0; b < 8; ++b)
            block (true);

        // From the stop's fade on (its first sample is the stop's own edge), through the
        // silence and the restart, no step is larger than twice the loop's own.
        float largest = 0.0f;
        size_t at = 0;
        for (size_t i = stopped + 1; i < out.size(); ++i)
            if (const float step = std::abs (out[i] - out[i - 1]); step > largest)
            {
                largest = step;
                at = i;
            }
        EXPECT_LE (largest, 2.0f * ownStep) << "reverse " << c.reverse << ", stopped for " << c.stoppedBlocks
                                            << " blocks, sync mode " << c.syncMode << ": step at sample "
                                            << (long long) at - (long long) stopped << " after the stop";
        float lastPeak = 0.0f;
        for (size_t i = out.size() - blockSize; i < out.size(); ++i)
            lastPeak = std::max (lastPeak, std::abs (out[i]));
        EXPECT_GT (lastPeak, 0.8f) << "the loop plays on at its level";
    }
}

TEST (TrackPlayback, SyncedTrackLocksToTheHostPhase)
{
    // A two-second loop at 120 BPM is four beats; ppq 1 is a quarter of the way in (24000).
    // Reversed, the loop runs from its end: a quarter of the way through is sample 72000, and
    // the block then moves the head 512 samples back from there.
    const struct { bool reverse; double start; double expected; } cases[] = {
        { false, 24000.0 - 0.2 * 48000.0, 24000.0 + 512.0 },                    // 0.2 s off: jumps
        { false, 24000.0 - 0.05 * 48000.0, 24000.0 - 0.95 * 2400.0 + 512.0 },   // 0.05 s off: 5 % pull
        { true, 72000.0 + 0.2 * 48000.0, 72000.0 - 512.0 },
        { true, 72000.0 + 0.05 * 48000.0, 72000.0 + 0.95 * 2400.0 - 512.0 },
    };

    for (const auto& k : cases)
    {
        Rig rig;
        rig.install (noiseLoop (96000, 0.3f));
        rig.syncMode = 4;
        rig.params.reverse = k.reverse;
        rig.track.followHost (120.0, true, true);
        rig.track.playPosition = k.start;
        rig.render (512, true, 1.0);
        EXPECT_NEAR (rig.track.playPosition, k.expected, 1.0e-6) << k.reverse << " " << k.start;
    }
}

//==============================================================================================
// Slices

TEST (TrackPlayback, SlicesMapEachStepToItsSourceSlice)
{
    struct Case { const char* name; int sliceDiv; std::function<void (LoopTrack&)> pattern; double phase; double read; int slice; };
    const Case cases[] = {
        { "reversed order", 2, [] (LoopTrack& t) { for (int s = 0; s < 4; ++s) t.setSliceOrderEntry (s, 3 - s); }, 0.1, 0.85, 0 },
        { "muted step", 2, [] (LoopTrack& t) { t.setSliceOrderEntry (1, -1); }, 0.3, 0.3, 1 },
        { "markers, inside", 7, [] (LoopTrack& t) { t.addSliceMarker (0.25f); t.addSliceMarker (0.75f); }, 0.5, 0.5, 0 },
        // Before the first marker the loop still belongs to the last slice.
        { "markers, before the first", 7, [] (LoopTrack& t) { t.addSliceMarker (0.25f); t.addSliceMarker (0.75f); }, 0.1, 0.1, 1 },
        { "markers, order swapped", 7, [] (LoopTrack& t) { t.addSliceMarker (0.25f); t.addSliceMarker (0.75f); t.setSliceOrderEntry (0, 1); }, 0.5, 0.0, 0 },
    };

    for (const auto& k : cases)
    {
        Rig rig;
        rig.install (noiseLoop (100000, 0.3f));
        k.pattern (rig.track);
        rig.track.sliceDiv = k.sliceDiv;
        rig.track.playPosition = k.phase * 100000.0;
        rig.render (1);
        EXPECT_NEAR (rig.track.playheadFraction, k.read, 1.0e-6) << k.name;
        EXPECT_EQ (rig.track.currentSlice.load(), k.slice) << k.name;
    }
}

TEST (TrackPlayback, RegionBeforeTheFirstMarkerPlaysAtTheLoopsLevel)
{
    Rig rig;
    rig.install (sineLoop (100000, 480.0, 0.5f));
    rig.track.addSliceMarker (0.2f);
    rig.track.addSliceMarker (0.6f);
    rig.track.sliceDiv = 7;
    rig.renderBlocks (19000, 500, [&] (int start, int n) {
        if (start > 1000)
        {
            ASSERT_LT (rig.bus.getMagnitude (0, 0, n), 0.6f) << start;
        }
        ASSERT_EQ (rig.track.currentSlice.load(), 1);
    });
    EXPECT_GT (rig.bus.getMagnitude (0, 0, 500), 0.4f);
}

TEST (TrackPlayback, NotSlicingHandsTheMixNeutralPanAndWidth)
{
    Rig rig;
    rig.install (noiseLoop (100000, 0.3f));
    rig.track.setSliceValue (3, 0, 0.8f);
    rig.track.setSliceValue (4, 0, 1.0f);
    rig.track.sliceDiv = 1;
    rig.render (512);
    EXPECT_FLOAT_EQ (rig.track.currentSlicePan.load(), 0.8f);
    EXPECT_FLOAT_EQ (rig.track.currentSliceWidth.load(), 1.0f);

    rig.params.reverse = true; // slicing is off while reversed
    rig.render (512);
    EXPECT_EQ (rig.track.currentSlice.load(), -1);
    EXPECT_FLOAT_EQ (rig.track.currentSlicePan.load(), 0.0f);
    EXPECT_FLOAT_EQ (rig.track.currentSliceWidth.load(), 0.5f);
}

//==============================================================================================
// Requests, rates, blocks and the state-load snap

TEST (TrackPlayback, UndoThatEmptiesTheTrackCanBeRedone)
{
    Rig rig;
    rig.setInput ([] (int, int i) { return 0.3f * (float) std::sin (0.05 * i); }, 20000);
    rig.track.playState = 2; // a take of 20000 samples
    rig.track.recordedLength = 0;
    rig.render (20000);
    rig.track.finishRecording (false);
    ASSERT_EQ (rig.track.length, 20000);

    rig.track.undoRequested = true; // no undo copy: the silent undo buffer comes in
    rig.render (512);
    EXPECT_EQ (rig.track.playState, 0);
    EXPECT_EQ (rig.track.length, 0);

    rig.track.undoRequested = true;
    rig.render (512);
    EXPECT_EQ (rig.track.playState, 3);
    EXPECT_EQ (rig.track.length, 20000);
    EXPECT_FALSE (rig.track.undoRequested.load());
}

TEST (TrackPlayback, UndoWaitsForATakeInProgress)
{
    Rig rig;
    rig.install (noiseLoop (24000, 0.3f));
    rig.render (512);
    rig.track.playState = 2;
    rig.track.recordedLength = 0;
    rig.setInput ([] (int, int i) { return 0.5f * (float) std::sin (0.05 * i); }, 1024);

    rig.track.undoRequested = true;
    rig.render (1024);
    EXPECT_TRUE (rig.track.undoRequested.load());
    EXPECT_EQ (rig.track.recordedLength, 1024);
    EXPECT_GT (rig.loop().getMagnitude (0, 512, 512), 0.4f); // the take stays in one buffer
}

TEST (TrackPlayback, EveryCutoffStaysBelowHalfTheRate)
{
    // The 20 kHz track and input low-passes, the 12 kHz distortion band limit and the Aura
    // feedback filter would sit above half of these rates; the track must still play, overdub,
    // distort and run its ambience with finite audio.
    for (const double rate : { 8000.0, 22050.0, 32000.0, 44100.0 })
    {
        Rig rig (rate);
        const int length = (int) rate;
        rig.install (noiseLoop (length, 0.3f));
        rig.params.distType = 1;
        rig.params.distAmount = 0.5f;
        rig.track.flux = 0.3f;
        rig.track.aura = 0.3f;
        rig.track.playState = 4;
        rig.track.overdubWritePosition = rig.track.playPosition;
        rig.setInput ([] (int c, int i) { return (c == 0 ? 0.3f : -0.3f) * (float) std::sin (1.3 * i); }, 4096);

        bool finite = true;
        rig.renderBlocks (2 * length, 4096, [&] (int, int n) {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    finite = finite && std::isfinite (rig.bus.getSample (c, i));
        });
        EXPECT_TRUE (finite) << rate;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                ASSERT_TRUE (std::isfinite (rig.loop().getSample (c, i))) << rate;
        EXPECT_GT (rig.bus.getMagnitude (0, 0, 4096), 0.01f) << rate;
        EXPECT_LT (rig.track.inputFilter.getCutoffFrequency(), (float) rate * 0.5f) << rate;
    }
}

TEST (TrackPlayback, OverdubNearTheEndOfALongLoopAtAHighRateUpdatesTheOverview)
{
    // 5.7 million samples: idx x 400 passes the 32-bit range.
    Rig rig (96000.0);
    constexpr int length = 5700000;
    rig.track.length = length;
    rig.track.playState = 4;
    rig.track.recFade = 0.0f;
    rig.track.playPosition = 5600000.0;
    rig.track.overdubWritePosition = 5600000.0;
    rig.setInput ([] (int, int i) { return 0.5f * (float) std::sin (2.0 * pi * i / 96.0); }, 4096);

    rig.render (4096);
    const int point = (int) (5602000LL * 400 / length);
    EXPECT_EQ (point, 393);
    EXPECT_NE (rig.track.overview[(size_t) point], 0.0f);
    EXPECT_EQ (rig.track.overview[(size_t) 399], 0.0f);
}

TEST (TrackPlayback, DeclickBufferCoversTheLargestBlockAndLargerBlocksRenderInPieces)
{
    const struct { int maxBlock; size_t size; } sizes[] = { { 1024, 4096u }, { 8192, 8192u }, { 16384, 16384u } };
    for (const auto& s : sizes)
    {
        LoopTrack track;
        track.prepare (48000.0, 2, s.maxBlock);
        EXPECT_EQ (track.declickGains.size(), s.size);
    }

    Rig rig (48000.0, 1024); // declick room for 4096 samples
    rig.install (noiseLoop (48000, 0.3f));
    rig.render (10000);
    EXPECT_EQ (rig.track.playPosition, 10000.0);
    EXPECT_EQ (rig.track.declickGains.size(), 4096u);
    EXPECT_GT (rig.bus.getMagnitude (0, 9000, 1000), 0.05f);
}

TEST (TrackPlayback, SeekFadesOutJumpsAndFadesIn)
{
    Rig rig;
    rig.install (noiseLoop (48000, 0.3f));
    rig.render (1000);
    rig.track.seekRequest = 20000.0;
    rig.render (230); // 5 ms (240 samples) out
    EXPECT_EQ (rig.track.seekTarget, 20000.0);
    EXPECT_NEAR (rig.track.seekGain, 10.0f / 240.0f, 1.0e-4f);
    EXPECT_EQ (rig.track.playPosition, 1230.0);

    rig.render (20); // the jump, then 5 ms in
    EXPECT_EQ (rig.track.seekTarget, -1.0);
    EXPECT_NEAR (rig.track.playPosition, 20010.0, 1.0);
    EXPECT_NEAR (rig.track.seekGain, 10.0f / 240.0f, 2.0f / 240.0f);
    rig.render (240);
    EXPECT_FLOAT_EQ (rig.track.seekGain, 1.0f);
}

TEST (TrackPlayback, RetriggerFadesOutAndRestartsFromTheLoopStart)
{
    Rig rig;
    rig.install (noiseLoop (48000, 0.3f));
    rig.renderBlocks (5000, 500);
    rig.track.retriggerRequested = true;
    rig.render (500); // fades out over 240 samples, restarts, then fades in again
    EXPECT_FALSE (rig.track.retriggerRequested);
    EXPECT_NEAR (rig.track.playPosition, 500.0 - 240.0, 2.0);
}

TEST (TrackPlayback, SnapAfterAStateLoadPutsEverySmootherAtItsTarget)
{
    Rig rig;
    rig.install (noiseLoop (48000, 0.3f));
    rig.params.filter = 0.1f;
    rig.params.resonance = 0.7f;
    rig.params.stop = true;
    rig.track.flux = 0.5f;
    rig.track.aura = 0.4f;
    rig.render (512);
    ASSERT_TRUE (rig.track.trackFilter.filterSmoother.isSmoothing());

    rig.track.snapSmoothers();
    EXPECT_EQ (rig.track.speedSmoother.current, 0.0f);
    EXPECT_EQ (rig.track.trackFilter.filterSmoother.getCurrentValue(), 0.1f);
    EXPECT_EQ (rig.track.trackFilter.resonanceSmoother.getCurrentValue(), 0.7f);
    EXPECT_FALSE (rig.track.trackFilter.filterSmoother.isSmoothing());
    EXPECT_EQ (rig.track.ambient.fluxSmoother.getCurrentValue(), 0.5f);
    EXPECT_EQ (rig.track.ambient.auraSmoother.getCurrentValue(), 0.4f);
}

TEST (TrackPlayback, EmptyTrackIsSilentAndKeepsItsPlayheadFraction)
{
    Rig rig;
    rig.track.playheadFraction = 0.25f;
    rig.input.setSample (0, 3, 0.9f);
    rig.render (512);
    EXPECT_EQ (rig.track.playheadFraction, 0.25f);
    EXPECT_EQ (rig.bus.getMagnitude (0, 0, 512), 0.0f);
    EXPECT_EQ (rig.track.playState, 0);
}

TEST (TrackPlayback, AnLfoOnTheFilterRowMovesTheFilterInsideTheBlock)
{
    // Filter 0.5 is a 20 kHz low-pass; an LFO at -1 with depth 0.5 on the track's filter row
    // closes it to 20 Hz for the part of the block where the LFO sits there.
    const struct { int row; float depth; bool closes; } cases[] = {
        { 20, 0.5f, true },
        { 20, 0.0005f, false },  // a depth that does not count
        { -1, 0.5f, false },     // no row for the filter
    };

    for (const auto& k : cases)
    {
        Rig rig;
        rig.install (sineLoop (48000, 48.0, 0.5f));
        rig.render (2048);
        rig.rows[TrackFilter::filterRowEntry] = k.row;
        rig.rows[0] = 21; // another parameter's row is not the filter's
        rig.matrix[20].setDepth (0, k.depth);
        rig.matrix[21].setDepth (0, 0.5f);
        for (int i = 2048; i < 8192; ++i)
            rig.lfo.setSample (0, i, -1.0f);

        rig.render (8192);
        const float open = rig.bus.getMagnitude (0, 256, 1024);
        const float late = rig.bus.getMagnitude (0, 7168, 1024);
        EXPECT_GT (open, 0.4f) << k.row << " " << k.depth;
        if (k.closes)
        {
            EXPECT_LT (late, 0.01f) << k.row;
        }
        else
        {
            EXPECT_GT (late, 0.4f) << k.row << " " << k.depth;
        }
    }
}

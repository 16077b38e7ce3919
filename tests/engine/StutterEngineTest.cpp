/*
 * Checks the grain engine through its per-sample pair of calls: advance moves the head and starts
 * grains on a timer set by the grain rate, and renderFrame mixes and moves the active voices. The
 * StutterRun fixture keeps the parameters, engine and a constant loop together, so each test sets
 * fields, calls prepare and engage, then drives samples through run. Most tests read engine state
 * directly (grainVoices, nextGrainVoice, activeVoiceCount) rather than the audio. The cases cover
 * grain spacing and count, placement and pan, minimum grain size, a full pool, head looping,
 * windowing, and running without allocation.
 */
#include "engine/StutterEngine.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
    // Both channels hold the same value, so any change in output level comes from the engine's
    // window and gains.
    juce::AudioBuffer<float> constantLoop (int length, float value)
    {
        juce::AudioBuffer<float> loop (2, length);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (loop.getWritePointer (c), value, length);
        return loop;
    }

    struct StutterRun
    {
        double sampleRate;
        float stutterRate;   // "STUTTER_RATE_" 0..1
        float size = 0.001f; // seconds; grains shorter than the period keep the pool free
        float spread = 0.0f;
        float position = 0.0f;
        double anchor = 0.0;
        int length = 96000;

        StutterEngine engine;
        juce::AudioBuffer<float> loop = constantLoop (length, 0.5f);

        // Maps the 0..1 rate to 2..50 grains a second. At rate 1 and 48 kHz that is one grain
        // every 960 samples; at 44.1 kHz every 882; at rate 0 every 24000.
        float grainRate() const { return 48.0f * stutterRate + 2.0f; }

        // Runs n samples of motion and output; returns the samples on which a grain started.
        std::vector<int> run (int n)
        {
            std::vector<int> starts;
            for (int i = 0; i < n; ++i)
            {
                // Both the next-voice index and the active count are taken before advance, so a
                // start is counted if either one moves.
                const int before = engine.nextGrainVoice;
                const int activeBefore = engine.activeVoiceCount();
                engine.advance (length, 1.0f, false, grainRate(), size, spread, anchor);
                if (engine.nextGrainVoice != before || engine.activeVoiceCount() > activeBefore)
                    starts.push_back (i);
                float l, r;
                // Rendering is needed so short grains finish and free their voices before the next
                // start.
                engine.renderFrame (loop, length, l, r);
            }
            return starts;
        }
    };
}

TEST (StutterEngine, GrainRateSetsTheSpacingOfGrainStarts)
{
    struct Case { double sampleRate; float rate; int firstStart; int interval; };
    const Case cases[] = {
        { 48000.0, 1.0f, 0, 960 },        // 50 grains a second
        { 44100.0, 1.0f, 0, 882 },
        { 48000.0, 0.0f, 13999, 24000 },  // 2 a second; the primed timer is not a whole period ahead
    };

    for (const auto& c : cases)
    {
        StutterRun run { c.sampleRate, c.rate };
        run.engine.prepare (c.sampleRate, 0);
        run.engine.engage (0.0f);
        // This runs just enough samples for six starts: at rate 1 and 48 kHz, 0 + 5 × 960 + 1 =
        // 4801 samples, covering starts at 0, 960, ..., 4800.
        const auto starts = run.run (c.firstStart + 5 * c.interval + 1);

        ASSERT_EQ (starts.size(), 6u) << "rate " << c.rate << " at " << c.sampleRate;
        EXPECT_EQ (starts[0], c.firstStart);
        for (size_t k = 1; k < starts.size(); ++k)
            EXPECT_EQ (starts[k] - starts[k - 1], c.interval) << "grain " << k;
    }
}

TEST (StutterEngine, EngagingStartsOneGrainNotABurst)
{
    StutterRun run { 48000.0, 1.0f };
    // A 48000-sample grain outlives every period here, so the active count equals the number of
    // starts so far.
    run.size = 1.0f; // long grains: every start stays visible
    run.engine.prepare (48000.0, 0);
    run.engine.engage (0.0f);
    run.run (960);
    EXPECT_EQ (run.engine.activeVoiceCount(), 1);
    // The second grain starts exactly one period after the first, on sample 960.
    run.run (1);
    EXPECT_EQ (run.engine.activeVoiceCount(), 2);
}

TEST (StutterEngine, SpreadPlacesAndPansGrains)
{
    {
        StutterRun run { 48000.0, 1.0f };
        run.size = 1.0f;
        run.position = 0.25f;
        run.anchor = 1000.0;
        run.engine.prepare (48000.0, 3);
        run.engine.engage (run.position);
        // Four periods give at least four grains, started at samples 0, 960, 1920 and 2880.
        run.run (960 * 4);
        ASSERT_GE (run.engine.activeVoiceCount(), 4);
        for (const auto& v : run.engine.grainVoices)
        {
            if (! v.active)
                continue;
            // Every grain started at the stutter position (96000 x 0.25 + 1000) and has moved on
            // by the samples since its start; both gains are 0.7071.
            EXPECT_EQ (std::fmod (v.position - 25000.0, 960.0), 0.0);
            // With no spread both gains are 1/√2, so the left and right powers add up to one.
            EXPECT_NEAR (v.gainLeft, 0.70710678f, 1.0e-6f);
            EXPECT_NEAR (v.gainRight, 0.70710678f, 1.0e-6f);
        }
    }
    {
        StutterRun run { 48000.0, 1.0f };
        run.size = 10.0f;
        run.spread = 1.0f;
        run.position = 0.5f;
        run.engine.prepare (48000.0, 0);
        run.engine.engage (run.position);
        // Advance motion only, so each grain's start stays as it was drawn.
        float minGain = 1.0f, maxGain = 0.0f;
        double minPos = 1.0e9, maxPos = -1.0e9;
        // This checks voice g after g + 1 periods, so it assumes grains take voices in index order
        // from 0.
        for (int g = 0; g < 32; ++g)
        {
            for (int i = 0; i < 960; ++i)
                run.engine.advance (run.length, 1.0f, false, run.grainRate(), run.size, run.spread, 0.0);
            const auto& v = run.engine.grainVoices[(size_t) g];
            ASSERT_TRUE (v.active);
            minPos = std::min (minPos, v.position);
            maxPos = std::max (maxPos, v.position);
            minGain = std::min (minGain, v.gainLeft);
            maxGain = std::max (maxGain, v.gainLeft);
            // The squared gains add up to one for every drawn pan.
            EXPECT_NEAR (v.gainLeft * v.gainLeft + v.gainRight * v.gainRight, 1.0f, 1.0e-5f);
            EXPECT_GE (v.gainLeft, -1.0e-6f);
            EXPECT_GE (v.gainRight, -1.0e-6f);
        }
        // Starts scatter over +/- half the loop around its middle, pans from side to side.
        EXPECT_GE (minPos, 0.0);
        // The start positions stay inside the loop, yet span more than half of it.
        EXPECT_LT (maxPos, 96000.0);
        EXPECT_GT (maxPos - minPos, 50000.0);
        EXPECT_LT (minGain, 0.4f);
        EXPECT_GT (maxGain, 0.9f);
    }
}

TEST (StutterEngine, GrainSizeIsAtLeastOneHundredSamples)
{
    struct Case { double sampleRate; float size; float phaseIncrement; };
    const Case cases[] = {
        { 44100.0, 0.01f, 1.0f / 441.0f },
        { 44100.0, 0.001f, 1.0f / 100.0f },
        { 48000.0, 0.1f, 1.0f / 4800.0f },
    };
    for (const auto& c : cases)
    {
        StutterEngine engine;
        engine.prepare (c.sampleRate, 0);
        engine.engage (0.0f);
        // Here advance is called with the grain rate given directly as 50, and a 1000-sample loop.
        engine.advance (1000, 1.0f, false, 50.0f, c.size, 0.0f, 0.0);
        ASSERT_TRUE (engine.grainVoices[0].active);
        // The phase increment is one over the grain length in samples. For example, 0.001 s at
        // 44.1 kHz is 44.1 samples, which is raised to 100, giving 1/100.
        EXPECT_FLOAT_EQ (engine.grainVoices[0].phaseIncrement, c.phaseIncrement);
    }
}

TEST (StutterEngine, AFullPoolSkipsTheDueGrain)
{
    StutterRun run { 48000.0, 1.0f };
    run.engine.prepare (48000.0, 0);
    for (auto& v : run.engine.grainVoices)
    {
        v.active = true;
        // A zero increment means that, if rendered, these voices would never reach the end of
        // their window.
        v.phaseIncrement = 0.0f;
    }
    run.engine.engage (0.0f);
    // The grain due on this sample finds no free voice, and the count stays at 32.
    run.engine.advance (run.length, 1.0f, false, run.grainRate(), run.size, 0.0f, 0.0);
    EXPECT_EQ (run.engine.activeVoiceCount(), 32);

    // Once voices are free, the skipped grain is not made up: the next comes a period later.
    run.engine.stopAllVoices();
    EXPECT_EQ (run.engine.activeVoiceCount(), 0);
    // Index 959 here is the 960th advance after the skipped one, so it is exactly one period
    // later.
    const auto starts = run.run (960);
    ASSERT_EQ (starts.size(), 1u);
    EXPECT_EQ (starts[0], 959);
}

TEST (StutterEngine, HeadRepeatsOneGrainPeriodFromTheStutterPosition)
{
    for (const bool reverse : { false, true })
    {
        StutterEngine engine;
        engine.prepare (48000.0, 0);
        engine.engage (0.25f);
        std::vector<double> positions;
        // At 50 grains a second the segment is 960 samples long, [12000, 12960).
        for (int i = 0; i < 960 * 3; ++i)
            positions.push_back (engine.advance (48000, 1.0f, reverse, 50.0f, 0.001f, 0.0f, 0.0));

        // Forward the head starts one step past 12000 (48000 x 0.25), reversed one step short of
        // the segment end, and it stays inside the 960 samples of one grain period.
        EXPECT_NEAR (positions.front(), reverse ? 12959.0 : 12001.0, 1.0e-6) << (reverse ? "reverse" : "forward");
        const auto [lo, hi] = std::minmax_element (positions.begin(), positions.end());
        EXPECT_GE (*lo, 12000.0 - 1.0e-6);
        EXPECT_LT (*hi, 12960.0);
        EXPECT_GT (*hi - *lo, 958.0);
        // The head repeats with the grain period: each position matches the one 960 samples
        // earlier.
        for (size_t i = 0; i + 960 < positions.size(); ++i)
            ASSERT_NEAR (positions[i + 960], positions[i], 0.01) << "sample " << i;
    }
}

TEST (StutterEngine, GrainOutputIsWindowedAndVoicesRunOut)
{
    StutterEngine engine;
    engine.prepare (48000.0, 0);
    auto loop = constantLoop (1000, 0.5f);
    loop.applyGain (1, 0, 1000, 2.0f); // right channel 1.0

    // This voice is set up by hand, one step from the loop end, so one frame reaches the wrap and
    // two frames end the window.
    auto& v = engine.grainVoices[5];
    v.active = true;
    v.position = 999.5;
    v.increment = 1.0;
    v.phase = 0.5f;
    v.phaseIncrement = 0.25f;
    v.gainLeft = 0.6f;
    v.gainRight = 0.8f;

    float l = 0.0f, r = 0.0f;
    engine.renderFrame (loop, 1000, l, r);
    // The expected values multiply the fixed 0.7 factor, the window value, the loop sample and the
    // voice's gain.
    EXPECT_NEAR (l, 0.7f * 1.0f * 0.5f * 0.6f, 1.0e-6f); // window peak at phase 0.5
    EXPECT_NEAR (r, 0.7f * 1.0f * 1.0f * 0.8f, 1.0e-6f);
    // 999.5 + 1.0 = 1000.5, which wraps back to 0.5 in a 1000-sample loop.
    EXPECT_NEAR (v.position, 0.5, 1.0e-9);               // wrapped into the loop
    EXPECT_FLOAT_EQ (v.phase, 0.75f);

    engine.renderFrame (loop, 1000, l, r);
    EXPECT_NEAR (l, 0.7f * 0.5f * 0.5f * 0.6f, 1.0e-6f); // window 0.5 at phase 0.75
    // The phase goes 0.75 + 0.25 = 1.0, which ends the voice after this frame has been output.
    EXPECT_FALSE (v.active);                               // phase reached 1

    v.active = true;
    v.phase = 0.0f;
    // A loop length of zero stops the voice and outputs silence.
    engine.renderFrame (loop, 0, l, r);                    // the loop went away
    EXPECT_FALSE (v.active);
    EXPECT_EQ (l, 0.0f);
}

TEST (StutterEngine, RunsWithoutAllocating)
{
    StutterRun run { 48000.0, 1.0f };
    run.size = 1.0f;
    run.spread = 0.5f;
    run.engine.prepare (48000.0, 0);
    run.engine.engage (0.3f);
    float sum = 0.0f;
    // The counter is created only after the engine and loop are set up, so only the per-sample
    // calls below fall within its count.
    AllocationCounter counter;
    for (int i = 0; i < 48000; ++i)
    {
        // Direction flips to reverse halfway through, so both head paths run.
        run.engine.advance (run.length, 1.0f, i > 24000, run.grainRate(), run.size, run.spread, 100.0);
        float l, r;
        run.engine.renderFrame (run.loop, run.length, l, r);
        sum += l + r;
    }
    EXPECT_EQ (counter.allocations(), 0u);
    // 50 one-second grains a second would need more voices than the 32-voice pool, so the pool
    // stays almost full.
    EXPECT_GE (run.engine.activeVoiceCount(), 31);
    EXPECT_TRUE (std::isfinite (sum));
}

#include "engine/StretchEngine.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int loopLength = 48000;
    constexpr int sinePeriod = 240; // 200 Hz at 48 kHz: overlapping voices stay in phase

    juce::AudioBuffer<float> sineLoop()
    {
        juce::AudioBuffer<float> loop (2, loopLength);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < loopLength; ++i)
                loop.setSample (c, i, std::sin (juce::MathConstants<float>::twoPi * (float) i / (float) sinePeriod));
        return loop;
    }

    struct StretchResult
    {
        int samplesPerLoopCycle = 0;
        double outputPeriod = 0.0;
        float outputPeak = 0.0f;
    };

    // Plays the loop through the stretch stage at speed 1 and measures how long the head takes to
    // go round once and the period of what the voices play.
    StretchResult playStretched (float stretch)
    {
        StretchEngine engine;
        engine.prepare (rate);
        const auto loop = sineLoop();

        StretchResult result;
        double position = 0.0;
        std::vector<float> output;
        const int total = (int) (loopLength / stretch) + 2;
        for (int i = 0; i < total; ++i)
        {
            const double previous = position;
            position = engine.advance (position, position, loopLength, 1.0f, stretch, false, true);
            if (position < previous && result.samplesPerLoopCycle == 0)
                result.samplesPerLoopCycle = i + 1;
            float l, r;
            engine.renderFrame (loop, loopLength, l, r);
            output.push_back (l);
        }

        // Rising zero crossings after the voices have filled in (first 100 ms skipped).
        std::vector<double> crossings;
        for (size_t i = 4800; i + 1 < output.size(); ++i)
        {
            result.outputPeak = std::max (result.outputPeak, std::abs (output[i]));
            if (output[i] <= 0.0f && output[i + 1] > 0.0f)
                crossings.push_back ((double) i + output[i] / (output[i] - output[i + 1]));
        }
        if (crossings.size() > 1)
            result.outputPeriod = (crossings.back() - crossings.front()) / (double) (crossings.size() - 1);
        return result;
    }
}

TEST (StretchEngine, StretchChangesTheLoopPeriodButNotThePitch)
{
    struct Case { float stretch; int samplesPerLoopCycle; };
    const Case cases[] = {
        { 2.0f, 24000 },   // half the loop period
        { 1.0f, 48000 },
        { 0.25f, 192000 }, // four times longer
    };

    for (const auto& c : cases)
    {
        const auto result = playStretched (c.stretch);
        EXPECT_EQ (result.samplesPerLoopCycle, c.samplesPerLoopCycle) << "stretch " << c.stretch;
        EXPECT_NEAR (result.outputPeriod, (double) sinePeriod, 0.5) << "stretch " << c.stretch;
        EXPECT_NEAR (result.outputPeak, 1.0f, 0.02f) << "stretch " << c.stretch;
    }
}

TEST (StretchEngine, FourOverlappingVoicesSumToUnity)
{
    StretchEngine engine;
    engine.prepare (rate);
    EXPECT_DOUBLE_EQ (engine.grainLength(), 3840.0); // 80 ms
    EXPECT_DOUBLE_EQ (engine.voiceInterval(), 960.0); // 20 ms

    juce::AudioBuffer<float> loop (2, 1000);
    loop.clear();
    for (int i = 0; i < 1000; ++i)
    {
        loop.setSample (0, i, 0.5f);
        loop.setSample (1, i, -0.25f);
    }

    // From the first sample: starting from rest, four voices start a quarter window apart.
    double position = 0.0;
    float l = 0.0f, r = 0.0f;
    for (int i = 0; i < 8000; ++i)
    {
        position = engine.advance (position, position, 1000, 1.0f, 1.0f, false, true);
        engine.renderFrame (loop, 1000, l, r);
        ASSERT_NEAR (l, 0.5f, 2.0e-3f) << "sample " << i;
        ASSERT_NEAR (r, -0.25f, 1.0e-3f) << "sample " << i;
    }

    int active = 0;
    for (const auto& v : engine.stretchVoices)
        active += v.active ? 1 : 0;
    EXPECT_EQ (active, 4);
}

TEST (StretchEngine, HeadWrapsEvenWhenOneStepExceedsTheLoop)
{
    struct Case { double position; float speed; float stretch; bool reverse; bool running; double expected; };
    const Case cases[] = {
        { 0.0, 4.0f, 4.0f, false, true, 6.0 },   // 16 past a 10-sample loop
        { 0.0, 4.0f, 4.0f, true, true, 4.0 },
        { 9.5, 1.0f, 1.0f, false, true, 0.5 },
        { 0.5, -1.0f, 2.0f, true, true, 8.5 },   // |stretch x speed|, backwards when reversed
        { 3.0, 1.0f, 2.0f, false, false, 3.0 },  // transport stopped: the head waits
    };

    for (const auto& c : cases)
    {
        StretchEngine engine;
        engine.prepare (rate);
        EXPECT_NEAR (engine.advance (c.position, c.position, 10, c.speed, c.stretch, c.reverse, c.running), c.expected, 1.0e-9)
            << "from " << c.position << " stretch " << c.stretch << (c.reverse ? " reversed" : "");
    }
}

TEST (StretchEngine, VoicesStartAtTheReadPositionAndPlayAtTheSpeed)
{
    StretchEngine engine;
    engine.prepare (rate);
    engine.sounding = true; // under way: one voice every interval
    engine.stretchTimer = 959.0;
    engine.nextStretchVoice = 15;
    engine.stretchVoices[15].active = true; // busy: the search moves on to voice 0

    engine.advance (100.0, 4321.0, loopLength, -1.5f, 2.0f, true, false);
    const auto& v = engine.stretchVoices[0];
    ASSERT_TRUE (v.active);
    EXPECT_EQ (v.position, 4321.0);
    EXPECT_EQ (v.increment, -1.5);
    EXPECT_FLOAT_EQ (v.phaseIncrement, 1.0f / 3840.0f);
    EXPECT_EQ (engine.nextStretchVoice, 1);
    EXPECT_EQ (engine.stretchTimer, 0.0);

    // With every voice busy a due voice is skipped.
    for (auto& voice : engine.stretchVoices)
        voice.active = true;
    engine.stretchTimer = 959.0;
    engine.advance (0.0, 0.0, loopLength, 1.0f, 1.0f, false, true);
    EXPECT_EQ (engine.stretchTimer, 0.0);
    EXPECT_EQ (engine.nextStretchVoice, 1);
}

TEST (StretchEngine, ComesInOnTheDirectReadAndStaysInOneVoiceLengthAfterStretching)
{
    // The voices were not heard on the sample before (the stage was out): whatever voices are
    // left go, and four start on the read position at the quarter phases of their window, so
    // that their sum is the plain read of the loop there; the next starts a voice interval later.
    StretchEngine engine;
    engine.prepare (rate);
    const auto loop = sineLoop();
    engine.stretchVoices[7] = { true, 100.0, 1.0, 0.3f, 1.0f / 3840.0f, 1.0f, 1.0f };
    engine.stretchTimer = 500.0;

    const double read = 1234.5;
    double position = engine.advance (read, read, loopLength, 1.0f, 1.5f, false, true);
    EXPECT_EQ (position, read + 1.5);
    std::vector<float> phases;
    for (const auto& v : engine.stretchVoices)
        if (v.active)
        {
            EXPECT_EQ (v.position, read);
            phases.push_back (v.phase);
        }
    std::sort (phases.begin(), phases.end());
    EXPECT_EQ (phases, (std::vector<float> { 0.0f, 0.25f, 0.5f, 0.75f }));

    const float direct = LoopReadPoint (loopLength, read).read (loop.getReadPointer (0));
    float l, r;
    engine.renderFrame (loop, loopLength, l, r);
    EXPECT_NEAR (l, direct, 1.0e-3f);
    EXPECT_NEAR (r, direct, 1.0e-3f);

    // Heard now: motion goes on with one voice every 960 samples, the first as the voice nearest
    // its end ends.
    for (int i = 1; i < 960; ++i)
    {
        position = engine.advance (position, position, loopLength, 1.0f, 1.5f, false, true);
        engine.renderFrame (loop, loopLength, l, r);
    }
    EXPECT_EQ (engine.stretchTimer, 959.0);
    engine.advance (position, position, loopLength, 1.0f, 1.5f, false, true);
    EXPECT_EQ (engine.stretchTimer, 0.0);
    int active = 0;
    for (const auto& v : engine.stretchVoices)
        active += v.active && v.phase < 1.0e-6f && v.position == position ? 1 : 0;
    EXPECT_EQ (active, 1);

    // A sample on which the voices are not heard: the next motion starts afresh.
    engine.rest();
    engine.advance (position, 77.0, loopLength, 1.0f, 1.5f, false, true);
    active = 0;
    for (const auto& v : engine.stretchVoices)
        if (v.active)
        {
            ++active;
            EXPECT_EQ (v.position, 77.0);
        }
    EXPECT_EQ (active, 4);

    // The stage stays in for one voice length (80 ms) after stretching ends.
    EXPECT_TRUE (engine.holdsIn (true));
    for (int i = 0; i < 3840; ++i)
        ASSERT_TRUE (engine.holdsIn (false)) << "sample " << i;
    EXPECT_FALSE (engine.holdsIn (false));
    EXPECT_TRUE (engine.holdsIn (true));
}

TEST (StretchEngine, RunsWithoutAllocating)
{
    StretchEngine engine;
    engine.prepare (rate);
    const auto loop = sineLoop();
    double position = 0.0;
    float sum = 0.0f;
    AllocationCounter counter;
    for (int i = 0; i < 20000; ++i)
    {
        position = engine.advance (position, position, loopLength, 1.0f, 1.5f, i > 10000, true);
        float l, r;
        engine.renderFrame (loop, loopLength, l, r);
        sum += l + r;
    }
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_TRUE (std::isfinite (sum));
}

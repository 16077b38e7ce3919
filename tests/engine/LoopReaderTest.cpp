#include "engine/LoopReader.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    // Catmull-Rom through y1..y2 written with the textbook basis functions.
    float catmullRom (float y0, float y1, float y2, float y3, float t)
    {
        const float t2 = t * t, t3 = t2 * t;
        return 0.5f * ((-t3 + 2.0f * t2 - t) * y0 + (3.0f * t3 - 5.0f * t2 + 2.0f) * y1
                       + (-3.0f * t3 + 4.0f * t2 + t) * y2 + (t3 - t2) * y3);
    }

    // A loop of `length` irregular values inside a longer buffer whose tail holds huge values, so a
    // read that strays past the loop end shows at once.
    juce::AudioBuffer<float> makeLoop (int length, int capacity)
    {
        juce::AudioBuffer<float> loop (2, capacity);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < capacity; ++i)
                loop.setSample (c, i, i < length ? std::sin (0.7f * (float) i + (float) c) + 0.1f * (float) (i % 3) : 1000.0f);
        return loop;
    }
}

TEST (LoopReader, IsExactAtIntegerPositions)
{
    const int length = 37;
    const auto loop = makeLoop (length, 64);

    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < length; ++n)
            EXPECT_EQ (readLoop (loop, c, length, (double) n), loop.getSample (c, n)) << "channel " << c << " sample " << n;
}

TEST (LoopReader, WrapsItsNeighboursAtBothLoopEnds)
{
    const int length = 20;
    const auto loop = makeLoop (length, 32);
    auto s = [&] (int i) { return loop.getSample (0, ((i % length) + length) % length); };

    struct Case { double position; int n; };
    const Case cases[] = {
        { 0.25, 0 },                   // y0 comes from the last sample
        { 0.5, 0 },
        { length - 1.5, length - 2 },  // y3 comes from the first sample
        { length - 0.5, length - 1 },  // y2 and y3 from the first two samples
        { length - 0.01, length - 1 },
        { 7.3, 7 },
    };

    for (const auto& c : cases)
    {
        const float t = (float) (c.position - c.n);
        const float expected = catmullRom (s (c.n - 1), s (c.n), s (c.n + 1), s (c.n + 2), t);
        EXPECT_NEAR (readLoop (loop, 0, length, c.position), expected, 1.0e-5f) << "position " << c.position;
    }

    // Half way across the seam: (-y0 + 9 y1 + 9 y2 - y3) / 16.
    const float seam = (-s (length - 2) + 9.0f * s (length - 1) + 9.0f * s (0) - s (1)) / 16.0f;
    EXPECT_NEAR (readLoop (loop, 0, length, length - 0.5), seam, 1.0e-5f);
}

TEST (LoopReader, PositionsOutsideTheLoopAndDegenerateLoops)
{
    const int length = 20;
    const auto loop = makeLoop (length, 32);

    // Positions past either end read the wrapped position.
    EXPECT_NEAR (readLoop (loop, 1, length, length + 3.25), readLoop (loop, 1, length, 3.25), 1.0e-5f);
    EXPECT_NEAR (readLoop (loop, 1, length, -0.75), readLoop (loop, 1, length, length - 0.75), 1.0e-5f);

    // A straight ramp is reproduced exactly between its samples.
    juce::AudioBuffer<float> ramp (1, 16);
    for (int i = 0; i < 16; ++i)
        ramp.setSample (0, i, (float) i);
    EXPECT_NEAR (readLoop (ramp, 0, 16, 3.7), 3.7f, 1.0e-5f);

    // One sample: a constant. No loop, a bad channel or a bad position: silence.
    EXPECT_EQ (readLoop (loop, 0, 1, 0.6), loop.getSample (0, 0));
    EXPECT_EQ (readLoop (loop, 0, 0, 3.0), 0.0f);
    EXPECT_EQ (readLoop (loop, 2, length, 3.0), 0.0f);
    EXPECT_EQ (readLoop (loop, 0, length, std::numeric_limits<double>::quiet_NaN()), 0.0f);

    // A length beyond the buffer is bounded by it.
    EXPECT_TRUE (std::abs (readLoop (loop, 0, 1000000, 31.5)) <= 1000.0f);
}

TEST (LoopReader, ReadsWithoutAllocating)
{
    const auto loop = makeLoop (1000, 1000);
    float sum = 0.0f;
    AllocationCounter counter;
    for (int i = 0; i < 4096; ++i)
        sum += readLoop (loop, i & 1, 1000, i * 0.37);
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_TRUE (std::isfinite (sum));
}

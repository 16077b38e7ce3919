#include "engine/Divider.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

TEST (Divider, PicksTheSegmentHoldingTheHead)
{
    struct Case { int divider; int length; double head; double start; double segmentLength; };
    const Case cases[] = {
        { 2, 100000, 60000.0, 50000.0, 25000.0 },
        { 1, 100000, 60000.0, 50000.0, 50000.0 },
        { 2, 100000, 0.0, 0.0, 25000.0 },
        { 6, 64000, 63999.0, 63000.0, 1000.0 },
        { 3, 96000, 96000.0, 0.0, 12000.0 },   // a head at the very end belongs to no segment: the first
    };

    for (const auto& c : cases)
    {
        Divider d;
        d.prepare (48000.0);
        d.setDivider (c.divider, c.length, c.head);
        EXPECT_TRUE (d.isActive (c.length));
        EXPECT_DOUBLE_EQ (d.dividerSegmentStart, c.start) << "divider " << c.divider << " head " << c.head;
        EXPECT_DOUBLE_EQ (d.dividerSegmentLength, c.segmentLength);
    }
}

TEST (Divider, HeadLoopsInsideItsSegment)
{
    // "DIVIDER_" 2 on a 100000-sample loop with the head at 60000 plays 50000 to 74999.
    for (const bool reverse : { false, true })
    {
        Divider d;
        d.prepare (48000.0);
        d.setDivider (2, 100000, 60000.0);

        double position = 60000.0;
        double lo = position, hi = position;
        for (int i = 0; i < 60000; ++i)
        {
            position = d.advance (position, 1.0, reverse);
            lo = std::min (lo, position);
            hi = std::max (hi, position);
        }
        EXPECT_EQ (lo, 50000.0) << (reverse ? "reverse" : "forward");
        EXPECT_EQ (hi, 74999.0);
    }

    Divider d;
    d.prepare (48000.0);
    d.setDivider (2, 100000, 60000.0);
    EXPECT_EQ (d.advance (74999.0, 1.0, false), 50000.0);
    EXPECT_EQ (d.advance (50000.0, 1.0, true), 74999.0);

    // The segment stays while the divider is unchanged, wherever the head goes...
    d.setDivider (2, 100000, 10.0);
    EXPECT_EQ (d.dividerSegmentStart, 50000.0);
    // ...and moves when the loop length changes.
    d.setDivider (2, 80000, 10.0);
    EXPECT_EQ (d.dividerSegmentStart, 0.0);
    EXPECT_EQ (d.dividerSegmentLength, 20000.0);

    // A host-locked target lands in the segment at the same offset within a segment length.
    d.setDivider (2, 100000, 60000.0);
    EXPECT_EQ (d.mapIntoSegment (10000.0, 100000), 60000.0);
    EXPECT_EQ (d.mapIntoSegment (55000.0, 100000), 55000.0);
}

TEST (Divider, SwitchingOffDipsForTenMillisecondsThenOpens)
{
    Divider d;
    d.prepare (48000.0);
    d.setDivider (2, 100000, 60000.0);
    d.setDivider (0, 100000, 60000.0);
    EXPECT_FALSE (d.isActive (100000));
    EXPECT_TRUE (d.dividerRelease);
    EXPECT_EQ (d.dividerSegmentLength, 0.0);

    int restartAt = -1;
    for (int i = 0; i < 2000 && restartAt < 0; ++i)
        if (d.stepRestartGain())
            restartAt = i;
    EXPECT_NEAR (restartAt, 479, 1); // 480 samples at 48 kHz
    EXPECT_EQ (d.restartGain, 0.0f);
    EXPECT_FALSE (d.dividerRelease);

    int openAt = -1;
    for (int i = 0; i < 2000 && openAt < 0; ++i)
    {
        EXPECT_FALSE (d.stepRestartGain());
        if (d.restartGain >= 1.0f)
            openAt = i;
    }
    EXPECT_NEAR (openAt, 479, 1);

    // Without a loop there is nothing to restart.
    Divider empty;
    empty.prepare (48000.0);
    empty.setDivider (2, 0, 0.0);
    empty.setDivider (0, 0, 0.0);
    EXPECT_FALSE (empty.dividerRelease);
}

TEST (Divider, EdgeFadeFollowsTheSegmentEnds)
{
    // Divider 3, smooth 1, 48 kHz, 96000-sample loop: 12000-sample segments, 2400-sample fades.
    Divider d;
    d.prepare (48000.0);
    d.setDivider (3, 96000, 30000.0);
    d.dividerSmooth = 1.0f;
    ASSERT_EQ (d.dividerSegmentStart, 24000.0);

    struct Case { double offset; float target; };
    const Case cases[] = {
        { 0.0, 0.0f }, { 600.0, 0.25f }, { 1200.0, 0.5f }, { 2400.0, 1.0f }, { 6000.0, 1.0f },
        { 9600.0, 1.0f }, { 10800.0, 0.5f }, { 11400.0, 0.25f },
    };
    for (const auto& c : cases)
    {
        d.fadeGain (24000.0 + c.offset);
        EXPECT_FLOAT_EQ (d.dividerGain.getTargetValue(), c.target) << "offset " << c.offset;
    }

    // Over one pass the gain follows with its 10 ms ramp: shut at the seam, open in the middle.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 12000; ++i)
        {
            const float g = d.fadeGain (24000.0 + i);
            if (round == 1 && i == 6000)
            {
                EXPECT_FLOAT_EQ (g, 1.0f);
            }
            if (round == 1 && i == 300)
            {
                EXPECT_LT (g, 0.25f);
            }
            EXPECT_GE (g, 0.0f);
            EXPECT_LE (g, 1.0f);
        }

    // A short segment limits the fade to half its length; no smoothing means full gain.
    d.setDivider (6, 4000, 0.0);   // 62.5-sample segments
    d.fadeGain (31.25);
    EXPECT_FLOAT_EQ (d.dividerGain.getTargetValue(), 1.0f);
    d.dividerSmooth = 0.0f;
    EXPECT_EQ (d.fadeGain (0.0), 1.0f);
    d.beginBlock (4000);
    EXPECT_EQ (d.dividerGain.getCurrentValue(), 1.0f);
    EXPECT_FALSE (d.dividerGain.isSmoothing());
}

TEST (Divider, RunsWithoutAllocating)
{
    Divider d;
    d.prepare (48000.0);
    AllocationCounter counter;
    d.setDivider (3, 96000, 30000.0);
    d.dividerSmooth = 0.5f;
    d.beginBlock (96000);
    double position = 30000.0;
    float sum = 0.0f;
    for (int i = 0; i < 20000; ++i)
    {
        sum += d.fadeGain (position) * d.restartGain;
        position = d.advance (position, 1.0, false);
        d.stepRestartGain();
    }
    d.setDivider (0, 96000, position);
    for (int i = 0; i < 1000; ++i)
        d.stepRestartGain();
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_TRUE (std::isfinite (sum));
}

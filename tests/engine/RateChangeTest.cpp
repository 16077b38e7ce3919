#include "engine/RateChange.h"

#include <gtest/gtest.h>

#include <limits>

// Lengths are the exact ratio to the nearest frame, never a floored quotient of floats: in double
// precision 96000 / (48000 / 44100) lies just below 88200, and a floor loses a frame each time.
TEST (RateChange, LengthsAreTheExactRatioToTheNearestFrame)
{
    const struct { juce::int64 frames; double from, to; int expected; } cases[] = {
        { 96000, 48000.0, 44100.0, 88200 },
        { 88200, 44100.0, 48000.0, 96000 },
        { 96000, 48000.0, 88200.0, 176400 },
        { 176400, 88200.0, 48000.0, 96000 },
        { 96000, 48000.0, 22050.0, 44100 },
        { 44100, 22050.0, 48000.0, 96000 },
        { 3000000, 96000.0, 44100.0, 1378125 },
        { 1000, 48000.0, 44100.0, 919 },      // 918.75
        { 1001, 48000.0, 44100.0, 920 },      // 919.66875
        { 10, 48000.0, 44100.0, 9 },          // 9.1875
        { 1, 44100.0, 22050.0, 1 },           // a half goes up
        { 3, 44100.0, 22050.0, 2 },           // 1.5
        { 0, 48000.0, 44100.0, 0 },
        { -5, 48000.0, 44100.0, 0 },
        { 1000, 44100.5, 48000.0, 1088 },     // a rate with a fraction: 1088.423...
        { 1000, 48000.0, 48000.0, 1000 },     // no change
        { 1000, 0.0, 48000.0, 1000 },         // no rate at all: no change either
        { 1000, 48000.0, std::numeric_limits<double>::quiet_NaN(), 1000 },
        { 1000, 48000.0, std::numeric_limits<double>::infinity(), 1000 },
        { 100, 1.0e300, 1.0, 0 },
        { 100, 1.0e-300, 1.0, std::numeric_limits<int>::max() },
        { std::numeric_limits<juce::int64>::max(), 44100.0, 48000.0, std::numeric_limits<int>::max() },
    };

    for (const auto& c : cases)
        EXPECT_EQ (RateChange (c.from, c.to).length (c.frames), c.expected) << c.frames << " frames, " << c.from << " to " << c.to;

    EXPECT_EQ (RateChange (22050.0, 44100.0).length (1000, 1500), 1500);
    EXPECT_EQ (RateChange (44100.0, 44100.0).length (1000, 500), 500);
    EXPECT_EQ (RateChange (22050.0, 44100.0).length (1000, -1), 0);
}

// Back and forth between two rates: a length that is whole at both comes back exactly every
// time, and so does a position, whatever the number of round trips.
TEST (RateChange, RoundTripsBringBackWholeLengthsAndPositionsExactly)
{
    const double rates[] = { 8000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };

    for (double a : rates)
        for (double b : rates)
        {
            // Every 20 ms is whole at each of these rates.
            for (int fiftieths : { 1, 7, 100, 3000 })
            {
                const auto frames = (juce::int64) (a * fiftieths / 50.0);
                const RateChange there (a, b), back (b, a);
                int length = (int) frames;
                double position = (double) frames / 4.0;
                for (int trip = 0; trip < 10; ++trip)
                {
                    length = there.length (length);
                    position = there.position (position);
                    ASSERT_EQ (length, (int) (b * fiftieths / 50.0)) << a << " to " << b << ", trip " << trip;
                    ASSERT_EQ (position, b * fiftieths / 200.0) << a << " to " << b << ", trip " << trip;
                    length = back.length (length);
                    position = back.position (position);
                }
                ASSERT_EQ (length, frames) << a << " and " << b;
                ASSERT_EQ (position, (double) frames / 4.0) << a << " and " << b;
            }
        }
}

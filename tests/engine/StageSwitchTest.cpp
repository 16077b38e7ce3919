// Stages that switch themselves in or out at a level (the track's distortion with its band limit
// and the master tube above an amount of 0.001, the divider's edge fade, Aura and the texture
// above 0.001, Flux above 0, the time stretch beyond 0.001 either side of 1) and the track
// filter's hand-over between its halves where the filter setting crosses 0.5 must come in and go
// out without a step. Each case glides one control through its switching level the way a
// snapshot glide or a host moves it, one new value every 1/30 s, on a 440 Hz sine played by
// track 1 (or, for the texture, arriving at the input), and compares the largest second
// difference of the output around the switch with that of the sound just after it.
#include "tests/support/AllocationCounter.h"
#include "tests/support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int tickSamples = 1600;         // one new value every 1/30 s
    constexpr int glideTicks = 30;            // the glide lasts one second
    constexpr int settle = (int) rate / blockSize * blockSize; // the control held at its start first
    // From the tick that takes the control across the level, 100 ms: the stage switches there or
    // as soon as its own smoothing of the control gets across, and fades in or out; then the
    // 100 ms that follow.
    constexpr int switchWindow = 4800;
    constexpr int afterWindow = 4800;
    constexpr float sineLevel = 0.5f;
    constexpr double sineFrequency = 440.0;

    struct Setting
    {
        const char* id;
        float value;
    };

    struct SwitchCase
    {
        const char* name;
        std::vector<Setting> settings; // held throughout
        const char* driven;            // the control that glides
        float from, to;                // glide ends (plain values)
        float level;                   // the stage switches where the control crosses this value
        bool fromInput = false;        // the sine arrives at the input instead of playing as a loop
    };

    void PrintTo (const SwitchCase& c, std::ostream* os) { *os << c.name; }

    // Largest |x[i+1] - 2 x[i] + x[i-1]| over samples i in [from, to) of either channel.
    float largestSecondDifference (const std::vector<float> (&out)[2], int from, int to)
    {
        float largest = 0.0f;
        for (const auto& x : out)
            for (int i = std::max (1, from); i < std::min (to, (int) x.size() - 1); ++i)
                largest = std::max (largest, std::abs (x[(size_t) i + 1] - 2.0f * x[(size_t) i] + x[(size_t) i - 1]));
        return largest;
    }

    float sineAt (double i, double phase)
    {
        return sineLevel * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (sineFrequency * i / rate + phase));
    }

    struct GlideResult
    {
        int switchAt = -1;     // the first sample of the block in which the stage switched
        float atSwitch = 0.0f; // largest second difference from there over the switch window
        float after = 0.0f;    // and over the window after it
        std::size_t allocations = 0;
    };

    class StageSwitch : public testing::TestWithParam<SwitchCase>
    {
    protected:
        // One processor serves every row: making one (and clearing its tracks' 60-second
        // buffers) costs far more than the glides. It plays one second of whole cycles of the
        // sine on track 1, so that the loop's seam is as smooth as the sine.
        static void SetUpTestSuite()
        {
            harness = std::make_unique<ProcessorHarness> (rate, blockSize);
            juce::AudioBuffer<float> loop (2, (int) rate);
            for (int i = 0; i < loop.getNumSamples(); ++i)
                for (int ch = 0; ch < 2; ++ch)
                    loop.setSample (ch, i, sineAt (i, 0.0));
            harness->processor->tracks[0].setLoopBuffer (loop);
        }

        static void TearDownTestSuite() { harness.reset(); }

        // The row's settings on the processor as a new one would take them: every other parameter
        // at its default and every stage, smoother and fade prepared afresh (preparing again at
        // the same rate keeps the loop).
        void startRow (const SwitchCase& c)
        {
            auto& processor = *harness->processor;
            for (auto* parameter : processor.getParameters())
                if (parameter->getValue() != parameter->getDefaultValue())
                    parameter->setValueNotifyingHost (parameter->getDefaultValue());

            harness->setParameter ("DRY_VOL", c.fromInput ? 1.0f : 0.0f);
            harness->setParameter ("MUTE_1", c.fromInput ? 1.0f : 0.0f);
            for (const auto& s : c.settings)
                harness->setParameter (s.id, s.value);
            processor.prepareToPlay (rate, blockSize);
        }

        // Holds the control at `from` for a second, then moves it to `to` in 30 Hz steps and
        // measures around the switch. The sine stands `phase` cycles further on than in the other
        // glides when the stage switches: the loop seeks there at the start (a dip of 10 ms, a
        // second before the switch), or the input's sine starts that much ahead.
        GlideResult glide (const SwitchCase& c, double phase)
        {
            auto& track = harness->processor->tracks[0];
            if (! c.fromInput)
                track.seekRequest = phase * rate / sineFrequency;

            const bool endsAbove = c.to > c.level;
            constexpr int total = (settle + (glideTicks + 8) * tickSamples) / blockSize * blockSize;
            GlideResult r;
            std::vector<float> out[2] = { std::vector<float> ((size_t) total), std::vector<float> ((size_t) total) };
            auto block = harness->makeBlock (blockSize);
            juce::MidiBuffer midi;

            // The glide ends once the windows after the switch are through.
            for (int start = 0; start < total && (r.switchAt < 0 || start < r.switchAt + switchWindow + afterWindow);
                 start += blockSize)
            {
                // The value of the tick this block starts in.
                const int tick = juce::jlimit (0, glideTicks, (start - settle) / tickSamples + 1);
                float value = c.from + (c.to - c.from) * (float) tick / (float) glideTicks;
                if (start < settle)
                    value = c.from;
                // Parameters keep a grid of 0.01: the stage switches on the value it holds.
                harness->setParameter (c.driven, value);
                const float held = harness->getParameter (c.driven);
                if (r.switchAt < 0 && start >= settle && (held > c.level) == endsAbove)
                    r.switchAt = start;

                block.clear();
                if (c.fromInput)
                    for (int i = 0; i < blockSize; ++i)
                        for (int ch = 0; ch < 2; ++ch)
                            block.setSample (ch, i, sineAt ((double) (played + start + i), phase));

                AllocationCounter counter;
                harness->processBlock (block, midi);
                r.allocations += counter.allocations();

                for (int ch = 0; ch < 2; ++ch)
                    std::copy (block.getReadPointer (ch), block.getReadPointer (ch) + blockSize, out[ch].begin() + start);
            }
            played += total;
            if (r.switchAt >= 0 && r.switchAt + switchWindow + afterWindow <= total)
            {
                r.atSwitch = largestSecondDifference (out, r.switchAt, r.switchAt + switchWindow);
                r.after = largestSecondDifference (out, r.switchAt + switchWindow, r.switchAt + switchWindow + afterWindow);
            }
            return r;
        }

        static inline std::unique_ptr<ProcessorHarness> harness;
        long long played = 0;
    };
}

TEST_P (StageSwitch, ComesInOrGoesOutWithoutAStep)
{
    const auto& c = GetParam();
    startRow (c);

    // A step's size depends on where in its cycle the sine is when the stage switches: the same
    // glide with the sine at six phases over half its cycle (the other half mirrors them).
    for (int k = 0; k < 6; ++k)
    {
        const auto r = glide (c, k / 12.0);
        SCOPED_TRACE (testing::Message() << c.name << ", sine phase " << k << "/6");

        EXPECT_EQ (r.allocations, 0u);
        ASSERT_GE (r.switchAt, 0) << "the glide never crossed the switching level";

        // The sound after the switch is there: the glide did not silence the track.
        ASSERT_GT (r.after, 0.1f * sineLevel * std::pow (2.0f * juce::MathConstants<float>::pi * (float) (sineFrequency / rate), 2.0f));
        EXPECT_LE (r.atSwitch, 2.0f * r.after) << "second difference " << r.atSwitch << " at the switch (sample "
                                               << r.switchAt << ") against " << r.after << " just after it";
    }
}

INSTANTIATE_TEST_SUITE_P (
    Stages, StageSwitch,
    testing::Values (
        // The track's distortion with its band limit, each type, in and out.
        SwitchCase { "CrunchComesIn", { { "DIST_TYPE_1", 1.0f } }, "DIST_AMOUNT_1", 0.0f, 0.3f, 0.001f },
        SwitchCase { "FoldComesIn", { { "DIST_TYPE_1", 2.0f } }, "DIST_AMOUNT_1", 0.0f, 0.3f, 0.001f },
        SwitchCase { "BitcrushComesIn", { { "DIST_TYPE_1", 3.0f } }, "DIST_AMOUNT_1", 0.0f, 0.3f, 0.001f },
        SwitchCase { "CrunchGoesOut", { { "DIST_TYPE_1", 1.0f } }, "DIST_AMOUNT_1", 0.03f, 0.0f, 0.001f },
        SwitchCase { "FoldGoesOut", { { "DIST_TYPE_1", 2.0f } }, "DIST_AMOUNT_1", 0.03f, 0.0f, 0.001f },
        SwitchCase { "BitcrushGoesOut", { { "DIST_TYPE_1", 3.0f } }, "DIST_AMOUNT_1", 0.03f, 0.0f, 0.001f },
        // The master tube.
        SwitchCase { "TubeComesIn", {}, "MASTER_TUBE", 0.0f, 0.3f, 0.001f },
        SwitchCase { "TubeGoesOut", {}, "MASTER_TUBE", 0.03f, 0.0f, 0.001f },
        // The divider's edge fade, off at 0.001 or below.
        SwitchCase { "DividerFadeComesIn", { { "DIVIDER_1", 2.0f } }, "DIVIDER_SMOOTH_1", 0.0f, 0.3f, 0.001f },
        SwitchCase { "DividerFadeGoesOut", { { "DIVIDER_1", 2.0f } }, "DIVIDER_SMOOTH_1", 0.03f, 0.0f, 0.001f },
        // Flux, Aura and the texture, whose outputs start from nothing.
        SwitchCase { "FluxComesIn", {}, "FLUX_1", 0.0f, 0.3f, 0.0f },
        SwitchCase { "AuraComesIn", {}, "AURA_1", 0.0f, 0.3f, 0.001f },
        SwitchCase { "AuraGoesOut", {}, "AURA_1", 0.03f, 0.0f, 0.001f },
        SwitchCase { "TextureComesIn", { { "TEXTURE_TYPE", 3.0f } }, "TEXTURE_AMOUNT", 0.0f, 0.3f, 0.001f, true },
        // The time stretch, faster and slower, in and out.
        SwitchCase { "StretchComesIn", {}, "STRETCH_1", 1.0f, 1.3f, 1.001f },
        SwitchCase { "StretchGoesOut", {}, "STRETCH_1", 1.03f, 1.0f, 1.001f },
        SwitchCase { "SlowStretchComesIn", {}, "STRETCH_1", 1.0f, 0.7f, 0.999f },
        SwitchCase { "SlowStretchGoesOut", {}, "STRETCH_1", 0.97f, 1.0f, 0.999f },
        // The track filter handing over from its high-pass half to its low-pass half and back.
        SwitchCase { "FilterTurnsToLowPass", {}, "FILT_1", 0.6f, 0.4f, 0.5f },
        SwitchCase { "FilterTurnsToHighPass", {}, "FILT_1", 0.4f, 0.6f, 0.5f }),
    [] (const testing::TestParamInfo<SwitchCase>& param) { return std::string (param.param.name); });

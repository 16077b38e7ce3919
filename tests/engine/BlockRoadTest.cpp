// The audio block road on the processor itself: what each block does to the tracks' state and
// buffers, for the cases a host cannot see from outside. Every processBlock here runs under the
// allocation counter.
#include "tests/support/AllocationCounter.h"
#include "tests/support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <vector>

namespace
{
    // At this rate one 4/4 bar at 120 BPM is 4 × 0.5 s × 48000 = 96000 samples, the length most
    // grab cases expect.
    constexpr double rate = 48000.0;

    // White noise through two one-pole low-passes: little energy where the recording's input
    // low-pass works, so a recorded loop matches its input closely.
    juce::AudioBuffer<float> softNoise (int numSamples, int seed)
    {
        // Both channels draw from one Random, so they differ, and a given seed always gives the
        // same signal.
        juce::AudioBuffer<float> s (2, numSamples);
        juce::Random random (seed);
        for (int ch = 0; ch < 2; ++ch)
        {
            auto* x = s.getWritePointer (ch);
            for (int i = 0; i < numSamples; ++i)
                x[i] = 0.8f * (2.0f * random.nextFloat() - 1.0f);
            // Each pass is y = 0.3x + 0.7y, a one-pole low-pass. Its gain at DC is 0.3 / (1 − 0.7)
            // = 1, so slow parts keep their level while the highs are cut twice.
            for (int pass = 0; pass < 2; ++pass)
            {
                float y = 0.0f;
                for (int i = 0; i < numSamples; ++i)
                    x[i] = y = 0.3f * x[i] + 0.7f * y;
            }
        }
        return s;
    }

    // This is cosine similarity at zero lag with no mean removed. It is 1 when b is a positive
    // multiple of a, and 0 when either input is all zeros.
    double correlation (const float* a, const float* b, int length)
    {
        double ab = 0.0, aa = 0.0, bb = 0.0;
        for (int i = 0; i < length; ++i)
        {
            ab += (double) a[i] * b[i];
            aa += (double) a[i] * a[i];
            bb += (double) b[i] * b[i];
        }
        return aa > 0.0 && bb > 0.0 ? ab / std::sqrt (aa * bb) : 0.0;
    }

    // The fixture runs every block through processCounted, adds up allocations and notes any
    // non-finite output, and TearDown checks both after every test.
    class BlockRoad : public testing::Test
    {
    protected:
        using Hook = std::function<void (int blockIndex, juce::MidiBuffer&)>;

        BrackwaterAudioProcessor& p() { return *harness.processor; }
        LoopTrack& track (int k) { return p().tracks[(size_t) k]; }
        // The atomic pointer is loaded on every call, so after a buffer swap (undo, grab) it reads
        // the current loop and not one taken earlier.
        const float* loop (int k, int ch) { return track (k).activeBuffer.load()->buffer.getReadPointer (ch); }
        void set (const juce::String& id, float value) { harness.setParameter (id, value); }

        // Plays the input (stereo; silence when it has no samples) in blocks of blockSize;
        // `hook` may automate or add MIDI before each block. Returns the last block.
        juce::AudioBuffer<float> play (const juce::AudioBuffer<float>& input, int blockSize = 512, const Hook& hook = {})
        {
            juce::AudioBuffer<float> block;
            juce::MidiBuffer midi;
            midi.ensureSize (256);
            // index counts blocks from 0 for the hook. An empty input runs no block and returns an
            // empty buffer.
            for (int start = 0, index = 0; start < input.getNumSamples(); start += blockSize, ++index)
            {
                // Only the last block can be short: 28675 samples at 512 make 56 full blocks and
                // one of 3.
                const int n = juce::jmin (blockSize, input.getNumSamples() - start);
                // A new block is made for each step, outside the counter, because the last one may
                // be shorter.
                block = harness.makeBlock (n);
                for (int ch = 0; ch < 2; ++ch)
                    block.copyFrom (ch, 0, input, ch, start, n);
                midi.clear();
                // The hook runs after the clear, so what it adds belongs to this block alone.
                if (hook)
                    hook (index, midi);
                processCounted (block, midi);
            }
            return block;
        }

        juce::AudioBuffer<float> silence (int numSamples)
        {
            juce::AudioBuffer<float> s (2, numSamples);
            s.clear();
            return s;
        }

        void processCounted (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
        {
            // The counter covers processBlock only. The scan that follows sets nonFinite, and
            // nothing clears it once set.
            AllocationCounter counter;
            harness.processBlock (block, midi);
            allocations += counter.allocations();
            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    nonFinite = nonFinite || ! std::isfinite (block.getSample (ch, i));
        }

        // Records the input on track k: "TRIG_" changes before the first block and again before
        // a silent block after the last, which plays the loop's first 512 samples.
        void record (int k, const juce::AudioBuffer<float>& input)
        {
            // Parameter IDs count from 1 while tracks count from 0.
            const auto id = "TRIG_" + juce::String (k + 1);
            // The value is flipped rather than set, so the trigger changes whatever it held
            // before, which counts as a press under the change-driven rule.
            set (id, harness.getParameter (id) > 0.5f ? 0.0f : 1.0f);
            play (input);
            set (id, harness.getParameter (id) > 0.5f ? 0.0f : 1.0f);
            play (silence (512));
        }

        // This runs after every test body, a failing one as well, so no test can skip the
        // allocation and finiteness checks.
        void TearDown() override
        {
            EXPECT_EQ (allocations, 0u) << "processBlock allocated";
            EXPECT_FALSE (nonFinite);
        }

        // Prepared for 512-sample blocks. Larger blocks in the tests exceed this on purpose.
        ProcessorHarness harness { rate, 512 };
        std::size_t allocations = 0;
        bool nonFinite = false;
    };
}

//==============================================================================================
// Record trigger.

class BlockRoadTrigger : public BlockRoad, public testing::WithParamInterface<int> {};

TEST_P (BlockRoadTrigger, PressAndReleaseRecordTheSamplesInBetweenWhichThenRepeat)
{
    const int blockSize = GetParam();
    // 7 × 4096 + 3 = 28675 samples.
    const int takeLength = 7 * 4096 + 3;   // not a whole number of blocks: the last block is short
    const auto input = softNoise (takeLength, 3);

    // The trigger is up before the first block, so recording covers every input sample and
    // recordedLength equals the input length.
    set ("TRIG_1", 1.0f);
    play (input, blockSize);
    EXPECT_EQ (track (0).playState, 2);
    EXPECT_EQ (track (0).recordedLength, takeLength);

    set ("TRIG_1", 0.0f);
    play (silence (blockSize), blockSize);
    ASSERT_EQ (track (0).playState, 3);
    ASSERT_EQ (track (0).length, takeLength);
    // 100 samples are skipped at each end, where the take's edges may be faded.
    EXPECT_GT (correlation (loop (0, 0) + 100, input.getReadPointer (0) + 100, takeLength - 200), 0.97);

    // It plays from its start at the release and wraps after exactly its length.
    EXPECT_DOUBLE_EQ (track (0).playPosition, (double) blockSize);
    play (silence (takeLength), blockSize);
    // blockSize + 28675 samples later, (blockSize + 28675) mod 28675 = blockSize, so the head
    // comes back to the same place only if the period is exactly the take length.
    EXPECT_DOUBLE_EQ (track (0).playPosition, (double) blockSize);
}

// 1 checks single-sample blocks. 8192 is larger than the 512-sample preparation.
INSTANTIATE_TEST_SUITE_P (BlockSizes, BlockRoadTrigger, testing::Values (512, 100, 1, 8192));

TEST_F (BlockRoad, EachChangeOfTheTriggerMovesTheTrackOneStateOn)
{
    // Empty -> recording -> playing -> overdubbing -> playing, a change in either direction
    // counting; a change of 0.1 or less does not.
    const int expected[] = { 2, 3, 4, 3 };
    float value = 0.0f;
    for (int state : expected)
    {
        // The value alternates 0 → 1 → 0 → 1, so every step is a full change.
        value = 1.0f - value;
        set ("TRIG_1", value);
        // The seed only varies the noise. The track must have input while recording for the
        // following states to mean anything.
        play (softNoise (512, state));
        EXPECT_EQ (track (0).playState, state);
    }

    // With a record threshold the first press arms the track; the input's level starts the take.
    set ("REC_THRESH", 0.2f);
    set ("TRIG_2", 1.0f);
    play (silence (512));
    EXPECT_EQ (track (1).playState, 1);
    juce::AudioBuffer<float> loud (2, 512);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            loud.setSample (ch, i, i % 2 == 0 ? 0.5f : -0.5f);
    play (loud);
    EXPECT_EQ (track (1).playState, 2);
}

//==============================================================================================
// Retro grab.

struct RetroCase
{
    const char* name;
    bool hostGivesPosition;
    // A tempo of 0 leaves the position's BPM empty.
    double hostTempo;   // 0: no tempo in the position
    float bars;
    // Samples at 48 kHz: one bar at 90 BPM is 4 × 60/90 s = 128000, a quarter bar at 120 BPM is
    // 24000. With no position, no tempo or 8 BPM, the grab falls back to 96000, the 120 BPM bar.
    int expectedLength;
};

void PrintTo (const RetroCase& c, std::ostream* os) { *os << c.name; }

class BlockRoadRetro : public BlockRoad, public testing::WithParamInterface<RetroCase> {};

TEST_P (BlockRoadRetro, GrabsExactlyTheNewestBarsOfInputIncludingTheCurrentBlock)
{
    const auto c = GetParam();
    harness.playHead.hasPosition = c.hostGivesPosition;
    harness.playHead.info.setBpm (c.hostTempo > 0.0 ? juce::Optional<double> (c.hostTempo) : juce::Optional<double>());

    // 30000 samples more than the grab, so the history holds older input that must not be taken.
    const auto input = softNoise (c.expectedLength + 30000, 5);
    const int total = input.getNumSamples();
    play (input, 512, [&] (int block, juce::MidiBuffer&)
    {
        // The request comes before the final block. For 126000 samples that is index 246, because
        // 247 × 512 ≥ 126000, and that block is only 48 samples long, yet it must be in the grab.
        if ((block + 1) * 512 >= total)
            p().requestRetroGrab (c.bars);
    });

    ASSERT_EQ (track (0).playState, 3);
    ASSERT_EQ (track (0).length, c.expectedLength);

    // The newest samples, the grab's block included; only the "REC_FADE" edges (1 ms) are faded.
    const int fade = (int) (0.001 * rate);
    // The grab must end at the last input sample, so it starts total − expectedLength samples in.
    const int first = total - c.expectedLength;
    for (int ch = 0; ch < 2; ++ch)
    {
        int mismatches = 0;
        // Between the fades the comparison is exact, with no tolerance: the loop holds the input
        // samples unchanged.
        for (int i = fade; i < c.expectedLength - fade; ++i)
            mismatches += loop (0, ch)[i] != input.getSample (ch, first + i) ? 1 : 0;
        EXPECT_EQ (mismatches, 0) << "channel " << ch;
        // At sample 24, halfway through the fade-in, the gain is exactly 0.5, and at sample 0 it
        // is 0.
        EXPECT_FLOAT_EQ (loop (0, ch)[fade / 2], input.getSample (ch, first + fade / 2) * 0.5f);
        EXPECT_EQ (loop (0, ch)[0], 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P (Tempi, BlockRoadRetro,
                          testing::Values (RetroCase { "oneBarAt120", true, 120.0, 1.0f, 96000 },
                                           RetroCase { "noPosition", false, 120.0, 1.0f, 96000 },
                                           RetroCase { "noTempo", true, 0.0, 1.0f, 96000 },
                                           RetroCase { "tempoTooLow", true, 8.0, 1.0f, 96000 },
                                           RetroCase { "oneBarAt90", true, 90.0, 1.0f, 128000 },
                                           RetroCase { "quarterBar", true, 120.0, 0.25f, 24000 }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST_F (BlockRoad, ARetroGrabIntoTrackSevenMakesSevenTracksActive)
{
    // Track index 6 is the seventh track, so a grab there must raise the active count to 7.
    p().selectedTrack = 6;
    p().requestRetroGrab (1.0f);
    play (softNoise (512, 1));

    EXPECT_EQ (p().numActiveTracks.load(), 7);
    EXPECT_EQ (track (6).playState, 3);
    EXPECT_EQ (track (6).length, 96000);
    // The tracks the grab skipped stay empty.
    for (int k : { 0, 4, 5 })
        EXPECT_EQ (track (k).playState, 0) << "track " << k;

    // A grab never lowers the count, and a selection above 7 grabs into track 0.
    p().selectedTrack = 2;
    p().requestRetroGrab (0.5f);
    play (silence (512));
    EXPECT_EQ (p().numActiveTracks.load(), 7);
    p().selectedTrack = 9;
    p().requestRetroGrab (0.5f);
    play (silence (512));
    EXPECT_EQ (track (0).length, 48000);
}

TEST_F (BlockRoad, ARetroGrabIntoAPlayingTrackOverdubsIt)
{
    p().requestRetroGrab (0.25f);
    play (softNoise (24000, 2));
    ASSERT_EQ (track (0).length, 24000);
    std::vector<float> before (loop (0, 0), loop (0, 0) + 24000);

    // The track is now playing, so this second grab must add onto the loop, not replace it.
    p().requestRetroGrab (0.25f);
    play (softNoise (24000, 3));
    EXPECT_EQ (track (0).playState, 3);
    EXPECT_EQ (track (0).length, 24000) << "the loop keeps its length";
    EXPECT_EQ (track (0).undoLength, 24000) << "the loop before the overdub can be undone";
    double added = 0.0;
    for (int i = 0; i < 24000; ++i)
        added += std::abs (loop (0, 0)[i] - before[(size_t) i]);
    // The mean absolute change per sample must exceed 0.05, so the new input really went in.
    EXPECT_GT (added / 24000.0, 0.05);
}

TEST_F (BlockRoad, TheRetroTriggerParameterRequestsAOneBarGrab)
{
    set ("RETRO_1BAR", 1.0f);
    // The parameter change alone sets the request, before any block runs.
    EXPECT_EQ (p().retroRequestBars.load(), 1.0f);
    play (softNoise (512, 4));
    EXPECT_EQ (track (0).length, 96000);
    EXPECT_EQ (p().retroRequestBars.load(), 0.0f) << "served once";
}

//==============================================================================================
// Overdub, undo, clear.

TEST_F (BlockRoad, OverdubAddsOntoTheLoopUndoRestoresItAndClearEmptiesIt)
{
    // 24576 = 48 blocks of 512.
    constexpr int length = 24576;
    record (0, softNoise (length, 10));
    ASSERT_EQ (track (0).length, length);
    // record ends with the head at 512, and 1000 more samples put it at 1512, the point where the
    // overdub starts.
    play (silence (1000));
    const std::vector<float> original (loop (0, 0), loop (0, 0) + length);
    const int pressedAt = (int) track (0).playPosition;

    // Press: the undo copy is taken and overdubbing starts where the loop is playing.
    const auto overdub = softNoise (length, 11);
    set ("TRIG_1", 1.0f);
    play (overdub);
    EXPECT_EQ (track (0).playState, 4);
    // The copy for undo is taken at the press, while the loop is still the original.
    EXPECT_EQ (track (0).undoLength, length);
    set ("TRIG_1", 0.0f);
    play (silence (512));
    EXPECT_EQ (track (0).playState, 3);

    // The loop now holds the old loop at 0.98 plus the new input, written from where the head
    // stood at the press.
    std::vector<float> residual ((size_t) length);
    // Removing 0.98 × the old loop leaves only what the overdub added.
    for (int i = 0; i < length; ++i)
        residual[(size_t) i] = loop (0, 0)[i] - 0.98f * original[(size_t) i];
    std::vector<float> shifted ((size_t) length);
    for (int i = 0; i < length; ++i)
        shifted[(size_t) ((i + pressedAt) % length)] = overdub.getSample (0, i);
    // 2000 samples are left out at each end, where the shift's wrap and the overdub's edges fall.
    EXPECT_GT (correlation (residual.data() + 2000, shifted.data() + 2000, length - 4000), 0.95);

    // Undo brings the loop back as it was before the press.
    p().selectedTrack = 0;
    // Undo is served on the next block, so a silent block follows before the loop is read.
    p().requestUndoRedo();
    play (silence (512));
    EXPECT_EQ (track (0).length, length);
    int differing = 0;
    for (int i = 0; i < length; ++i)
        differing += loop (0, 0)[i] != original[(size_t) i] ? 1 : 0;
    EXPECT_EQ (differing, 0);

    // A rising "CLEAR_1" empties the track; holding it clears nothing more.
    set ("CLEAR_1", 1.0f);
    play (silence (512));
    EXPECT_EQ (track (0).playState, 0);
    EXPECT_EQ (track (0).length, 0);
    record (0, softNoise (4096, 12));
    // 4096 is not the earlier 24576, so a second clear after the record would show here as length
    // 0.
    EXPECT_EQ (track (0).length, 4096) << "a held clear does not clear again";
}

//==============================================================================================
// MIDI modes.

struct ChromaticCase
{
    int note;
    float masterPitch;
    // Each 12 semitones doubles the speed, with note 48 at 1.0: note 55 gives 2^(7/12) ≈ 1.4983,
    // and MASTER_PITCH 1.5 multiplies the result.
    double expectedSpeed;
};

void PrintTo (const ChromaticCase& c, std::ostream* os)
{
    *os << "note " << c.note << ", master pitch " << c.masterPitch;
}

class BlockRoadChromatic : public BlockRoad, public testing::WithParamInterface<ChromaticCase> {};

TEST_P (BlockRoadChromatic, TheHeldNoteSetsTheCommonSpeed)
{
    const auto c = GetParam();
    record (0, softNoise (24576, 20));
    // Mode 1 is the chromatic mode, where the held note sets a speed common to every track.
    set ("MIDI_MODE", 1.0f);
    set ("MASTER_PITCH", c.masterPitch);
    play (silence (512), 512, [&] (int, juce::MidiBuffer& midi)
    {
        midi.addEvent (juce::MidiMessage::noteOn (1, c.note, (juce::uint8) 100), 0);
    });
    EXPECT_NEAR (track (0).speedTarget, c.expectedSpeed, 1.0e-5);
    EXPECT_TRUE (track (0).playEnabled);
    // The note-on comes at sample 0 of the only block, so a restart leaves the head at no more
    // than 512 samples, well under 1024.
    EXPECT_LT (track (0).playPosition, 2.0 * 512.0) << "a note-on with no note held restarts every track";
}

INSTANTIATE_TEST_SUITE_P (Notes, BlockRoadChromatic,
                          testing::Values (ChromaticCase { 60, 1.0f, 2.0 }, ChromaticCase { 48, 1.0f, 1.0 },
                                           ChromaticCase { 36, 1.0f, 0.5 }, ChromaticCase { 55, 1.0f, 1.4983070768766815 },
                                           ChromaticCase { 60, 1.5f, 2.0 * 1.4983070768766815 }));

TEST_F (BlockRoad, ChromaticModeGatesEveryTrackWhileNoNoteIsHeld)
{
    set ("MIDI_MODE", 1.0f);
    // The hook sends its message only in a play's first block.
    const auto note = [] (juce::MidiMessage message)
    {
        return [message] (int block, juce::MidiBuffer& midi)
        {
            if (block == 0)
                midi.addEvent (message, 0);
        };
    };

    play (silence (512));
    for (int k = 0; k < 4; ++k)
        EXPECT_FALSE (track (k).playEnabled) << "track " << k;

    // A velocity of 1 on channel 2 still counts as a held note: neither the channel nor the
    // velocity level matters for the gate.
    play (silence (1024), 512, note (juce::MidiMessage::noteOn (2, 50, (juce::uint8) 1)));
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE (track (k).playEnabled) << "track " << k;

    // A note-on of velocity 0 is a note-off; all-notes-off forgets every held note.
    play (silence (512), 512, note (juce::MidiMessage::noteOn (2, 50, (juce::uint8) 0)));
    EXPECT_FALSE (track (0).playEnabled);
    // Two different notes at samples 0 and 1 of the same block must both count.
    play (silence (512), 512, [] (int, juce::MidiBuffer& midi)
    {
        midi.addEvent (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 90), 0);
        midi.addEvent (juce::MidiMessage::noteOn (1, 41, (juce::uint8) 90), 1);
    });
    EXPECT_EQ (p().heldNoteCount.load(), 2);
    // All-notes-off on channel 5 also drops notes held on channel 1.
    play (silence (512), 512, note (juce::MidiMessage::allNotesOff (5)));
    EXPECT_EQ (p().heldNoteCount.load(), 0);
    EXPECT_FALSE (track (0).playEnabled);
    // The off comes for a note already forgotten, and the count must stay at 0 rather than go
    // negative.
    play (silence (512), 512, note (juce::MidiMessage::noteOff (1, 40)));
    EXPECT_EQ (p().heldNoteCount.load(), 0) << "never below 0";
}

// In "Chromatic" mode the tracks sound while any key is down; the held-note count is the number
// of keys down, whatever stray offs or repeated ons the host sends.
namespace
{
    juce::MidiMessage on (int note, int velocity = 100) { return juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity); }
    juce::MidiMessage off (int note) { return juce::MidiMessage::noteOff (1, note); }
}

struct HeldKeysStep
{
    // Placed 100 samples apart (0, 100, 200…) in the order listed, so the order inside a block is
    // fixed.
    std::vector<juce::MidiMessage> events;   // all in one block
    int keysDown;                            // after the block; the gate is open while above 0
};

struct HeldKeysCase
{
    const char* name;
    std::vector<HeldKeysStep> steps;
};

void PrintTo (const HeldKeysCase& c, std::ostream* os) { *os << c.name; }

class BlockRoadHeldKeys : public BlockRoad, public testing::WithParamInterface<HeldKeysCase> {};

TEST_P (BlockRoadHeldKeys, TheGateStaysOpenWhileAnyKeyIsDown)
{
    set ("MIDI_MODE", 1.0f);
    const auto& steps = GetParam().steps;
    for (size_t s = 0; s < steps.size(); ++s)
    {
        play (silence (512), 512, [&] (int, juce::MidiBuffer& midi)
        {
            int position = 0;
            for (const auto& event : steps[s].events)
                midi.addEvent (event, position++ * 100);
        });
        EXPECT_EQ (p().heldNoteCount.load(), steps[s].keysDown) << "after block " << s;
        bool gatesAgree = true;
        // Tracks 1 to 3 are compared with track 0, so a gate that differs per track fails here
        // even when track 0 is right.
        for (int k = 1; k < 4; ++k)
            gatesAgree = gatesAgree && track (k).playEnabled == track (0).playEnabled;
        EXPECT_EQ (track (0).playEnabled, steps[s].keysDown > 0) << "gate after block " << s;
        EXPECT_TRUE (gatesAgree) << "every track shares the gate";
    }
}

INSTANTIATE_TEST_SUITE_P (
    Keys, BlockRoadHeldKeys,
    testing::Values (
        HeldKeysCase { "strayOffsWhileAKeyIsDown", { { { on (60) }, 1 }, { { off (62) }, 1 }, { { off (61), off (59) }, 1 },
                                                     { { on (64), off (63) }, 2 }, { { off (60), off (64) }, 0 } } },
        HeldKeysCase { "repeatedOnThenOneOff", { { { on (60) }, 1 }, { { on (60) }, 1 }, { { off (60) }, 0 },
                                                 { { on (62), on (62) }, 1 }, { { off (62) }, 0 } } },
        HeldKeysCase { "overlappingKeysReleasedInOrder", { { { on (60) }, 1 }, { { on (64) }, 2 }, { { off (60) }, 1 },
                                                           { { off (64) }, 0 } } },
        HeldKeysCase { "overlappingKeysReleasedInReverse", { { { on (60), on (64) }, 2 }, { { off (64) }, 1 },
                                                             { { off (60) }, 0 } } },
        HeldKeysCase { "velocityZeroOnIsAnOff", { { { on (60), on (62) }, 2 }, { { on (62, 0) }, 1 }, { { on (62, 0) }, 1 },
                                                  { { on (60, 0) }, 0 } } },
        HeldKeysCase { "allNotesOffForgetsEveryKey", { { { on (60), on (64) }, 2 },
                                                       { { juce::MidiMessage::allNotesOff (3) }, 0 },
                                                       { { off (60) }, 0 }, { { on (62) }, 1 } } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// Track index 3 is the fourth track, the one note 53 drives in trigger mode.
TEST_F (BlockRoad, TriggerModeNote53RestartsAndGatesTrackFour)
{
    record (3, softNoise (24576, 30));
    // 10000 samples move the head well away from 0, so a restart can be told apart.
    play (silence (10000));
    ASSERT_GT (track (3).playPosition, 10000.0);

    // Mode 2 is the trigger mode. With no note held every track is gated off.
    set ("MIDI_MODE", 2.0f);
    play (silence (512));
    for (int k = 0; k < 4; ++k)
        EXPECT_FALSE (track (k).playEnabled) << "track " << k;

    play (silence (512), 512, [] (int, juce::MidiBuffer& midi)
    {
        midi.addEvent (juce::MidiMessage::noteOn (1, 53, (juce::uint8) 100), 0);
    });
    EXPECT_TRUE (track (3).playEnabled);
    // The note-on at sample 0 restarts the loop at 0, and the block's 512 samples then leave the
    // head at 512.
    EXPECT_DOUBLE_EQ (track (3).playPosition, 512.0) << "restarted at the note-on";
    for (int k : { 0, 1, 2 })
        EXPECT_FALSE (track (k).playEnabled) << "track " << k;

    // Held on: no further restart.
    play (silence (512));
    // One more block without a new note-on moves the head on by 512 rather than restarting it.
    EXPECT_DOUBLE_EQ (track (3).playPosition, 1024.0);

    play (silence (512), 512, [] (int, juce::MidiBuffer& midi) { midi.addEvent (juce::MidiMessage::noteOff (1, 53), 0); });
    EXPECT_FALSE (track (3).playEnabled);
}

//==============================================================================================
// Stops.

TEST_F (BlockRoad, MasterStopTakesEveryTrackOutAtOnceOrGlidesItToAStop)
{
    for (int k = 0; k < 4; ++k)
        record (k, softNoise (12288, 40 + k));
    play (silence (512));

    // A stop time of 0 takes the tracks out within the same block.
    set ("MASTER_STOP_TIME", 0.0f);
    set ("MASTER_STOP", 1.0f);
    play (silence (512));
    for (int k = 0; k < 4; ++k)
        EXPECT_FALSE (track (k).playEnabled) << "track " << k;

    // Released, the tracks play on at full speed; stopped again with 0.5 s, they glide down,
    // one step per block, and keep sounding meanwhile.
    set ("MASTER_STOP", 0.0f);
    play (silence (512));
    // After the release the speed is back at exactly 1, with no glide up.
    EXPECT_FLOAT_EQ (track (0).speedSmoother.current, 1.0f);

    set ("MASTER_STOP_TIME", 0.5f);
    set ("MASTER_STOP", 1.0f);
    play (silence (512));
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_TRUE (track (k).playEnabled) << "track " << k;
        // Speed 0 is the target while playEnabled stays true: the glide is a slowdown, not a cut.
        EXPECT_EQ (track (k).speedTarget, 0.0) << "track " << k;
    }
    const float first = track (0).speedSmoother.current;
    play (silence (512 * 10));
    const float later = track (0).speedSmoother.current;
    EXPECT_LT (first, 1.0f);
    EXPECT_LT (later, first);
    // Eleven blocks into a 0.5 s glide (about 0.12 s) the speed has fallen but is still above
    // half.
    EXPECT_GT (later, 0.5f);

    // While the master stop is on, its stop time holds for a track's own stop too; after it,
    // a track's own stop with stop time 0 takes only that track out.
    set ("STOP_TIME_2", 0.0f);
    // The track's own stop time is 0, but with the master stop on, the master's 0.5 s is used
    // instead, so track 1 still plays after the block.
    set ("STOP_2", 1.0f);
    play (silence (512));
    EXPECT_TRUE (track (1).playEnabled);
    set ("MASTER_STOP", 0.0f);
    // Written again after the master is released, and with stop time 0 only track 1 goes out.
    set ("STOP_2", 1.0f);
    play (silence (512));
    EXPECT_FALSE (track (1).playEnabled);
    EXPECT_TRUE (track (0).playEnabled);
}

//==============================================================================================
// Input stage.

TEST_F (BlockRoad, NonFiniteInputIsSilencedBeforeAnythingReadsIt)
{
    record (0, softNoise (4096, 50));
    set ("TRIG_2", 1.0f);
    auto input = softNoise (4096, 51);
    // Every third sample goes bad, alternating by parity: even i puts NaN on channel 0, odd i puts
    // +infinity on channel 1.
    for (int i = 0; i < 4096; i += 3)
        input.setSample (i % 2, i, i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity());
    play (input);

    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < 512; ++i)
            ASSERT_TRUE (std::isfinite (p().recordInput.getSample (ch, i)));
        for (int i = 0; i < p().inputHistory.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (p().inputHistory.getSample (ch, i)));
    }
    // 4095 is odd and a multiple of 3, so it was infinite on channel 1, and it is sample 511 of
    // the last block (4095 − 3584).
    EXPECT_EQ (p().recordInput.getSample (1, 511), 0.0f) << "sample 4095 of the input was infinite";
}

TEST_F (BlockRoad, ResampleModeRecordsThePreviousBlocksMixAtPointNineFiveAndSilencesTheInput)
{
    record (0, softNoise (12288, 60));
    play (silence (2048));

    set ("MASTER_RESAMPLE", 1.0f);
    // Texture is off so that the mix copied below holds only the loop.
    set ("TEXTURE_AMOUNT", 0.0f);
    play (softNoise (512, 61));
    // The flutter line and its write position are copied after the first resampled block. The next
    // block must record what that block wrote.
    const juce::AudioBuffer<float> line (p().flutterLine);
    const int writtenEnd = p().flutterWritePosition;

    play (softNoise (512, 62));
    const int lineLength = line.getNumSamples();
    for (int ch = 0; ch < 2; ++ch)
    {
        int mismatches = 0;
        for (int i = 0; i < 512; ++i)
        {
            // The double modulo keeps the index in range when writtenEnd − 512 + i is negative,
            // because % in C++ keeps the sign of the left operand.
            const int at = ((writtenEnd - 512 + i) % lineLength + lineLength) % lineLength;
            mismatches += p().recordInput.getSample (ch, i) != line.getSample (ch, at) * 0.95f ? 1 : 0;
        }
        EXPECT_EQ (mismatches, 0) << "channel " << ch;
    }
    EXPECT_GT (p().recordInput.getMagnitude (0, 0, 512), 0.01f) << "the loop's mix is there";

    // The input stays out of the output; with texture on, the generator takes its place.
    set ("CLEAR_1", 1.0f);
    // One second of silence after clearing the only loop lets any tail die away before the output
    // is checked.
    play (silence (48000));
    // The noise at the input must not reach the output in resample mode.
    EXPECT_LT (play (softNoise (512, 63)).getMagnitude (0, 0, 512), 1.0e-6f);
    set ("TEXTURE_AMOUNT", 0.5f);
    set ("TEXTURE_TYPE", (float) TextureGenerator::tapeHiss);
    // The input is silent, so any output here comes from the texture generator.
    EXPECT_GT (play (silence (512)).getMagnitude (0, 0, 512), 1.0e-3f);
}

TEST_F (BlockRoad, WithSyncOnTheTransportStartRestartsLoopsFromTheirStart)
{
    record (0, softNoise (20480, 70));
    // 5000 samples put the head away from 0, so the restart shows.
    play (silence (5000));
    set ("SYNC", 1.0f);
    play (silence (1024));

    // The transport starts while SYNC is on, and the block that sees it plays the loop from 0,
    // ending at 512.
    harness.playHead.info.setIsPlaying (true);
    play (silence (512));
    EXPECT_DOUBLE_EQ (track (0).playPosition, 512.0);
}

// A host tempo of 10 BPM or less, or none, is taken as 120: the take and its length follow the
// 120 BPM bar, and the loop then runs at its own pace whatever the host's song position does.
struct StandInTempoCase
{
    const char* name;
    double hostTempo;            // 0: the position has no tempo
    // With 0 the song position stands still while playing.
    double ppqPerSecond;         // how the host's song position moves while it plays; < 0: no position
};

void PrintTo (const StandInTempoCase& c, std::ostream* os) { *os << c.name; }

class BlockRoadStandInTempo : public BlockRoad, public testing::WithParamInterface<StandInTempoCase> {};

TEST_P (BlockRoadStandInTempo, ASyncedOneBarLoopRepeatsEveryTwoSeconds)
{
    const auto c = GetParam();
    // Every bus is enabled and the processor prepared again, so a track's own output can be read.
    ASSERT_TRUE (p().enableAllBuses());
    p().prepareToPlay (rate, 512);
    // The buffer channel that carries channel 0 of output bus 1.
    const int trackOut = p().getChannelIndexInProcessBlockBuffer (false, 1, 0);

    harness.playHead.info.setBpm (c.hostTempo > 0.0 ? juce::Optional<double> (c.hostTempo) : juce::Optional<double>());
    harness.playHead.info.setIsPlaying (true);
    set ("SYNC", 1.0f);
    set ("SYNC_MODE", 4.0f);   // "1 Bar"
    set ("TRIG_1", 1.0f);

    // The take stops itself after one 120 BPM bar; the loop then plays on for 3.5 s.
    constexpr int bar = 96000, blockSize = 512;
    // One bar for the take, then 168000 samples (3.5 s) of playback.
    const auto input = softNoise (bar + 168000, 80);
    std::vector<float> out ((size_t) input.getNumSamples());
    double ppq = 3.25;
    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        const int n = juce::jmin (blockSize, input.getNumSamples() - start);
        // With a negative rate the position is left out entirely, not just frozen.
        harness.playHead.info.setPpqPosition (c.ppqPerSecond >= 0.0 ? juce::Optional<double> (ppq) : juce::Optional<double>());
        auto block = harness.makeBlock (n);
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, input, ch, start, n);
        juce::MidiBuffer midi;
        processCounted (block, midi);
        std::copy (block.getReadPointer (trackOut), block.getReadPointer (trackOut) + n, out.begin() + start);
        ppq += juce::jmax (0.0, c.ppqPerSecond) * n / rate;
    }

    ASSERT_EQ (track (0).playState, 3);
    ASSERT_EQ (track (0).length, bar) << "one bar at 120 BPM";

    // From half a second after the take on, every sample comes back exactly one bar later (and
    // not a sample earlier or later).
    const int from = bar + 24000, span = (int) out.size() - bar - 1 - from;
    float level = 0.0f, repeat = 0.0f, early = 0.0f, late = 0.0f;
    for (int i = from; i < from + span; ++i)
    {
        level = juce::jmax (level, std::abs (out[(size_t) i]));
        // The difference exactly one bar on must be tiny, while one sample earlier or later it
        // must be large. Only a period of exactly 96000 passes both.
        repeat = juce::jmax (repeat, std::abs (out[(size_t) (i + bar)] - out[(size_t) i]));
        early = juce::jmax (early, std::abs (out[(size_t) (i + bar - 1)] - out[(size_t) i]));
        late = juce::jmax (late, std::abs (out[(size_t) (i + bar + 1)] - out[(size_t) i]));
    }
    ASSERT_GT (level, 0.1f);
    EXPECT_LT (repeat, 1.0e-4f * level);
    EXPECT_GT (early, 0.1f * level) << "the period is not a sample shorter";
    EXPECT_GT (late, 0.1f * level) << "the period is not a sample longer";
}

INSTANTIATE_TEST_SUITE_P (Hosts, BlockRoadStandInTempo,
                          testing::Values (StandInTempoCase { "fiveBpm", 5.0, 5.0 / 60.0 },
                                           StandInTempoCase { "tenBpm", 10.0, 10.0 / 60.0 },
                                           StandInTempoCase { "noTempo", 0.0, 1.0 },
                                           StandInTempoCase { "noTempoNorSongPosition", 0.0, -1.0 }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST_F (BlockRoad, AStateLoadSnapsTheMasterSmoothersToTheirValues)
{
    set ("DRY_VOL", 0.3f);
    set ("MASTER_FILT", 0.8f);
    // The flag is set by hand, as a state load would set it, and the next block must clear it.
    p().stateLoaded = true;
    play (silence (512));
    EXPECT_FALSE (p().stateLoaded.load());
    // The smoothers sit at their targets after a single block, with no ramp.
    EXPECT_FLOAT_EQ (p().dryVolumeSmoother.current, 0.3f);
    EXPECT_FLOAT_EQ (p().masterFilterSmoother.current, 0.8f);
}

//==============================================================================================
// The active-track count, whatever was written into it.

TEST_F (BlockRoad, TheActiveTrackCountIsReadAsFourToEight)
{
    // 8 is written first so that track index 7 is active and can be recorded.
    p().numActiveTracks = 8;
    record (3, softNoise (8192, 80));
    record (7, softNoise (8192, 81));

    p().numActiveTracks = 2;
    const double before = track (3).playPosition;
    play (silence (512));
    // A count of 2 is read as 4, so track index 3 still plays and its head wraps at 8192.
    EXPECT_DOUBLE_EQ (track (3).playPosition, std::fmod (before + 512.0, 8192.0)) << "four tracks play";
    EXPECT_EQ (p().getActiveTrackCount(), 4);

    // Undo for the selected fourth track is served too.
    p().selectedTrack = 3;
    p().requestUndoRedo();
    // The request is checked before any block runs, so it is the request itself that accepts the
    // fourth track.
    EXPECT_TRUE (track (3).undoRequested.load());

    // 40 is read as 8, so the eighth track moves.
    p().numActiveTracks = 40;
    const double eighth = track (7).playPosition;
    play (silence (512));
    EXPECT_EQ (p().getActiveTrackCount(), 8);
    EXPECT_NE (track (7).playPosition, eighth);

    // −3 is read as 4, and the grab into track index 5 then raises the count to 6.
    p().numActiveTracks = -3;
    p().selectedTrack = 5;
    p().requestRetroGrab (0.25f);
    play (silence (512));
    EXPECT_EQ (p().numActiveTracks.load(), 6);
}

TEST_F (BlockRoad, ABlockLongerThanPreparedRunsInPieces)
{
    set ("TRIG_1", 1.0f);
    // One 20000-sample block, far over the 512 prepared, must record every sample.
    play (softNoise (20000, 90), 20000);
    EXPECT_EQ (track (0).recordedLength, 20000);
    set ("TRIG_1", 0.0f);
    play (silence (20000), 20000);
    EXPECT_EQ (track (0).length, 20000);
}

//==============================================================================================
// A reverb and a delay at rest (nothing but silence since preparation) are passed over; what
// comes out is the same, bit for bit, as when they run every block.

TEST (BlockRoadRest, PassingOverTheRestingReverbAndDelayChangesNoSample)
{
    // Two processors get the same input and the same changes. Only running has its rest flags
    // cleared before every block.
    ProcessorHarness skipping { rate, 512 }, running { rate, 512 };
    // 282 blocks of 512.
    const auto input = softNoise (512 * 282, 99);
    std::vector<float> outputs[2];

    int index = 0;
    for (auto* h : { &skipping, &running })
    {
        auto& p = *h->processor;
        const bool forceRun = h == &running;
        auto& out = outputs[index++];

        for (int start = 0, block = 0; start < input.getNumSamples(); start += 512, ++block)
        {
            // The take runs from block 10 to block 60, and the input is silent from block 60 on.
            if (block == 10)
                h->setParameter ("TRIG_1", 1.0f);
            if (block == 60)
                h->setParameter ("TRIG_1", 0.0f);
            if (block == 150)
            {
                // From block 150 the loop feeds the reverb and the delay, so they stop resting
                // while the loop plays.
                h->setParameter ("SEND_1", 0.8f);
                h->setParameter ("REVERB", 0.7f);
                h->setParameter ("DELAY_SEND_1", 0.6f);
                h->setParameter ("DELAY_MIX", 0.5f);
            }
            if (block == 200)
                p.setReverbType (3);

            auto buffer = h->makeBlock (512);
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, input, ch, start, 512);
            if (block >= 60)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.clear (ch, 0, 512);

            // Cleared before every block, so running never passes over either effect, even on
            // blocks where skipping does.
            if (forceRun)
            {
                p.reverbAtRest = false;
                p.masterDelay.atRest = false;
            }
            h->processBlock (buffer);
            // Each block adds channel 0 and then channel 1, so both vectors hold the same layout.
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
            out.insert (out.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + 512);
        }
    }

    ASSERT_EQ (outputs[0].size(), outputs[1].size());
    int differing = 0;
    for (size_t i = 0; i < outputs[0].size(); ++i)
        differing += outputs[0][i] != outputs[1][i] ? 1 : 0;
    // Equality is exact: passing over the resting effects must not change a single bit.
    EXPECT_EQ (differing, 0);

    float loudest = 0.0f;
    // 2 × 512 × 160 skips the first 160 blocks, ten after the sends were raised.
    for (size_t i = 2 * 512 * 160; i < outputs[0].size(); ++i)
        loudest = std::max (loudest, std::abs (outputs[0][i]));
    EXPECT_GT (loudest, 0.01f) << "the reverb and the delay sound once fed";
}

/*
 * Tests that copying one track's settings to the processor's clipboard and pasting them onto
 * another track carries its parameters, modulation rows, loop audio and slice pattern. The fixture
 * wraps a ProcessorHarness, sets parameters by ID and gives tracks loops in two steps:
 * setTrackLoopBuffer publishes a buffer, then installPublishedLoops installs it as the audio
 * thread would. Track indices count from 0 while parameter IDs end in the track number from 1, so
 * track (1) owns "VOL_2". The tests cover a paste back onto the source track, an empty source, a
 * rate change between copy and paste, reuse of clipboard memory, out-of-range indices, and copies
 * taken while a second thread renders blocks.
 */
#include "tests/support/ProcessorHarness.h"
#include "tests/support/SliceCompare.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <thread>

namespace
{
    struct TrackClipboardFixture : public ::testing::Test
    {
        ProcessorHarness harness;
        // Members are initialised in declaration order, so harness exists before this reference to
        // its processor is bound; reordering the two would bind to an unconstructed harness.
        BrackwaterAudioProcessor& processor = *harness.processor;

        void set (const juce::String& id, float plain) { harness.setParameter (id, plain); }
        float get (const juce::String& id) const { return harness.getParameter (id); }

        LoopTrack& track (int index) { return processor.tracks[(size_t) index]; }

        // A loop of `length` samples: a different ramp on each channel.
        static juce::AudioBuffer<float> makeLoop (int length, float scale)
        {
            juce::AudioBuffer<float> loop (2, length);
            for (int i = 0; i < length; ++i)
            {
                // Channel 0 is a sine and channel 1 a falling ramp, so a channel swap, truncation
                // or offset shows: for length 3000 and scale 0.5, channel 1 at sample 1500 is
                // -0.25.
                loop.setSample (0, i, scale * std::sin (0.01f * (float) i));
                loop.setSample (1, i, -scale * (float) i / (float) length);
            }
            return loop;
        }

        // Does what the audio thread does at the start of a track's render, then lets the
        // message thread release what it replaced.
        void installPublishedLoops()
        {
            for (auto& t : processor.tracks)
                t.installPendingBuffer();
            processor.timerCallback();
        }

        // Collects the normalised value of every parameter whose ID ends in "_number", keyed by
        // the ID without that ending ("VOL_2" becomes "VOL"), so two tracks can be compared as
        // whole maps.
        std::map<juce::String, float> trackValues (int number) const
        {
            const juce::String ending ("_" + juce::String (number));
            std::map<juce::String, float> values;
            for (auto* parameter : processor.getParameters())
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                    if (ranged->paramID.endsWith (ending))
                        values[ranged->paramID.dropLastCharacters (ending.length())] = ranged->getValue();
            return values;
        }

        // One depth per modulation slot 0 to 7 of the parameter's row, so rows compare slot by
        // slot.
        std::vector<float> row (const juce::String& id) const
        {
            std::vector<float> depths;
            for (int i = 0; i < 8; ++i)
                depths.push_back (processor.getModulationDepth (processor.getModulationRow (id), i));
            return depths;
        }
    };
}

TEST_F (TrackClipboardFixture, CopyAndPasteCarriesParametersModulationAudioAndSlices)
{
    // Track 1: its own values everywhere, two modulated rows, a loop and a slice pattern.
    set ("VOL_1", 0.3f);
    set ("PITCH_1", 2.5f);
    set ("REV_1", 1.0f);
    set ("DIST_TYPE_1", 2.0f);
    set ("SLICE_DIV_1", 4.0f);
    set ("MORPH_ASSIGN_1", 1.0f);
    set ("PAN_1", -0.4f);
    processor.setModulationDepth ("FILT_1", 0, 0.5f);
    // A very small depth that must still survive the copy, checked below.
    processor.setModulationDepth ("FILT_1", 1, 0.0005f);
    processor.setModulationDepth ("PAN_1", 7, -0.3f);
    processor.setTrackLoopBuffer (0, makeLoop (3000, 0.5f));
    installPublishedLoops();
    giveDistinctSlices (track (0), 3);

    // Track 2: other values, a row track 1 does not modulate, its own loop.
    set ("VOL_2", 0.9f);
    set ("STRETCH_2", 3.0f);
    processor.setModulationDepth ("WIDTH_2", 4, 0.6f);
    processor.setTrackLoopBuffer (1, makeLoop (5000, 0.1f));
    installPublishedLoops();
    // A play position away from 0, so the check that the paste restarts the loop means something.
    track (1).playPosition = 1234.0;

    processor.copyTrackSettings (0);
    EXPECT_TRUE (processor.clipboardFull);
    processor.pasteTrackSettings (1);

    EXPECT_EQ (trackValues (2), trackValues (1));
    EXPECT_EQ (trackValues (1).size(), 36u); // 35 track parameters and the snapshot trigger

    for (const char* prefix : { "FILT_", "PAN_", "WIDTH_", "VOL_", "PITCH_" })
        EXPECT_EQ (row (juce::String (prefix) + "2"), row (juce::String (prefix) + "1")) << prefix;
    EXPECT_FLOAT_EQ (row ("FILT_2")[1], 0.0005f) << "a copied row travels whole";
    // Track 1 has no WIDTH row, and the paste replaces track 2's row whole, so its own 0.6 depth
    // is gone.
    EXPECT_EQ (row ("WIDTH_2"), std::vector<float> (8, 0.0f));

    // The loop reaches the track through its pending slot and plays from its start.
    installPublishedLoops();
    auto* active = track (1).activeBuffer.load();
    ASSERT_NE (active, nullptr);
    EXPECT_EQ (track (1).length, 3000);
    EXPECT_EQ (track (1).playPosition, 0.0);
    const auto expected = makeLoop (3000, 0.5f);
    // Every 97th sample of both channels is enough to catch a wrong or shifted copy without
    // checking all 3000.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 3000; i += 97)
            EXPECT_FLOAT_EQ (active->buffer.getSample (ch, i), expected.getSample (ch, i)) << ch << " " << i;

    EXPECT_TRUE (sameSlices (track (1).sliceEdit, track (0).sliceEdit));

    // The source track is left as it was.
    EXPECT_FLOAT_EQ (get ("VOL_1"), 0.3f);
    EXPECT_EQ (track (0).length, 3000);
}

TEST_F (TrackClipboardFixture, PastingOntoTheCopiedTrackRestoresWhatWasCopied)
{
    set ("VOL_3", 0.4f);
    processor.setModulationDepth ("AURA_3", 2, 0.25f);
    processor.setTrackLoopBuffer (2, makeLoop (2000, 0.7f));
    installPublishedLoops();
    giveDistinctSlices (track (2), 9);
    const auto slices = track (2).sliceEdit;

    processor.copyTrackSettings (2);

    set ("VOL_3", 0.9f);
    // Everything changed after the copy, including a modulation row that did not exist when it was
    // taken, must be undone by the paste.
    processor.clearAllModulation();
    processor.setModulationDepth ("FLUX_3", 0, 0.5f);
    track (2).resetSlices();
    track (2).playPosition = 500.0;

    processor.pasteTrackSettings (2);
    installPublishedLoops();

    EXPECT_FLOAT_EQ (get ("VOL_3"), 0.4f);
    EXPECT_FLOAT_EQ (row ("AURA_3")[2], 0.25f);
    EXPECT_EQ (row ("FLUX_3"), std::vector<float> (8, 0.0f));
    EXPECT_TRUE (sameSlices (track (2).sliceEdit, slices));
    EXPECT_EQ (track (2).length, 2000);
    EXPECT_EQ (track (2).playPosition, 0.0);
}

TEST_F (TrackClipboardFixture, AnEmptyTrackCopiesNoAudioAndThePasteKeepsTheTargetLoop)
{
    processor.setTrackLoopBuffer (4, makeLoop (1500, 0.2f));
    installPublishedLoops();
    auto* targetLoop = track (4).activeBuffer.load();

    set ("VOL_6", 0.35f);
    // Track index 5 has parameter suffix 6, which is why "VOL_6" is set here and "VOL_5" (index 4)
    // is checked after the paste.
    processor.copyTrackSettings (5); // never had a loop
    EXPECT_FALSE (processor.trackClipboard.hasAudio);

    processor.pasteTrackSettings (4);
    installPublishedLoops();
    EXPECT_FLOAT_EQ (get ("VOL_5"), 0.35f);
    // The same pointer shows that no buffer was published for the target, not just that one with
    // equal content was.
    EXPECT_EQ (track (4).activeBuffer.load(), targetLoop);
    EXPECT_EQ (track (4).length, 1500);
}

// Copied at 48 kHz and pasted after the host prepared at 96 kHz, the loop keeps its duration.
TEST_F (TrackClipboardFixture, APasteAfterARateChangeKeepsTheLoopsDuration)
{
    processor.setTrackLoopBuffer (0, makeLoop (3000, 0.5f));
    installPublishedLoops();
    processor.copyTrackSettings (0);

    processor.setRateAndBufferSizeDetails (96000.0, 512);
    processor.prepareToPlay (96000.0, 512);
    processor.pasteTrackSettings (1);
    installPublishedLoops();

    // The rate doubled from 48 kHz to 96 kHz, so 3000 samples become 6000, and new sample 2000
    // lands on original sample 1000.
    EXPECT_EQ (track (1).length, 6000);
    EXPECT_NEAR (track (1).activeBuffer.load()->buffer.getSample (0, 2000), makeLoop (3000, 0.5f).getSample (0, 1000), 1.0e-6f);
}

TEST_F (TrackClipboardFixture, CopyingTheSameTrackAgainKeepsTheClipboardMemory)
{
    processor.setTrackLoopBuffer (0, makeLoop (4000, 0.5f));
    installPublishedLoops();

    processor.copyTrackSettings (0);
    const float* memory = processor.trackClipboard.audio.getReadPointer (0);
    EXPECT_EQ (processor.trackClipboard.audio.getNumSamples(), 4000);
    EXPECT_EQ (processor.trackClipboard.audio.getNumChannels(), 2);

    // A second copy of a loop with the same length and channel count must write into the storage
    // already held, so the read pointer stays unchanged.
    processor.copyTrackSettings (0);
    EXPECT_EQ (processor.trackClipboard.audio.getReadPointer (0), memory);
    EXPECT_TRUE (processor.trackClipboard.hasAudio);
}

TEST_F (TrackClipboardFixture, IndexesOutOfRangeAndPastesBeforeAnyCopyDoNothing)
{
    set ("VOL_1", 0.2f);
    // A paste before any copy leaves the clipboard empty and changes nothing.
    processor.pasteTrackSettings (0);
    EXPECT_FALSE (processor.clipboardFull);

    // Indices -1 and 8 fall outside the eight tracks 0 to 7, so neither fills the clipboard.
    processor.copyTrackSettings (-1);
    processor.copyTrackSettings (8);
    EXPECT_FALSE (processor.clipboardFull);

    processor.copyTrackSettings (0);
    set ("VOL_1", 0.7f);
    processor.pasteTrackSettings (8);
    processor.pasteTrackSettings (-1);
    // VOL_1 keeps the value set after the copy, which shows that both out-of-range pastes were
    // ignored.
    EXPECT_FLOAT_EQ (get ("VOL_1"), 0.7f);
}

// A copy is taken on the message thread while the audio thread plays (and so writes into) the
// loop: the clipboard gets the loop as it plays, and the copy reads nothing the audio thread
// writes for its own bookkeeping meanwhile.
TEST_F (TrackClipboardFixture, CopiesTakenWhileTheAudioThreadPlaysTheLoopHoldTheLoop)
{
    const auto loop = makeLoop (6000, 0.5f);
    processor.setTrackLoopBuffer (0, loop);
    auto first = harness.makeBlock (512);
    // One block on this thread first, so the loop is installed and its play state is set before
    // the second thread starts.
    harness.processBlock (first);
    ASSERT_EQ (track (0).playState, 3);

    std::atomic<bool> stop { false };
    std::atomic<int> blocksRun { 0 };
    std::thread audio ([&]
    {
        auto buffer = harness.makeBlock (512);
        juce::Random noise (7);
        while (! stop.load())
        {
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (ch, i, noise.nextFloat() - 0.5f);
            harness.processBlock (buffer);
            ++blocksRun;
        }
    });

    int differing = 0;
    for (int copy = 0; copy < 20; ++copy)
    {
        // Waits one to three more blocks before each copy, so the copies fall at different points
        // in the audio thread's work.
        const int until = blocksRun.load() + 1 + copy % 3;
        while (blocksRun.load() < until)
            std::this_thread::yield();
        processor.copyTrackSettings (0);
        const auto& audioCopy = processor.trackClipboard.audio;
        bool same = audioCopy.getNumSamples() == loop.getNumSamples() && audioCopy.getNumChannels() == 2;
        for (int ch = 0; same && ch < 2; ++ch)
            same = std::memcmp (audioCopy.getReadPointer (ch), loop.getReadPointer (ch), sizeof (float) * (size_t) loop.getNumSamples()) == 0;
        differing += same ? 0 : 1;
    }
    // The audio thread is stopped and joined before the check, so nothing touches the processor
    // while the fixture tears down.
    stop = true;
    audio.join();

    EXPECT_EQ (differing, 0);
}

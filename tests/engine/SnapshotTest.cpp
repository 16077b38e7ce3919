#include "tests/support/AudioFiles.h"
#include "tests/support/HostThreads.h"
#include "tests/support/ProcessorHarness.h"
#include "tests/support/SliceCompare.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace
{
    struct Snapshots : public ::testing::Test
    {
        ProcessorHarness harness;
        BrackwaterAudioProcessor& processor = *harness.processor;

        void set (const juce::String& id, float plain) { harness.setParameter (id, plain); }
        float get (const juce::String& id) const { return harness.getParameter (id); }
        float normalised (const juce::String& id) const { return processor.apvts.getParameter (id)->getValue(); }

        // The host has stopped processing, so the processor's timer runs only while a glide, a
        // replaced loop or a deferred request needs it.
        Snapshots()
        {
            processor.releaseResources();
            processor.timerCallback();
        }

        // One tick of the processor's timer, which carries out the work the parameter listener
        // left (for instance the morph that every change of "SNAPSHOT_MORPH" asks for).
        void runPostedWork() { processor.timerCallback(); }

        // Ticks until the glide has ended; returns the number of ticks it took.
        int ticksUntilGlideEnds (int limit = 1000)
        {
            for (int tick = 1; tick <= limit; ++tick)
            {
                processor.timerCallback();
                if (! processor.glideActive)
                    return tick;
            }
            return -1;
        }
    };
}

TEST_F (Snapshots, ImmediateRecallRestoresTheSettingButKeepsGlideMidiModeAndTriggers)
{
    set ("VOL_1", 0.3f);
    set ("PITCH_2", 2.0f);
    set ("REV_3", 1.0f);
    set ("DIST_TYPE_4", 2.0f);
    set ("SLICE_DIV_5", 5.0f);
    set ("MIDI_MODE", 1.0f);
    set ("SNAPSHOT_GLIDE", 2.0f);
    processor.storeSnapshot (2);

    set ("VOL_1", 0.9f);
    set ("PITCH_2", 0.5f);
    set ("REV_3", 0.0f);
    set ("DIST_TYPE_4", 0.0f);
    set ("SLICE_DIV_5", 1.0f);
    set ("MIDI_MODE", 2.0f);
    set ("SNAPSHOT_GLIDE", 0.0f);
    set ("SNAPSHOT_MORPH", 0.4f);
    runPostedWork();
    // A trigger held by the host (its listener is off while the state is replaced).
    processor.apvts.removeParameterListener ("SNAP_TRIG_7", &processor);
    set ("SNAP_TRIG_7", 1.0f);
    processor.apvts.addParameterListener ("SNAP_TRIG_7", &processor);
    processor.stateLoaded = false;

    processor.recallSnapshot (2);

    EXPECT_FLOAT_EQ (get ("VOL_1"), 0.3f);
    EXPECT_FLOAT_EQ (get ("PITCH_2"), 2.0f);
    EXPECT_FLOAT_EQ (get ("REV_3"), 1.0f);
    EXPECT_FLOAT_EQ (get ("DIST_TYPE_4"), 2.0f);
    EXPECT_FLOAT_EQ (get ("SLICE_DIV_5"), 5.0f);
    EXPECT_FALSE (processor.glideActive);
    EXPECT_TRUE (processor.stateLoaded);

    EXPECT_FLOAT_EQ (get ("MIDI_MODE"), 2.0f);
    EXPECT_FLOAT_EQ (get ("SNAPSHOT_GLIDE"), 0.0f);
    EXPECT_FLOAT_EQ (get ("SNAP_TRIG_7"), 1.0f);
    EXPECT_FLOAT_EQ (get ("SNAPSHOT_MORPH"), 0.0f);
}

TEST_F (Snapshots, GlideTimeBelowOneHundredthOfASecondRecallsAtOnce)
{
    // The grid of "SNAPSHOT_GLIDE" is 0.01, so 0.009 can only reach the recall through the raw value.
    set ("VOL_1", 0.2f);
    processor.storeSnapshot (0);
    set ("VOL_1", 0.8f);

    processor.snapshotGlide->store (0.009f);
    processor.recallSnapshot (0);
    EXPECT_FLOAT_EQ (get ("VOL_1"), 0.2f);
    EXPECT_FALSE (processor.glideActive);
    processor.timerCallback(); // serves the morph position the recall set; no glide keeps it going
    EXPECT_FALSE (processor.isTimerRunning());

    set ("VOL_1", 0.8f);
    processor.snapshotGlide->store (0.01f);
    processor.recallSnapshot (0);
    EXPECT_FLOAT_EQ (get ("VOL_1"), 0.8f);
    EXPECT_TRUE (processor.glideActive);
    EXPECT_TRUE (processor.isTimerRunning());
    processor.endGlide();
}

TEST_F (Snapshots, MissingParametersKeepTheirValuesOnAnImmediateRecall)
{
    set ("VOL_1", 0.3f);
    set ("FILT_2", 0.1f);
    processor.storeSnapshot (0);

    // A slot from an older state that lacks "FILT_2" and holds "VOL_1" twice.
    {
        const juce::ScopedLock lock (processor.snapshotLock);
        auto& state = processor.snapshots[0].state;
        state = state.createCopy();
        state.removeChild (state.getChildWithProperty ("id", "FILT_2"), nullptr);
        juce::ValueTree duplicate ("PARAM");
        duplicate.setProperty ("id", "VOL_1", nullptr).setProperty ("value", 0.6f, nullptr);
        state.appendChild (duplicate, nullptr);
    }

    set ("VOL_1", 0.9f);
    set ("FILT_2", 0.7f);
    processor.recallSnapshot (0);

    EXPECT_FLOAT_EQ (get ("FILT_2"), 0.7f); // not its default of 0.5
    EXPECT_FLOAT_EQ (get ("VOL_1"), 0.3f);  // the first entry counts

    // A slot without any parameter state leaves every value alone, and the tree keeps working.
    {
        const juce::ScopedLock lock (processor.snapshotLock);
        processor.snapshots[0].state = {};
    }
    set ("VOL_1", 0.45f);
    processor.recallSnapshot (0);
    EXPECT_FLOAT_EQ (get ("VOL_1"), 0.45f);
    EXPECT_FLOAT_EQ (get ("FILT_2"), 0.7f);
    set ("VOL_1", 0.55f);
    EXPECT_FLOAT_EQ (get ("VOL_1"), 0.55f);
    EXPECT_EQ (processor.apvts.copyState().getNumChildren(), 379);
}

TEST_F (Snapshots, StoreLeavesOutMorphPositionMidiModeAndDepthsThatDoNotCount)
{
    processor.setModulationDepth ("VOL_1", 2, 0.5f);
    processor.setModulationDepth ("VOL_1", 3, 0.0005f);
    processor.setModulationDepth ("FILT_4", 7, -0.25f);
    processor.storeSnapshot (5);

    const auto& slot = processor.snapshots[5];
    ASSERT_TRUE (slot.isValid);
    const auto values = slot.storedValues();
    EXPECT_EQ (values.count ("SNAPSHOT_MORPH"), 0u);
    EXPECT_EQ (values.count ("MIDI_MODE"), 0u);
    EXPECT_EQ (values.size(), 377u);

    ASSERT_EQ (slot.modulation.size(), 2u);
    EXPECT_EQ (slot.modulation.at ("VOL_1").size(), 1u);
    EXPECT_FLOAT_EQ (slot.modulation.at ("VOL_1").at (2), 0.5f);
    EXPECT_FLOAT_EQ (slot.modulation.at ("FILT_4").at (7), -0.25f);

    // The recall rebuilds the matrix: the 0.0005 cell is gone, links made since are cleared.
    processor.setModulationDepth ("PAN_2", 0, 0.9f);
    processor.recallSnapshot (5);
    EXPECT_FLOAT_EQ (processor.getModulationDepth (processor.getModulationRow ("VOL_1"), 2), 0.5f);
    EXPECT_EQ (processor.getModulationDepth (processor.getModulationRow ("VOL_1"), 3), 0.0f);
    EXPECT_FLOAT_EQ (processor.getModulationDepth (processor.getModulationRow ("FILT_4"), 7), -0.25f);
    EXPECT_EQ (processor.getModulationDepth (processor.getModulationRow ("PAN_2"), 0), 0.0f);
}

TEST_F (Snapshots, RecallSkipsStoredLinksWithUnknownIdsOrLfoIndexes)
{
    processor.storeSnapshot (1);
    {
        const juce::ScopedLock lock (processor.snapshotLock);
        auto& links = processor.snapshots[1].modulation;
        links["VOL_2"][8] = 0.5f;
        links["VOL_2"][-1] = 0.5f;
        links["VOL_2"][1] = 0.4f;
        links["NO_SUCH_PARAMETER"][0] = 0.5f;
    }

    processor.recallSnapshot (1);

    const int row = processor.getModulationRow ("VOL_2");
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ (processor.getModulationDepth (row, i), i == 1 ? 0.4f : 0.0f) << i;
    EXPECT_FLOAT_EQ (processor.getModulationDepth (row + 1, 0), 0.0f);
}

TEST_F (Snapshots, SlotsOutOfRangeOrNeverStoredDoNothing)
{
    set ("VOL_1", 0.4f);
    processor.storeSnapshot (-1);
    processor.storeSnapshot (8);
    for (const auto& slot : processor.snapshots)
        EXPECT_FALSE (slot.isValid);

    processor.setModulationDepth ("VOL_1", 0, 0.5f);
    processor.recallSnapshot (3);
    processor.recallSnapshot (8);
    EXPECT_FLOAT_EQ (processor.getModulationDepth (processor.getModulationRow ("VOL_1"), 0), 0.5f);
    EXPECT_FLOAT_EQ (get ("VOL_1"), 0.4f);
}

TEST_F (Snapshots, AGlideOfOneSecondEndsOnTick31AndMovesFloatsLinearlyInNormalisedTerms)
{
    set ("PITCH_1", 4.0f);
    set ("VOL_2", 0.2f);
    set ("REV_1", 1.0f);
    set ("DIVIDER_1", 3.0f);
    processor.storeSnapshot (0);

    set ("PITCH_1", 1.0f);
    set ("VOL_2", 0.8f);
    set ("REV_1", 0.0f);
    set ("DIVIDER_1", 0.0f);
    set ("SNAPSHOT_GLIDE", 1.0f);
    processor.stateLoaded = false;

    processor.recallSnapshot (0);

    // Switch-like parameters jump at the start, floats wait for the ticks.
    EXPECT_TRUE (processor.glideActive);
    EXPECT_TRUE (processor.isTimerRunning());
    EXPECT_FLOAT_EQ (get ("REV_1"), 1.0f);
    EXPECT_FLOAT_EQ (get ("DIVIDER_1"), 3.0f);
    EXPECT_TRUE (processor.stateLoaded);
    EXPECT_FLOAT_EQ (get ("PITCH_1"), 1.0f);
    EXPECT_FLOAT_EQ (get ("VOL_2"), 0.8f);

    for (int tick = 1; tick <= 15; ++tick)
        processor.timerCallback();

    // Halfway: normalised 0.75 on the skewed pitch range, not the plain mean of 2.5.
    EXPECT_NEAR (get ("PITCH_1"), 2.17f, 1.0e-4f);
    EXPECT_NEAR (get ("VOL_2"), 0.5f, 1.0e-4f);

    for (int tick = 16; tick <= 30; ++tick)
        processor.timerCallback();
    EXPECT_TRUE (processor.glideActive) << "the sum of 30 steps of 1/30 stays a hair below 1";

    processor.timerCallback(); // tick 31
    EXPECT_FALSE (processor.glideActive);
    EXPECT_FLOAT_EQ (get ("PITCH_1"), 4.0f);
    EXPECT_FLOAT_EQ (get ("VOL_2"), 0.2f);
    EXPECT_FALSE (processor.isTimerRunning());
}

TEST_F (Snapshots, GlideLengthFollowsTheGlideTime)
{
    // The sum of n steps of 1/(30 g) in double precision decides the last tick: a hair below 1
    // after 30 g steps for 1 s and 0.5 s, exactly 1 for 2 s and 5 s.
    const std::pair<float, int> cases[] = { { 1.0f, 31 }, { 2.0f, 60 }, { 0.5f, 16 }, { 5.0f, 150 } };

    for (const auto& [seconds, expectedTicks] : cases)
    {
        set ("VOL_1", 0.0f);
        processor.storeSnapshot (0);
        set ("VOL_1", 1.0f);
        set ("SNAPSHOT_GLIDE", seconds);
        processor.recallSnapshot (0);

        EXPECT_EQ (ticksUntilGlideEnds(), expectedTicks) << seconds;
        EXPECT_FLOAT_EQ (get ("VOL_1"), 0.0f) << seconds;
    }
}

TEST_F (Snapshots, AGlideLeavesGlideTimeMidiModeTriggersAndMissingParametersAlone)
{
    set ("MIDI_MODE", 1.0f);
    set ("SNAPSHOT_GLIDE", 3.0f);
    processor.storeSnapshot (4);

    set ("MIDI_MODE", 2.0f);
    set ("SNAPSHOT_GLIDE", 0.5f);
    set ("SNAPSHOT_MORPH", 0.7f);
    runPostedWork();
    processor.recallSnapshot (4);
    ticksUntilGlideEnds();

    EXPECT_FLOAT_EQ (get ("MIDI_MODE"), 2.0f);
    EXPECT_FLOAT_EQ (get ("SNAPSHOT_GLIDE"), 0.5f);
    EXPECT_FLOAT_EQ (get ("SNAPSHOT_MORPH"), 0.7f);
}

TEST_F (Snapshots, ASecondGlideStartsFromTheCurrentValues)
{
    set ("VOL_1", 1.0f);
    processor.storeSnapshot (0);
    set ("VOL_1", 0.0f);
    processor.storeSnapshot (1);

    set ("SNAPSHOT_GLIDE", 1.0f);
    processor.recallSnapshot (0); // 0 -> 1
    for (int tick = 0; tick < 15; ++tick)
        processor.timerCallback();
    EXPECT_NEAR (get ("VOL_1"), 0.5f, 1.0e-4f);

    processor.recallSnapshot (1); // 0.5 -> 0
    for (int tick = 0; tick < 15; ++tick)
        processor.timerCallback();
    EXPECT_NEAR (get ("VOL_1"), 0.25f, 1.0e-4f);

    // An immediate recall ends the glide.
    processor.snapshotGlide->store (0.0f);
    processor.recallSnapshot (0);
    EXPECT_FALSE (processor.glideActive);
    processor.timerCallback();
    EXPECT_FLOAT_EQ (get ("VOL_1"), 1.0f);
    EXPECT_FALSE (processor.isTimerRunning());
}

// A load replaces the whole setting: a glide under way ends before the load writes, so that no
// later tick pulls a loaded value towards the slot, whichever road the load takes.
TEST_F (Snapshots, ALoadDuringAGlideEndsItAndKeepsEveryLoadedValue)
{
    test_audio::ScratchFolder scratch;

    // The slot travels with the setting, so every load brings it back for the next glide.
    set ("FILT_1", 0.15f);
    set ("PITCH_1", 3.0f);
    set ("VOL_2", 0.1f);
    processor.storeSnapshot (1);

    set ("FILT_1", 0.5f);
    set ("PITCH_1", 1.0f);
    set ("VOL_2", 0.6f);
    set ("SNAPSHOT_GLIDE", 0.0f);
    juce::MemoryBlock hostState;
    processor.getStateInformation (hostState);
    const auto folder = scratch["Presets"];
    ASSERT_TRUE (folder.createDirectory());
    const auto preset = folder.getChildFile ("Loaded.kestrel");
    ASSERT_TRUE (processor.savePresetFile (preset).wasOk());

    const std::pair<const char*, std::function<void()>> loads[] {
        { "host state", [&] { processor.setStateInformation (hostState.getData(), (int) hostState.getSize()); } },
        { "preset file", [&] { ASSERT_TRUE (processor.loadPresetFile (preset)); } },
        { "next preset", [&]
          {
              processor.setPresetFolder (folder);
              ASSERT_TRUE (processor.loadNextPreset());
          } },
    };

    for (const auto& [name, load] : loads)
    {
        SCOPED_TRACE (name);
        set ("FILT_1", 0.9f);
        set ("PITCH_1", 0.5f);
        set ("VOL_2", 1.0f);
        set ("SNAPSHOT_GLIDE", 5.0f);
        processor.recallSnapshot (1);
        for (int tick = 0; tick < 6; ++tick)
            processor.timerCallback();
        ASSERT_TRUE (processor.glideActive);
        ASSERT_LT (get ("FILT_1"), 0.9f);

        load();
        EXPECT_FALSE (processor.glideActive);
        for (int tick = 0; tick < 200; ++tick)
            processor.timerCallback();

        EXPECT_FLOAT_EQ (get ("FILT_1"), 0.5f);
        EXPECT_NEAR (get ("PITCH_1"), 1.0f, 1.0e-5f);
        EXPECT_FLOAT_EQ (get ("VOL_2"), 0.6f);
        EXPECT_FLOAT_EQ (get ("SNAPSHOT_GLIDE"), 0.0f);
    }
}

// A paste, a randomise, a harmonise or a track reset writes values the user has just asked for:
// a running glide lets go of what they wrote, and goes on moving everything else to its slot.
TEST_F (Snapshots, ValuesTheUserAsksForDuringAGlideStayAsWritten)
{
    set ("FILT_1", 0.15f);
    set ("PITCH_1", 3.0f);
    set ("VOL_3", 0.9f);
    processor.storeSnapshot (2);

    set ("FILT_2", 0.7f);
    set ("PITCH_2", 0.5f);
    processor.copyTrackSettings (1);

    const std::pair<const char*, std::function<void()>> writers[] {
        { "paste", [&] { processor.pasteTrackSettings (0); } },
        { "randomise", [&] { processor.randomizeTrack (0); } },
        { "harmonise", [&] { processor.harmonizeTracks(); } },
        { "track reset", [&] { processor.resetTrackParameters (0); } },
    };

    for (const auto& [name, write] : writers)
    {
        SCOPED_TRACE (name);
        set ("FILT_1", 0.6f);
        set ("PITCH_1", 1.5f);
        set ("VOL_3", 0.1f);
        set ("SNAPSHOT_GLIDE", 2.0f);
        processor.recallSnapshot (2);
        for (int tick = 0; tick < 10; ++tick)
            processor.timerCallback();

        write();
        const float written[] { normalised ("FILT_1"), normalised ("PITCH_1") };

        ASSERT_GT (ticksUntilGlideEnds(), 0);
        // Harmonise writes only the pitch; the filter glides on to the slot's value.
        if (juce::String (name) != "harmonise")
            EXPECT_FLOAT_EQ (normalised ("FILT_1"), written[0]);
        else
            EXPECT_FLOAT_EQ (get ("FILT_1"), 0.15f);
        EXPECT_FLOAT_EQ (normalised ("PITCH_1"), written[1]);
        EXPECT_FLOAT_EQ (get ("VOL_3"), 0.9f) << "the rest of the glide was lost";
    }
}

TEST_F (Snapshots, MorphBlendsTheTwoChosenSlots)
{
    set ("VOL_1", 0.2f);
    set ("PITCH_1", 0.5f);
    set ("REV_2", 0.0f);
    set ("DIST_TYPE_3", 1.0f);
    set ("SLICE_DIV_4", 2.0f);
    processor.setModulationDepth ("FILT_1", 0, 0.4f);
    processor.storeSnapshot (0);

    set ("VOL_1", 0.6f);
    set ("PITCH_1", 2.0f);
    set ("REV_2", 1.0f);
    set ("DIST_TYPE_3", 3.0f);
    set ("SLICE_DIV_4", 6.0f);
    processor.clearAllModulation();
    processor.setModulationDepth ("FILT_1", 1, -0.2f);
    processor.storeSnapshot (6);

    processor.morphSlotA = 0;
    processor.morphSlotB = 6;
    const int filterRow = processor.getModulationRow ("FILT_1");

    struct Case
    {
        float position, volume, reverse, distType, sliceDiv, depth0, depth1;
    };
    const Case cases[] = {
        { 0.0f, 0.2f, 0.0f, 1.0f, 2.0f, 0.4f, 0.0f },
        { 1.0f, 0.6f, 1.0f, 3.0f, 6.0f, 0.0f, -0.2f },
        { 0.5f, 0.4f, 1.0f, 3.0f, 6.0f, 0.2f, -0.1f },
        { 0.25f, 0.3f, 0.0f, 1.0f, 2.0f, 0.3f, -0.05f },
    };

    for (const auto& c : cases)
    {
        processor.morphSnapshots (c.position);
        EXPECT_NEAR (get ("VOL_1"), c.volume, 1.0e-4f) << c.position;
        EXPECT_FLOAT_EQ (get ("REV_2"), c.reverse) << c.position;
        EXPECT_FLOAT_EQ (get ("DIST_TYPE_3"), c.distType) << c.position;
        EXPECT_FLOAT_EQ (get ("SLICE_DIV_4"), c.sliceDiv) << c.position;
        EXPECT_NEAR (processor.getModulationDepth (filterRow, 0), c.depth0, 1.0e-6f) << c.position;
        EXPECT_NEAR (processor.getModulationDepth (filterRow, 1), c.depth1, 1.0e-6f) << c.position;
    }

    // Floats blend in normalised terms: halfway between pitch 0.5 and 2.0 on the skewed range.
    processor.morphSnapshots (0.5f);
    auto* pitch = processor.apvts.getParameter ("PITCH_1");
    const float expected = pitch->convertFrom0to1 (0.5f * (pitch->convertTo0to1 (0.5f) + pitch->convertTo0to1 (2.0f)));
    EXPECT_FLOAT_EQ (get ("PITCH_1"), expected);
    EXPECT_GT (get ("PITCH_1"), 0.9f);
    EXPECT_LT (get ("PITCH_1"), 1.1f);
}

TEST_F (Snapshots, MorphNeedsTwoStoredSlots)
{
    set ("VOL_1", 0.2f);
    processor.storeSnapshot (0);
    set ("VOL_1", 0.9f);

    const std::pair<int, int> pairs[] = { { 0, -1 }, { -1, 0 }, { 0, 3 }, { 0, 8 } };
    for (const auto& [a, b] : pairs)
    {
        processor.morphSlotA = a;
        processor.morphSlotB = b;
        processor.morphSnapshots (0.0f);
        processor.morphSnapshots (1.0f);
        EXPECT_FLOAT_EQ (get ("VOL_1"), 0.9f) << a << " " << b;
    }
}

TEST_F (Snapshots, MorphPositionChangesPostAMorph)
{
    set ("VOL_1", 0.0f);
    processor.storeSnapshot (0);
    set ("VOL_1", 1.0f);
    processor.storeSnapshot (1);
    processor.morphSlotA = 0;
    processor.morphSlotB = 1;

    set ("SNAPSHOT_MORPH", 0.3f);
    EXPECT_FLOAT_EQ (get ("VOL_1"), 1.0f); // deferred to the message thread
    runPostedWork();
    EXPECT_NEAR (get ("VOL_1"), 0.3f, 1.0e-4f);

    set ("SNAPSHOT_MORPH", 0.1f);
    runPostedWork();
    EXPECT_NEAR (get ("VOL_1"), 0.1f, 1.0e-4f);

    // An immediate recall while the morph sits above 0 sets it to 0, which morphs to slot A.
    set ("VOL_1", 0.5f);
    processor.recallSnapshot (1);
    EXPECT_FLOAT_EQ (get ("VOL_1"), 1.0f);
    runPostedWork();
    EXPECT_FLOAT_EQ (get ("SNAPSHOT_MORPH"), 0.0f);
    EXPECT_NEAR (get ("VOL_1"), 0.0f, 1.0e-4f);
}

TEST_F (Snapshots, SlotsAndGlideTargetsCanBeReadWhileTheMessageThreadStoresAndGlides)
{
    // A state save on the host's thread copies the slots under the snapshot lock.
    std::atomic<bool> stop { false };
    std::atomic<int> copies { 0 };
    std::thread saver ([&]
    {
        while (! stop)
        {
            const juce::ScopedLock lock (processor.snapshotLock);
            for (const auto& slot : processor.snapshots)
                if (slot.isValid)
                    copies += slot.state.createCopy().getNumChildren() > 0 ? 1 : 0;
            for (const auto& target : processor.glideTargets)
                EXPECT_NE (target.parameter, nullptr);
        }
    });

    set ("SNAPSHOT_GLIDE", 0.1f);
    for (int round = 0; round < 40; ++round)
    {
        set ("VOL_1", (float) (round % 10) / 10.0f);
        processor.storeSnapshot (round % 8);
        processor.recallSnapshot ((round + 3) % 8);
        processor.timerCallback();
    }

    stop = true;
    saver.join();
    EXPECT_GT (copies.load(), 0);
}

//==============================================================================================
TEST_F (Snapshots, SlicePatternsOfEveryTrackTravelWithTheSnapshot)
{
    std::vector<SliceState> stored;
    for (int t = 0; t < 8; ++t)
    {
        giveDistinctSlices (processor.tracks[(size_t) t], t);
        stored.push_back (processor.tracks[(size_t) t].sliceEdit);
    }
    processor.storeSnapshot (3);

    for (int t = 0; t < 8; ++t)
        giveDistinctSlices (processor.tracks[(size_t) t], t + 20);
    std::vector<SliceState> other;
    for (int t = 0; t < 8; ++t)
        other.push_back (processor.tracks[(size_t) t].sliceEdit);
    processor.storeSnapshot (4);

    // Gliding or not, the patterns come back at once.
    set ("SNAPSHOT_GLIDE", 2.0f);
    processor.recallSnapshot (3);
    for (int t = 0; t < 8; ++t)
        EXPECT_TRUE (sameSlices (processor.tracks[(size_t) t].sliceEdit, stored[(size_t) t])) << t;
    processor.endGlide();

    // A morph takes slot A's patterns below 0.5 and slot B's from 0.5 on.
    processor.morphSlotA = 3;
    processor.morphSlotB = 4;
    const std::pair<float, const std::vector<SliceState>*> cases[] = { { 0.49f, &stored }, { 0.5f, &other }, { 0.0f, &stored }, { 1.0f, &other } };
    for (const auto& [position, expected] : cases)
    {
        processor.morphSnapshots (position);
        for (int t = 0; t < 8; ++t)
            EXPECT_TRUE (sameSlices (processor.tracks[(size_t) t].sliceEdit, (*expected)[(size_t) t])) << position << " track " << t;
    }
}

TEST_F (Snapshots, TheTimerReleasesReplacedLoopsAndThenStops)
{
    juce::AudioBuffer<float> loop (2, 1000);
    loop.clear();
    processor.setTrackLoopBuffer (0, loop);
    processor.tracks[0].installPendingBuffer();
    const ReferenceCountedBuffer::Ptr first (processor.tracks[0].activeBuffer.load());

    processor.setTrackLoopBuffer (0, loop);
    EXPECT_TRUE (processor.isTimerRunning());
    processor.timerCallback(); // the new loop still waits in the pending slot
    EXPECT_TRUE (processor.isTimerRunning());

    processor.tracks[0].installPendingBuffer(); // the audio thread retires the first loop
    EXPECT_GT (first->getReferenceCount(), 1);
    for (int tick = 0; tick < 3; ++tick)
        processor.timerCallback();

    EXPECT_EQ (first->getReferenceCount(), 1) << "only this test still holds the replaced loop";
    EXPECT_FALSE (processor.isTimerRunning());
}

TEST_F (Snapshots, RecallsAndGlidesRacingHostStateSavesAndPlayback)
{
    // The host saves its project on a thread of its own while the audio thread plays and the
    // message thread stores, recalls and glides.
    set ("SNAPSHOT_GLIDE", 0.2f);
    for (int slot = 0; slot < 8; ++slot)
    {
        set ("VOL_1", (float) slot / 8.0f);
        processor.setModulationDepth ("FILT_1", slot % 8, 0.5f);
        processor.storeSnapshot (slot);
    }

    juce::MemoryBlock lastSave;
    HostThreads host (harness, 256, [&] (juce::MemoryBlock& state) { lastSave.swapWith (state); });

    for (int round = 0; round < 200 || host.saves.load() < 10; ++round)
    {
        processor.snapshotGlide->store (round % 3 == 0 ? 0.0f : 0.2f);
        processor.recallSnapshot (round % 8);
        processor.storeSnapshot ((round + 5) % 8);
        processor.timerCallback();
    }
    host.stop();

    EXPECT_GT (host.blocks.load(), 0);
    ASSERT_FALSE (lastSave.isEmpty());
    BrackwaterAudioProcessor restored;
    restored.setStateInformation (lastSave.getData(), (int) lastSave.getSize());
    for (int slot = 0; slot < 8; ++slot)
        EXPECT_TRUE (restored.snapshots[(size_t) slot].isValid) << slot;
}

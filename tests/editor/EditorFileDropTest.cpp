#include "tests/editor/EditorTestRig.h"
#include "tests/support/AudioFiles.h"

namespace
{
    bool hasPendingLoop (BrackwaterAudioProcessor& p, int track)
    {
        return p.tracks[(size_t) track].pendingBuffer.load() != nullptr;
    }
}

TEST (EditorFileDrop, OnlyDragsWithAnAudioFileOfTheKnownKindsAreAccepted)
{
    EditorRig rig;
    auto& e = *rig.editor;

    const std::pair<juce::StringArray, bool> table[] = {
        { { "/a/loop.wav" }, true },
        { { "/a/LOOP.WAV" }, true },
        { { "/a/take.AiF" }, true },
        { { "/a/take.aiff" }, true },
        { { "/a/song.Mp3" }, true },
        { { "/a/loop.flac" }, false },
        { { "/a/loop.ogg" }, false },
        { { "/a/wav" }, false },
        { { "/a/loop.wav.txt" }, false },
        { { "/a/loop.flac", "/b/beat.wav" }, true },
        { {}, false },
    };

    for (const auto& [files, accepted] : table)
        EXPECT_EQ (e.isInterestedInFileDrag (files), accepted) << files.joinIntoString (" ");
}

// With four tracks the 1350-point strip has four lanes of 337 points from its left edge; the
// two points left at its right end, and everything outside the strip, belong to no lane. With
// eight the lanes are 168 wide and the last six points belong to none.
TEST (EditorFileDrop, TheFirstFileLoadsIntoTheLaneUnderThePointer)
{
    test_audio::ScratchFolder scratch;
    const auto wav = scratch.folder.getChildFile ("loop.wav");
    juce::WavAudioFormat format;
    ASSERT_TRUE (test_audio::writeAudioFile (format, wav, test_audio::makeSignal (2, 4800), 48000.0, 24));

    struct Case
    {
        int tracks;
        juce::Point<int> point;
        int lane;
    };
    const Case table[] = {
        { 4, { 0, 200 }, 0 }, { 4, { 336, 164 }, 0 }, { 4, { 337, 279 }, 1 }, { 4, { 1347, 200 }, 3 },
        { 4, { 1348, 200 }, -1 }, { 4, { 1349, 200 }, -1 }, { 4, { 500, 163 }, -1 }, { 4, { 500, 280 }, -1 },
        { 4, { 500, 20 }, -1 }, { 4, { -1, 200 }, -1 },
        { 8, { 167, 200 }, 0 }, { 8, { 168, 200 }, 1 }, { 8, { 1343, 200 }, 7 }, { 8, { 1344, 200 }, -1 },
    };

    for (const auto& [tracks, point, lane] : table)
    {
        EditorRig rig (tracks);
        rig.processor.prepareToPlay (48000.0, 512);
        ASSERT_EQ (rig.editor->laneStripArea, juce::Rectangle<int> (0, 164, 1350, 116));

        rig.editor->filesDropped ({ wav.getFullPathName() }, point.x, point.y);
        for (int t = 0; t < 8; ++t)
            EXPECT_EQ (hasPendingLoop (rig.processor, t), t == lane) << tracks << " tracks at " << point.toString()
                                                                     << ", track " << t;
    }
}

TEST (EditorFileDrop, OnlyTheFirstFileOfADropCounts)
{
    test_audio::ScratchFolder scratch;
    const auto wav = scratch.folder.getChildFile ("beat.wav");
    juce::WavAudioFormat format;
    ASSERT_TRUE (test_audio::writeAudioFile (format, wav, test_audio::makeSignal (2, 4800), 48000.0, 16));

    EditorRig rig;
    rig.processor.prepareToPlay (48000.0, 512);

    // A first file that no reader opens loads nothing, even with a good file behind it.
    rig.editor->filesDropped ({ scratch.folder.getChildFile ("missing.flac").getFullPathName(), wav.getFullPathName() }, 10, 200);
    EXPECT_FALSE (hasPendingLoop (rig.processor, 0));

    rig.editor->filesDropped ({}, 10, 200);
    EXPECT_FALSE (hasPendingLoop (rig.processor, 0));

    rig.editor->filesDropped ({ wav.getFullPathName(), "/nothing/here.wav" }, 10, 200);
    EXPECT_TRUE (hasPendingLoop (rig.processor, 0));

    // A file the filter alone would refuse still loads when it comes first, ahead of a WAV file.
    const auto flac = scratch.folder.getChildFile ("first.flac");
    juce::FlacAudioFormat flacFormat;
    ASSERT_TRUE (test_audio::writeAudioFile (flacFormat, flac, test_audio::makeSignal (2, 2400), 48000.0, 16));
    ASSERT_TRUE (rig.editor->isInterestedInFileDrag ({ flac.getFullPathName(), wav.getFullPathName() }));
    rig.editor->filesDropped ({ flac.getFullPathName(), wav.getFullPathName() }, 400, 200);
    EXPECT_EQ (rig.processor.tracks[1].length, 2400);
}

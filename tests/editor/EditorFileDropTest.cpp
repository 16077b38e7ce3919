#include "tests/editor/EditorTestRig.h"
#include "tests/editor/PopupMenuDriver.h"
#include "tests/support/AudioFiles.h"

#include <functional>

namespace
{
    bool hasPendingLoop (BrackwaterAudioProcessor& p, int track)
    {
        return p.tracks[(size_t) track].pendingBuffer.load() != nullptr;
    }

    int tracksWithPendingLoops (BrackwaterAudioProcessor& p)
    {
        int count = 0;
        for (int t = 0; t < 8; ++t)
            count += hasPendingLoop (p, t) ? 1 : 0;
        return count;
    }

    // A stereo loop of 4800 frames as a 24-bit WAV file at 48 kHz.
    bool writeLoop (const juce::File& wav)
    {
        juce::WavAudioFormat format;
        return test_audio::writeAudioFile (format, wav, test_audio::makeSignal (2, 4800), 48000.0, 24);
    }

    // Files dragged from a file manager over the window and dropped, as the window system hands
    // them to it: through the window's peer, at a point of the window, so that the framework's
    // hit testing finds the target. Each returns whether the window took the drag.
    juce::ComponentPeer::DragInfo filesAt (const juce::StringArray& files, juce::Point<int> windowPoint)
    {
        juce::ComponentPeer::DragInfo info;
        info.files = files;
        info.position = windowPoint;
        return info;
    }

    bool dragOver (juce::Component& window, const juce::StringArray& files, juce::Point<int> windowPoint)
    {
        return window.getPeer()->handleDragMove (filesAt (files, windowPoint));
    }

    bool dropOn (juce::Component& window, const juce::StringArray& files, juce::Point<int> windowPoint)
    {
        return window.getPeer()->handleDragDrop (filesAt (files, windowPoint));
    }

    void chooseFromFileMenu (EditorRig& rig, const juce::String& item)
    {
        rig.click (rig.editor->fileButton);
        auto* menu = popup_menu::waitForMenu();
        ASSERT_NE (menu, nullptr);
        ASSERT_TRUE (popup_menu::choose (*menu, item));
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
    ASSERT_TRUE (writeLoop (wav));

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

// While the slice editor or a dialog covers the lanes, a drag over them is refused: no drop
// target is shown and nothing loads into the lane hidden beneath. The assignment overlay is
// transparent and leaves the lanes in sight, so a drop there loads as on the bare window.
TEST (EditorFileDrop, NothingIsDroppedOnALaneThatAnOverlayHides)
{
    test_audio::ScratchFolder scratch;
    const auto wav = scratch.folder.getChildFile ("loop.wav");
    ASSERT_TRUE (writeLoop (wav));
    const juce::StringArray files { wav.getFullPathName() };

    struct Case
    {
        const char* what;
        std::function<void (EditorRig&)> cover;
        bool taken;
    };
    const Case cases[] = {
        { "nothing over the lanes", [] (EditorRig&) {}, true },
        { "the slice editor", [] (EditorRig& rig) { rig.click (rig.editor->trackControls[2].editButton); }, false },
        { "the randomise settings", [] (EditorRig& rig) { chooseFromFileMenu (rig, "Randomize Settings..."); }, false },
        { "the initialise dialog", [] (EditorRig& rig) { chooseFromFileMenu (rig, "Initialize Plugin State..."); }, false },
        { "the assignment overlay",
          [] (EditorRig& rig)
          {
              rig.click (rig.editor->monModButton);
              rig.click (rig.editor->lfoPanels[0]->mapButton);
          },
          true },
    };

    for (const float scale : { 1.25f, 1.0f })
    for (const auto& c : cases)
    for (const bool onStateButton : { false, true })
    {
        SCOPED_TRACE (juce::String (c.what) + " at " + juce::String (scale) + (onStateButton ? ", on the state button" : ""));
        EditorRig rig (4, scale);
        HostWindow window (rig);
        rig.processor.prepareToPlay (8000.0, 256);   // a low rate keeps the tracks' buffers small
        c.cover (rig);

        // On track 2's lane, or on its state button where the ghost button lies.
        const auto onLane = onStateButton ? rig.editor->trackControls[1].ghostButton.getBounds().getCentre()
                                          : juce::Point<int> (437, 200);
        const auto at = window.getLocalPoint (rig.editor.get(), onLane);
        EXPECT_EQ (dragOver (window, files, at), c.taken);
        EXPECT_EQ (dropOn (window, files, at), c.taken);
        if (c.taken)
            EXPECT_TRUE (message_loop::runUntil ([&] { return hasPendingLoop (rig.processor, 1); }));
        else
            message_loop::deliverWaiting();   // the window hands a drop on in a message
        EXPECT_EQ (tracksWithPendingLoops (rig.processor), c.taken ? 1 : 0);
    }
}

// A drag that found its lane before a dialog came up over it loads nothing when dropped there.
TEST (EditorFileDrop, ADropThatMeetsANewOverlayLoadsNothing)
{
    test_audio::ScratchFolder scratch;
    const auto wav = scratch.folder.getChildFile ("loop.wav");
    ASSERT_TRUE (writeLoop (wav));
    const juce::StringArray files { wav.getFullPathName() };

    EditorRig rig (4, 1.25f);
    HostWindow window (rig);
    rig.processor.prepareToPlay (8000.0, 256);
    const auto at = window.getLocalPoint (rig.editor.get(), juce::Point<int> (437, 200));

    ASSERT_TRUE (dragOver (window, files, at));
    rig.editor->showInitDialog();
    dropOn (window, files, at);
    message_loop::deliverWaiting();
    EXPECT_EQ (tracksWithPendingLoops (rig.processor), 0);
}

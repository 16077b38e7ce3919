/*
 * Checks the editor's layout after a resize. Each test builds an EditorRig, sets a size, a track
 * count or the mod view flag, and compares component bounds and the editor's stored areas with
 * fixed rectangles. A table of Placement rows pairs a label, an accessor and an expected
 * rectangle, so one loop checks many controls at the design size. Other tests cover eight and
 * three tracks, the clamped snapshot strip, the mod view tabs and panels, very small sizes, and
 * the rebuilt lane cache image.
 */
#include "tests/editor/EditorTestRig.h"

#include <functional>

using Editor = BrackwaterAudioProcessorEditor;
using Rect = juce::Rectangle<int>;

namespace
{
    // One table row: the label shown when the check fails, a function that reaches the control
    // inside whichever editor it is given, and the bounds it should have.
    struct Placement
    {
        const char* what;
        std::function<juce::Component& (Editor&)> component;
        Rect expected;
    };

    // Takes a one-based track number, so track 1 is trackControls[0]; the number is not
    // range-checked.
    Editor::TrackControls& track (Editor& e, int number) { return e.trackControls[(size_t) number - 1]; }
}

// The rectangles the design gives for a 1350 x 940 editor with four active tracks.
TEST (EditorLayout, FourTracksAtTheDesignSizeLandOnTheirRectangles)
{
    EditorRig rig (4);
    auto& e = *rig.editor;
    // Every rectangle in the table holds only at the design size, so a wrong default size stops
    // the test here instead of producing dozens of mismatches.
    ASSERT_EQ (e.getLocalBounds(), Rect (0, 0, 1350, 940));

    const Placement table[] = {
        { "FILE", [] (Editor& x) -> juce::Component& { return x.fileButton; }, { 2, 2, 46, 26 } },
        { "preset box", [] (Editor& x) -> juce::Component& { return x.presetBox; }, { 72, 2, 136, 26 } },
        { "RND ALL", [] (Editor& x) -> juce::Component& { return x.randomAllButton; }, { 372, 2, 66, 26 } },
        { "DRY_VOL", [] (Editor& x) -> juce::Component& { return x.dryVolumeKnob; }, { 1307, 0, 41, 30 } },
        { "UNDO / REDO", [] (Editor& x) -> juce::Component& { return x.undoRedoButton; }, { 1210, 5, 90, 20 } },
        { "RESAMPLE", [] (Editor& x) -> juce::Component& { return x.resampleButton; }, { 980, 5, 80, 20 } },
        { "snapshot 1", [] (Editor& x) -> juce::Component& { return *x.snapshotButtons[0]; }, { 445, 4, 42, 22 } },
        { "snapshot 8", [] (Editor& x) -> juce::Component& { return *x.snapshotButtons[7]; }, { 767, 4, 42, 22 } },
        { "SNAPSHOT_MORPH", [] (Editor& x) -> juce::Component& { return x.snapshotMorphBar; }, { 815, 4, 96, 22 } },
        { "SNAPSHOT_GLIDE", [] (Editor& x) -> juce::Component& { return x.snapshotGlideBar; }, { 915, 4, 46, 22 } },
        { "REC_THRESH", [] (Editor& x) -> juce::Component& { return x.recordThresholdKnob; }, { 1295, 38, 40, 40 } },
        { "NAV_NEXT", [] (Editor& x) -> juce::Component& { return x.navNextButton; }, { 1326, 164, 24, 116 } },
        { "track 1 M", [] (Editor& x) -> juce::Component& { return track (x, 1).muteButton; }, { 3, 141, 64, 21 } },
        { "track 1 CLR", [] (Editor& x) -> juce::Component& { return track (x, 1).clearButton; }, { 267, 141, 67, 21 } },
        { "track 1 ghost", [] (Editor& x) -> juce::Component& { return track (x, 1).ghostButton; }, { 153, 207, 30, 30 } },
        { "track 1 VOL_", [] (Editor& x) -> juce::Component& { return track (x, 1).volumeFader; }, { 283, 287, 49, 558 } },
        { "track 1 INIT", [] (Editor& x) -> juce::Component& { return track (x, 1).initButton; }, { 8, 288, 89, 24 } },
        { "track 1 morph box", [] (Editor& x) -> juce::Component& { return track (x, 1).morphAssignBox; }, { 190, 288, 90, 24 } },
        { "track 1 Semi", [] (Editor& x) -> juce::Component& { return track (x, 1).semitoneToggle; }, { 246, 377, 35, 26 } },
        { "track 1 PITCH_", [] (Editor& x) -> juce::Component& { return track (x, 1).pitchKnob; }, { 27, 367, 109, 46 } },
        { "track 1 dist box", [] (Editor& x) -> juce::Component& { return track (x, 1).distortionTypeBox; }, { 9, 427, 133, 26 } },
        { "track 1 STOP_TIME_", [] (Editor& x) -> juce::Component& { return track (x, 1).stopTimeKnob; }, { 163, 617, 78, 46 } },
        { "track 1 STOP", [] (Editor& x) -> juce::Component& { return track (x, 1).stopToggle; }, { 241, 617, 40, 20 } },
        { "track 1 STUTTER_SPREAD_", [] (Editor& x) -> juce::Component& { return track (x, 1).stutterSpreadKnob; }, { 124, 717, 117, 46 } },
        { "track 1 slice box", [] (Editor& x) -> juce::Component& { return track (x, 1).sliceDivisionBox; }, { 9, 775, 86, 24 } },
        { "track 1 SLICE_SHIFT_", [] (Editor& x) -> juce::Component& { return track (x, 1).sliceShiftKnob; }, { 187, 767, 94, 40 } },
        { "track 1 R.AUTO", [] (Editor& x) -> juce::Component& { return track (x, 1).randomRowsButton; }, { 213, 815, 66, 20 } },
        { "track 2 M", [] (Editor& x) -> juce::Component& { return track (x, 2).muteButton; }, { 340, 141, 64, 21 } },
        { "track 4 VOL_", [] (Editor& x) -> juce::Component& { return track (x, 4).volumeFader; }, { 1294, 287, 49, 558 } },
        { "+ TRACK", [] (Editor& x) -> juce::Component& { return x.addTrackButton; }, { 1270, 860, 70, 70 } },
        { "master HARM", [] (Editor& x) -> juce::Component& { return x.masterHarmonyButton; }, { 1210, 860, 50, 70 } },
        { "texture box", [] (Editor& x) -> juce::Component& { return x.textureTypeBox; }, { 9, 869, 102, 20 } },
        { "TEXTURE_AMOUNT", [] (Editor& x) -> juce::Component& { return x.textureAmountKnob; }, { 10, 888, 48, 48 } },
        { "sidechain meter", [] (Editor& x) -> juce::Component& { return x.sidechainMeter; }, { 119, 873, 25, 58 } },
        { "SC_DEPTH", [] (Editor& x) -> juce::Component& { return x.sidechainDepthKnob; }, { 144, 878, 48, 48 } },
        { "MASTER_FILT", [] (Editor& x) -> juce::Component& { return x.masterFilterKnob; }, { 248, 878, 48, 48 } },
        { "tube visualizer", [] (Editor& x) -> juce::Component& { return x.tubeVisualizer; }, { 349, 873, 30, 58 } },
        { "tube knob", [] (Editor& x) -> juce::Component& { return x.tubeKnob; }, { 381, 878, 48, 48 } },
        { "delay box", [] (Editor& x) -> juce::Component& { return x.delayTypeBox; }, { 437, 869, 116, 18 } },
        { "DELAY_MIX", [] (Editor& x) -> juce::Component& { return x.delayMixKnob; }, { 513, 891, 40, 40 } },
        { "reverb type", [] (Editor& x) -> juce::Component& { return x.reverbTypeButton; }, { 707, 879, 42, 46 } },
        { "MASTER_STOP_TIME", [] (Editor& x) -> juce::Component& { return x.masterStopTimeKnob; }, { 856, 878, 48, 48 } },
        { "master STOP", [] (Editor& x) -> juce::Component& { return x.masterStopToggle; }, { 902, 879, 37, 46 } },
        { "ON", [] (Editor& x) -> juce::Component& { return x.morphOnToggle; }, { 1081, 856, 30, 12 } },
        { "MORPH_CONTRAST", [] (Editor& x) -> juce::Component& { return x.morphContrastKnob; }, { 1060, 878, 48, 48 } },
    };

    // The row's label goes into the failure message, so a mismatch names the control rather than a
    // table index.
    for (const auto& row : table)
        EXPECT_EQ (row.component (e).getBounds(), row.expected) << row.what;

    EXPECT_EQ (e.monitorArea, Rect (10, 35, 1330, 99));
    EXPECT_EQ (e.laneStripArea, Rect (0, 164, 1350, 116));
    // The column width is 1350 / 4 = 337, so column i starts at 337 * i. All eight slots are
    // checked, and the ones past the four active tracks continue at the same width: column 4
    // starts at 1348, already at the editor's right edge.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (e.trackColumnAreas[(size_t) i], Rect (337 * i, 280, 337, 570)) << i;
}

TEST (EditorLayout, EightTracksShareTheWidthInColumnsOf168)
{
    EditorRig rig (8);
    auto& e = *rig.editor;

    // 1350 / 8 is 168 with 6 left over, so the eighth column starts at 7 * 168 = 1176.
    EXPECT_EQ (e.trackColumnAreas[7], Rect (1176, 280, 168, 570));
    // The fader narrows to 23 here, from 49 with four tracks.
    EXPECT_EQ (track (e, 8).volumeFader.getBounds(), Rect (1316, 287, 23, 558));

    // The rows beside the fader are 131 wide inside: "INIT" takes a third of them.
    EXPECT_EQ (track (e, 8).initButton.getBounds(), Rect (1183 + 1, 288, 43 - 2, 24));
    // The rows start at 1183, which is 7 in from the column's left edge at 1176, and the morph box
    // ends one pixel short of their right end.
    EXPECT_EQ (track (e, 8).morphAssignBox.getRight(), 1183 + 131 - 1);
}

TEST (EditorLayout, FewerThanFourTracksStillLayOutAndTheColumnsRunOnToTheRight)
{
    EditorRig rig (4);
    // The rig is built with four tracks, and the count is lowered afterwards on the processor.
    rig.processor.numActiveTracks = 3;
    // resized() is called directly so the layout reads the new count now.
    rig.editor->resized();

    // Three tracks give 1350 / 3 = 450 per column, and the unused slots still step on by 450.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (rig.editor->trackColumnAreas[(size_t) i], Rect (450 * i, 280, 450, 570)) << i;
}

TEST (EditorLayout, TheSnapshotStripIsCentredButNeverLeftOfRandomAll)
{
    EditorRig rig;
    auto& e = *rig.editor;

    // This size keeps roughly the design's aspect, 2000 / 1393 against 1350 / 940.
    e.setSize (2000, 1393);
    EXPECT_EQ (e.snapshotButtons[0]->getBounds(), Rect (742, 4, 42, 22));
    // The glide bar is 472 right of x 740, which puts the strip's start two pixels left of the
    // first button at 742.
    EXPECT_EQ (e.snapshotGlideBar.getBounds(), Rect (740 + 472, 4, 46, 22));

    // At 600 wide, centring would push the strip left of RND ALL, so it is clamped to start 5 past
    // that button's right edge.
    e.setSize (600, 418);
    const int start = e.randomAllButton.getRight() + 5;
    // This equals the design size's 372 + 66 + 5, so the design layout is also at the clamp:
    // snapshot 1 at 445 is start + 2, and the morph bar at 815 is start + 372.
    EXPECT_EQ (start, 443);
    EXPECT_EQ (e.snapshotButtons[0]->getX(), start + 2);
    EXPECT_EQ (e.snapshotMorphBar.getX(), start + 372);
}

TEST (EditorLayout, ModViewShowsTwoColumnsOfTabsAndTheSelectedPanel)
{
    EditorRig rig;
    auto& e = *rig.editor;
    rig.click (e.monModButton);
    // The click toggles modView, and every check below assumes the mod view, so the test stops
    // here if the view did not switch.
    ASSERT_TRUE (e.modView);

    // Tabs 0 to 3 form the left column at x 12, and tabs 4 to 7 form the right column at x 42,
    // each one 23 below the last.
    EXPECT_EQ (e.lfoTabButtons[0].getBounds(), Rect (12, 39, 30, 19));
    EXPECT_EQ (e.lfoTabButtons[4].getBounds(), Rect (42, 39, 30, 19));
    EXPECT_EQ (e.lfoTabButtons[1].getY() - e.lfoTabButtons[0].getY(), 23);
    EXPECT_EQ (e.lfoPanels[0]->getBounds(), Rect (77, 37, 1261, 95));

    for (int i = 0; i < 8; ++i)
    {
        EXPECT_TRUE (e.lfoTabButtons[(size_t) i].isVisible()) << i;
        EXPECT_EQ (e.lfoPanels[(size_t) i]->isVisible(), i == 0) << i;
    }

    // Tab 6 shows panel 6 in the same place; the recording knobs stay where they were, under it.
    rig.click (e.lfoTabButtons[5]);
    EXPECT_EQ (e.selectedLfo, 5);
    EXPECT_EQ (e.modulationOverlay.selectedLfo, 5);
    EXPECT_TRUE (e.lfoPanels[5]->isVisible());
    EXPECT_FALSE (e.lfoPanels[0]->isVisible());
    EXPECT_EQ (e.lfoPanels[5]->getBounds(), Rect (77, 37, 1261, 95));
    EXPECT_EQ (e.recordThresholdKnob.getBounds(), Rect (1295, 38, 40, 40));
    EXPECT_TRUE (e.lfoPanels[5]->getBounds().contains (e.recordThresholdKnob.getBounds()));
    // A higher child index puts the panel later in the child list, so in JUCE it sits in front of
    // the knob it contains.
    EXPECT_GT (e.getIndexOfChildComponent (e.lfoPanels[5].get()), e.getIndexOfChildComponent (&e.recordThresholdKnob));

    // Back to the monitor: every panel and tab is hidden, though tab 6 is still on.
    rig.click (e.monModButton);
    EXPECT_FALSE (e.modView);
    // Leaving the view hides the tabs but keeps the selected tab's toggle state.
    EXPECT_TRUE (e.lfoTabButtons[5].getToggleState());
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_FALSE (e.lfoTabButtons[(size_t) i].isVisible()) << i;
        EXPECT_FALSE (e.lfoPanels[(size_t) i]->isVisible()) << i;
    }
}

TEST (EditorLayout, ModViewTabsShrinkWithTheTopSectionAndTheRecordingKnobsStayAt38)
{
    EditorRig rig;
    auto& e = *rig.editor;
    // modView is set without a click. The next setSize changes the size, so the layout runs and
    // reads the flag.
    e.modView = true;
    e.setSize (574, 400);

    // Top section: (400 - 30) x 0.12 = 44, so the monitor is 34 high and the tabs 7 apart.
    EXPECT_EQ (e.monitorArea, Rect (10, 35, 554, 34));
    EXPECT_EQ (e.lfoTabButtons[0].getBounds(), Rect (12, 39, 30, 3));
    // Tab 3 is at y 39 + 3 * 7 = 60, and each tab is only 3 high at this size.
    EXPECT_EQ (e.lfoTabButtons[3].getBounds(), Rect (12, 60, 30, 3));
    // The knob stays 55 in from the right edge at y 38, so it does not scale with the top section.
    EXPECT_EQ (e.recordThresholdKnob.getBounds(), Rect (574 - 55, 38, 40, 40));
}

TEST (EditorLayout, TheOverlaysCoverTheWholeEditor)
{
    EditorRig rig;
    auto& e = *rig.editor;
    e.setSize (1500, 1044);

    // All four overlays are sized to the whole editor, whatever its size.
    for (auto* overlay : std::initializer_list<juce::Component*> { &e.sliceEditor, &e.modulationOverlay,
                                                                   &e.randomizeOverlay, &e.initOverlay })
        EXPECT_EQ (overlay->getBounds(), Rect (0, 0, 1500, 1044));
}

// Sizes far from the design, down to nothing: every cut stops at what is left, nothing fails,
// and the lane picture exists exactly when the lane strip has an area.
TEST (EditorLayout, AnySizeLaysOutWithoutNegativeRectangles)
{
    EditorRig rig (8);
    auto& e = *rig.editor;

    // The sizes run from well above the design size down to 1 x 1 and 0 x 0.
    for (auto size : { juce::Point<int> (4000, 2785), juce::Point<int> (500, 348), juce::Point<int> (120, 80),
                       juce::Point<int> (1, 1), juce::Point<int> (0, 0) })
    {
        for (bool mod : { false, true })
        {
            e.modView = mod;
            e.setSize (size.x, size.y);
            // On the second pass of each size only modView changes, and setSize with an unchanged
            // size would not lay the editor out again, so resized() is called explicitly.
            e.resized();

            for (auto* child : e.getChildren())
            {
                EXPECT_GE (child->getWidth(), 0);
                EXPECT_GE (child->getHeight(), 0);
            }

            EXPECT_GE (e.laneStripArea.getHeight(), 0);
            // The size is printed on failure because the same check repeats for every size and
            // view.
            EXPECT_EQ (e.laneCacheImage.isValid(), ! e.laneStripArea.isEmpty()) << size.x << " x " << size.y;
        }
    }
}

TEST (EditorLayout, TheLanePictureIsRemadeClearedAtTheStripSizeWithItsOverviewsDropped)
{
    EditorRig rig;
    auto& e = *rig.editor;

    // An overview is stored and a red pixel is painted in the cache, so the test can see that the
    // resize threw both away.
    e.cachedOverviews[2] = { 0.1f, 0.2f };
    e.laneCacheImage.setPixelAt (3, 3, juce::Colours::red);
    e.setSize (1400, 975);

    EXPECT_TRUE (e.cachedOverviews[2].empty());
    // The expected size follows the cache's rule: the display scale, at least 1, multiplied in and
    // truncated to an int.
    const float scale = juce::jmax (1.0f, juce::Component::getApproximateScaleFactorForComponent (&e));
    EXPECT_EQ (e.laneCacheImage.getWidth(), (int) ((float) e.laneStripArea.getWidth() * scale));
    EXPECT_EQ (e.laneCacheImage.getHeight(), (int) ((float) e.laneStripArea.getHeight() * scale));
    // juce::Colour() is transparent black, so a freshly cleared image shows it where the red pixel
    // used to be.
    EXPECT_EQ (e.laneCacheImage.getPixelAt (3, 3), juce::Colour());
}

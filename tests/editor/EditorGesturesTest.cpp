// The editor's commands and gestures, driven with the mouse where a musician clicks and checked
// on the engine: parameters, requests, track state, the clipboard and the modulation matrix.
#include "tests/editor/EditorTestRig.h"
#include "tests/editor/PopupMenuDriver.h"
#include "tests/support/SliceCompare.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numeric>
#include <vector>

using Editor = BrackwaterAudioProcessorEditor;

namespace
{
    Editor::TrackControls& track (Editor& e, int number) { return e.trackControls[(size_t) number - 1]; }

    // The lanes of a 1350 x 940 editor with four tracks: centred at (168 + 337 k, 222), radius 50.
    juce::Point<float> designLaneCentre (int trackNumber) { return { 168.0f + 337.0f * (float) (trackNumber - 1), 222.0f }; }
    constexpr float designLaneRadius = 50.0f;

    // The point at `distance` from a lane centre at the fraction f of a turn clockwise from 12 o'clock.
    juce::Point<int> around (juce::Point<float> centre, float f, float distance)
    {
        const float a = juce::MathConstants<float>::twoPi * f;
        return { juce::roundToInt (centre.x + distance * std::sin (a)), juce::roundToInt (centre.y - distance * std::cos (a)) };
    }

    // Lane k's centre and radius for any size and track count: lanes of strip width / count,
    // rings inset by 8 on every side.
    std::pair<juce::Point<float>, float> laneGeometry (const Editor& e, int count, int trackNumber)
    {
        const auto s = e.laneStripArea;
        const int lw = s.getWidth() / count;
        const int hw = juce::jmax (lw - 16, 0);
        const int hh = juce::jmax (s.getHeight() - 16, 0);
        const juce::Point<float> centre ((float) (s.getX() + (trackNumber - 1) * lw + 8 + hw / 2), (float) (s.getY() + 8 + hh / 2));
        return { centre, (float) juce::jmin (hw, hh) / 2.0f };
    }

    float normalised (EditorRig& rig, const juce::String& id) { return rig.parameter (id).getValue(); }
    void setNormalised (EditorRig& rig, const juce::String& id, float v) { rig.parameter (id).setValueNotifyingHost (v); }

    // A loop of `length` samples rising from 0, published into a track (its length is set at once).
    juce::AudioBuffer<float> ramp (int length)
    {
        juce::AudioBuffer<float> loop (2, length);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                loop.setSample (ch, i, (float) i / (float) length - 0.5f * (float) ch);
        return loop;
    }

    // A low rate keeps the eight tracks' 60-second buffers small.
    void prepare (BrackwaterAudioProcessor& p) { p.prepareToPlay (8000.0, 256); }

    void runBlock (BrackwaterAudioProcessor& p)
    {
        juce::AudioBuffer<float> buffer (juce::jmax (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), 256);
        buffer.clear();
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
    }

    // Lets the processor's timer take the work a click left for the message thread (randomise,
    // harmonise), however long a busy machine keeps the timer waiting; the work is done within
    // the tick that takes it.
    void serveDeferredWork (BrackwaterAudioProcessor& p)
    {
        EXPECT_TRUE (message_loop::runUntil ([&p] { return ! p.deferredWork.hasWaiting(); }));
    }

    // What the window system records while ctrl is held.
    struct CtrlHeld
    {
        CtrlHeld() { juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withFlags (juce::ModifierKeys::ctrlModifier); }
        ~CtrlHeld() { juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withoutFlags (juce::ModifierKeys::ctrlModifier); }
    };

    // The menu window a click has just opened, waited for as long as a loaded machine needs;
    // and whether a click opened none (a menu opens within the click, or from a message it posts).
    juce::Component* openedMenu() { return popup_menu::waitForMenu(); }
    bool noMenuOpened() { return ! popup_menu::anyMenuOpen(); }

    const juce::ModifierKeys right = juce::ModifierKeys::rightButtonModifier;
    const juce::ModifierKeys left = juce::ModifierKeys::leftButtonModifier;
}

//==============================================================================================
// Clicks on the editor's own surface at 1350 x 940 with four tracks: the input monitor spans
// (10, 35, 1330, 99), the lanes are centred at (168 + 337 k, 222) with radius 50.
TEST (EditorGestures, ClicksOnTheEditorSurface)
{
    struct Case
    {
        const char* what;
        std::function<void (EditorRig&)> setup;
        juce::Point<int> where;
        float bars;                 // the retro grab requested, 0 for none
        float stutterPos3;          // track 3's "STUTTER_POS_" afterwards (it starts at 0.9)
        double seek3;               // track 3's seek request afterwards (-1 none)
        int selected;               // the selected track afterwards (it starts at 0)
    };

    const auto noSetup = [] (EditorRig&) {};
    const auto loopOnTrack3 = [] (EditorRig& rig) { rig.processor.setTrackLoopBuffer (2, ramp (1000)); };
    const auto c3 = designLaneCentre (3);

    const Case cases[] = {
        { "4 BAR cell at 10 %", noSetup, { 143, 100 }, 4.0f, 0.9f, -1.0, 0 },
        { "last point of the 4 BAR cell", noSetup, { 674, 100 }, 4.0f, 0.9f, -1.0, 0 },
        { "first point of the 2 BAR cell", noSetup, { 675, 100 }, 2.0f, 0.9f, -1.0, 0 },
        { "2 BAR cell at 60 %", noSetup, { 808, 60 }, 2.0f, 0.9f, -1.0, 0 },
        { "1 BAR cell at 80 %", noSetup, { 1074, 120 }, 1.0f, 0.9f, -1.0, 0 },
        { "unlabelled cell at 90 %", noSetup, { 1207, 100 }, 0.5f, 0.9f, -1.0, 0 },
        { "last sixteenth at 97 %", noSetup, { 1300, 100 }, 0.25f, 0.9f, -1.0, 0 },
        { "top row of the monitor", noSetup, { 808, 35 }, 2.0f, 0.9f, -1.0, 0 },
        { "bottom row of the monitor", noSetup, { 143, 133 }, 4.0f, 0.9f, -1.0, 0 },
        { "bare surface just under the monitor", noSetup, { 337, 150 }, 0.0f, 0.9f, -1.0, 0 },
        { "the monitor in the MOD view", [] (EditorRig& rig) { rig.click (rig.editor->monModButton); },
          { 74, 100 }, 0.0f, 0.9f, -1.0, 0 },
        { "ring at 3 o'clock seeks to a quarter", loopOnTrack3, around (c3, 0.25f, 35.0f), 0.0f, 0.25f, 250.0, 0 },
        { "ring at 6 o'clock", loopOnTrack3, around (c3, 0.5f, 40.0f), 0.0f, 0.5f, 500.0, 0 },
        { "ring at 9 o'clock", loopOnTrack3, around (c3, 0.75f, 45.0f), 0.0f, 0.75f, 750.0, 0 },
        { "ring at 12 o'clock", loopOnTrack3, around (c3, 0.0f, 30.0f), 0.0f, 0.0f, 0.0, 0 },
        { "inside the lane at its very edge", loopOnTrack3, around (c3, 0.25f, 49.0f), 0.0f, 0.25f, 250.0, 0 },
        { "an empty track still takes the stutter position", noSetup, around (c3, 0.25f, 35.0f), 0.0f, 0.25f, -1.0, 0 },
        { "divider up: no seek and no stutter position",
          [=] (EditorRig& rig) { loopOnTrack3 (rig); rig.hostSets ("DIVIDER_3", 1.0f); },
          around (c3, 0.25f, 35.0f), 0.0f, 0.9f, -1.0, 0 },
        { "beside the ring, in the lane's cell", loopOnTrack3, around (c3, 0.125f, 60.0f), 0.0f, 0.9f, -1.0, 0 },
        { "the state button of an unselected lane selects it",
          [] (EditorRig& rig) { track (*rig.editor, 3).ghostButton.setVisible (false); },
          around (c3, 0.125f, 10.0f), 0.0f, 0.9f, -1.0, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EditorRig rig;
        rig.hostSets ("STUTTER_POS_3", 0.9f);
        c.setup (rig);

        rig.click (*rig.editor, c.where);

        EXPECT_FLOAT_EQ (rig.processor.retroRequestBars.load(), c.bars);
        EXPECT_NEAR (rig.plainValue ("STUTTER_POS_3"), c.stutterPos3, 1.0e-6);
        EXPECT_DOUBLE_EQ (rig.processor.tracks[2].seekRequest.load(), c.seek3);
        EXPECT_EQ (rig.processor.selectedTrack.load(), c.selected);
        for (int other : { 1, 2, 4 })
            EXPECT_EQ (rig.processor.tracks[(size_t) other - 1].seekRequest.load(), -1.0) << other;
    }
}

// A drag around a ring keeps seeking while it stays on the lane and stops when it leaves it.
TEST (EditorGestures, DraggingAroundALaneSeeksAndSetsTheStutterPosition)
{
    EditorRig rig;
    auto& e = *rig.editor;
    auto& t2 = rig.processor.tracks[1];
    rig.processor.setTrackLoopBuffer (1, ramp (2000));
    const auto centre = designLaneCentre (2);

    rig.press (e, around (centre, 0.25f, 40.0f));
    EXPECT_NEAR (rig.plainValue ("STUTTER_POS_2"), 0.25f, 1.0e-6);
    EXPECT_DOUBLE_EQ (t2.seekRequest.exchange (-1.0), 500.0);

    rig.dragTo (e, around (centre, 0.5f, 40.0f));
    EXPECT_NEAR (rig.plainValue ("STUTTER_POS_2"), 0.5f, 1.0e-6);
    EXPECT_DOUBLE_EQ (t2.seekRequest.exchange (-1.0), 1000.0);

    // Past the lane's radius the drag does nothing more.
    rig.dragTo (e, around (centre, 0.75f, 70.0f));
    EXPECT_NEAR (rig.plainValue ("STUTTER_POS_2"), 0.5f, 1.0e-6);
    EXPECT_DOUBLE_EQ (t2.seekRequest.load(), -1.0);

    // Back on the ring of the next lane the same drag seeks that track.
    rig.dragTo (e, around (designLaneCentre (3), 0.75f, 40.0f));
    EXPECT_NEAR (rig.plainValue ("STUTTER_POS_3"), 0.75f, 1.0e-6);
    rig.release (e, around (designLaneCentre (3), 0.75f, 40.0f));
}

// The editor acts on a press only when it comes from its own surface. A knob that reports to it
// answers a right-click with its LFO menu and nothing else, and a left click on it is the knob's
// own even where the knob lies on the input monitor; while the assignment overlay covers the
// window no click reaches the lanes; a right-click off the rings opens nothing.
TEST (EditorGestures, OnlyTheEditorsOwnSurfaceGrabsSeeksOrSelects)
{
    struct Case
    {
        const char* what;
        std::function<void (EditorRig&)> act;
        bool opensMenu;
    };

    const auto c3 = designLaneCentre (3);
    const auto assignmentMode = [] (EditorRig& rig)
    {
        auto& e = *rig.editor;
        rig.click (e.monModButton);
        rig.click (e.lfoTabButtons[1]);
        rig.click (e.lfoPanels[1]->mapButton);
        ASSERT_TRUE (e.modulationOverlay.isVisible());
    };

    const Case cases[] = {
        // The threshold knob's lower rows lie on the monitor's "1 BAR" cells.
        { "left click on the threshold knob", [] (EditorRig& rig) { rig.click (rig.editor->recordThresholdKnob, { 20, 39 }); }, false },
        { "right click on the threshold knob", [] (EditorRig& rig) { rig.click (rig.editor->recordThresholdKnob, { 20, 39 }, right); }, true },
        { "left click on track 3's pan knob", [] (EditorRig& rig) { rig.click (track (*rig.editor, 3).panKnob); }, false },
        { "right click on the strip beside a ring",
          [=] (EditorRig& rig) { rig.click (*rig.editor, around (c3, 0.125f, 60.0f), right); }, false },
        { "right click on the strip between two lanes",
          [] (EditorRig& rig) { rig.click (*rig.editor, { 337 + 1, 222 }, right); }, false },
        { "a ring while the assignment overlay is shown",
          [=] (EditorRig& rig) { assignmentMode (rig); rig.click (*rig.editor, around (c3, 0.25f, 35.0f)); }, false },
        { "a state button while the assignment overlay is shown",
          [=] (EditorRig& rig) { assignmentMode (rig); rig.click (*rig.editor, around (c3, 0.125f, 10.0f)); }, false },
        { "a right click on a ring while the assignment overlay is shown",
          [=] (EditorRig& rig) { assignmentMode (rig); rig.click (*rig.editor, around (c3, 0.25f, 35.0f), right); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EditorRig rig;
        rig.processor.setTrackLoopBuffer (2, ramp (1000));
        rig.hostSets ("STUTTER_POS_3", 0.9f);
        track (*rig.editor, 3).ghostButton.setVisible (false);   // the state button is the editor's own

        c.act (rig);

        auto* menu = c.opensMenu ? openedMenu() : nullptr;
        EXPECT_EQ (menu != nullptr, c.opensMenu);
        EXPECT_TRUE (c.opensMenu || noMenuOpened());
        if (menu != nullptr)
        {
            EXPECT_EQ (popup_menu::itemTexts (*menu)[0], "Assign LFO to REC_THRESH");
            popup_menu::dismiss();
        }

        EXPECT_FLOAT_EQ (rig.processor.retroRequestBars.load(), 0.0f);
        EXPECT_NEAR (rig.plainValue ("STUTTER_POS_3"), 0.9f, 1.0e-6);
        EXPECT_EQ (rig.processor.selectedTrack.load(), 0);
        EXPECT_FALSE (rig.processor.clipboardFull.load());
        for (int n = 1; n <= 8; ++n)
            EXPECT_EQ (rig.processor.tracks[(size_t) n - 1].seekRequest.load(), -1.0) << n;
    }
}

// From a logical height of about 1154 the band under the input monitor used to reach the lanes:
// a click meant to seek grabbed a new loop instead. Retro grabs now come only from the monitor.
TEST (EditorGestures, RetroGrabsComeOnlyFromTheInputMonitorAtTallSizes)
{
    for (const auto size : { juce::Point<int> (1657, 1154), juce::Point<int> (2500, 1741), juce::Point<int> (4000, 2785) })
    {
        SCOPED_TRACE (size.toString());
        EditorRig rig;
        auto& e = *rig.editor;
        e.setSize (size.x, size.y);
        rig.processor.setTrackLoopBuffer (0, ramp (1000));
        rig.hostSets ("STUTTER_POS_1", 0.9f);

        // The lowest row of the old band, on lane 1.
        const int oldBandEnd = (int) (0.15 * size.y) + 25;
        const auto [centre, radius] = laneGeometry (e, 4, 1);
        const juce::Point<int> onLane ((int) centre.x, oldBandEnd - 1);
        ASSERT_LE (centre.getDistanceFrom (onLane.toFloat()), radius);
        ASSERT_FALSE (e.monitorArea.contains (onLane));

        rig.click (e, onLane);
        EXPECT_FLOAT_EQ (rig.processor.retroRequestBars.load(), 0.0f);
        EXPECT_GE (rig.processor.tracks[0].seekRequest.load(), 0.0);
        EXPECT_LT (rig.plainValue ("STUTTER_POS_1"), 0.1f);

        // The monitor's bands still divide its width.
        const auto m = e.monitorArea;
        for (auto [fraction, bars] : { std::pair { 0.3, 4.0f }, { 0.6, 2.0f }, { 0.8, 1.0f }, { 0.9, 0.5f }, { 0.97, 0.25f } })
        {
            rig.click (e, { m.getX() + (int) (fraction * m.getWidth()), m.getBottom() - 1 });
            EXPECT_FLOAT_EQ (rig.processor.retroRequestBars.exchange (0.0f), bars) << fraction;
        }
    }
}

//==============================================================================================
// Buttons whose click acts on the engine at once or through the processor's deferred work.
TEST (EditorCommands, ButtonsActOnTheEngine)
{
    struct Case
    {
        const char* what;
        std::function<void (EditorRig&)> setup;
        std::function<juce::Button& (Editor&)> button;
        std::function<void (EditorRig&)> check;
    };

    const auto allDividersAt = [] (float value)
    {
        return [value] (EditorRig& rig)
        {
            for (int n = 1; n <= 8; ++n)
                rig.hostSets ("DIVIDER_" + juce::String (n), value);
        };
    };

    const Case cases[] = {
        { "CLR asks the track to clear", [] (EditorRig&) {}, [] (Editor& e) -> juce::Button& { return track (e, 2).clearButton; },
          [] (EditorRig& rig)
          {
              EXPECT_TRUE (rig.processor.tracks[1].clearRequested.load());
              EXPECT_FALSE (rig.processor.tracks[0].clearRequested.load());
          } },
        { "UNDO / REDO asks the selected track", [] (EditorRig& rig) { rig.processor.selectedTrack = 2; },
          [] (Editor& e) -> juce::Button& { return e.undoRedoButton; },
          [] (EditorRig& rig)
          {
              EXPECT_TRUE (rig.processor.tracks[2].undoRequested.load());
              EXPECT_FALSE (rig.processor.tracks[0].undoRequested.load());
          } },
        { "INIT writes the reset values", [] (EditorRig& rig) { rig.hostSets ("VOL_3", 0.2f); rig.hostSets ("STUTTER_SIZE_3", 0.2f); },
          [] (Editor& e) -> juce::Button& { return track (e, 3).initButton; },
          [] (EditorRig& rig)
          {
              EXPECT_FLOAT_EQ (normalised (rig, "VOL_3"), 0.8f);
              EXPECT_NEAR (rig.plainValue ("STUTTER_SIZE_3"), 0.06f, 1.0e-6);
          } },
        { "RND randomises its own track", allDividersAt (3.0f),
          [] (Editor& e) -> juce::Button& { return track (e, 3).randomButton; },
          [] (EditorRig& rig)
          {
              EXPECT_EQ (rig.plainValue ("DIVIDER_3"), 0.0f);
              EXPECT_EQ (rig.plainValue ("DIVIDER_2"), 3.0f);
              EXPECT_EQ (rig.plainValue ("RND_TRK_3"), 0.0f);
          } },
        { "RND ALL randomises every track, active or not", allDividersAt (3.0f),
          [] (Editor& e) -> juce::Button& { return e.randomAllButton; },
          [] (EditorRig& rig)
          {
              for (int n = 1; n <= 8; ++n)
                  EXPECT_EQ (rig.plainValue ("DIVIDER_" + juce::String (n)), 0.0f) << n;
              EXPECT_EQ (rig.plainValue ("RND_ALL"), 0.0f);
          } },
        { "HARM harmonises the active tracks",
          [] (EditorRig& rig)
          {
              for (int n = 1; n <= 8; ++n)
                  rig.hostSets ("PITCH_QUANT_" + juce::String (n), 0.0f);
          },
          [] (Editor& e) -> juce::Button& { return e.masterHarmonyButton; },
          [] (EditorRig& rig)
          {
              for (int n = 1; n <= 8; ++n)
                  EXPECT_EQ (rig.plainValue ("PITCH_QUANT_" + juce::String (n)), n <= 4 ? 1.0f : 0.0f) << n;
              EXPECT_EQ (rig.plainValue ("MASTER_HARM_TRIG"), 0.0f);
          } },
        { "R.PAT shuffles the slices in use", [] (EditorRig& rig) { rig.hostSets ("SLICE_DIV_1", 4.0f); },
          [] (Editor& e) -> juce::Button& { return track (e, 1).randomPatternButton; },
          [] (EditorRig& rig)
          {
              const auto& order = rig.processor.tracks[0].sliceEdit.order;
              std::vector<int> used (order.begin(), order.begin() + 16), identity (16);
              std::iota (identity.begin(), identity.end(), 0);
              EXPECT_NE (used, identity);
              std::sort (used.begin(), used.end());
              EXPECT_EQ (used, identity);
              EXPECT_EQ (order[16], 16);
          } },
        { "R.SLC draws new markers", [] (EditorRig&) {},
          [] (Editor& e) -> juce::Button& { return track (e, 2).randomSlicesButton; },
          [] (EditorRig& rig)
          {
              const auto markers = rig.processor.tracks[1].getSliceMarkers();
              EXPECT_GE (markers.size(), 5u);
              EXPECT_LE (markers.size(), 16u);
              ASSERT_FALSE (markers.empty());
              EXPECT_EQ (markers.front(), 0.0f);
              EXPECT_TRUE (std::is_sorted (markers.begin(), markers.end()));
              EXPECT_TRUE (rig.processor.tracks[0].getSliceMarkers().empty());
          } },
        { "R.AUTO draws the per-step rows", [] (EditorRig&) {},
          [] (Editor& e) -> juce::Button& { return track (e, 4).randomRowsButton; },
          [] (EditorRig& rig)
          {
              const auto decay = rig.processor.tracks[3].getSliceDecay();
              ASSERT_FALSE (decay.empty());
              EXPECT_TRUE (std::all_of (decay.begin(), decay.end(), [] (float d) { return d >= 0.2f && d <= 1.0f; }));
              EXPECT_FALSE (std::all_of (decay.begin(), decay.end(), [] (float d) { return d == 1.0f; }));
          } },
        { "EDIT opens the slice editor over the whole window", [] (EditorRig&) {},
          [] (Editor& e) -> juce::Button& { return track (e, 2).editButton; },
          [] (EditorRig& rig)
          {
              auto& e = *rig.editor;
              EXPECT_TRUE (e.sliceEditor.isVisible());
              EXPECT_EQ (e.sliceEditor.getTrackIndex(), 1);
              EXPECT_EQ (e.sliceEditor.getBounds(), e.getLocalBounds());
              EXPECT_EQ (e.getComponentAt (e.laneStripArea.getCentre()), &e.sliceEditor);
          } },
        { "+ TRACK adds a fifth column", [] (EditorRig&) {},
          [] (Editor& e) -> juce::Button& { return e.addTrackButton; },
          [] (EditorRig& rig)
          {
              auto& e = *rig.editor;
              EXPECT_EQ (rig.processor.numActiveTracks.load(), 5);
              EXPECT_TRUE (track (e, 5).panKnob.isVisible());
              EXPECT_FALSE (track (e, 6).panKnob.isVisible());
              EXPECT_EQ (e.trackColumnAreas[4].getX(), 4 * 270);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EditorRig rig;
        c.setup (rig);
        rig.click (c.button (*rig.editor));
        serveDeferredWork (rig.processor);
        c.check (rig);
    }
}

// "MON / MOD" swaps the input monitor for the LFO tabs and the chosen LFO's panel, and back; the
// tabs choose which panel shows and which LFO the assignment overlay edits.
TEST (EditorCommands, MonModAndTheLfoTabs)
{
    EditorRig rig;
    auto& e = *rig.editor;
    const auto shows = [&] (int lfo)
    {
        for (int i = 0; i < 8; ++i)
        {
            EXPECT_EQ (e.lfoTabButtons[(size_t) i].isVisible(), lfo >= 0) << i;
            EXPECT_EQ (e.lfoPanels[(size_t) i]->isVisible(), i == lfo) << i;
        }
        if (lfo >= 0)
        {
            const auto panel = e.lfoPanels[(size_t) lfo]->getBounds();
            EXPECT_FALSE (panel.isEmpty());
            EXPECT_TRUE (e.monitorArea.contains (panel)) << panel.toString();
        }
    };

    shows (-1);
    rig.click (e.monModButton);
    EXPECT_TRUE (e.modView);
    EXPECT_TRUE (e.monModButton.getToggleState());
    shows (0);

    rig.click (e.lfoTabButtons[3]);
    EXPECT_EQ (e.selectedLfo, 3);
    EXPECT_EQ (e.modulationOverlay.selectedLfo, 3);
    shows (3);

    rig.click (e.monModButton);
    EXPECT_FALSE (e.modView);
    EXPECT_FALSE (e.monModButton.getToggleState());
    shows (-1);

    // The monitor grabs again; the MOD view opens on the LFO chosen last.
    rig.click (e, { 143, 100 });
    EXPECT_FLOAT_EQ (rig.processor.retroRequestBars.load(), 4.0f);
    rig.click (e.monModButton);
    shows (3);
}

TEST (EditorCommands, AddTrackStopsAtEight)
{
    EditorRig rig (8);
    rig.click (rig.editor->addTrackButton);
    EXPECT_EQ (rig.processor.numActiveTracks.load(), 8);
    EXPECT_TRUE (track (*rig.editor, 8).panKnob.isVisible());
    EXPECT_EQ (rig.editor->trackColumnAreas[7].getX(), 7 * 168);
}

// The lane button selects its track first; then every click flips the record trigger, and each
// flip moves the track's record cycle on: recording, playing, overdubbing, playing.
TEST (EditorCommands, LaneButtonSelectsThenStepsTheRecordCycle)
{
    EditorRig rig;
    prepare (rig.processor);
    auto& ghost = track (*rig.editor, 2).ghostButton;
    auto& t2 = rig.processor.tracks[1];

    rig.click (ghost);
    runBlock (rig.processor);
    EXPECT_EQ (rig.processor.selectedTrack.load(), 1);
    EXPECT_EQ (rig.plainValue ("TRIG_2"), 0.0f);
    EXPECT_EQ (t2.playState, 0);

    for (auto [trig, state] : { std::pair { 1.0f, 2 }, { 0.0f, 3 }, { 1.0f, 4 }, { 0.0f, 3 } })
    {
        rig.click (ghost);
        EXPECT_EQ (rig.plainValue ("TRIG_2"), trig);
        for (int i = 0; i < 4; ++i)
            runBlock (rig.processor);   // something to record
        EXPECT_EQ (t2.playState, state);
    }

    // Another lane's button only moves the selection.
    rig.click (track (*rig.editor, 4).ghostButton);
    EXPECT_EQ (rig.processor.selectedTrack.load(), 3);
    EXPECT_EQ (rig.plainValue ("TRIG_4"), 0.0f);
    EXPECT_EQ (rig.plainValue ("TRIG_2"), 0.0f);
}

// "NAV_NEXT" is 1 while the button is held and 0 once it is released; the processor steps the
// selection on the press. A press while the parameter already stands at 1 writes nothing.
TEST (EditorCommands, NavigationButtonsWriteOnPressAndRelease)
{
    EditorRig rig;
    auto& e = *rig.editor;
    const auto middle = e.navNextButton.getLocalBounds().getCentre();

    rig.press (e.navNextButton, middle);
    EXPECT_EQ (rig.plainValue ("NAV_NEXT"), 1.0f);
    EXPECT_EQ (rig.processor.selectedTrack.load(), 1);

    rig.release (e.navNextButton, middle);
    EXPECT_EQ (rig.plainValue ("NAV_NEXT"), 0.0f);
    EXPECT_EQ (rig.processor.selectedTrack.load(), 1);

    rig.hostSets ("NAV_NEXT", 1.0f);
    EXPECT_EQ (rig.processor.selectedTrack.load(), 2);
    rig.press (e.navNextButton, middle);
    EXPECT_EQ (rig.processor.selectedTrack.load(), 2);
    rig.release (e.navNextButton, middle);
    EXPECT_EQ (rig.plainValue ("NAV_NEXT"), 0.0f);

    rig.click (e.navPreviousButton, e.navPreviousButton.getLocalBounds().getCentre());
    EXPECT_EQ (rig.processor.selectedTrack.load(), 1);
    EXPECT_EQ (rig.plainValue ("NAV_PREV"), 0.0f);

    // Wrapping round the four active tracks.
    for (int expected : { 0, 3, 2 })
    {
        rig.click (e.navPreviousButton, e.navPreviousButton.getLocalBounds().getCentre());
        EXPECT_EQ (rig.processor.selectedTrack.load(), expected);
    }
}

namespace
{
    // Everything a click on a button may change, on the engine and in the window: every
    // parameter, the track count, selection, room type, clipboard, waiting work and requests,
    // the tracks' slice patterns, the drawn LFO tables, the editor's view and selected LFO, and
    // the visibility and toggle state of every component in the window.
    std::vector<float> whatAClickMayChange (EditorRig& rig)
    {
        auto& p = rig.processor;
        auto& e = *rig.editor;
        std::vector<float> s;
        for (auto* parameter : p.getParameters())
            s.push_back (parameter->getValue());
        for (float v : { (float) p.numActiveTracks.load(), (float) p.selectedTrack.load(), (float) p.reverbType.load(),
                         (float) p.clipboardFull.load(), (float) p.deferredWork.hasWaiting(), p.retroRequestBars.load(),
                         (float) e.modView, (float) e.selectedLfo })
            s.push_back (v);
        for (auto group : p.randomizeGroups)
            s.push_back ((float) group);
        for (auto& t : p.tracks)
        {
            s.push_back ((float) t.clearRequested.load());
            s.push_back ((float) t.undoRequested.load());
            const auto& slices = t.sliceEdit;
            s.insert (s.end(), slices.order.begin(), slices.order.end());
            for (const auto* row : { &slices.stutter, &slices.decay, &slices.pan, &slices.width, &slices.reverse })
                s.insert (s.end(), row->begin(), row->end());
            s.push_back ((float) slices.markerCount);
            s.insert (s.end(), slices.markers.begin(), slices.markers.begin() + slices.markerCount);
        }
        for (auto& lfo : p.lfos)
            for (auto& entry : lfo.drawTable)
                s.push_back (entry.load());

        // The corner resizer comes a moment after the window opens, whatever is clicked.
        std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
        {
            if (dynamic_cast<juce::ResizableCornerComponent*> (&c) != nullptr)
                return;
            s.push_back ((float) c.isVisible());
            if (auto* button = dynamic_cast<juce::Button*> (&c))
                s.push_back ((float) button->getToggleState());
            for (auto* child : c.getChildren())
                visit (*child);
        };
        visit (e);
        return s;
    }
}

// A right click operates no button of the window: the framework's buttons take a press of any
// mouse button as a click, so a right click cleared tracks, reset the plug-in, stepped the track
// selection or opened the FILE menu. Each button is right-clicked first, which must change
// nothing and open no menu, and then left-clicked, which must show its effect, at the scale a new
// user starts with.
TEST (EditorCommands, ARightClickOperatesNoButton)
{
    struct Case
    {
        const char* what;
        std::function<void (EditorRig&)> setup;
        std::function<juce::Button& (Editor&)> button;
    };

    const auto none = [] (EditorRig&) {};
    const auto modViewOn = [] (EditorRig& rig) { rig.click (rig.editor->monModButton); };
    const auto sliceEditorOn = [] (EditorRig& rig)
    {
        giveDistinctSlices (rig.processor.tracks[0], 1);
        rig.click (track (*rig.editor, 1).editButton);
        ASSERT_TRUE (rig.editor->sliceEditor.isVisible());
    };
    using B = juce::Button&;

    const Case cases[] = {
        { "CLR", none, [] (Editor& e) -> B { return track (e, 1).clearButton; } },
        { "INIT", [] (EditorRig& rig) { rig.hostSets ("VOL_1", 0.2f); }, [] (Editor& e) -> B { return track (e, 1).initButton; } },
        { "RND", none, [] (Editor& e) -> B { return track (e, 1).randomButton; } },
        { "REV", none, [] (Editor& e) -> B { return track (e, 1).reverseButton; } },
        { "M", none, [] (Editor& e) -> B { return track (e, 1).muteButton; } },
        { "S", none, [] (Editor& e) -> B { return track (e, 2).soloButton; } },
        { "SC", none, [] (Editor& e) -> B { return track (e, 3).sidechainFeedButton; } },
        { "track STOP", none, [] (Editor& e) -> B { return track (e, 1).stopToggle; } },
        { "STUTTER", none, [] (Editor& e) -> B { return track (e, 1).stutterToggle; } },
        { "track Semi", none, [] (Editor& e) -> B { return track (e, 1).semitoneToggle; } },
        { "track HARM", none, [] (Editor& e) -> B { return track (e, 1).harmonyToggle; } },
        { "EDIT", none, [] (Editor& e) -> B { return track (e, 4).editButton; } },
        { "R.PAT", [] (EditorRig& rig) { rig.hostSets ("SLICE_DIV_1", 4.0f); }, [] (Editor& e) -> B { return track (e, 1).randomPatternButton; } },
        { "R.SLC", none, [] (Editor& e) -> B { return track (e, 1).randomSlicesButton; } },
        { "R.AUTO", none, [] (Editor& e) -> B { return track (e, 1).randomRowsButton; } },
        { "RESAMPLE", none, [] (Editor& e) -> B { return e.resampleButton; } },
        { "master Semi", none, [] (Editor& e) -> B { return e.masterSemitoneToggle; } },
        { "morph ON", none, [] (Editor& e) -> B { return e.morphOnToggle; } },
        { "master STOP", none, [] (Editor& e) -> B { return e.masterStopToggle; } },
        { "SYNC", none, [] (Editor& e) -> B { return e.syncToggle; } },
        { "master HARM", none, [] (Editor& e) -> B { return e.masterHarmonyButton; } },
        { "RND ALL", none, [] (Editor& e) -> B { return e.randomAllButton; } },
        { "reverb type", none, [] (Editor& e) -> B { return e.reverbTypeButton; } },
        { "UNDO / REDO", none, [] (Editor& e) -> B { return e.undoRedoButton; } },
        { "MON / MOD", none, [] (Editor& e) -> B { return e.monModButton; } },
        { "NAV_PREV", none, [] (Editor& e) -> B { return e.navPreviousButton; } },
        { "NAV_NEXT", none, [] (Editor& e) -> B { return e.navNextButton; } },
        { "FILE", none, [] (Editor& e) -> B { return e.fileButton; } },
        { "+ TRACK", none, [] (Editor& e) -> B { return e.addTrackButton; } },
        { "LFO tab 3", modViewOn, [] (Editor& e) -> B { return e.lfoTabButtons[2]; } },
        { "MAP", modViewOn, [] (Editor& e) -> B { return e.lfoPanels[0]->mapButton; } },
        { "LFO SYNC", modViewOn, [] (Editor& e) -> B { return e.lfoPanels[0]->syncToggle; } },
        { "DRAW", modViewOn, [] (Editor& e) -> B { return e.lfoPanels[0]->drawButton; } },
        { "LFO RND", [=] (EditorRig& rig) { modViewOn (rig); rig.click (rig.editor->lfoPanels[0]->drawButton); },
          [] (Editor& e) -> B { return e.lfoPanels[0]->randomButton; } },
        { "slice editor RND PAT", sliceEditorOn, [] (Editor& e) -> B { return e.sliceEditor.randomPatternButton; } },
        { "slice editor RND SLICES", sliceEditorOn, [] (Editor& e) -> B { return e.sliceEditor.randomSlicesButton; } },
        { "slice editor RESET", sliceEditorOn, [] (Editor& e) -> B { return e.sliceEditor.resetButton; } },
        { "slice editor RND ROW", sliceEditorOn, [] (Editor& e) -> B { return e.sliceEditor.randomRowButton; } },
        { "slice editor CLOSE", sliceEditorOn, [] (Editor& e) -> B { return e.sliceEditor.closeButton; } },
        { "randomise settings toggle", [] (EditorRig& rig) { rig.editor->showRandomizeConfig(); },
          [] (Editor& e) -> B { return *e.randomizeOverlay.toggles[1]; } },
        { "randomise settings CLOSE", [] (EditorRig& rig) { rig.editor->showRandomizeConfig(); },
          [] (Editor& e) -> B { return e.randomizeOverlay.closeButton; } },
        { "INITIALIZE", [] (EditorRig& rig) { rig.hostSets ("REVERB", 0.9f); rig.editor->showInitDialog(); },
          [] (Editor& e) -> B { return e.initOverlay.confirmButton; } },
        { "CANCEL", [] (EditorRig& rig) { rig.editor->showInitDialog(); }, [] (Editor& e) -> B { return e.initOverlay.cancelButton; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EditorRig rig (4, 1.25f);
        HostWindow window (rig);
        c.setup (rig);
        auto& button = c.button (*rig.editor);
        ASSERT_TRUE (button.isShowing());
        const auto before = whatAClickMayChange (rig);

        rig.click (button, right);
        EXPECT_TRUE (whatAClickMayChange (rig) == before);
        EXPECT_TRUE (noMenuOpened());
        message_loop::runTicks (3, 30);   // the processor's and the editor's timers have ticked since
        EXPECT_TRUE (whatAClickMayChange (rig) == before);   // nor anything left for later

        rig.click (button, left);
        EXPECT_TRUE (whatAClickMayChange (rig) != before || popup_menu::anyMenuOpen());
        popup_menu::dismiss();
    }
}

// A right click on a lane's state button, where its ghost button lies, opens the lane's copy and
// paste menu; the record cycle stays where it was, so a playing loop does not start to overdub.
// A left click there still flips it.
TEST (EditorGestures, ARightClickOnALaneButtonOpensTheLaneMenu)
{
    for (const float scale : { 1.25f, 1.0f, 1.5f })
    {
        SCOPED_TRACE (scale);
        EditorRig rig (4, scale);
        HostWindow window (rig);
        auto& e = *rig.editor;
        auto& p = rig.processor;
        prepare (p);
        p.setTrackLoopBuffer (1, ramp (1000));
        runBlock (p);
        p.selectedTrack = 1;
        const int playing = p.tracks[1].playState;
        ASSERT_EQ (playing, 3);

        for (const int number : { 2, 3 })
        {
            const auto offered = p.clipboardFull.load() ? juce::StringArray ({ "Copy Track Settings", "Paste Track Settings" })
                                                        : juce::StringArray ({ "Copy Track Settings" });
            rig.click (track (e, number).ghostButton, right);
            auto* menu = openedMenu();
            ASSERT_NE (menu, nullptr) << number;
            EXPECT_EQ (popup_menu::itemTexts (*menu), offered) << number;
            if (number == 2)
            {
                ASSERT_TRUE (popup_menu::choose (*menu, "Copy Track Settings"));
                EXPECT_TRUE (p.clipboardFull.load());
            }
            popup_menu::dismiss();

            runBlock (p);
            EXPECT_EQ (rig.plainValue ("TRIG_" + juce::String (number)), 0.0f) << number;
            EXPECT_EQ (p.selectedTrack.load(), 1) << number;
        }
        EXPECT_EQ (p.tracks[1].playState, playing);
        EXPECT_EQ (p.tracks[1].seekRequest.load(), -1.0);

        rig.click (track (e, 2).ghostButton, left);
        runBlock (p);
        EXPECT_EQ (rig.plainValue ("TRIG_2"), 1.0f);
        EXPECT_EQ (p.tracks[1].playState, 4);
        EXPECT_TRUE (noMenuOpened());
    }
}

// Each editor steps its own processor's room type, the button showing the new one.
TEST (EditorCommands, ReverbButtonCyclesItsOwnProcessorsRoom)
{
    EditorRig first, second;
    second.editor->setTopLeftPosition (1400, 0);   // side by side, so that the first stays reachable
    ASSERT_EQ (first.editor->reverbTypeButton.getButtonText(), "HALL");

    for (auto [type, text] : { std::pair { 2, "CATH" }, { 3, "SHIM" }, { 0, "ROOM" }, { 1, "HALL" }, { 2, "CATH" } })
    {
        first.click (first.editor->reverbTypeButton);
        EXPECT_EQ (first.processor.reverbType.load(), type);
        EXPECT_EQ (first.editor->reverbTypeButton.getButtonText(), text);
    }

    EXPECT_EQ (second.editor->reverbTypeButton.getButtonText(), "HALL");
    second.click (second.editor->reverbTypeButton);
    EXPECT_EQ (second.processor.reverbType.load(), 2);
    EXPECT_EQ (second.editor->reverbTypeButton.getButtonText(), "CATH");
    EXPECT_EQ (first.processor.reverbType.load(), 2);
}

//==============================================================================================
// Ctrl-dragging track 2's pan knob moves the pan of every track by the same change, from where
// each stood, clamped at the ends; hidden tracks move too.
TEST (EditorGestures, CtrlDragMovesTheSameParameterOfEveryTrack)
{
    EditorRig rig;
    auto& e = *rig.editor;
    auto& knob = track (e, 2).panKnob;
    const float starts[] = { 0.2f, 0.5f, 0.9f, 0.1f, 0.6f, 0.95f, 0.0f, 0.5f };
    for (int n = 1; n <= 8; ++n)
        setNormalised (rig, "PAN_" + juce::String (n), starts[n - 1]);

    const auto from = knob.getLocalBounds().getCentre();
    auto to = from;
    {
        const CtrlHeld ctrl;
        const auto mods = left.withFlags (juce::ModifierKeys::ctrlModifier);
        rig.press (knob, from, mods);
        for (int step = 0; step < 16 && normalised (rig, "PAN_2") < 0.7f; ++step)
            rig.dragTo (knob, to += juce::Point<int> (15, -15), mods);
        rig.send (knob, to, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier));   // the button comes up
    }

    const float delta = normalised (rig, "PAN_2") - 0.5f;
    ASSERT_GE (delta, 0.2f);
    for (int n = 1; n <= 8; ++n)
        EXPECT_NEAR (normalised (rig, "PAN_" + juce::String (n)), juce::jmin (1.0f, starts[n - 1] + delta), 1.0e-4) << n;
    EXPECT_EQ (normalised (rig, "PAN_3"), 1.0f);
    EXPECT_FALSE (e.linkedDrag.active);

    // Without ctrl at the start the drag is one knob's own, even with ctrl pressed later.
    const float pan1 = normalised (rig, "PAN_1");
    rig.press (knob, from);
    {
        const CtrlHeld ctrl;
        for (int step = 1; step <= 5; ++step)
            rig.dragTo (knob, from + juce::Point<int> (0, 30 * step), left.withFlags (juce::ModifierKeys::ctrlModifier));
        rig.release (knob, from + juce::Point<int> (0, 150));
    }
    EXPECT_LT (normalised (rig, "PAN_2"), 0.5f + delta - 0.05f);
    EXPECT_EQ (normalised (rig, "PAN_1"), pan1);
}

// A ctrl-drag moves the dragged knob exactly as far as a plain drag along the same path (ctrl
// used to switch the slider into the framework's velocity mode as well, which moved it, and so
// every track, a fraction of that), and every other track by the same change, clamped.
TEST (EditorGestures, ACtrlDragMovesTheKnobAsFarAsAPlainDrag)
{
    struct Case
    {
        const char* family;
        int dragged;
        std::function<juce::Slider& (Editor&)> slider;
        juce::Point<int> step;
    };

    const Case cases[] = {
        { "PAN_", 2, [] (Editor& e) -> juce::Slider& { return track (e, 2).panKnob; }, { 3, -5 } },
        { "FILT_", 3, [] (Editor& e) -> juce::Slider& { return track (e, 3).filterKnob; }, { -2, 6 } },
    };
    const std::array<float, 8> starts { 0.3f, 0.5f, 0.45f, 0.1f, 0.6f, 0.95f, 0.0f, 0.85f };

    for (const float scale : { 1.25f, 1.0f, 1.5f })
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.family) + " at " + juce::String (scale));
        const juce::String family (c.family);
        const auto dragged = family + juce::String (c.dragged);
        const float start = starts[(size_t) c.dragged - 1];

        // The same path twice, in fresh windows: plain, then with ctrl held throughout.
        std::array<float, 8> after {};
        float plain = 0.0f;
        for (const bool ctrl : { false, true })
        {
            EditorRig rig (4, scale);
            HostWindow window (rig);
            for (int n = 1; n <= 8; ++n)
                setNormalised (rig, family + juce::String (n), starts[(size_t) n - 1]);

            auto& slider = c.slider (*rig.editor);
            const auto mods = ctrl ? left.withFlags (juce::ModifierKeys::ctrlModifier) : left;
            const auto held = ctrl ? std::make_unique<CtrlHeld>() : nullptr;
            auto at = slider.getLocalBounds().getCentre();
            rig.press (slider, at, mods);
            for (int i = 0; i < 10; ++i)
                rig.dragTo (slider, at += c.step, mods);
            rig.send (slider, at, mods.withoutMouseButtons());

            if (! ctrl)
                plain = normalised (rig, dragged);
            for (int n = 1; n <= 8; ++n)
                after[(size_t) n - 1] = normalised (rig, family + juce::String (n));
        }

        ASSERT_GT (std::abs (plain - start), 0.1f);
        EXPECT_NEAR (after[(size_t) c.dragged - 1], plain, 1.0e-6f);
        const float delta = plain - start;
        for (int n = 1; n <= 8; ++n)
            EXPECT_NEAR (after[(size_t) n - 1], juce::jlimit (0.0f, 1.0f, starts[(size_t) n - 1] + delta), 1.0e-4f) << n;
    }
}

// Dragged down, every track goes down by the same change from where it stood and stops at 0.
TEST (EditorGestures, CtrlDragDownStopsEachTrackAtTheBottom)
{
    struct Case
    {
        const char* family;
        int dragged;
        std::function<juce::Slider& (Editor&)> slider;
        std::array<float, 8> starts;
    };

    const Case cases[] = {
        { "FILT_", 1, [] (Editor& e) -> juce::Slider& { return track (e, 1).filterKnob; },
          { 0.6f, 0.1f, 0.3f, 0.0f, 1.0f, 0.25f, 0.9f, 0.15f } },
        { "VOL_", 4, [] (Editor& e) -> juce::Slider& { return track (e, 4).volumeFader; },
          { 0.05f, 0.5f, 1.0f, 0.8f, 0.2f, 0.0f, 0.35f, 0.7f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.family);
        EditorRig rig;
        auto& slider = c.slider (*rig.editor);
        const juce::String family (c.family), dragged = family + juce::String (c.dragged);
        for (int n = 1; n <= 8; ++n)
            setNormalised (rig, family + juce::String (n), c.starts[(size_t) n - 1]);
        const float start = c.starts[(size_t) c.dragged - 1];

        auto at = slider.getLocalBounds().getCentre();
        {
            const CtrlHeld ctrl;
            const auto mods = left.withFlags (juce::ModifierKeys::ctrlModifier);
            rig.press (slider, at, mods);
            for (int step = 0; step < 24 && normalised (rig, dragged) > start - 0.2f; ++step)
                rig.dragTo (slider, at += juce::Point<int> (-6, 6), mods);
            rig.send (slider, at, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier));
        }

        const float delta = normalised (rig, dragged) - start;
        ASSERT_LE (delta, -0.2f);
        ASSERT_GT (delta, -0.6f);
        for (int n = 1; n <= 8; ++n)
            EXPECT_NEAR (normalised (rig, family + juce::String (n)), juce::jmax (0.0f, c.starts[(size_t) n - 1] + delta), 1.0e-4) << n;
        EXPECT_FALSE (rig.editor->linkedDrag.active);
    }
}

// Every family of the track strip takes part, the volume fader included; the master knobs do not.
TEST (EditorGestures, CtrlDragReachesAllTwentyOneFamilies)
{
    EditorRig rig (8);
    auto& e = *rig.editor;
    const juce::StringArray families { "VOL_", "PITCH_", "STRETCH_", "FILT_", "RES_", "SEND_", "DELAY_SEND_", "WIDTH_",
                                       "PAN_", "FLUX_", "AURA_", "DIST_AMOUNT_", "STOP_TIME_", "DIVIDER_",
                                       "DIVIDER_SMOOTH_", "STUTTER_RATE_", "STUTTER_POS_", "STUTTER_SIZE_",
                                       "STUTTER_SPREAD_", "SLICE_DECAY_", "SLICE_SHIFT_" };
    juce::StringArray dragged;
    for (auto* child : e.getChildren())
    {
        auto* slider = dynamic_cast<juce::Slider*> (child);
        if (slider == nullptr || ! slider->getName().endsWith ("_7"))
            continue;

        const auto family = slider->getName().dropLastCharacters (1);
        SCOPED_TRACE (family);
        dragged.add (family);

        for (int n = 1; n <= 8; ++n)
            setNormalised (rig, family + juce::String (n), 0.0f);
        const float start = normalised (rig, family + "7");

        const CtrlHeld ctrl;
        const auto mods = left.withFlags (juce::ModifierKeys::ctrlModifier);
        auto at = slider->getLocalBounds().getCentre();
        rig.press (*slider, at, mods);
        for (int step = 0; step < 16 && normalised (rig, family + "7") < start + 0.2f; ++step)
            rig.dragTo (*slider, at += juce::Point<int> (15, -15), mods);
        rig.send (*slider, at, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier));

        const float value = normalised (rig, family + "7");
        EXPECT_GT (value, start);
        for (int n = 1; n <= 8; ++n)
            EXPECT_NEAR (normalised (rig, family + juce::String (n)), value, 1.0e-5) << n;
    }
    dragged.sort (false);
    auto expected = families;
    expected.sort (false);
    EXPECT_EQ (dragged, expected);

    // A ctrl-drag of a master knob moves that knob alone.
    const float before = normalised (rig, "MASTER_FILT");
    {
        const CtrlHeld ctrl;
        const auto mods = left.withFlags (juce::ModifierKeys::ctrlModifier);
        auto at = e.masterFilterKnob.getLocalBounds().getCentre();
        rig.press (e.masterFilterKnob, at, mods);
        for (int step = 0; step < 5; ++step)
            rig.dragTo (e.masterFilterKnob, at += juce::Point<int> (15, -15), mods);
        rig.send (e.masterFilterKnob, at, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier));
    }
    EXPECT_GT (normalised (rig, "MASTER_FILT"), before);
    EXPECT_FALSE (e.linkedDrag.active);
}

//==============================================================================================
TEST (EditorMenus, ItemListsOfTheKnobAndLaneMenus)
{
    EditorRig rig;
    auto& e = *rig.editor;

    struct Item { int id; juce::String text; bool enabled; bool header; };
    const auto itemsOf = [] (const juce::PopupMenu& menu)
    {
        std::vector<Item> items;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            items.push_back ({ item.itemID, item.text, item.isEnabled, item.isSectionHeader });
        }
        return items;
    };

    const auto knobMenu = itemsOf (e.createAssignMenu ("PAN_2"));
    const char* lfoTexts[] = { "LFO 1 (Orange)", "LFO 2 (Cyan)", "LFO 3 (Green)", "LFO 4 (Pink)",
                               "LFO 5 (Yellow)", "LFO 6 (Purple)", "LFO 7 (Lime)", "LFO 8 (Azure)", "Clear All Modulation" };
    ASSERT_EQ (knobMenu.size(), 10u);
    EXPECT_TRUE (knobMenu[0].header);
    EXPECT_EQ (knobMenu[0].text, "Assign LFO to PAN_2");
    for (int i = 1; i <= 9; ++i)
    {
        EXPECT_EQ (knobMenu[(size_t) i].id, i);
        EXPECT_EQ (knobMenu[(size_t) i].text, lfoTexts[i - 1]);
        EXPECT_TRUE (knobMenu[(size_t) i].enabled);
        EXPECT_FALSE (knobMenu[(size_t) i].header);
    }

    // Paste is offered once something was copied.
    for (bool copied : { false, true })
    {
        if (copied)
            e.handleLaneMenuResult (1, 0);

        const auto laneMenu = itemsOf (e.createLaneMenu());
        ASSERT_EQ (laneMenu.size(), 2u);
        EXPECT_EQ (laneMenu[0].id, 1);
        EXPECT_EQ (laneMenu[0].text, "Copy Track Settings");
        EXPECT_TRUE (laneMenu[0].enabled);
        EXPECT_EQ (laneMenu[1].id, 2);
        EXPECT_EQ (laneMenu[1].text, "Paste Track Settings");
        EXPECT_EQ (laneMenu[1].enabled, copied);
    }
    EXPECT_TRUE (rig.processor.clipboardFull.load());
}

// A right-click on track 4's lane offers the copy; after it, a right-click on track 6 pastes
// track 4's parameters, modulation, loop and slices onto track 6.
TEST (EditorMenus, LaneMenuCopiesATrackAndPastesItOnAnother)
{
    EditorRig rig (6);
    auto& e = *rig.editor;
    auto& p = rig.processor;
    prepare (p);

    // Track 4: parameters, two modulation cells (one below the threshold that counts), a loop
    // and a slice pattern. Track 6: other values and modulation of its own.
    rig.hostSets ("PAN_4", 0.6f);
    rig.hostSets ("FILT_4", 0.3f);
    rig.hostSets ("VOL_4", 0.4f);
    rig.hostSets ("DIST_TYPE_4", 2.0f);
    rig.hostSets ("PAN_6", -0.8f);
    rig.hostSets ("SEND_6", 0.7f);
    p.setModulationDepth ("FILT_4", 2, 0.5f);
    p.setModulationDepth ("FILT_4", 5, 0.0005f);
    p.setModulationDepth ("PAN_6", 1, -0.4f);
    p.setTrackLoopBuffer (3, ramp (1000));
    runBlock (p);   // the audio thread takes the loop
    giveDistinctSlices (p.tracks[3], 3);

    const auto lane = [&] (int number) { return laneGeometry (e, 6, number); };
    const auto rightClickLane = [&] (int number, float f)
    {
        rig.click (e, around (lane (number).first, f, 0.7f * lane (number).second), right);
        return openedMenu();
    };
    // Before a copy the paste item is shown disabled: it cannot be chosen (nor is it offered to
    // a keyboard or screen-reader user).
    auto* menu = rightClickLane (6, 0.1f);
    ASSERT_NE (menu, nullptr);
    EXPECT_EQ (popup_menu::itemTexts (*menu), juce::StringArray ({ "Copy Track Settings" }));
    EXPECT_FALSE (popup_menu::choose (*menu, "Paste Track Settings"));
    popup_menu::dismiss();
    EXPECT_NEAR (rig.plainValue ("PAN_6"), -0.8f, 1.0e-6);
    EXPECT_EQ (p.tracks[5].length, 0);

    menu = rightClickLane (4, 0.3f);
    ASSERT_NE (menu, nullptr);
    ASSERT_TRUE (popup_menu::choose (*menu, "Copy Track Settings"));
    EXPECT_TRUE (noMenuOpened());
    EXPECT_TRUE (p.clipboardFull.load());
    EXPECT_DOUBLE_EQ (p.tracks[3].seekRequest.load(), -1.0);   // a right-click does not seek

    menu = rightClickLane (6, 0.6f);
    ASSERT_NE (menu, nullptr);
    EXPECT_EQ (popup_menu::itemTexts (*menu), juce::StringArray ({ "Copy Track Settings", "Paste Track Settings" }));
    ASSERT_TRUE (popup_menu::choose (*menu, "Paste Track Settings"));
    EXPECT_TRUE (noMenuOpened());

    for (auto* parameter : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr || ! ranged->paramID.endsWith ("_4"))
            continue;

        const auto target = ranged->paramID.dropLastCharacters (2) + "_6";
        EXPECT_EQ (normalised (rig, target), ranged->getValue()) << target;

        const int from = p.getModulationRow (ranged->paramID), to = p.getModulationRow (target);
        if (from < 0)
            continue;
        for (int lfo = 0; lfo < 8; ++lfo)
            EXPECT_EQ (p.getModulationDepth (to, lfo), p.getModulationDepth (from, lfo)) << target << " LFO " << lfo;
    }
    EXPECT_FLOAT_EQ (p.getModulationDepth (p.getModulationRow ("FILT_6"), 5), 0.0005f);
    EXPECT_EQ (p.getModulationDepth (p.getModulationRow ("PAN_6"), 1), 0.0f);

    auto loop = p.tracks[5].getNewestBuffer();
    ASSERT_NE (loop, nullptr);
    EXPECT_EQ (p.tracks[5].length, 1000);
    const auto source = ramp (1000);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 1000; i += 37)
            EXPECT_EQ (loop->buffer.getSample (ch, i), source.getSample (ch, i)) << ch << " " << i;

    EXPECT_TRUE (sameSlices (p.tracks[5].sliceEdit, p.tracks[3].sliceEdit));

    // The track copied from keeps what it had.
    EXPECT_NEAR (rig.plainValue ("PAN_4"), 0.6f, 1.0e-6);
}

// A right-click on a knob that reports to the editor opens "Assign LFO to " with its name; the
// chosen LFO is assigned through the menu's handler. Knobs that do not report open nothing.
TEST (EditorMenus, KnobRightClickOpensTheAssignMenu)
{
    EditorRig rig;
    auto& e = *rig.editor;

    for (juce::Component* c : { static_cast<juce::Component*> (&e.morphBlurKnob), static_cast<juce::Component*> (&e.snapshotGlideBar),
                                static_cast<juce::Component*> (&track (e, 1).volumeFader) })
    {
        rig.click (*c, right);
        EXPECT_TRUE (noMenuOpened()) << c->getName();
    }

    rig.click (e.reverbKnob, left);
    EXPECT_TRUE (noMenuOpened());

    const float reverb = rig.plainValue ("REVERB");
    rig.click (e.reverbKnob, right);
    auto* menu = openedMenu();
    ASSERT_NE (menu, nullptr);
    EXPECT_EQ (popup_menu::itemTexts (*menu),
               juce::StringArray ({ "Assign LFO to REVERB", "LFO 1 (Orange)", "LFO 2 (Cyan)", "LFO 3 (Green)",
                                    "LFO 4 (Pink)", "LFO 5 (Yellow)", "LFO 6 (Purple)", "LFO 7 (Lime)",
                                    "LFO 8 (Azure)", "Clear All Modulation" }));
    ASSERT_TRUE (popup_menu::choose (*menu, "LFO 6 (Purple)"));
    EXPECT_TRUE (noMenuOpened());

    const int row = rig.processor.getModulationRow ("REVERB");
    for (int lfo = 0; lfo < 8; ++lfo)
        EXPECT_EQ (rig.processor.getModulationDepth (row, lfo), lfo == 5 ? 0.5f : 0.0f) << lfo;
    EXPECT_EQ (e.selectedLfo, 5);
    EXPECT_TRUE (e.modView);
    EXPECT_FALSE (e.modulationOverlay.isVisible());
    EXPECT_EQ (rig.plainValue ("REVERB"), reverb);

    // A dismissed menu changes nothing.
    rig.click (e.reverbKnob, right);
    ASSERT_NE (openedMenu(), nullptr);
    popup_menu::dismiss();
    EXPECT_TRUE (noMenuOpened());
    EXPECT_EQ (rig.processor.getModulationDepth (row, 5), 0.5f);

    // "Clear All Modulation" empties the knob's row; another knob's assignment stays.
    rig.processor.setModulationDepth ("REVERB", 1, -0.3f);
    rig.processor.setModulationDepth ("MASTER_FILT", 2, 0.4f);
    rig.click (e.reverbKnob, right);
    menu = openedMenu();
    ASSERT_NE (menu, nullptr);
    ASSERT_TRUE (popup_menu::choose (*menu, "Clear All Modulation"));
    for (int lfo = 0; lfo < 8; ++lfo)
        EXPECT_EQ (rig.processor.getModulationDepth (row, lfo), 0.0f) << lfo;
    EXPECT_EQ (rig.processor.getModulationDepth (rig.processor.getModulationRow ("MASTER_FILT"), 2), 0.4f);
}

// Pictures of the two right-click menus as they open, for people to look at.
TEST (EditorScreenshots, WriteTheKnobAndLaneMenus)
{
    const juce::File folder (QUINDAREL_SCREENSHOT_DIR);
    ASSERT_TRUE (folder.createDirectory());

    for (int theme = 0; theme < 3; ++theme)
    {
        EditorRig rig;
        rig.close();
        rig.processor.themeIndex = theme;
        rig.open();
        auto& e = *rig.editor;
        const auto rightClickLane = [&] { rig.click (e, around (designLaneCentre (2), 0.25f, 35.0f), right); };

        // The lane menu before anything was copied (paste shown disabled), then with a copy.
        const std::pair<std::function<void()>, const char*> menus[] = {
            { rightClickLane, "lane-nothing-copied" },
            { [&] { e.handleLaneMenuResult (1, 0); rig.click (track (e, 2).panKnob, right); }, "knob" },
            { rightClickLane, "lane" },
        };

        for (const auto& [open, name] : menus)
        {
            open();
            auto* menu = openedMenu();
            ASSERT_NE (menu, nullptr) << name;
            message_loop::deliverWaiting();   // what the opening posted

            const auto image = menu->createComponentSnapshot (menu->getLocalBounds(), true, 1.0f);
            const auto file = folder.getChildFile ("menu-" + juce::String (name) + "-theme-" + juce::String (theme) + ".png");
            file.deleteFile();
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
            out.flush();
            EXPECT_GT (image.getHeight(), 40) << name;

            popup_menu::dismiss();
            EXPECT_TRUE (noMenuOpened());
        }
    }
}

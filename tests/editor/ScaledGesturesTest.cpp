// The musician's gestures in a window at a scale other than 1: the editor's own scale step and
// the scale of the display the host's window sits on. Every gesture is aimed at the logical
// point a person would aim at and goes through the window's peer, so the editor has to turn
// the window's pixels back into its own points for it to land.
#include "tests/editor/EditorTestRig.h"
#include "tests/editor/PopupMenuDriver.h"

#include <cmath>

using Editor = BrackwaterAudioProcessorEditor;

namespace
{
    Editor::TrackControls& track (Editor& e, int number) { return e.trackControls[(size_t) number - 1]; }

    // Lane k of a 1350 x 940 editor with four tracks is centred at (168 + 337 (k - 1), 222), radius 50.
    juce::Point<int> onLane (int trackNumber, float f, float distance)
    {
        const float a = juce::MathConstants<float>::twoPi * f;
        const float cx = 168.0f + 337.0f * (float) (trackNumber - 1), cy = 222.0f;
        return { juce::roundToInt (cx + distance * std::sin (a)), juce::roundToInt (cy - distance * std::cos (a)) };
    }

    juce::AudioBuffer<float> silentLoop (int length)
    {
        juce::AudioBuffer<float> loop (2, length);
        loop.clear();
        return loop;
    }

    // The desktop at a display scale for as long as it lives.
    struct DisplayScale
    {
        explicit DisplayScale (float scale) { juce::Desktop::getInstance().setGlobalScaleFactor (scale); }
        ~DisplayScale() { juce::Desktop::getInstance().setGlobalScaleFactor (1.0f); }
    };
}

TEST (ScaledGestures, KnobLaneGhostButtonAndMenuLandWhereTheyAreAimed)
{
    const struct { float step, display; } scales[] = { { 1.0f, 1.0f }, { 1.25f, 1.0f }, { 1.0f, 2.0f }, { 1.25f, 2.0f } };

    for (const auto& s : scales)
    {
        SCOPED_TRACE ("scale step " + juce::String (s.step) + " on a display at " + juce::String (s.display));
        const DisplayScale display (s.display);
        EditorRig rig (4, s.step);
        HostWindow window (rig);
        auto& e = *rig.editor;
        auto& p = rig.processor;

        // The window really is at that scale: the editor's 1350 x 940 points fill that many pixels.
        ASSERT_NE (e.getPeer(), nullptr);
        ASSERT_EQ (e.getLocalBounds(), juce::Rectangle<int> (0, 0, 1350, 940));
        EXPECT_NEAR (e.getPeer()->getBounds().getWidth(), 1350.0 * s.step * s.display, 2.0);
        EXPECT_NEAR (e.getPeer()->getBounds().getHeight(), 940.0 * s.step * s.display, 2.0);

        // A knob dragged 40 points up turns by 40 points' worth of its drag extent.
        auto& knob = track (e, 2).fluxKnob;
        const auto centre = knob.getLocalBounds().getCentre();
        const float fluxBefore = rig.parameter ("FLUX_2").getValue();
        rig.press (knob, centre);
        rig.dragTo (knob, centre.translated (0, -20));
        rig.dragTo (knob, centre.translated (0, -40));
        rig.release (knob, centre.translated (0, -40));
        EXPECT_NEAR (rig.parameter ("FLUX_2").getValue() - fluxBefore, 40.0 / knob.getMouseDragSensitivity(), 1.0e-3);

        // A click on track 3's ring at three eighths of a turn seeks there.
        p.setTrackLoopBuffer (2, silentLoop (1000));
        rig.click (e, onLane (3, 0.375f, 35.0f));
        EXPECT_NEAR (rig.plainValue ("STUTTER_POS_3"), 0.375f, 0.01f);
        EXPECT_NEAR (p.tracks[2].seekRequest.load(), 375.0, 10.0);
        EXPECT_EQ (p.selectedTrack.load(), 0);

        // Track 2's state button: the first click selects the track, the second arms its record trigger.
        rig.click (track (e, 2).ghostButton);
        EXPECT_EQ (p.selectedTrack.load(), 1);
        EXPECT_EQ (rig.plainValue ("TRIG_2"), 0.0f);
        rig.click (track (e, 2).ghostButton);
        EXPECT_EQ (rig.plainValue ("TRIG_2"), 1.0f);

        // A right-click on track 4's pan knob opens its LFO menu; the chosen LFO is assigned to it.
        rig.click (track (e, 4).panKnob, juce::ModifierKeys::rightButtonModifier);
        auto* menu = popup_menu::waitForMenu();
        ASSERT_NE (menu, nullptr);
        EXPECT_EQ (popup_menu::itemTexts (*menu)[0], "Assign LFO to PAN_4");
        ASSERT_TRUE (popup_menu::choose (*menu, "LFO 3 (Green)"));
        const int row = p.getModulationRow ("PAN_4");
        for (int lfo = 0; lfo < 8; ++lfo)
            EXPECT_EQ (p.getModulationDepth (row, lfo), lfo == 2 ? 0.5f : 0.0f) << lfo;
        EXPECT_EQ (rig.parameter ("PAN_4").getValue(), 0.5f);
    }
}

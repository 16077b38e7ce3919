// The timer repaints only what changed. These tests hold it to what that must mean for the
// musician: after any run of ticks the window shows exactly what a full repaint would show, and
// a window with nothing moving is not repainted at all.
#include "editor/BrackwaterAudioProcessorEditor.h"
#include "editor/ThemePalette.h"
#include "engine/BrackwaterAudioProcessor.h"
#include "tests/editor/OpenWindow.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
    // Tests run once at each scale step, each step a test of its own: over every step at once,
    // a sanitizer build on a busy machine would take longer than a test may.
    class EditorRepaintsAtEachScale : public testing::TestWithParam<float> {};

    std::string scaleStepName (const testing::TestParamInfo<float>& info)
    {
        return "Scale" + std::to_string (juce::roundToInt (info.param * 100.0f));
    }
}

// Loops playing, LFOs moving rings, meters moving, and the state changing in between the ticks:
// track states, the selection, a snapshot store and the morph pair, a knob's value and depth, a
// theme. In every theme, at every scale step and in both views the window ends up showing the
// full picture.
TEST_P (EditorRepaintsAtEachScale, AfterAnyTicksTheWindowShowsTheFullPicture)
{
    const float scale = GetParam();
    for (const int theme : { 0, 1, 2 })
    {
        for (const bool mod : { false, true })
        {
            SCOPED_TRACE ("theme " + juce::String (theme) + ", scale " + juce::String (scale)
                          + (mod ? ", MOD view" : ", input monitor"));
            OpenWindow open (scale, theme);
            auto& p = open.processor;
            auto& e = *open.editor;
            if (mod)
            {
                e.monModButton.setToggleState (true, juce::sendNotification);   // its click handler, at once
                ASSERT_TRUE (e.modView);
                ASSERT_TRUE (e.lfoPanels[(size_t) e.selectedLfo]->isShowing());
                open.tick();
            }

            const std::pair<const char*, std::function<void()>> changes[] = {
                { "a track armed", [&] { p.tracks[2].playState = 1; } },
                { "overdubbing and recording", [&] { p.tracks[3].playState = 4; p.tracks[1].playState = 2; } },
                { "back to playing", [&] { p.tracks[3].playState = 3; p.tracks[1].playState = 3; } },
                { "the selection", [&] { p.selectedTrack = 5; } },
                { "a snapshot and the pair", [&] { p.storeSnapshot (6); p.morphSlotB = 6; } },
                { "a knob's value", [&] { loop_scene::setParameter (p, "REVERB", 0.8f); } },
                { "depths", [&] { p.setModulationDepth ("PAN_4", 1, 0.0f); p.setModulationDepth ("WIDTH_2", 3, 0.6f); } },
                { "a slice marker", [&] { p.tracks[6].addSliceMarker (0.8f); } },
                { "a loop emptied", [&] { p.tracks[0].length = 0; } },
                { "the theme", [&] { e.switchTheme ((theme + 1) % 3); } },
            };

            // After each change and a few ticks of moving hands, rings and meters. A ring's arc
            // near its fixed end may come out a shade apart (one step of 255) when only its
            // moving end is redrawn: the renderer sums each scanline's coverage from the left.
            // Anything more is a part left stale.
            for (const auto& [what, change] : changes)
            {
                change();
                for (int t = 0; t < 4; ++t)
                    open.tick();
                EXPECT_EQ (open.pixelsUnlikeAFullRepaint (2), 0) << "after " << what;
            }
            e.switchTheme (0);
        }
    }
}

// Nothing moving, nothing repainted: once the audio has stopped and the last changes are shown,
// a tick asks the window for no repaint at all; in the MOD view only for the LFO panel, which
// is repainted every tick for its play line.
TEST (EditorRepaints, AWindowWithNothingMovingIsNotRepainted)
{
    for (const bool mod : { false, true })
    {
        SCOPED_TRACE (mod ? "MOD view" : "input monitor");
        OpenWindow open (1.25f);
        auto& e = *open.editor;
        if (mod)
        {
            e.monModButton.setToggleState (true, juce::sendNotification);   // its click handler, at once
            ASSERT_TRUE (e.lfoPanels[(size_t) e.selectedLfo]->isShowing());
        }
        open.tick (false);
        open.tick (false);

        e.timerCallback();
        const auto pending = open.window.peer().pendingRegions().getBounds();
        if (mod)
        {
            auto& panel = *e.lfoPanels[(size_t) e.selectedLfo];
            EXPECT_TRUE (open.window.getLocalArea (&panel, panel.getLocalBounds()).expanded (2).contains (pending))
                << pending.toString();
        }
        else
        {
            EXPECT_TRUE (pending.isEmpty()) << pending.toString();
        }
        open.window.peer().performAnyPendingRepaintsNow();

        // The panel's curve and its controls are repainted on their own, and at 125 % their
        // edges fall inside a screen pixel: the renderer blends that column a shade apart from
        // a full repaint.
        EXPECT_EQ (open.pixelsUnlikeAFullRepaint (mod ? 2 : 0), 0);
    }
}

namespace
{
    // Pixels over the recording knobs ("REC_THRESH", "REC_FADE", "PLAY_FADE") that differ from the
    // same window painted without them.
    int recordingKnobTraces (OpenWindow& window)
    {
        auto& e = *window.editor;
        juce::Slider* knobs[] = { &e.recordThresholdKnob, &e.recordFadeKnob, &e.playFadeKnob };
        const auto screen = window.window.peer().screen();
        bool visible[3];
        juce::Rectangle<int> area;
        for (int k = 0; k < 3; ++k)
        {
            visible[k] = knobs[k]->isVisible();
            area = area.getUnion (window.pixelsOf (*knobs[k]));
            knobs[k]->setVisible (false);
        }
        const auto without = window.window.peer().paintAll();
        for (int k = 0; k < 3; ++k)
            knobs[k]->setVisible (visible[k]);
        window.window.peer().performAnyPendingRepaintsNow();

        int traces = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto a = screen.getPixelAt (x, y), b = without.getPixelAt (x, y);
                traces += std::abs (a.getRed() - b.getRed()) > 2 || std::abs (a.getGreen() - b.getGreen()) > 2
                                  || std::abs (a.getBlue() - b.getBlue()) > 2 ? 1 : 0;
            }
        return traces;
    }
}

// Each overlay opened, and each switch of the view, with every track playing: the repaints the
// timer asks for while the loops turn and the meters move must leave exactly the picture a full
// repaint gives, at every scale step. The audio stops before the comparison, and the slice
// editor's own timer gets its tick, so both pictures are of one and the same state.
TEST_P (EditorRepaintsAtEachScale, OverlaysAndViewSwitchesLeaveNothingStale)
{
    const float scale = GetParam();
    using Editor = BrackwaterAudioProcessorEditor;
    const std::pair<const char*, std::function<void (OpenWindow&)>> cases[] = {
        { "slice-editor", [] (OpenWindow& w) { w.click (w.editor->trackControls[0].editButton); } },
        { "randomise", [] (OpenWindow& w) { w.editor->showRandomizeConfig(); } },
        { "initialise", [] (OpenWindow& w) { w.editor->showInitDialog(); } },
        { "map", [] (OpenWindow& w)
          {
              w.click (w.editor->monModButton);
              w.tick();
              w.click (w.editor->lfoPanels[0]->mapButton);
          } },
        { "mon-to-mod", [] (OpenWindow& w) { w.click (w.editor->monModButton); } },
        { "mod-to-mon", [] (OpenWindow& w)
          {
              w.click (w.editor->monModButton);
              for (int t = 0; t < 4; ++t)
                  w.tick();
              w.click (w.editor->monModButton);
          } },
    };

    for (const auto& [what, open] : cases)
    {
        SCOPED_TRACE (juce::String (what) + " at scale " + juce::String (scale));
        OpenWindow window (scale);
        Editor& e = *window.editor;
        for (int t = 0; t < 4; ++t)
            window.tick();

        open (window);
        juce::Random random (7);
        for (int t = 0; t < 30; ++t)
            window.tickWhileAudioRuns (random);

        // Frozen: no more audio, so every moving part holds still; the slice editor repaints
        // itself from its own timer.
        window.tick (false);
        window.tick (false);
        if (e.sliceEditor.isVisible())
        {
            const auto overlay = window.window.getLocalArea (&e.sliceEditor, e.sliceEditor.getLocalBounds());
            EXPECT_TRUE (message_loop::runUntil ([&] { return window.window.peer().pendingRegions().getBounds().contains (overlay); }));
        }
        window.window.peer().performAnyPendingRepaintsNow();

        const auto name = scale == 1.25f ? "repaints-" + juce::String (what) : juce::String();
        EXPECT_EQ (window.pixelsUnlikeAFullRepaint (2, name), 0) << window.differingArea.toString();

        // The input monitor's recording knobs show in the input monitor, and nothing of them
        // through the LFO panel that covers them in the MOD view: there the window looks as it
        // would without them.
        const auto traces = recordingKnobTraces (window);
        if (e.modView)
        {
            EXPECT_EQ (traces, 0);
        }
        else if (! e.randomizeOverlay.isVisible() && ! e.initOverlay.isVisible() && ! e.sliceEditor.isVisible())
        {
            EXPECT_GT (traces, 100);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Steps, EditorRepaintsAtEachScale, testing::Values (1.0f, 1.25f, 1.5f), scaleStepName);

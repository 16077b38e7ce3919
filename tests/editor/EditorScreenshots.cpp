// Pictures of the whole window for people to look at: each theme, four and eight tracks, the
// input monitor and the MOD view, written as PNG files into the build folder's "screenshots".
#include "editor/ThemePalette.h"
#include "tests/editor/EditorTestRig.h"
#include "tests/editor/ScreenshotFiles.h"
#include "tests/editor/ScreenPeer.h"
#include "tests/support/LoopScene.h"

TEST (EditorScreenshots, WriteTheWholeWindowInEveryThemeViewAndTrackCount)
{
    const char* themeNames[] = { "classic-blue", "dark-industrial", "solid" };

    for (int theme = 0; theme < 3; ++theme)
    {
        for (int tracks : { 4, 8 })
        {
            for (bool mod : { false, true })
            {
                EditorRig rig (tracks);
                rig.close();
                rig.processor.themeIndex = theme;
                rig.open();
                auto& e = *rig.editor;

                // A few switches on and a modulated knob, so that their looks show.
                rig.hostSets ("MUTE_2", 1.0f);
                rig.hostSets ("SOLO_3", 1.0f);
                rig.hostSets ("REV_1", 1.0f);
                rig.hostSets ("SYNC", 1.0f);
                rig.hostSets ("MASTER_FILT", 0.3f);
                rig.processor.setModulationDepth ("REVERB", 2, 0.4f);
                rig.processor.setModulationDepth ("PAN_1", 5, -0.3f);
                e.timerCallback();

                if (mod)
                {
                    rig.click (e.monModButton);
                    rig.click (e.lfoTabButtons[2]);
                }

                const auto image = rig.snapshot();
                screenshots::writePng (image, juce::String (themeNames[theme]) + "-" + juce::String (tracks)
                                                  + "-tracks-" + (mod ? "mod" : "mon"), 10000);

                EXPECT_EQ (image.getWidth(), 1350);
                EXPECT_EQ (image.getHeight(), 940);
            }
        }
    }
}

namespace
{
    void writePng (const juce::Image& image, const juce::String& name)
    {
        screenshots::writePng (image, name, 1000);
    }

    // The editor over a processor in use: loops playing on every track, the tracks in each play
    // state, slices and custom markers, modulated knobs, stored snapshots with a morph pair,
    // sidechain and output levels.
    void bringToLife (EditorRig& rig, int tracks)
    {
        auto& p = rig.processor;
        loop_scene::bringToLife (p, tracks);
        p.setModulationDepth ("STUTTER_SIZE_3", 3, 0.25f);
        loop_scene::run (p, 200);

        p.tracks[1].playState = 2;
        p.tracks[2].playState = 1;
        p.tracks[3].playState = 4;
        if (tracks > 4)
        {
            p.tracks[4].length = 0;
            p.tracks[4].playState = 0;
        }
        p.selectedTrack = 0;
        p.sidechainLevel = 0.5f;
        p.outputLevel = 0.3f;
        rig.editor->timerCallback();
    }
}

TEST (EditorScreenshots, WriteTheWindowInUse)
{
    const char* themeNames[] = { "classic-blue", "dark-industrial", "solid" };
    for (int theme : { 0, 1, 2 })
    {
        for (bool mod : { false, true })
        {
            EditorRig rig (8);
            rig.close();
            rig.processor.themeIndex = theme;
            rig.open();
            bringToLife (rig, 8);
            if (mod)
                rig.click (rig.editor->monModButton);

            const juce::String name = juce::String ("in-use-") + themeNames[theme] + (mod ? "-mod" : "-mon");
            writePng (rig.snapshot(), name);

            // Close-ups at twice the size: the monitor and lanes, the snapshot strip, the master row's meters.
            auto& e = *rig.editor;
            writePng (e.createComponentSnapshot ({ 0, 0, 1350, e.laneStripArea.getBottom() }, true, 2.0f), name + "-lanes");
            writePng (e.createComponentSnapshot ({ 430, 0, 540, 30 }, true, 3.0f), name + "-snapshots");
            writePng (e.createComponentSnapshot ({ 0, 846, 560, 94 }, true, 3.0f), name + "-meters");
        }
    }

    // Four tracks in use.
    EditorRig rig (4);
    bringToLife (rig, 4);
    writePng (rig.snapshot(), "in-use-4-tracks");
}

// The window as the host shows it at 125 %, after a second of ticks with only the changed parts
// repainted, in both views.
TEST (EditorScreenshots, WriteTheWindowAt125PercentAfterASecondOfTicks)
{
    for (bool mod : { false, true })
    {
        BrackwaterAudioProcessor processor;
        processor.guiScale = 1.25f;
        processor.themeIndex = 0;
        loop_scene::bringToLife (processor, 8);
        loop_scene::run (processor, 50);

        auto editor = std::make_unique<BrackwaterAudioProcessorEditor> (processor);
        ScreenWindow window;
        window.addAndMakeVisible (*editor);
        window.childBoundsChanged (editor.get());
        window.addToDesktop (0);
        window.setVisible (true);
        editor->timerCallback();
        if (mod)
            editor->monModButton.setToggleState (true, juce::sendNotification);   // its click handler, at once

        for (int tick = 0; tick < 60; ++tick)
        {
            loop_scene::run (processor, 2);
            editor->timerCallback();
            window.peer().performAnyPendingRepaintsNow();
        }

        writePng (window.peer().screen(), juce::String ("in-use-125-percent-") + (mod ? "mod" : "mon"));
        window.removeFromDesktop();
        window.removeChildComponent (editor.get());
    }
}

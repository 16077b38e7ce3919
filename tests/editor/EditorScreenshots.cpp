// Pictures of the whole window for people to look at: each theme, four and eight tracks, the
// input monitor and the MOD view, written as PNG files into the build folder's "screenshots".
#include "editor/ThemePalette.h"
#include "tests/editor/EditorTestRig.h"

TEST (EditorScreenshots, WriteTheWholeWindowInEveryThemeViewAndTrackCount)
{
    const juce::File folder (QUINDAREL_SCREENSHOT_DIR);
    ASSERT_TRUE (folder.createDirectory());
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
                const auto file = folder.getChildFile (juce::String (themeNames[theme]) + "-" + juce::String (tracks)
                                                       + "-tracks-" + (mod ? "mod" : "mon") + ".png");
                file.deleteFile();
                juce::FileOutputStream out (file);
                ASSERT_TRUE (out.openedOk());
                ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
                out.flush();

                EXPECT_EQ (image.getWidth(), 1350);
                EXPECT_EQ (image.getHeight(), 940);
                EXPECT_GT (file.getSize(), 10000) << file.getFullPathName();
            }
        }
    }
}

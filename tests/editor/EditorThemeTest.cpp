#include "editor/ThemePalette.h"
#include "tests/editor/EditorTestRig.h"

namespace
{
    // The colours of the roles sampled below, as each theme gives them.
    struct ThemeColours
    {
        int index;
        juce::uint32 alert, lfo5, highlight, controlBackground, trackBoxFill, sectionFill, sectionFillAlt, overlay;
    };

    const ThemeColours themes[] = {
        { 0, 0xFFDC3C3C, 0xFFFFFF00, 0xFF00B4FF, 0xFF1E2023, 0xFF1E2023, 0x99141416, 0x80323437, 0xF20F1012 },
        { 1, 0xFFE63C3C, 0xFFFFE664, 0xFFFFB43C, 0xFF202225, 0xFF202225, 0xFF191A1C, 0xFF2D2F32, 0xFF141517 },
        { 2, 0xFFFFFFFF, 0xFFFFDC32, 0xFFFFFFFF, 0xFF232323, 0xFF232323, 0xFF1C1C1C, 0xFF2D2D2D, 0xFF141414 },
        { 7, 0xFFDC3C3C, 0xFFFFFF00, 0xFF00B4FF, 0xFF1E2023, 0xFF1E2023, 0x99141416, 0x80323437, 0xF20F1012 },
    };

    void expectColourNear (juce::Colour actual, juce::Colour expected, const char* what)
    {
        EXPECT_NEAR (actual.getRed(), expected.getRed(), 2) << what << ": " << actual.toString() << " vs " << expected.toString();
        EXPECT_NEAR (actual.getGreen(), expected.getGreen(), 2) << what << ": " << actual.toString() << " vs " << expected.toString();
        EXPECT_NEAR (actual.getBlue(), expected.getBlue(), 2) << what << ": " << actual.toString() << " vs " << expected.toString();
    }
}

// The window drawn in each theme (and with a theme index outside 0 to 2), read at points whose
// colour one palette role decides.
TEST (EditorTheme, TheWindowIsDrawnInTheColoursOfItsTheme)
{
    for (const auto& theme : themes)
    {
        SCOPED_TRACE (theme.index);
        EditorRig rig (4);
        rig.close();
        rig.processor.themeIndex = theme.index;
        rig.open();
        auto& e = *rig.editor;

        rig.hostSets ("MUTE_1", 1.0f);
        rig.hostSets ("SOLO_2", 1.0f);
        rig.hostSets ("REV_3", 1.0f);
        const auto image = rig.snapshot();
        const auto at = [&image, &e] (juce::Component& c, int x, int y) { return image.getPixelAt (c.getX() + x, c.getY() + y); };

        auto& t1 = e.trackControls[0];
        expectColourNear (at (t1.muteButton, 4, 10), juce::Colour (theme.alert).darker (0.2f), "lit MUTE");
        expectColourNear (at (e.trackControls[1].soloButton, 4, 10), juce::Colour (theme.lfo5).darker (0.2f), "lit SOLO");
        expectColourNear (at (e.trackControls[2].reverseButton, 4, 10), juce::Colour (theme.highlight).darker (0.2f), "lit REV");
        expectColourNear (at (t1.clearButton, 4, 10), juce::Colour (theme.controlBackground), "unlit CLR");
        expectColourNear (at (e.delayTypeBox, 5, 9), juce::Colour (theme.controlBackground).darker (0.3f), "combo box");
        expectColourNear (at (e.reverbKnob, 24, 30), juce::Colour (theme.controlBackground).brighter (0.1f), "knob body");

        // Behind the first row of knobs: the first box of the column, away from the knob.
        expectColourNear (at (t1.panKnob, 3, 23), juce::Colour (theme.trackBoxFill), "track box");

        // The master row's section boxes, alternately filled, over its dark ground.
        const auto ground = juce::Colour (0xFF0A0A0C);
        expectColourNear (image.getPixelAt (60, 940 - 8), ground.overlaidWith (juce::Colour (theme.sectionFill)), "section");
        expectColourNear (image.getPixelAt (240, 940 - 8), ground.overlaidWith (juce::Colour (theme.sectionFillAlt)), "section alt");
        expectColourNear (image.getPixelAt (1150, 853), ground, "master row");

        // The fader's track is the same in every theme.
        auto& fader = t1.volumeFader;
        expectColourNear (at (fader, fader.getWidth() / 2 - 3, fader.getHeight() - 60), juce::Colour (0xFF191B1E), "fader track");
    }
}

// The palette is one for the module: switching the theme in one editor redraws every open one
// in the new colours.
TEST (EditorTheme, SwitchingInOneEditorRecoloursTheOthers)
{
    EditorRig first (4);
    EditorRig second (4);
    second.hostSets ("MUTE_1", 1.0f);

    first.editor->switchTheme (2);
    const auto image = second.snapshot();
    auto& mute = second.editor->trackControls[0].muteButton;
    expectColourNear (image.getPixelAt (mute.getX() + 4, mute.getY() + 10), juce::Colours::white.darker (0.2f), "lit MUTE");
    EXPECT_EQ (second.processor.themeIndex, 0);
}

// With the background image at hand the window shows it; the monitor shows the logo at its
// top left, fitted into 112 x 45.
TEST (EditorTheme, BackgroundAndLogo)
{
    EditorRig rig (4);
    auto& e = *rig.editor;
    const auto image = rig.snapshot();

    // Somewhere in the top-left of the monitor, where the logo's letters are, bright pixels.
    int bright = 0;
    for (int y = e.monitorArea.getY() + 4; y < e.monitorArea.getY() + 49; ++y)
        for (int x = e.monitorArea.getX() + 4; x < e.monitorArea.getX() + 116; ++x)
            bright += image.getPixelAt (x, y).getBrightness() > 0.5f ? 1 : 0;
    EXPECT_GT (bright, 100);

    // ... and none right of it, in the empty monitor.
    for (int y = e.monitorArea.getY() + 10; y < e.monitorArea.getY() + 40; ++y)
        EXPECT_LT (image.getPixelAt (e.monitorArea.getX() + 300, y).getBrightness(), 0.3f);

    // Without the image the window is filled with the theme's background colour.
    e.backgroundImage = {};
    e.logoImage = {};
    const auto plain = rig.snapshot();
    expectColourNear (plain.getPixelAt (675, 150), juce::Colour (0xF20F1012), "editor background");
}

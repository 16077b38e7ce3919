// Pictures of the slice editor open over the window, for people to look at: equal slices at
// several divisions, the custom markers, each per-step row and slicing switched off, written
// as PNG files into the build folder's "screenshots".
#include "editor/ThemePalette.h"
#include "tests/editor/ScreenshotFiles.h"
#include "tests/editor/SliceEditorTestRig.h"

#include <functional>

namespace
{
    void writePicture (SliceEditorRig& s, const juce::String& name)
    {
        // The track answers a waveform request at its next block, so the picture is taken once
        // to ask and once more to show it.
        s.rig.snapshot();
        s.runBlocks();
        screenshots::writePng (s.rig.snapshot(), "slice-editor-" + name, 10000);
    }
}

TEST (SliceEditorScreenshots, WriteTheSliceEditorInEveryModeAndRow)
{
    struct Picture
    {
        const char* name;
        int theme;
        std::function<void (SliceEditorRig&)> setUp;
    };

    const Picture pictures[] = {
        { "off", 0, [] (SliceEditorRig& s) { s.setDivision (0); } },
        { "equal-2", 0, [] (SliceEditorRig& s) { s.setDivision (1); } },
        { "equal-8-edited", 0, [] (SliceEditorRig& s)
          {
              s.setDivision (3);
              s.click (s.cell (1, 6));
              s.click (s.cell (3, 0));
              s.click (s.cell (5, 2), juce::ModifierKeys::rightButtonModifier);
          } },
        { "equal-16-shuffled", 0, [] (SliceEditorRig& s)
          {
              s.setDivision (4);
              s.rig.click (s.overlay.randomPatternButton);
          } },
        { "equal-64-shuffled", 0, [] (SliceEditorRig& s)
          {
              s.setDivision (6);
              s.rig.click (s.overlay.randomPatternButton);
          } },
        { "custom-markers", 0, [] (SliceEditorRig& s)
          {
              s.setMarkers ({ 0.0f, 0.125f, 0.2f, 0.5f, 0.625f, 0.9f });
              s.click (s.cell (0, 3));
              s.click (s.cell (4, 4), juce::ModifierKeys::rightButtonModifier);
          } },
        { "custom-random-solid", 2, [] (SliceEditorRig& s)
          {
              s.setDivision (7);
              s.rig.click (s.overlay.randomSlicesButton);
              s.runBlocks();
              s.rig.click (s.overlay.randomPatternButton);
          } },
    };

    for (const auto& picture : pictures)
    {
        SliceEditorRig s;
        applyThemeByIndex (picture.theme);
        picture.setUp (s);
        writePicture (s, picture.name);
    }

    // Each per-step row, with values drawn at random over 16 equal slices.
    const char* rowNames[] = { "stutter", "decay", "pan", "width", "reverse" };
    for (int row = 1; row <= 5; ++row)
    {
        SliceEditorRig s;
        s.setDivision (4);
        s.overlay.rowSelector.setSelectedId (row, juce::sendNotificationSync);
        s.rig.click (s.overlay.randomRowButton);
        writePicture (s, juce::String ("row-") + rowNames[row - 1]);
    }
}

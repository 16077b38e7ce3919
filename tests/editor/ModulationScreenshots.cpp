// Pictures of the MOD view for people to look at, written as PNG files into the build folder's
// "screenshots": the LFO panel in each shape, a table drawn with the mouse, the assignment mode
// with the rings it leaves and the overlay's menu.
#include "tests/editor/EditorTestRig.h"
#include "tests/editor/ScreenshotFiles.h"
#include "tests/editor/PopupMenuDriver.h"

namespace
{
    using screenshots::writePng;

    // The header and top section of the window, where the MOD view sits, at twice the size.
    juce::Image topSection (EditorRig& rig)
    {
        return rig.editor->createComponentSnapshot ({ 0, 0, 1350, 140 }, true, 2.0f);
    }

    void showLfo (EditorRig& rig, int lfo)
    {
        if (! rig.editor->monModButton.getToggleState())
            rig.click (rig.editor->monModButton);
        rig.click (rig.editor->lfoTabButtons[(size_t) lfo]);
    }
}

TEST (ModulationScreenshots, LfoPanelInEveryShape)
{
    const char* shapes[] = { "sine", "tri", "saw", "square", "random", "rampup", "rampdown" };

    for (int shape = 0; shape < 7; ++shape)
    {
        EditorRig rig;
        const int lfo = shape;   // each shape on its own LFO, in that LFO's colour
        rig.hostSets ("LFO" + juce::String (lfo + 1) + "_SHAPE", (float) shape);
        rig.processor.lfos[(size_t) lfo].phase = 0.3f;
        showLfo (rig, lfo);
        writePng (topSection (rig), "mod-lfo" + juce::String (lfo + 1) + "-" + shapes[shape]);
    }
}

TEST (ModulationScreenshots, DrawnTableAndAssignmentMode)
{
    EditorRig rig;
    auto& e = *rig.editor;
    showLfo (rig, 2);
    auto& panel = *e.lfoPanels[2];
    rig.click (panel.drawButton);   // copies the sine

    // A zig-zag stroke over the first half, then a slow rise over the rest.
    const auto a = panel.getDrawingArea();
    rig.press (panel, { a.getX() + 2, a.getBottom() - 1 });
    for (int k = 1; k <= 6; ++k)
        rig.dragTo (panel, { a.getX() + k * a.getWidth() / 12, (k % 2 == 1) ? a.getY() + 4 : a.getBottom() - 4 });
    rig.release (panel, { a.getX() + a.getWidth() / 2, a.getBottom() - 4 });
    rig.press (panel, { a.getX() + a.getWidth() / 2 + 5, a.getBottom() - 10 });
    rig.dragTo (panel, { a.getRight() - 2, a.getY() + 20 });
    rig.release (panel, { a.getRight() - 2, a.getY() + 20 });
    rig.processor.lfos[2].phase = 0.62f;
    writePng (topSection (rig), "mod-lfo3-drawn-table");

    // The assignment mode on LFO 3: clicks and a drag on track knobs, rings over them.
    rig.click (panel.mapButton);
    rig.click (e.trackControls[0].filterKnob);
    rig.click (e.trackControls[1].panKnob);
    rig.click (e.trackControls[1].panKnob);
    auto& pitch = e.trackControls[2].pitchKnob;
    rig.press (pitch, pitch.getLocalBounds().getCentre());
    rig.dragTo (pitch, pitch.getLocalBounds().getCentre().translated (0, -35));
    rig.release (pitch, pitch.getLocalBounds().getCentre().translated (0, -35));
    rig.processor.lfos[2].output = 0.6f;
    e.timerCallback();
    writePng (rig.snapshot(), "mod-map-mode-lfo3");

    // The overlay's own menu on track 4's flux knob.
    auto& flux = e.trackControls[3].fluxKnob;
    rig.click (flux, juce::ModifierKeys::rightButtonModifier);
    auto* menu = popup_menu::waitForMenu();
    ASSERT_NE (menu, nullptr);
    writePng (menu->createComponentSnapshot (menu->getLocalBounds(), true, 2.0f), "mod-overlay-menu");
    popup_menu::dismiss();
}

#include "editor/MyModernLook.h"
#include "tests/editor/EditorTestRig.h"
#include "tests/editor/ScreenPeer.h"

#include <cmath>

namespace
{
    // The point on a knob's arc at normalised position p, in its parent's coordinates.
    juce::Point<float> onArc (const juce::Slider& knob, float p)
    {
        const auto geometry = MyModernLook::knobGeometry (knob.getBounds().toFloat());
        const auto rotary = knob.getRotaryParameters();
        const float angle = rotary.startAngleRadians + p * (rotary.endAngleRadians - rotary.startAngleRadians);
        return geometry.centre + juce::Point<float> (std::sin (angle), -std::cos (angle)) * geometry.arcRadius;
    }

    // The pixel of the editor's snapshot on the "REVERB" knob's arc at normalised position p.
    juce::Colour onReverbArc (EditorRig& rig, const juce::Image& image, float p)
    {
        const auto point = onArc (rig.editor->reverbKnob, p);
        return image.getPixelAt ((int) std::floor (point.x), (int) std::floor (point.y));
    }

    float distance (juce::Colour a, juce::Colour b)
    {
        return std::hypot ((float) a.getRed() - b.getRed(), (float) a.getGreen() - b.getGreen(), (float) a.getBlue() - b.getBlue());
    }

    const juce::Colour lfo3 (0xFF32DC64), lfo6 (0xFFA03CFF);   // "Classic Blue"
}

// Depths of -0.4 (LFO 3) and +0.4 (LFO 6) on "REVERB" at 0.5: the reachable range 0.1 to 0.9 is
// ringed faintly in LFO 3's colour (the first of the equal largest), and with LFO 3 at its top
// the live value 0.3 is ringed strongly from 0.3 to 0.5.
TEST (ModulationRings, RangeAndLiveArcsInTheDominantLfosColour)
{
    EditorRig rig;
    rig.hostSets ("REVERB", 0.5f);
    const auto plain = rig.snapshot();

    rig.processor.setModulationDepth ("REVERB", 2, -0.4f);
    rig.processor.setModulationDepth ("REVERB", 5, 0.4f);
    rig.processor.lfos[2].output = 1.0f;
    rig.processor.lfos[5].output = -1.0f;
    const auto ringed = rig.snapshot();

    // Live arc, 0.3 to 0.5: nearly the LFO colour itself.
    EXPECT_LT (distance (onReverbArc (rig, ringed, 0.4f), lfo3), 40.0f);

    // Range arc only, beyond the value: tinted towards LFO 3, not LFO 6.
    const auto before = onReverbArc (rig, plain, 0.8f), after = onReverbArc (rig, ringed, 0.8f);
    EXPECT_LT (distance (after, lfo3), distance (before, lfo3) - 20.0f);
    EXPECT_GT (distance (after, lfo6), distance (after, lfo3));

    // Outside the reachable range nothing changes.
    EXPECT_EQ (onReverbArc (rig, ringed, 0.97f), onReverbArc (rig, plain, 0.97f));
}

TEST (ModulationRings, NoRingForDepthsThatDoNotCountOrWhileADialogCoversTheEditor)
{
    EditorRig rig;
    rig.hostSets ("REVERB", 0.5f);
    const auto plain = rig.snapshot();

    rig.processor.setModulationDepth ("REVERB", 0, 0.0005f);
    EXPECT_EQ (onReverbArc (rig, rig.snapshot(), 0.6f), onReverbArc (rig, plain, 0.6f));

    rig.processor.setModulationDepth ("REVERB", 0, 0.3f);
    EXPECT_NE (onReverbArc (rig, rig.snapshot(), 0.6f), onReverbArc (rig, plain, 0.6f));

    for (auto* dialog : std::initializer_list<juce::Component*> { &rig.editor->sliceEditor, &rig.editor->randomizeOverlay,
                                                                  &rig.editor->initOverlay })
    {
        // The dialogs paint over the window, so the reference is the covered window without the depth.
        dialog->setVisible (true);
        rig.processor.setModulationDepth ("REVERB", 0, 0.0f);
        const auto covered = rig.snapshot();
        rig.processor.setModulationDepth ("REVERB", 0, 0.3f);
        EXPECT_EQ (onReverbArc (rig, rig.snapshot(), 0.6f), onReverbArc (rig, covered, 0.6f));
        dialog->setVisible (false);
    }

    // The assignment overlay is transparent and leaves the rings on show.
    rig.editor->modulationOverlay.setVisible (true);
    EXPECT_NE (onReverbArc (rig, rig.snapshot(), 0.6f), onReverbArc (rig, plain, 0.6f));
}

// The tube knob, named "TUBE_DRIVE", stands for "MASTER_TUBE": modulation of that parameter
// rings it, and the timer repaints the ring as it appears and as the LFO moves it, in a host's
// window at the scale a new user starts with.
TEST (ModulationRings, TheTubeKnobIsRingedForMasterTube)
{
    BrackwaterAudioProcessor processor;
    processor.guiScale = 1.25f;
    processor.themeIndex = 0;
    auto editor = std::make_unique<BrackwaterAudioProcessorEditor> (processor);
    ScreenWindow window;
    window.addAndMakeVisible (*editor);
    window.childBoundsChanged (editor.get());
    window.addToDesktop (0);
    window.setVisible (true);

    const auto tick = [&]
    {
        editor->timerCallback();
        window.peer().performAnyPendingRepaintsNow();
    };
    const auto onTubeArc = [&] (float p)
    {
        const auto point = window.getLocalPoint (editor.get(), onArc (editor->tubeKnob, p));
        return window.peer().screen().getPixelAt ((int) std::floor (point.x), (int) std::floor (point.y));
    };

    auto& tube = *processor.apvts.getParameter ("MASTER_TUBE");
    tube.setValueNotifyingHost (0.5f);
    tick();
    tick();
    const auto plain = onTubeArc (0.7f);
    ASSERT_GT (distance (plain, lfo3), 60.0f);

    // LFO 3 at its top moves the tube from 0.5 to 0.9: the live arc shows in its colour.
    processor.setModulationDepth ("MASTER_TUBE", 2, 0.4f);
    processor.lfos[2].output = 1.0f;
    tick();
    EXPECT_LT (distance (onTubeArc (0.7f), lfo3), 40.0f);

    // At its bottom the live arc is gone and the faint range arc stays.
    processor.lfos[2].output = -1.0f;
    tick();
    const auto range = onTubeArc (0.7f);
    EXPECT_GT (distance (range, lfo3), 40.0f);
    EXPECT_LT (distance (range, lfo3), distance (plain, lfo3) - 20.0f);

    window.removeFromDesktop();
    window.removeChildComponent (editor.get());
}

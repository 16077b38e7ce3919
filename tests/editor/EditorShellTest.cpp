#include "editor/ThemePalette.h"
#include "tests/editor/EditorTestRig.h"

#include <cmath>

using Rect = juce::Rectangle<int>;

namespace
{
    bool hasCornerResizer (juce::Component& editor)
    {
        for (auto* child : editor.getChildren())
            if (dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr)
                return true;
        return false;
    }

    juce::PropertiesFile settingsFile()
    {
        return juce::PropertiesFile (BrackwaterAudioProcessor::getUserSettingsOptions());
    }
}

// Each scale step gives a window of the design size times the step, and keeps the logical
// size 1350 x 940 that the layout works in.
TEST (EditorShell, TheWindowIsTheDesignSizeTimesTheScaleStep)
{
    for (float scale : { 0.75f, 1.0f, 1.25f, 1.5f })
    {
        EditorRig rig (4, scale);
        auto& e = *rig.editor;
        SCOPED_TRACE (scale);

        EXPECT_EQ (e.getLocalBounds(), Rect (0, 0, 1350, 940));
        EXPECT_EQ (e.getTransform(), juce::AffineTransform::scale (scale));

        const auto window = e.getBoundsInParent();
        EXPECT_NEAR (window.getWidth(), 1350.0 * scale, 1.0);
        EXPECT_NEAR (window.getHeight(), 940.0 * scale, 1.0);

        // The window system's window follows.
        ASSERT_NE (e.getPeer(), nullptr);
        message_loop::runUntil ([&] { return std::abs (e.getPeer()->getBounds().getWidth() - 1350.0 * scale) <= 1.0; });
        EXPECT_NEAR (e.getPeer()->getBounds().getWidth(), 1350.0 * scale, 1.0);
        EXPECT_NEAR (e.getPeer()->getBounds().getHeight(), 940.0 * scale, 1.0);
        EXPECT_FLOAT_EQ (rig.processor.guiScale, scale);
    }
}

// A stored scale is kept when it lies within 0.01 of a step and becomes 125 % otherwise, in
// the processor too, so that is what it saves.
TEST (EditorShell, AStoredScaleOffTheStepsBecomes125Percent)
{
    const std::pair<float, float> table[] = { { 1.1f, 1.25f }, { 0.755f, 0.755f }, { 1.255f, 1.255f }, { 0.5f, 1.25f },
                                              { 2.0f, 1.25f }, { 0.0f, 1.25f }, { 1.491f, 1.491f }, { 1.489f, 1.25f } };

    for (const auto& [stored, used] : table)
    {
        BrackwaterAudioProcessor p;
        p.guiScale = stored;
        BrackwaterAudioProcessorEditor e (p);
        EXPECT_FLOAT_EQ (p.guiScale, used) << stored;
        EXPECT_EQ (e.getTransform(), juce::AffineTransform::scale (used)) << stored;
    }
}

// A host wrapper may set its own scale right after construction; the first tick in a window
// puts the editor's scale step back, once.
TEST (EditorShell, TheFirstTickInAWindowReappliesTheScaleStepOnce)
{
    BrackwaterAudioProcessor p;
    p.guiScale = 1.5f;
    BrackwaterAudioProcessorEditor e (p);

    e.setScaleFactor (1.0f);    // as the VST3 wrapper does on Linux
    e.timerCallback();          // not in a window yet: nothing happens
    EXPECT_FALSE (e.initialSizeApplied);
    EXPECT_EQ (e.getTransform(), juce::AffineTransform::scale (1.0f));

    e.addToDesktop (0);
    e.setVisible (true);
    e.setSize (1000, 696);
    e.timerCallback();
    EXPECT_TRUE (e.initialSizeApplied);
    EXPECT_EQ (e.getTransform(), juce::AffineTransform::scale (1.5f));
    EXPECT_EQ (e.getLocalBounds(), Rect (0, 0, 1350, 940));

    // Later ticks never resize.
    e.setScaleFactor (1.0f);
    e.setSize (1000, 696);
    e.timerCallback();
    EXPECT_EQ (e.getTransform(), juce::AffineTransform::scale (1.0f));
    EXPECT_EQ (e.getLocalBounds(), Rect (0, 0, 1000, 696));
    e.removeFromDesktop();
}

TEST (EditorShell, SizingKeepsTheAspectRatioWithinLimitsAndTheResizerComesAfter200ms)
{
    EditorRig rig;
    auto& e = *rig.editor;

    auto* constrainer = e.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 1350.0 / 940.0);
    EXPECT_EQ (constrainer->getMinimumWidth(), 500);
    EXPECT_EQ (constrainer->getMinimumHeight(), 400);
    EXPECT_EQ (constrainer->getMaximumWidth(), 4000);
    EXPECT_EQ (constrainer->getMaximumHeight(), 3000);

    // The host may resize from the start; the corner resizer follows later, from a delayed call
    // (no message has been delivered since the editor opened, so it cannot have come yet).
    EXPECT_TRUE (e.isResizable());
    EXPECT_FALSE (hasCornerResizer (e));
    EXPECT_TRUE (message_loop::runUntil ([&] { return hasCornerResizer (e); }));

    e.setBoundsConstrained ({ 0, 0, 2000, 900 });
    EXPECT_NEAR ((double) e.getWidth() / e.getHeight(), 1350.0 / 940.0, 0.01);
    e.setBoundsConstrained ({ 0, 0, 100, 100 });
    EXPECT_NEAR ((double) e.getWidth() / e.getHeight(), 1350.0 / 940.0, 0.01);
    EXPECT_GE (e.getWidth(), 500);
}

// An editor closed before the delayed switch to resizable leaves nothing behind that could
// touch it (the sanitizer build would report the use of the freed editor).
TEST (EditorShell, AnEditorClosedWithin200msIsNotTouchedLater)
{
    // Each closed before any message is delivered, so before its delayed call whatever the time.
    BrackwaterAudioProcessor p;
    for (int i = 0; i < 5; ++i)
    {
        auto e = std::make_unique<BrackwaterAudioProcessorEditor> (p);
        e->addToDesktop (0);
        e = nullptr;
    }

    // The timer thread calls delayed calls of the same delay in the order they were made, so
    // once the resizer of an editor opened later has come, every closed editor's call has run.
    EditorRig rig;
    EXPECT_TRUE (message_loop::runUntil ([&] { return hasCornerResizer (*rig.editor); }));
}

TEST (EditorShell, ANewEditorShowsTheMonitorWithTabOneWhateverTheLastOneShowed)
{
    EditorRig rig;
    auto& e = *rig.editor;

    // At the end of construction: the monitor, tab 1, every overlay hidden.
    EXPECT_FALSE (e.modView);
    EXPECT_EQ (e.selectedLfo, 0);
    EXPECT_TRUE (e.lfoTabButtons[0].getToggleState());
    for (auto* overlay : std::initializer_list<juce::Component*> { &e.sliceEditor, &e.modulationOverlay,
                                                                   &e.randomizeOverlay, &e.initOverlay })
        EXPECT_FALSE (overlay->isVisible());

    rig.click (e.monModButton);
    rig.click (e.lfoTabButtons[6]);
    ASSERT_TRUE (rig.editor->modView);
    ASSERT_EQ (rig.editor->selectedLfo, 6);

    rig.close();
    rig.open();
    auto& again = *rig.editor;
    EXPECT_FALSE (again.modView);
    EXPECT_FALSE (again.monModButton.getToggleState());
    EXPECT_EQ (again.selectedLfo, 0);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (again.lfoTabButtons[(size_t) i].getToggleState(), i == 0);
        EXPECT_FALSE (again.lfoPanels[(size_t) i]->isVisible());
    }
}

// A host state with six tracks loaded into a processor showing four: the editor shows the new
// columns at its next tick and lays all of them out a sixth of the width each.
TEST (EditorShell, AStateLoadRaisingTheTrackCountShowsTheNewColumnsWithinTwoTicks)
{
    juce::MemoryBlock state;
    {
        BrackwaterAudioProcessor six;
        six.numActiveTracks = 6;
        six.getStateInformation (state);
    }

    EditorRig rig (4);
    auto& e = *rig.editor;
    EXPECT_FALSE (e.trackControls[4].panKnob.isVisible());

    rig.processor.setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_EQ (rig.processor.numActiveTracks.load(), 6);

    e.timerCallback();
    e.timerCallback();

    for (int t = 0; t < 8; ++t)
        for (auto* control : e.trackControls[(size_t) t].all())
            EXPECT_EQ (control->isVisible(), t < 6) << t << " " << control->getName();

    EXPECT_EQ (e.activeTrackCount, 6);
    EXPECT_EQ (e.trackColumnAreas[4], Rect (900, 280, 225, 570));
    EXPECT_EQ (e.trackControls[5].muteButton.getBounds(), Rect (1128, 141, 42, 21));
}

TEST (EditorShell, TheThemeIndexChoosesThePaletteAndUnknownIndexesGiveClassicBlue)
{
    const std::pair<int, juce::uint32> table[] = { { 0, 0xFF00B4FF }, { 1, 0xFFFFB43C }, { 2, 0xFFFFFFFF },
                                                   { 7, 0xFF00B4FF }, { -3, 0xFF00B4FF } };

    for (const auto& [index, highlight] : table)
    {
        BrackwaterAudioProcessor p;
        p.themeIndex = index;
        BrackwaterAudioProcessorEditor e (p);
        EXPECT_EQ (themePalette.highlight, juce::Colour (highlight)) << index;
        EXPECT_EQ (e.editorThemeIndex, index);
        EXPECT_EQ (p.themeIndex, index);
    }
}

// Switching the theme stores it in the processor and the user settings file at once, recolours
// every open editor (the palette is shared) and has the lane pictures drawn again.
TEST (EditorShell, SwitchingTheThemeSavesItAndRecoloursEveryEditor)
{
    BrackwaterAudioProcessor first, second;
    first.themeIndex = 0;
    BrackwaterAudioProcessorEditor a (first);
    BrackwaterAudioProcessorEditor b (second);

    a.cachedOverviews[0] = { 0.5f };
    a.switchTheme (2);

    EXPECT_EQ (a.editorThemeIndex, 2);
    EXPECT_EQ (first.themeIndex, 2);
    EXPECT_TRUE (a.cachedOverviews[0].empty());
    EXPECT_EQ (themePalette.alertColour, juce::Colour (0xFFFFFFFF));
    EXPECT_EQ (settingsFile().getIntValue ("ThemeIndex", -1), 2);

    a.switchTheme (1);
    EXPECT_EQ (themePalette.highlight, juce::Colour (0xFFFFB43C));
    EXPECT_EQ (settingsFile().getIntValue ("ThemeIndex", -1), 1);
    EXPECT_DOUBLE_EQ (settingsFile().getDoubleValue ("guiScale", 0.0), (double) first.guiScale);
}

TEST (EditorShell, TheImagesAreEmbeddedAndDecode)
{
    EditorRig rig;
    auto& e = *rig.editor;

    ASSERT_TRUE (e.backgroundImage.isValid());
    EXPECT_EQ (e.backgroundImage.getWidth(), 2752);
    EXPECT_EQ (e.backgroundImage.getHeight(), 1372);
    ASSERT_TRUE (e.logoImage.isValid());
    EXPECT_EQ (e.logoImage.getWidth(), 1750);
    EXPECT_EQ (e.logoImage.getHeight(), 330);
    EXPECT_TRUE (e.logoImage.hasAlphaChannel());
}

TEST (EditorShell, TheUnitCircleStartsAtTwelveAndRunsClockwise)
{
    EditorRig rig;
    const auto& circle = rig.editor->unitCircle;

    EXPECT_NEAR (circle[0].x, 0.0f, 1.0e-6f);
    EXPECT_NEAR (circle[0].y, -1.0f, 1.0e-6f);
    EXPECT_NEAR (circle[100].x, 1.0f, 1.0e-6f);    // 3 o'clock: y grows downwards on screen
    EXPECT_NEAR (circle[200].y, 1.0f, 1.0e-6f);
    EXPECT_NEAR (circle[300].x, -1.0f, 1.0e-6f);
}

TEST (EditorShell, TheProcessorCreatesThisEditor)
{
    BrackwaterAudioProcessor p;
    EXPECT_TRUE (p.hasEditor());
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
    EXPECT_NE (dynamic_cast<BrackwaterAudioProcessorEditor*> (editor.get()), nullptr);
    EXPECT_EQ (p.getActiveEditor(), editor.get());
}

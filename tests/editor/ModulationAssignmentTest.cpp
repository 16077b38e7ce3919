// Assigning LFOs to controls with the mouse: the MAP buttons and the overlay they show (clicks
// that step a depth, drags that set it, its right-click menu, the press that ends the mode), and
// the editor's handler of its "Assign LFO to " menu.
#include "tests/editor/EditorTestRig.h"
#include "tests/editor/PopupMenuDriver.h"

namespace
{
    float depth (EditorRig& rig, const juce::String& id, int lfo)
    {
        return rig.processor.getModulationDepth (rig.processor.getModulationRow (id), lfo);
    }

    // Every depth of every parameter, to show what a gesture left alone.
    std::vector<float> allDepths (EditorRig& rig)
    {
        std::vector<float> depths;
        for (auto& row : rig.processor.modulationMatrix)
            for (int lfo = 0; lfo < 8; ++lfo)
                depths.push_back (row.getDepth (lfo));
        return depths;
    }

    // The MOD view with LFO `lfo`'s tab chosen and its MAP button switched on, all with the mouse.
    void mapOn (EditorRig& rig, int lfo)
    {
        auto& e = *rig.editor;
        if (! e.monModButton.getToggleState())
            rig.click (e.monModButton);
        rig.click (e.lfoTabButtons[(size_t) lfo]);
        rig.click (e.lfoPanels[(size_t) lfo]->mapButton);
    }

    juce::Point<int> centreOf (juce::Component& c) { return c.getLocalBounds().getCentre(); }
}

// MAP switches the mode on for its LFO: the overlay covers the editor in front of every control
// and the editor and the overlay edit the same LFO, as they do after a tab click.
TEST (ModulationAssignment, MapCoversTheEditorAndSelectsItsLfo)
{
    EditorRig rig;
    auto& e = *rig.editor;
    auto& overlay = e.modulationOverlay;
    auto& filter = e.trackControls[0].filterKnob;

    mapOn (rig, 2);
    EXPECT_TRUE (e.lfoPanels[2]->mapButton.getToggleState());
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_EQ (overlay.getBounds(), e.getLocalBounds());
    EXPECT_EQ (e.getComponentAt (filter.getBounds().getCentre()), &overlay);
    EXPECT_EQ (e.getComponentAt (e.lfoPanels[2]->getBounds().getCentre()), &overlay);
    EXPECT_EQ (e.selectedLfo, 2);
    EXPECT_EQ (overlay.selectedLfo, 2);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (e.lfoTabButtons[(size_t) i].getToggleState(), i == 2) << i;

    // Out of the mode, another tab, MAP again: the clicks now edit LFO 6.
    rig.click (e, { 700, 150 });
    ASSERT_FALSE (overlay.isVisible());
    rig.click (e.lfoTabButtons[5]);
    EXPECT_EQ (overlay.selectedLfo, 5);
    rig.click (e.lfoPanels[5]->mapButton);
    rig.click (filter);
    EXPECT_EQ (depth (rig, "FILT_1", 5), 0.5f);
    EXPECT_EQ (depth (rig, "FILT_1", 2), 0.0f);
}

// A click on a knob steps the selected LFO's depth: below 0.01 in size to +0.5, positive to -0.5,
// negative to 0. The knob itself is not moved, and no other depth changes.
TEST (ModulationAssignment, ClicksStepTheSelectedLfosDepth)
{
    EditorRig rig (4, 1.25f);
    HostWindow window (rig);
    auto& e = *rig.editor;
    auto& filter = e.trackControls[0].filterKnob;
    const float filterValue = rig.parameter ("FILT_1").getValue();
    rig.processor.setModulationDepth ("FILT_1", 0, 0.7f);   // another LFO on the same knob
    mapOn (rig, 2);

    // Three clicks from nothing: +0.5, -0.5, 0.
    for (float expected : { 0.5f, -0.5f, 0.0f })
    {
        rig.click (filter);
        EXPECT_EQ (depth (rig, "FILT_1", 2), expected);
    }

    struct Case { float from, to; };
    const Case cases[] = { { 0.3f, -0.5f }, { -0.3f, 0.0f }, { 0.005f, 0.5f }, { -0.0099f, 0.5f }, { 0.01f, -0.5f },
                           { 1.0f, -0.5f }, { -1.0f, 0.0f } };
    for (const auto& c : cases)
    {
        rig.processor.setModulationDepth ("FILT_1", 2, c.from);
        rig.click (filter);
        EXPECT_EQ (depth (rig, "FILT_1", 2), c.to) << c.from;
    }

    EXPECT_EQ (depth (rig, "FILT_1", 0), 0.7f);
    EXPECT_EQ (rig.parameter ("FILT_1").getValue(), filterValue);
    EXPECT_TRUE (e.modulationOverlay.isVisible());

    // The tube knob, named "TUBE_DRIVE", steps the depth of the parameter it stands for.
    auto expected = allDepths (rig);
    expected[(size_t) rig.processor.getModulationRow ("MASTER_TUBE") * 8 + 2] = 0.5f;
    rig.click (e.tubeKnob);
    EXPECT_EQ (allDepths (rig), expected);
    EXPECT_TRUE (e.modulationOverlay.isVisible());
}

// A vertical drag from a knob sets the depth from where the press left it: 100 points up add 1.0,
// clamped to -1..1; after the release the mouse edits nothing.
TEST (ModulationAssignment, DragsSetTheDepthFromThePress)
{
    EditorRig rig (4, 1.25f);
    HostWindow window (rig);
    auto& e = *rig.editor;
    auto& overlay = e.modulationOverlay;
    auto& pan = e.trackControls[1].panKnob;
    const auto press = centreOf (pan);
    mapOn (rig, 2);

    rig.press (pan, press);
    EXPECT_EQ (depth (rig, "PAN_2", 2), 0.5f);
    rig.dragTo (pan, press.translated (0, -30));
    EXPECT_NEAR (depth (rig, "PAN_2", 2), 0.8f, 1.0e-6f);
    rig.dragTo (pan, press.translated (0, 200));
    EXPECT_EQ (depth (rig, "PAN_2", 2), -1.0f);
    rig.dragTo (pan, press.translated (0, -100));
    EXPECT_EQ (depth (rig, "PAN_2", 2), 1.0f);
    rig.dragTo (pan, press.translated (40, 10));   // sideways moves do not count
    EXPECT_NEAR (depth (rig, "PAN_2", 2), 0.4f, 1.0e-6f);
    rig.release (pan, press.translated (40, 10));

    rig.send (overlay, overlay.getLocalPoint (&pan, press.translated (0, -50)), {});
    EXPECT_NEAR (depth (rig, "PAN_2", 2), 0.4f, 1.0e-6f);

    // From 0.4 the press steps to -0.5, and 100 points up then give +0.5.
    rig.press (pan, press);
    EXPECT_EQ (depth (rig, "PAN_2", 2), -0.5f);
    rig.dragTo (pan, press.translated (0, -100));
    EXPECT_NEAR (depth (rig, "PAN_2", 2), 0.5f, 1.0e-6f);
    rig.release (pan, press.translated (0, -100));
}

// A press that finds no slider ends the mode: the overlay hides and the selected LFO's MAP button
// goes off, wherever the press is and whichever button makes it. Nothing under it is operated.
TEST (ModulationAssignment, APressBesideEveryControlEndsTheMode)
{
    EditorRig rig;
    auto& e = *rig.editor;

    struct Case { const char* what; juce::Component* target; juce::Point<int> at; juce::ModifierKeys button; };
    auto& mute = e.trackControls[0].muteButton;
    const Case cases[] = {
        { "bare editor",         &e,                           { 700, 150 },           juce::ModifierKeys::leftButtonModifier },
        { "mute button",         &mute,                        centreOf (mute),        juce::ModifierKeys::leftButtonModifier },
        { "the MAP button",      &e.lfoPanels[2]->mapButton,   { 10, 10 },             juce::ModifierKeys::leftButtonModifier },
        { "the panel's curve",   e.lfoPanels[2].get(),         { 100, 40 },            juce::ModifierKeys::leftButtonModifier },
        { "right, on a box",     &e.delayTypeBox,              { 10, 5 },              juce::ModifierKeys::rightButtonModifier },
    };

    for (const auto& c : cases)
    {
        mapOn (rig, 2);
        ASSERT_TRUE (e.modulationOverlay.isVisible()) << c.what;
        e.lfoPanels[0]->mapButton.setToggleState (true, juce::dontSendNotification);   // another panel's
        const auto before = allDepths (rig);

        rig.click (*c.target, c.at, c.button);

        EXPECT_FALSE (e.modulationOverlay.isVisible()) << c.what;
        EXPECT_FALSE (e.lfoPanels[2]->mapButton.getToggleState()) << c.what;
        EXPECT_TRUE (e.lfoPanels[0]->mapButton.getToggleState()) << c.what;
        EXPECT_EQ (allDepths (rig), before) << c.what;
        EXPECT_EQ (rig.plainValue ("MUTE_1"), 0.0f) << c.what;
        EXPECT_EQ (e.selectedLfo, 2) << c.what;
        e.lfoPanels[0]->mapButton.setToggleState (false, juce::dontSendNotification);
    }
}

// The control under the mouse is the first visible slider in child order, depth first, on the
// screen; hidden sliders and everything inside hidden components are passed over.
TEST (ModulationAssignment, TheSearchSkipsHiddenSubtrees)
{
    EditorRig rig (4, 1.25f);
    HostWindow window (rig);
    auto& e = *rig.editor;
    auto& pan = e.trackControls[0].panKnob;
    auto screen = [] (juce::Component& c) { return c.getScreenBounds().getCentre(); };
    rig.click (e.monModButton);
    rig.click (e.lfoTabButtons[2]);
    auto& shown = *e.lfoPanels[2];
    auto& hidden = *e.lfoPanels[0];

    EXPECT_EQ (ModulationInteractionOverlay::findSliderAt (e, screen (pan)), &pan);
    EXPECT_EQ (ModulationInteractionOverlay::findSliderAt (e, screen (shown.rateSlider)), &shown.rateSlider);
    EXPECT_EQ (ModulationInteractionOverlay::findSliderAt (e, screen (e.trackControls[0].muteButton)), nullptr);

    // A hidden panel lying exactly under the shown one, earlier in child order.
    hidden.setBounds (shown.getBounds());
    ASSERT_LT (e.getIndexOfChildComponent (&hidden), e.getIndexOfChildComponent (&shown));
    EXPECT_EQ (ModulationInteractionOverlay::findSliderAt (e, screen (shown.rateSlider)), &shown.rateSlider);

    // A hidden knob: a press there finds nothing and ends the mode.
    rig.click (shown.mapButton);
    ASSERT_TRUE (e.modulationOverlay.isVisible());
    const auto at = pan.getLocalBounds().getCentre();
    pan.setVisible (false);
    rig.click (pan, at);
    EXPECT_FALSE (e.modulationOverlay.isVisible());
    EXPECT_EQ (depth (rig, "PAN_1", 2), 0.0f);
}

// A right press on a knob in the mode offers LFO 1 to 4 and clearing; an LFO item sets that LFO's
// depth to 0.5 whichever LFO is selected, without stepping or dragging anything.
TEST (ModulationAssignment, TheOverlaysMenuAssignsLfosOneToFour)
{
    EditorRig rig;
    auto& e = *rig.editor;
    auto& pan = e.trackControls[1].panKnob;
    rig.processor.setModulationDepth ("PAN_1", 1, 0.25f);   // another control's depth
    mapOn (rig, 2);

    auto openMenu = [&]
    {
        rig.click (pan, juce::ModifierKeys::rightButtonModifier);
        return popup_menu::waitForMenu();
    };

    auto* menu = openMenu();
    ASSERT_NE (menu, nullptr);
    EXPECT_EQ (popup_menu::itemTexts (*menu),
               juce::StringArray ({ "Assign LFO to PAN_2", "LFO 1 (Orange)", "LFO 2 (Cyan)", "LFO 3 (Green)",
                                    "LFO 4 (Pink)", "Clear All Modulation" }));
    EXPECT_EQ (depth (rig, "PAN_2", 2), 0.0f);   // no step on a right press
    ASSERT_TRUE (popup_menu::choose (*menu, "LFO 4 (Pink)"));
    EXPECT_EQ (depth (rig, "PAN_2", 3), 0.5f);
    EXPECT_EQ (depth (rig, "PAN_2", 2), 0.0f);
    EXPECT_TRUE (e.modulationOverlay.isVisible());

    // Dismissed, the menu changes nothing.
    rig.processor.setModulationDepth ("PAN_2", 6, -0.75f);
    auto before = allDepths (rig);
    ASSERT_NE (openMenu(), nullptr);
    popup_menu::dismiss();
    EXPECT_EQ (allDepths (rig), before);

    // "Clear All Modulation" zeroes the control's row and nothing else.
    menu = openMenu();
    ASSERT_NE (menu, nullptr);
    ASSERT_TRUE (popup_menu::choose (*menu, "Clear All Modulation"));
    for (int lfo = 0; lfo < 8; ++lfo)
        EXPECT_EQ (depth (rig, "PAN_2", lfo), 0.0f) << lfo;
    EXPECT_EQ (depth (rig, "PAN_1", 1), 0.25f);
    EXPECT_TRUE (e.modulationOverlay.isVisible());
}

// The editor's "Assign LFO to " menu: an LFO item selects that LFO, shows it in the MOD view and
// assigns it at 0.5, without the overlay; item 9 clears the control; anything else does nothing.
TEST (ModulationAssignment, TheEditorsMenuSelectsShowsAndAssigns)
{
    EditorRig rig;
    auto& e = *rig.editor;

    auto expectShown = [&] (int lfo, const char* what)
    {
        EXPECT_EQ (e.selectedLfo, lfo) << what;
        EXPECT_EQ (e.modulationOverlay.selectedLfo, lfo) << what;
        EXPECT_TRUE (e.monModButton.getToggleState()) << what;
        EXPECT_TRUE (e.modView) << what;
        for (int i = 0; i < 8; ++i)
        {
            EXPECT_EQ (e.lfoTabButtons[(size_t) i].getToggleState(), i == lfo) << what << " tab " << i;
            EXPECT_EQ (e.lfoPanels[(size_t) i]->isVisible(), i == lfo) << what << " panel " << i;
        }
        EXPECT_FALSE (e.modulationOverlay.isVisible()) << what;
    };

    // "LFO 6 (Purple)" on "REVERB" from the input monitor.
    e.handleAssignMenuResult (6, "REVERB");
    expectShown (5, "LFO 6");
    EXPECT_EQ (depth (rig, "REVERB", 5), 0.5f);

    // "LFO 1 (Orange)" on track 3's pan while the MOD view shows LFO 3.
    rig.click (e.lfoTabButtons[2]);
    e.handleAssignMenuResult (1, "PAN_3");
    expectShown (0, "LFO 1");
    EXPECT_EQ (depth (rig, "PAN_3", 0), 0.5f);

    // Items outside 1 to 9 (0 is a dismissed menu) change nothing.
    for (int lfo = 0; lfo < 8; ++lfo)
        rig.processor.setModulationDepth ("REVERB", lfo, 0.1f * (float) (lfo + 1));
    const auto before = allDepths (rig);
    for (int item : { 0, 10, -1 })
    {
        e.handleAssignMenuResult (item, "REVERB");
        EXPECT_EQ (allDepths (rig), before) << item;
        expectShown (0, "nothing");
    }

    // "Clear All Modulation" zeroes all eight depths of that parameter and nothing else.
    e.handleAssignMenuResult (9, "REVERB");
    for (int lfo = 0; lfo < 8; ++lfo)
        EXPECT_EQ (depth (rig, "REVERB", lfo), 0.0f) << lfo;
    EXPECT_EQ (depth (rig, "PAN_3", 0), 0.5f);
    expectShown (0, "cleared");

    // A name that is no parameter selects and shows, but writes nothing.
    const auto cleared = allDepths (rig);
    e.handleAssignMenuResult (8, "TUBE_DRIVE");
    expectShown (7, "LFO 8");
    EXPECT_EQ (allDepths (rig), cleared);
}

// The tube knob, named "TUBE_DRIVE" for its caption, stands for "MASTER_TUBE" in the editor's
// menu and in the assignment mode (its press, its drag and its menu), and nothing else is written.
TEST (ModulationAssignment, TheTubeKnobAssignsMasterTube)
{
    EditorRig rig (4, 1.25f);
    HostWindow window (rig);
    auto& e = *rig.editor;
    const int row = rig.processor.getModulationRow ("MASTER_TUBE");
    ASSERT_GE (row, 0);
    const auto onlyTubeDepths = [&] (std::array<float, 8> depths)
    {
        auto expected = std::vector<float> (rig.processor.modulationMatrix.size() * 8, 0.0f);
        std::copy (depths.begin(), depths.end(), expected.begin() + row * 8);
        return expected;
    };
    const auto openMenu = [&]
    {
        rig.click (e.tubeKnob, juce::ModifierKeys::rightButtonModifier);
        return popup_menu::waitForMenu();
    };

    auto* menu = openMenu();
    ASSERT_NE (menu, nullptr);
    EXPECT_EQ (popup_menu::itemTexts (*menu)[0], "Assign LFO to MASTER_TUBE");
    ASSERT_TRUE (popup_menu::choose (*menu, "LFO 3 (Green)"));
    EXPECT_EQ (allDepths (rig), onlyTubeDepths ({ 0, 0, 0.5f, 0, 0, 0, 0, 0 }));
    EXPECT_EQ (e.selectedLfo, 2);

    // In the assignment mode: a press steps LFO 5's depth, a drag 30 points up sets it.
    mapOn (rig, 4);
    const auto press = centreOf (e.tubeKnob);
    rig.press (e.tubeKnob, press);
    rig.dragTo (e.tubeKnob, press.translated (0, -30));
    rig.release (e.tubeKnob, press.translated (0, -30));
    const auto depths = allDepths (rig);
    EXPECT_NEAR (depth (rig, "MASTER_TUBE", 4), 0.8f, 1.0e-6f);
    EXPECT_EQ (allDepths (rig), onlyTubeDepths ({ 0, 0, 0.5f, 0, depths[(size_t) row * 8 + 4], 0, 0, 0 }));

    menu = openMenu();
    ASSERT_NE (menu, nullptr);
    EXPECT_EQ (popup_menu::itemTexts (*menu)[0], "Assign LFO to MASTER_TUBE");
    ASSERT_TRUE (popup_menu::choose (*menu, "Clear All Modulation"));
    EXPECT_EQ (allDepths (rig), onlyTubeDepths ({}));
    EXPECT_TRUE (e.modulationOverlay.isVisible());
}

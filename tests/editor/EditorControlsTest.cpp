/*
 * Tests the editor's controls against its parameters and its behaviour, with every check going
 * through an EditorRig that owns a processor and an editor built on it. A table of controls is
 * resolved against each new editor and checked for name, text, parent and, where bound, two-way
 * movement of its parameter. The other tests drive the editor the way a host or a hand would:
 * rig.hostSets and setValueNotifyingHost for the host, and rig.click, press and drag for the
 * mouse. Where the editor shows state by polling, the tests call timerCallback directly instead of
 * waiting for the timer. Values are read back as plain parameter values through rig.plainValue.
 */
#include "tests/editor/EditorTestRig.h"

#include <functional>
#include <vector>

using Editor = BrackwaterAudioProcessorEditor;

namespace
{
    // Track numbers are 1-based, as in the parameter IDs, so track (e, 1) is trackControls[0] and
    // "MUTE_1" belongs to it; the tests only pass 1 to 8.
    Editor::TrackControls& track (Editor& e, int number) { return e.trackControls[(size_t) number - 1]; }

    // How a control is bound: S a slider, B a button, C a combo box; '-' not bound.
    struct ControlRow
    {
        // A function rather than a reference, so that each row is resolved against the editor
        // built inside the test after controlTable has returned.
        std::function<juce::Component& (Editor&)> component;
        // Compared with getName exactly, so an empty name here requires the control to have no
        // name at all.
        juce::String name;
        juce::String text;     // buttons and toggles
        char binding;
        // The ID handed to rig.parameter; left empty on '-' rows, which are never looked up.
        juce::String parameter;
    };

// Wraps a member expression in a captureless lambda returning Component&, so that knobs, buttons
// and boxes of different types can share one table column.
#define CONTROL(expr) [] (Editor& e) -> juce::Component& { return expr; }

    // Samples only some of the tracks' controls, spread over several track numbers so that each
    // per-track ID suffix is checked against the control it belongs to.
    std::vector<ControlRow> controlTable()
    {
        return {
            { CONTROL (e.reverbKnob), "REVERB", {}, 'S', "REVERB" },
            { CONTROL (e.masterFlutterRateKnob), "MASTER_FLUTTER_RATE", {}, 'S', "MASTER_FLUTTER_RATE" },
            { CONTROL (e.sidechainReleaseKnob), "SC_RELEASE", {}, 'S', "SC_RELEASE" },
            { CONTROL (e.dryVolumeKnob), "DRY_VOL", {}, 'S', "DRY_VOL" },
            { CONTROL (e.resampleButton), "RESAMPLE", "RESAMPLE", 'B', "MASTER_RESAMPLE" },
            { CONTROL (e.tubeKnob), "TUBE_DRIVE", {}, 'S', "MASTER_TUBE" },
            { CONTROL (e.delayFeedbackKnob), "DELAY_FDBK", {}, 'S', "DELAY_FDBK" },
            { CONTROL (e.delayTypeBox), {}, {}, 'C', "DELAY_TYPE" },
            { CONTROL (e.syncModeBox), {}, {}, 'C', "SYNC_MODE" },
            { CONTROL (e.textureTypeBox), {}, {}, 'C', "TEXTURE_TYPE" },
            { CONTROL (e.texturePitchKnob), "TEXTURE_PITCH", {}, 'S', "TEXTURE_PITCH" },
            { CONTROL (e.masterSemitoneToggle), {}, "Semi", 'B', "MASTER_PITCH_QUANT" },
            { CONTROL (e.morphBlurKnob), "MORPH_BLUR", {}, 'S', "MORPH_BLUR" },
            { CONTROL (e.morphOnToggle), {}, "ON", 'B', "MORPH_ENABLE" },
            { CONTROL (e.masterStopToggle), {}, "STOP", 'B', "MASTER_STOP" },
            { CONTROL (e.syncToggle), {}, "SYNC", 'B', "SYNC" },
            { CONTROL (e.masterHarmonyButton), {}, "HARM", '-', {} },
            { CONTROL (e.randomAllButton), {}, "RND ALL", '-', {} },
            { CONTROL (e.undoRedoButton), {}, "UNDO / REDO", '-', {} },
            { CONTROL (e.snapshotGlideBar), "SNAPSHOT_GLIDE", {}, 'S', "SNAPSHOT_GLIDE" },
            { CONTROL (e.snapshotMorphBar), "SNAPSHOT_MORPH", {}, 'S', "SNAPSHOT_MORPH" },
            { CONTROL (e.monModButton), "MON_MOD", "MON / MOD", '-', {} },
            { CONTROL (e.presetPreviousButton), "<", "<", '-', {} },
            { CONTROL (e.presetNextButton), ">", ">", '-', {} },
            { CONTROL (e.navPreviousButton), "NAV_PREV", "<", '-', {} },
            { CONTROL (e.navNextButton), "NAV_NEXT", ">", '-', {} },
            { CONTROL (e.fileButton), {}, "FILE", '-', {} },
            { CONTROL (e.addTrackButton), {}, "+ TRACK", '-', {} },
            { CONTROL (track (e, 1).ghostButton), "GHOST_1", {}, '-', {} },
            { CONTROL (track (e, 1).clearButton), {}, "CLR", '-', {} },
            { CONTROL (track (e, 1).muteButton), "MUTE_1", "M", 'B', "MUTE_1" },
            { CONTROL (track (e, 3).soloButton), "SOLO_3", "S", 'B', "SOLO_3" },
            { CONTROL (track (e, 4).sidechainFeedButton), "SC_FEED_4", "SC", 'B', "SC_FEED_4" },
            { CONTROL (track (e, 2).reverseButton), "REV", "REV", 'B', "REV_2" },
            { CONTROL (track (e, 7).reverseButton), "REV", "REV", 'B', "REV_7" },
            { CONTROL (track (e, 2).volumeFader), "VOL_2", {}, 'S', "VOL_2" },
            { CONTROL (track (e, 5).fluxKnob), "FLUX_5", {}, 'S', "FLUX_5" },
            { CONTROL (track (e, 8).delaySendKnob), "DELAY_SEND_8", {}, 'S', "DELAY_SEND_8" },
            { CONTROL (track (e, 6).distortionTypeBox), {}, {}, 'C', "DIST_TYPE_6" },
            { CONTROL (track (e, 3).dividerSmoothKnob), "DIVIDER_SMOOTH_3", {}, 'S', "DIVIDER_SMOOTH_3" },
            { CONTROL (track (e, 1).stutterPositionKnob), "STUTTER_POS_1", {}, 'S', "STUTTER_POS_1" },
            { CONTROL (track (e, 2).stopToggle), {}, "STOP", 'B', "STOP_2" },
            { CONTROL (track (e, 2).stutterToggle), {}, "STUTTER", 'B', "STUTTER_2" },
            { CONTROL (track (e, 8).semitoneToggle), {}, "Semi", 'B', "PITCH_QUANT_8" },
            { CONTROL (track (e, 5).harmonyToggle), {}, "HARM", 'B', "HARM_5" },
            { CONTROL (track (e, 2).sliceDivisionBox), {}, {}, 'C', "SLICE_DIV_2" },
            { CONTROL (track (e, 4).sliceShiftKnob), "SLICE_SHIFT_4", {}, 'S', "SLICE_SHIFT_4" },
            { CONTROL (track (e, 1).editButton), {}, "EDIT", '-', {} },
            { CONTROL (track (e, 1).randomPatternButton), {}, "R.PAT", '-', {} },
            { CONTROL (track (e, 1).randomSlicesButton), {}, "R.SLC", '-', {} },
            { CONTROL (track (e, 3).morphAssignBox), {}, {}, 'C', "MORPH_ASSIGN_3" },
            { CONTROL (track (e, 1).randomRowsButton), {}, "R.AUTO", '-', {} },
        };
    }

    // A normalised value away from the parameter's present one.
    float otherValue (float present) { return present < 0.5f ? 0.75f : 0.25f; }
}

TEST (EditorControls, NamesTextsAndBindingsBothWays)
{
    // Built with eight tracks, as the hidden-track test below relies on the rig's argument, so
    // every track row refers to an active track.
    EditorRig rig (8);
    auto& e = *rig.editor;

    for (const auto& row : controlTable())
    {
        auto& c = row.component (e);
        SCOPED_TRACE (row.parameter + " / " + row.name + " / " + row.text);
        EXPECT_EQ (c.getName(), row.name);
        // Every control is a direct child of the editor, not nested in a panel.
        EXPECT_EQ (c.getParentComponent(), &e);

        // Only buttons have their text checked; the text column stays empty for other kinds of
        // control.
        if (auto* button = dynamic_cast<juce::Button*> (&c))
        {
            EXPECT_EQ (button->getButtonText(), row.text);
        }

        // Unbound rows end after the name, parent and text checks.
        if (row.binding == '-')
            continue;

        auto& p = rig.parameter (row.parameter);

        if (auto* slider = dynamic_cast<juce::Slider*> (&c))
        {
            ASSERT_EQ (row.binding, 'S');
            EXPECT_FLOAT_EQ ((float) slider->getMinimum(), p.getNormalisableRange().start);
            EXPECT_FLOAT_EQ ((float) slider->getMaximum(), p.getNormalisableRange().end);

            // The control moves the parameter, and a host change moves the control.
            slider->setValue (p.convertFrom0to1 (otherValue (p.getValue())), juce::sendNotificationSync);
            EXPECT_NEAR (rig.plainValue (row.parameter), slider->getValue(), 1.0e-4);

            // The host-to-control direction, which is expected to take effect synchronously, with
            // no message loop run.
            p.setValueNotifyingHost (0.5f);
            EXPECT_NEAR (slider->getValue(), p.convertFrom0to1 (0.5f), 1.0e-4);
        }
        else if (auto* button = dynamic_cast<juce::Button*> (&c))
        {
            ASSERT_EQ (row.binding, 'B');
            // Bound buttons must toggle on click, or a click could never change their parameter.
            EXPECT_TRUE (button->getClickingTogglesState());

            // On and off are read as normalised values above or below 0.5, so the check flips
            // whichever state the parameter starts in and then has the host restore it.
            const bool was = p.getValue() > 0.5f;
            button->setToggleState (! was, juce::sendNotificationSync);
            EXPECT_EQ (p.getValue() > 0.5f, ! was);

            p.setValueNotifyingHost (was ? 1.0f : 0.0f);
            EXPECT_EQ (button->getToggleState(), was);
        }
        else if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
        {
            ASSERT_EQ (row.binding, 'C');
            const int items = box->getNumItems();
            // Picking the last item must give normalised 1.0, and a host value of 0 must select
            // index 0, so the items span the parameter's whole range from end to end.
            box->setSelectedItemIndex (items - 1, juce::sendNotificationSync);
            EXPECT_FLOAT_EQ (p.getValue(), 1.0f);

            p.setValueNotifyingHost (0.0f);
            EXPECT_EQ (box->getSelectedItemIndex(), 0);
        }
    }
}

TEST (EditorControls, SliderKindsAndTheirCommonSettings)
{
    EditorRig rig;
    auto& e = *rig.editor;

    // Only the editor's direct children are visited, which by the first test holds every control.
    for (auto* child : e.getChildren())
    {
        auto* slider = dynamic_cast<juce::Slider*> (child);
        if (slider == nullptr)
            continue;

        SCOPED_TRACE (slider->getName());
        EXPECT_EQ (slider->getTextBoxPosition(), juce::Slider::NoTextBox);
        const auto rotary = slider->getRotaryParameters();
        // The rotary arc runs from 1.2π to 2.8π, a 288-degree sweep, with stopAtEnd so a drag
        // cannot wrap past either end.
        EXPECT_FLOAT_EQ (rotary.startAngleRadians, juce::MathConstants<float>::pi * 1.2f);
        EXPECT_FLOAT_EQ (rotary.endAngleRadians, juce::MathConstants<float>::pi * 2.8f);
        EXPECT_TRUE (rotary.stopAtEnd);

        const auto& name = slider->getName();
        // The style is chosen by name prefix: "VOL_2" is a vertical fader, "SNAPSHOT_GLIDE" a
        // horizontal bar, and anything else, such as "FLUX_5", is a rotary drag.
        const auto expected = name.startsWith ("VOL_") ? juce::Slider::LinearVertical
                            : name.startsWith ("SNAPSHOT_") ? juce::Slider::LinearHorizontal
                                                            : juce::Slider::RotaryHorizontalVerticalDrag;
        EXPECT_EQ (slider->getSliderStyle(), expected);
    }
}

TEST (EditorControls, ComboBoxItemsAndIdsAsTheBoxesShowThem)
{
    EditorRig rig;
    auto& e = *rig.editor;

    const std::pair<juce::ComboBox*, juce::StringArray> table[] = {
        { &e.delayTypeBox, { "Digital", "Tape", "PingPong", "Ghost" } },
        { &e.syncModeBox, { "Free", "1/4 Bar", "1/2 Bar", "1 Bar", "2 Bars", "4 Bars", "Auto (Quant End)" } },
        { &e.textureTypeBox, { "OFF", "VINYL DUST", "TAPE HISS", "BROKEN MOTOR", "ABYSS (DRONE)", "8-BIT", "RAIN", "RADIO", "MECHANICAL" } },
        { &track (e, 1).distortionTypeBox, { "OFF", "CRUNCH", "FOLD", "BITCRUSH" } },
        { &track (e, 8).sliceDivisionBox, { "OFF", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64", "MANUAL" } },
        { &track (e, 5).morphAssignBox, { "Dir", "A", "B" } },
    };

    for (const auto& [box, items] : table)
    {
        // The count is asserted first so the loop below never reads past the box's items; items[0]
        // names the box in a failure.
        ASSERT_EQ (box->getNumItems(), items.size()) << items[0];
        for (int i = 0; i < items.size(); ++i)
        {
            EXPECT_EQ (box->getItemText (i), items[i]);
            // IDs run from 1 because JUCE keeps ID 0 for "nothing selected": "Tape" at index 1 has
            // ID 2.
            EXPECT_EQ (box->getItemId (i), i + 1);
        }
    }

    // presetBox is included here, though it has no row in the item table.
    for (auto* box : { &track (e, 1).distortionTypeBox, &track (e, 1).sliceDivisionBox, &track (e, 1).morphAssignBox,
                       &e.presetBox })
        EXPECT_EQ (box->getJustificationType().getFlags(), juce::Justification::centred);
}

// Item k of a box stands for the k-th value of its parameter, whatever the parameter's range.
TEST (EditorControls, BoxItemsMapToTheParameterValues)
{
    EditorRig rig;
    auto& e = *rig.editor;

    // SYNC_MODE's plain values coincide with the IDs: plain 4 selects ID 4, "1 Bar", which sits at
    // index 3.
    rig.hostSets ("SYNC_MODE", 4.0f);
    EXPECT_EQ (e.syncModeBox.getText(), "1 Bar");
    e.syncModeBox.setSelectedId (7, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (rig.plainValue ("SYNC_MODE"), 7.0f);

    e.delayTypeBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (rig.plainValue ("DELAY_TYPE"), 3.0f);
    rig.hostSets ("TEXTURE_TYPE", 6.0f);
    EXPECT_EQ (e.textureTypeBox.getText(), "8-BIT");

    auto& slices = track (e, 2).sliceDivisionBox;
    slices.setSelectedId (8, juce::sendNotificationSync);
    // SLICE_DIV starts at plain 0, so ID 8, "MANUAL", gives plain 7 and ID 1 gives plain 0; each
    // box maps its k-th item to its parameter's k-th value.
    EXPECT_FLOAT_EQ (rig.plainValue ("SLICE_DIV_2"), 7.0f);
    EXPECT_EQ (slices.getText(), "MANUAL");
    slices.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (rig.plainValue ("SLICE_DIV_2"), 0.0f);

    track (e, 3).morphAssignBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (rig.plainValue ("MORPH_ASSIGN_3"), 2.0f);
    track (e, 4).distortionTypeBox.setSelectedId (2, juce::sendNotificationSync);
    // The parameter's choice name is "Crunch" while the box shows "CRUNCH", so the box's texts are
    // its own and are not copied from the parameter's choices.
    EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice&> (rig.parameter ("DIST_TYPE_4")).getCurrentChoiceName(), "Crunch");
    EXPECT_EQ (track (e, 4).distortionTypeBox.getText(), "CRUNCH");
}

// A box chosen from by hand: its menu opens in the editor's look and feel, and picking an item
// sets the parameter.
TEST (EditorControls, ABoxMenuOpensInTheEditorsLookAndPicksAnItem)
{
    EditorRig rig;
    auto& e = *rig.editor;
    auto& desktop = juce::Desktop::getInstance();
    // The menu opens as a new top-level window, so it is found as one more desktop component than
    // before the click.
    const int windowsBefore = desktop.getNumComponents();

    rig.click (e.delayTypeBox);
    // The message loop is pumped until the menu's window appears, and the test fails if it never
    // does.
    ASSERT_TRUE (message_loop::runUntil ([&] { return desktop.getNumComponents() == windowsBefore + 1; }));

    // The newest desktop component is taken to be the menu.
    auto* menu = desktop.getComponent (desktop.getNumComponents() - 1);
    EXPECT_EQ (&menu->getLookAndFeel(), &e.modernLook);

    // The menu's items, as a screen reader sees them; pressing "PingPong" chooses it.
    juce::Component* pingPong = nullptr;
    // A recursive search through all descendants for the item titled "PingPong"; it is a
    // std::function so that the lambda can call itself, and a later match overwrites an earlier
    // one.
    std::function<void (juce::Component&)> find = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (auto* handler = child->getAccessibilityHandler())
                if (handler->getTitle() == "PingPong")
                    pingPong = child;
            find (*child);
        }
    };
    find (*menu);
    ASSERT_NE (pingPong, nullptr);
    // Pressed through its accessibility action, as a screen reader would, rather than by a mouse
    // click at a guessed position.
    pingPong->getAccessibilityHandler()->getActions().invoke (juce::AccessibilityActionType::press);
    // The choice arrives through the message loop, so the loop is pumped until ID 3 is selected;
    // the result is checked by the expectations below.
    message_loop::runUntil ([&] { return e.delayTypeBox.getSelectedId() == 3; });

    EXPECT_EQ (e.delayTypeBox.getSelectedId(), 3);
    EXPECT_FLOAT_EQ (rig.plainValue ("DELAY_TYPE"), 3.0f);
}

TEST (EditorControls, MouseClicksAndDragsMoveTheirParameters)
{
    EditorRig rig;
    auto& e = *rig.editor;

    rig.click (track (e, 1).muteButton);
    EXPECT_FLOAT_EQ (rig.plainValue ("MUTE_1"), 1.0f);
    rig.click (track (e, 1).muteButton);
    EXPECT_FLOAT_EQ (rig.plainValue ("MUTE_1"), 0.0f);

    rig.click (e.morphOnToggle);
    EXPECT_FLOAT_EQ (rig.plainValue ("MORPH_ENABLE"), 1.0f);

    // Dragging a knob upwards turns it up.
    auto& knob = track (e, 2).fluxKnob;
    const auto centre = knob.getLocalBounds().getCentre();
    // Press at the centre, drag 40 pixels up and release at the same point; a rotary drag knob
    // reads upward movement as an increase.
    rig.press (knob, centre);
    rig.dragTo (knob, centre.translated (0, -40));
    rig.release (knob, centre.translated (0, -40));
    EXPECT_GT (rig.plainValue ("FLUX_2"), 0.1f);

    // The fader follows a drag down.
    const float volumeBefore = rig.plainValue ("VOL_1");
    auto& fader = track (e, 1).volumeFader;
    // The fader is vertical, so dragging from y 40 down to y 300 must lower VOL_1 from wherever it
    // started.
    rig.press (fader, { fader.getWidth() / 2, 40 });
    rig.dragTo (fader, { fader.getWidth() / 2, 300 });
    rig.release (fader, { fader.getWidth() / 2, 300 });
    EXPECT_LT (rig.plainValue ("VOL_1"), volumeBefore);
}

TEST (EditorControls, TheTracksBeyondTheActiveOnesExistHiddenAndFollowTheHost)
{
    EditorRig rig (4);
    auto& e = *rig.editor;

    int hidden = 0;
    for (int n = 1; n <= 8; ++n)
    {
        for (auto* control : track (e, n).all())
        {
            EXPECT_EQ (control->getParentComponent(), &e);
            EXPECT_EQ (control->isVisible(), n <= 4) << n << " " << control->getName();
            // Only tracks 5 to 8 can add to this count, since tracks 1 to 4 must be visible.
            hidden += control->isVisible() ? 0 : 1;
        }
    }
    // 160 controls across the four hidden tracks; this number changes with the count of controls
    // that all() returns for each track.
    EXPECT_EQ (hidden, 160);

    // Hidden controls stay attached: a host change to track 6 still moves its pan knob to plain
    // -0.5.
    rig.hostSets ("PAN_6", -0.5f);
    EXPECT_DOUBLE_EQ (track (e, 6).panKnob.getValue(), -0.5);
    rig.hostSets ("SOLO_8", 1.0f);
    EXPECT_TRUE (track (e, 8).soloButton.getToggleState());
}

TEST (EditorControls, ReverbButtonTextFollowsTheProcessorsTypeAtConstruction)
{
    // Types 0, 1 and 2 each have their own text, and each of the other values tested, including 5
    // and -1, shows "SHIM".
    const std::pair<int, const char*> table[] = { { 0, "ROOM" }, { 1, "HALL" }, { 2, "CATH" }, { 3, "SHIM" }, { 5, "SHIM" }, { -1, "SHIM" } };

    for (const auto& [type, text] : table)
    {
        BrackwaterAudioProcessor p;
        // The type is set before the editor is built because the text is read only at
        // construction.
        p.reverbType = type;
        BrackwaterAudioProcessorEditor e (p);
        EXPECT_EQ (e.reverbTypeButton.getButtonText(), text) << type;
    }
}

TEST (EditorControls, LfoTabsAreARadioGroupWithTheFirstOn)
{
    EditorRig rig;
    auto& e = *rig.editor;

    for (int i = 0; i < 8; ++i)
    {
        auto& tab = e.lfoTabButtons[(size_t) i];
        EXPECT_EQ (tab.getName(), "");
        EXPECT_EQ (tab.getButtonText(), juce::String (i + 1));
        // All eight tabs share radio group 999, so turning one on turns the others off.
        EXPECT_EQ (tab.getRadioGroupId(), 999);
        EXPECT_TRUE (tab.getClickingTogglesState());
        EXPECT_EQ (tab.getToggleState(), i == 0);
        EXPECT_FALSE (tab.isVisible());
    }

    // The tabs start hidden, so modView is set and the layout rerun directly before the click can
    // reach a visible tab.
    e.modView = true;
    e.resized();
    rig.click (e.lfoTabButtons[2]);
    EXPECT_TRUE (e.lfoTabButtons[2].getToggleState());
    EXPECT_FALSE (e.lfoTabButtons[0].getToggleState());
}

// The editor hears the mouse of the knobs marked for it (right-click menus, lane gestures), and
// of no other control.
namespace
{
    struct ListeningEditor : BrackwaterAudioProcessorEditor
    {
        using BrackwaterAudioProcessorEditor::BrackwaterAudioProcessorEditor;
        // Records the component under the mouse for every mouseDown that reaches the editor, which
        // identifies the knob a right-click came from.
        void mouseDown (const juce::MouseEvent& e) override { heard.push_back (e.eventComponent); }
        std::vector<juce::Component*> heard;
    };
}

TEST (EditorControls, TheEditorHearsTheMouseOfItsMarkedKnobsOnly)
{
    // The rig is templated on the editor type, so the editor it builds is a ListeningEditor.
    BasicEditorRig<ListeningEditor> rig;
    auto& e = *rig.editor;
    const auto right = juce::ModifierKeys::rightButtonModifier;

    const std::pair<juce::Component*, bool> table[] = {
        { &e.reverbKnob, true }, { &track (e, 2).panKnob, true }, { &e.tubeKnob, true }, { &e.dryVolumeKnob, true },
        { &e.morphBlurKnob, false }, { &e.snapshotGlideBar, false }, { &track (e, 1).volumeFader, false },
        { &track (e, 1).muteButton, false },
    };

    for (const auto& [control, heard] : table)
    {
        e.heard.clear();
        rig.click (*control, right);
        // A marked knob must pass on exactly one mouseDown, and an unmarked control none.
        EXPECT_EQ (e.heard.size(), heard ? 1u : 0u) << control->getName();
        // Guarded so that a missing event is reported by the size check above instead of indexing
        // an empty vector.
        if (heard && ! e.heard.empty())
        {
            EXPECT_EQ (e.heard[0], control);
        }
    }
}

TEST (EditorControls, GhostButtonsMirrorTheRecordTriggerAtTheNextTick)
{
    EditorRig rig;
    auto& e = *rig.editor;
    auto& ghost = track (e, 3).ghostButton;

    EXPECT_FALSE (ghost.getClickingTogglesState());
    // Alpha 0.01, checked to within one 8-bit step, 1/255.
    EXPECT_NEAR (ghost.getAlpha(), 0.01f, 1.0f / 255.0f);   // all but invisible

    rig.hostSets ("TRIG_3", 1.0f);
    // The host change alone does not reach the button; only the next tick, called directly here,
    // copies TRIG_3 into it.
    EXPECT_FALSE (ghost.getToggleState());
    e.timerCallback();
    EXPECT_TRUE (ghost.getToggleState());
    // Only the triggered track's ghost follows; track 2's stays off.
    EXPECT_FALSE (track (e, 2).ghostButton.getToggleState());

    rig.hostSets ("TRIG_3", 0.0f);
    e.timerCallback();
    EXPECT_FALSE (ghost.getToggleState());
}

TEST (EditorControls, TheSyncModeBoxIsEnabledExactlyWhileSyncIsOn)
{
    EditorRig rig;
    auto& e = *rig.editor;
    // Disabled on a fresh editor, where SYNC is off.
    EXPECT_FALSE (e.syncModeBox.isEnabled());

    rig.hostSets ("SYNC", 1.0f);
    e.timerCallback();
    EXPECT_TRUE (e.syncModeBox.isEnabled());

    // SYNC is on at this point, so the click turns it off, and the box follows at the next tick.
    rig.click (e.syncToggle);
    e.timerCallback();
    EXPECT_FALSE (e.syncModeBox.isEnabled());

    // A new editor opened while sync is on starts with the box enabled.
    rig.hostSets ("SYNC", 1.0f);
    // Reopening while SYNC is on must enable the box from the constructor alone, before any tick.
    rig.close();
    rig.open();
    EXPECT_TRUE (rig.editor->syncModeBox.isEnabled());
}

TEST (EditorControls, ThePresetBoxListsThePresetFolder)
{
    BrackwaterAudioProcessor p;
    // createTempFile gives a name that does not yet exist, which is then made into a directory.
    auto folder = juce::File::createTempFile ("presets");
    folder.createDirectory();
    // Only the .kestrel files are expected in the list, sorted by name and without their
    // extension; the .txt file is not listed.
    for (auto name : { "Bass.kestrel", "Alpha.kestrel", "Notes.txt" })
        folder.getChildFile (name).replaceWithText ("x");

    {
        // A folder that does not exist leaves the box empty and showing its placeholder text.
        p.setPresetFolder (folder.getChildFile ("missing"));
        BrackwaterAudioProcessorEditor e (p);
        EXPECT_EQ (e.presetBox.getNumItems(), 0);
        EXPECT_EQ (e.presetBox.getTextWhenNothingSelected(), "No Presets Found");
    }
    {
        p.setPresetFolder (folder);
        // The index is 0-based and the selected ID is 1-based, so index 1 selects ID 2, "Bass".
        p.currentPresetIndex = 1;
        BrackwaterAudioProcessorEditor e (p);
        ASSERT_EQ (e.presetBox.getNumItems(), 2);
        EXPECT_EQ (e.presetBox.getItemText (0), "Alpha");
        EXPECT_EQ (e.presetBox.getItemText (1), "Bass");
        EXPECT_EQ (e.presetBox.getSelectedId(), 2);
        EXPECT_EQ (e.presetBox.getTextWhenNothingSelected(), "Select Preset...");
    }

    folder.deleteRecursively();
}

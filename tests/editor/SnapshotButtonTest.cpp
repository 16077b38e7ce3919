#include "editor/ThemePalette.h"
#include "tests/editor/EditorTestRig.h"

#include <vector>

namespace
{
    const auto rightClick = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);

    // A click with Ctrl held: the window system keeps the keyboard modifiers apart from the
    // mouse buttons of an event, and mouse events take them from there.
    void ctrlClick (EditorRig& rig, juce::Component& target)
    {
        auto& held = juce::ModifierKeys::currentModifiers;
        held = held.withFlags (juce::ModifierKeys::ctrlModifier);
        rig.click (target);
        held = held.withoutFlags (juce::ModifierKeys::ctrlModifier);
    }

    // What the host hears of one parameter: gesture begins and ends and value changes, in order.
    struct HostEar : juce::AudioProcessorListener
    {
        HostEar (BrackwaterAudioProcessor& p, const juce::String& id)
            : processor (p), index (p.apvts.getParameter (id)->getParameterIndex())
        {
            processor.addListener (this);
        }
        ~HostEar() override { processor.removeListener (this); }

        void audioProcessorParameterChanged (juce::AudioProcessor*, int i, float value) override
        {
            if (i == index)
                events.push_back (value > 0.5f ? "1" : "0");
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int i) override
        {
            if (i == index)
                events.push_back ("begin");
        }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int i) override
        {
            if (i == index)
                events.push_back ("end");
        }

        int count (const std::string& what) const { return (int) std::count (events.begin(), events.end(), what); }

        BrackwaterAudioProcessor& processor;
        int index;
        std::vector<std::string> events;
    };

    juce::Colour centreColour (EditorRig& rig, SnapshotButton& button)
    {
        const auto image = rig.snapshot();
        return image.getPixelAt (button.getX() + 6, button.getY() + 6);
    }
}

TEST (SnapshotButton, NamesLabelsAndPlaces)
{
    EditorRig rig;
    for (int i = 0; i < 8; ++i)
    {
        auto& button = *rig.editor->snapshotButtons[(size_t) i];
        EXPECT_EQ (button.getName(), "Snap" + juce::String (i));
        EXPECT_EQ (button.getButtonText(), juce::String (i + 1));
        EXPECT_FALSE (button.getClickingTogglesState());
        EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (445 + 46 * i, 4, 42, 22));
    }
}

// Ctrl-clicks pick the morph pair: slots 3, 5 and 7 give A = 3, B = 5, then B = 7; slot 3 again
// clears A while B stays; the next Ctrl-click takes the free A; a slot in the pair leaves it.
TEST (SnapshotButton, CtrlClicksPickTheMorphPair)
{
    EditorRig rig;
    auto& p = rig.processor;
    const struct { int slot, a, b; } steps[] = {
        { 3, 3, -1 }, { 5, 3, 5 }, { 7, 3, 7 }, { 3, -1, 7 }, { 1, 1, 7 }, { 7, 1, -1 }, { 0, 1, 0 },
    };

    for (const auto& step : steps)
    {
        ctrlClick (rig, *rig.editor->snapshotButtons[(size_t) step.slot]);
        EXPECT_EQ (p.morphSlotA.load(), step.a) << "after Ctrl-click on " << step.slot;
        EXPECT_EQ (p.morphSlotB.load(), step.b) << "after Ctrl-click on " << step.slot;
    }

    // The pair is drawn: A in the alert colour, B in LFO 5's, both darkened by 0.2.
    EXPECT_EQ (centreColour (rig, *rig.editor->snapshotButtons[1]), themePalette.alertColour.darker (0.2f));
    EXPECT_EQ (centreColour (rig, *rig.editor->snapshotButtons[0]), themePalette.lfoColour5.darker (0.2f));
    EXPECT_EQ (centreColour (rig, *rig.editor->snapshotButtons[2]), themePalette.controlBackground);

    // Nothing was stored or recalled on the way.
    for (const auto& slot : p.snapshots)
        EXPECT_FALSE (slot.isValid);
}

// A Ctrl-click opens no change gesture and so must close none: the host hears nothing of the
// trigger, before or after a plain click that pairs its own begin and end.
TEST (SnapshotButton, ACtrlClickNeitherBeginsNorEndsAGesture)
{
    EditorRig rig;
    HostEar ear (rig.processor, "SNAP_TRIG_4");
    auto& button = *rig.editor->snapshotButtons[3];

    ctrlClick (rig, button);
    EXPECT_TRUE (ear.events.empty());

    rig.click (button);
    ctrlClick (rig, button);
    ctrlClick (rig, button);
    EXPECT_EQ (ear.count ("begin"), 1);
    EXPECT_EQ (ear.count ("end"), 1);
    EXPECT_EQ (ear.events.back(), "end");
}

// A plain click on slot 4 writes 1 and then, on release, 0 to "SNAP_TRIG_4" inside one change
// gesture, and the slot's setting comes back; an empty slot's recall changes nothing.
TEST (SnapshotButton, AClickRecallsThroughTheTriggerInOneGesture)
{
    EditorRig rig;
    auto& p = rig.processor;
    auto& button = *rig.editor->snapshotButtons[3];

    rig.hostSets ("REVERB", 0.2f);
    p.storeSnapshot (3);
    rig.hostSets ("REVERB", 0.8f);

    HostEar ear (p, "SNAP_TRIG_4");
    rig.press (button, button.getLocalBounds().getCentre());
    ASSERT_FALSE (ear.events.empty());
    EXPECT_EQ (ear.events.front(), "begin");
    EXPECT_NE (std::find (ear.events.begin(), ear.events.end(), "1"), ear.events.end());
    EXPECT_EQ (ear.count ("end"), 0);

    rig.release (button, button.getLocalBounds().getCentre());
    EXPECT_EQ (ear.events.back(), "end");
    EXPECT_EQ (ear.events[ear.events.size() - 2], "0");
    EXPECT_EQ (ear.count ("begin"), 1);
    EXPECT_EQ (ear.count ("end"), 1);
    EXPECT_EQ (rig.parameter ("SNAP_TRIG_4").getValue(), 0.0f);

    // The recall is deferred to the message thread.
    EXPECT_TRUE (message_loop::runUntil ([&] { return std::abs (rig.plainValue ("REVERB") - 0.2f) < 1.0e-4f; }));
    EXPECT_NEAR (rig.plainValue ("REVERB"), 0.2f, 1.0e-4f);

    // Slot 6 holds nothing: the request goes out, the setting stays.
    rig.click (*rig.editor->snapshotButtons[5]);
    EXPECT_TRUE (p.deferredWork.hasWaiting());
    EXPECT_TRUE (message_loop::runUntil ([&] { return ! p.deferredWork.hasWaiting(); }));   // and is served
    EXPECT_NEAR (rig.plainValue ("REVERB"), 0.2f, 1.0e-4f);
}

// A right-click stores the present setting into the slot, which turns to the stored colour;
// the press and its release send nothing to the slot's trigger.
TEST (SnapshotButton, ARightClickStoresAndSendsNothing)
{
    EditorRig rig;
    auto& p = rig.processor;
    auto& button = *rig.editor->snapshotButtons[2];
    const auto empty = centreColour (rig, button);
    EXPECT_EQ (empty, themePalette.controlBackground);

    HostEar ear (p, "SNAP_TRIG_3");
    rig.hostSets ("REVERB", 0.35f);
    rig.click (button, rightClick);

    EXPECT_TRUE (ear.events.empty());
    ASSERT_TRUE (p.snapshots[2].isValid);
    EXPECT_NEAR (p.snapshots[2].storedValues().at ("REVERB"), 0.35f, 1.0e-4f);
    EXPECT_EQ (centreColour (rig, button), themePalette.highlight.darker (0.4f));

    // Held down, any slot shows the highlight colour.
    rig.press (button, button.getLocalBounds().getCentre());
    EXPECT_EQ (centreColour (rig, button), themePalette.highlight);
    rig.release (button, button.getLocalBounds().getCentre());
}

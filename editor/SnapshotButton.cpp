/*
 * Handles the mouse and the drawing of one snapshot button. A right-click stores the slot. A
 * Ctrl-click edits the morph pair held in the processor's two atomics. A plain click begins a
 * change gesture on the slot's trigger parameter and sets it to 1, keeping it in openGesture until
 * mouseUp sets it back to 0 and ends it. Painting reads the snapshot's validity and the morph
 * slots from the processor on every repaint.
 */
#include "editor/SnapshotButton.h"

#include "editor/ThemePalette.h"
#include "engine/BrackwaterAudioProcessor.h"

SnapshotButton::SnapshotButton (BrackwaterAudioProcessor& p, int slotIndex)
    : juce::Button ("Snap" + juce::String (slotIndex)), processor (p), index (slotIndex)
{
    // The label counts from 1 while the name keeps the 0-based index: slot 0 is named "Snap0" and
    // shows "1".
    setButtonText (juce::String (slotIndex + 1));
    // The look comes from processor state in paintButton, not from a toggle state.
    setClickingTogglesState (false);
}

SnapshotButton::~SnapshotButton()
{
    // A window closed while the button is held still closes the gesture it opened.
    if (openGesture != nullptr)
        openGesture->endChangeGesture();
}

void SnapshotButton::mouseDown (const juce::MouseEvent& e)
{
    // Returns before Button::mouseDown, so a right-click neither draws the button as down nor
    // opens a gesture.
    if (e.mods.isRightButtonDown())
    {
        processor.storeSnapshot (index);
        repaint();
        return;
    }

    if (e.mods.isCtrlDown())
    {
        toggleMorphPairSlot();
        // Every sibling repaints because taking B can push out another slot. For example, with A=2
        // and B=5, a Ctrl-click on 6 makes B=6, and button 5 must lose its colour.
        if (auto* parent = getParentComponent())
            for (auto* child : parent->getChildren())
                if (auto* button = dynamic_cast<SnapshotButton*> (child))
                    button->repaint();
        return;
    }

    // Ends a gesture left open by a press whose mouseUp never came, so that no begin goes
    // unmatched.
    if (openGesture != nullptr)
        openGesture->endChangeGesture();

    // The parameter id uses the 1-based number: slot 0 looks up "SNAP_TRIG_1".
    openGesture = processor.apvts.getParameter ("SNAP_TRIG_" + juce::String (index + 1));
    if (openGesture != nullptr)
    {
        // The processor's listener sets the trigger back and recalls the slot.
        openGesture->beginChangeGesture();
        openGesture->setValueNotifyingHost (1.0f);
    }
    else
    {
        // Without the trigger parameter the slot is recalled directly, with no host gesture.
        processor.recallSnapshot (index);
    }

    juce::Button::mouseDown (e);
}

void SnapshotButton::mouseUp (const juce::MouseEvent& e)
{
    // Matches mouseDown's right-click path, which called no base handler and opened no gesture.
    if (e.mods.isRightButtonDown())
        return;

    // Only the gesture this button's own mouseDown began is ended: a Ctrl-click began none.
    if (auto* trigger = std::exchange (openGesture, nullptr))
    {
        // std::exchange clears openGesture first, so the destructor cannot end this gesture a
        // second time.
        trigger->setValueNotifyingHost (0.0f);
        trigger->endChangeGesture();
    }

    juce::Button::mouseUp (e);
}

void SnapshotButton::toggleMorphPairSlot()
{
    auto& a = processor.morphSlotA;
    auto& b = processor.morphSlotB;

    if (a.load() == index)
        a.exchange (-1);
    else if (b.load() == index)
        b.exchange (-1);
    else if (a.load() == -1)
        a.exchange (index);
    else
        b.exchange (index);
}

void SnapshotButton::paintButton (juce::Graphics& g, bool, bool shouldDrawButtonAsDown)
{
    const int a = processor.morphSlotA.load();
    const int b = processor.morphSlotB.load();
    // Checks the index against the snapshot count before reading its isValid.
    const bool valid = juce::isPositiveAndBelow (index, (int) processor.snapshots.size())
                       && processor.snapshots[(size_t) index].isValid;
    const bool inPair = index == a || index == b;

    // Later assignments win: pressed over morph A or B, and those over the stored or empty fill.
    auto fill = valid ? themePalette.highlight.darker (0.4f) : themePalette.controlBackground;
    if (index == a)
        fill = themePalette.alertColour.darker (0.2f);
    else if (index == b)
        fill = themePalette.lfoColour5.darker (0.2f);
    if (shouldDrawButtonAsDown)
        fill = themePalette.highlight;

    // Inset by 2 pixels on each side, with the size clamped at 0 for buttons smaller than 4
    // pixels.
    const juce::Rectangle<float> box (2.0f, 2.0f, (float) juce::jmax (getWidth() - 4, 0), (float) juce::jmax (getHeight() - 4, 0));
    g.setColour (fill);
    g.fillRoundedRectangle (box, 4.0f);

    g.setColour (inPair ? juce::Colours::white
                        : valid ? themePalette.highlight
                                : juce::Colours::grey.withAlpha (0.5f));
    g.drawRoundedRectangle (box, 4.0f, 1.0f);

    g.setColour (valid ? juce::Colours::white : juce::Colours::grey);
    g.setFont (10.0f);
    g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centred, false);
}

#include "editor/SnapshotButton.h"

SnapshotButton::SnapshotButton (BrackwaterAudioProcessor& p, int slotIndex)
    : juce::Button ("Snap" + juce::String (slotIndex)), processor (p), index (slotIndex)
{
    setButtonText (juce::String (slotIndex + 1));
    setClickingTogglesState (false);
}

void SnapshotButton::paintButton (juce::Graphics&, bool, bool)
{
}

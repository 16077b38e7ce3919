#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class BrackwaterAudioProcessor;

// One of the eight snapshot buttons of the header. A click recalls the slot through its
// "SNAP_TRIG_" parameter inside one change gesture, a right-click stores the present setting into
// it, and a Ctrl-click picks or drops it as one of the two slots the morph control blends.
// Named "Snap" followed by the slot index (0 to 7), labelled with the slot number (1 to 8).
class SnapshotButton : public juce::Button
{
public:
    SnapshotButton (BrackwaterAudioProcessor& processor, int index);
    ~SnapshotButton() override;

    int getIndex() const noexcept { return index; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // Ctrl-click: this slot leaves the morph pair when it is in it, else becomes A when A is
    // free, else B.
    void toggleMorphPairSlot();

    BrackwaterAudioProcessor& processor;
    int index;

    // The trigger parameter whose change gesture the last mouseDown began, until its mouseUp
    // ends it; null when none is open (right-click, Ctrl-click, or no such parameter).
    juce::RangedAudioParameter* openGesture = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SnapshotButton)
};

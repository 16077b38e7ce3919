#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class BrackwaterAudioProcessor;

// One of the eight snapshot buttons of the header: recall, store and morph-pair selection.
class SnapshotButton : public juce::Button
{
public:
    SnapshotButton (BrackwaterAudioProcessor& processor, int index);

    int getIndex() const noexcept { return index; }

private:
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    BrackwaterAudioProcessor& processor;
    int index;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SnapshotButton)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class BrackwaterAudioProcessor;

// The dialog that chooses which groups of track settings the randomise commands may change.
class RandomizeConfigOverlay : public juce::Component
{
public:
    explicit RandomizeConfigOverlay (BrackwaterAudioProcessor& processor);

private:
    BrackwaterAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RandomizeConfigOverlay)
};

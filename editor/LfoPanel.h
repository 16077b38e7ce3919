#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class BrackwaterAudioProcessor;

// The control panel of one LFO, shown in the MOD view for the selected LFO tab.
class LfoPanel : public juce::Component
{
public:
    LfoPanel (BrackwaterAudioProcessor& processor, int lfoIndex);

    // Builds and binds the panel's controls; called once by the editor's constructor.
    void setupControls();

    int getLfoIndex() const noexcept { return lfoIndex; }

    // "MAP": enters and leaves the modulation assignment mode; the editor installs its handler.
    juce::TextButton mapButton;

private:
    BrackwaterAudioProcessor& processor;
    int lfoIndex;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LfoPanel)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class BrackwaterAudioProcessor;

// The transparent layer of the modulation assignment mode: while shown it covers the editor in
// front of every control and edits the selected LFO's depth on the control under the mouse.
class ModulationInteractionOverlay : public juce::Component
{
public:
    explicit ModulationInteractionOverlay (BrackwaterAudioProcessor& processor);

    BrackwaterAudioProcessor& processor;
    juce::Component* rootComponent = nullptr;    // the component whose controls the overlay serves
    int selectedLfo = 0;                         // the LFO whose depths a drag edits
    std::function<void (juce::Slider&)> onSliderClicked;
    std::function<void()> onDismiss;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulationInteractionOverlay)
};

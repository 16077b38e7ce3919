#pragma once

#include "editor/LeftClickButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class BrackwaterAudioProcessor;

// The dialog that chooses which groups of track settings the randomise commands may change: a
// dimmed cover over the whole editor with a panel of eight switches, each bound to one of the
// processor's `randomizeGroups`, and "CLOSE". A switch takes effect when clicked; showing the
// dialog first reads every switch back from the processor, so a state loaded meanwhile shows.
class RandomizeConfigOverlay : public juce::Component
{
public:
    explicit RandomizeConfigOverlay (BrackwaterAudioProcessor& processor);
    ~RandomizeConfigOverlay() override;

    void setVisible (bool shouldBeVisible) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // The panel in the middle of an overlay of this size: the middle third across and the
    // middle half down.
    static juce::Rectangle<int> panelFor (int width, int height) noexcept;

    // "Pitch", "Filter", "Pan", "Reverse", "Stutter / Granular", "Slice Pattern",
    // "Ambient (Flux/Aura)", "Distortion": the randomise groups 0 to 7 in order.
    juce::OwnedArray<LeftClickToggleButton> toggles;
    LeftClickTextButton closeButton;

private:
    void addToggle (const juce::String& text, bool& group);

    BrackwaterAudioProcessor& processor;
    std::vector<bool*> groups;   // entry i is the switch toggles[i] writes

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RandomizeConfigOverlay)
};

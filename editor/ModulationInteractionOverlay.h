#pragma once

#include "editor/OwnedPopups.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class BrackwaterAudioProcessor;

// The transparent layer of the modulation assignment mode: while shown it covers the editor in
// front of every control and edits the selected LFO's depth on the control under the mouse. A
// left press hands the control to `onSliderClicked` (which steps its depth) and a vertical drag
// from there sets the depth continuously; a right press offers LFO 1 to 4 at depth 0.5 or
// clearing the control's modulation; a press beside every control calls `onDismiss`. It paints
// nothing: the assignments show as the rings the editor draws over its knobs.
// Message thread only; depths are written through the processor, which takes the modulation lock.
class ModulationInteractionOverlay : public juce::Component
{
public:
    explicit ModulationInteractionOverlay (BrackwaterAudioProcessor& processor);
    ~ModulationInteractionOverlay() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    // The slider of `root`'s visible subtree whose screen bounds hold `screenPoint`: children in
    // order, depth first, hidden components skipped with everything inside them.
    static juce::Slider* findSliderAt (juce::Component& root, juce::Point<int> screenPoint);

    // The result of the right-click menu for the control standing for `controlName`: items 1 to 4 set
    // that LFO's depth to 0.5, item 5 clears the control's modulation, anything else only repaints.
    void handleMenuResult (int itemId, const juce::String& controlName);

    BrackwaterAudioProcessor& processor;
    juce::Component* rootComponent = nullptr;    // the component whose controls the overlay serves
    int selectedLfo = 0;                         // the LFO whose depths a drag edits
    std::function<void (juce::Slider&)> onSliderClicked;
    std::function<void()> onDismiss;

private:
    void showMenuFor (const juce::Slider& slider, juce::Point<int> screenPosition);
    void repaintRoot();

    juce::Component::SafePointer<juce::Slider> dragSlider;
    bool isDragging = false;
    float dragStartDepth = 0.0f;
    float dragStartY = 0.0f;

    // Its right-click menu, closed when the overlay goes.
    OwnedPopups popups { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulationInteractionOverlay)
};

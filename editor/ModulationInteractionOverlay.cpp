/*
 * Turns mouse events over the editor into modulation edits for the selected LFO. Each press looks
 * up the slider under the pointer through findSliderAt in rootComponent's tree. A miss dismisses
 * the overlay, and a right press opens the assignment menu. A left press calls onSliderClicked,
 * then starts a drag from the depth read back after that call. Drags write depths through the
 * processor and repaint rootComponent so the rings follow; mouseUp ends the drag.
 */
#include "editor/ModulationInteractionOverlay.h"

#include "editor/ControlParameter.h"

#include "engine/BrackwaterAudioProcessor.h"

namespace
{
    // A vertical drag of 100 points moves a depth by 1.
    constexpr float depthPerPoint = 0.01f;

    // The items of the overlay's menu: LFO 1 to 4, then clearing every depth of the control.
    constexpr int menuLfoCount = 4;
    constexpr int clearItem = 5;
    const char* const menuLfoNames[menuLfoCount] = { "LFO 1 (Orange)", "LFO 2 (Cyan)", "LFO 3 (Green)", "LFO 4 (Pink)" };
}

ModulationInteractionOverlay::ModulationInteractionOverlay (BrackwaterAudioProcessor& p)
    : processor (p)
{
    setAlwaysOnTop (true);
}

ModulationInteractionOverlay::~ModulationInteractionOverlay()
{
    onSliderClicked = nullptr;
    onDismiss = nullptr;
}

juce::Slider* ModulationInteractionOverlay::findSliderAt (juce::Component& root, juce::Point<int> screenPoint)
{
    for (auto* child : root.getChildren())
    {
        // A hidden child is skipped with everything inside it, and a slider's own children are
        // never searched.
        if (! child->isVisible())
            continue;

        if (auto* slider = dynamic_cast<juce::Slider*> (child))
        {
            if (slider->getScreenBounds().contains (screenPoint))
                return slider;
            continue;
        }

        if (auto* found = findSliderAt (*child, screenPoint))
            return found;
    }

    return nullptr;
}

void ModulationInteractionOverlay::mouseDown (const juce::MouseEvent& e)
{
    isDragging = false;
    // Without a root set, every press counts as a miss and dismisses.
    dragSlider = rootComponent != nullptr ? findSliderAt (*rootComponent, e.getScreenPosition()) : nullptr;

    if (dragSlider == nullptr)
    {
        if (onDismiss)
            onDismiss();
        return;
    }

    if (e.mods.isRightButtonDown())
    {
        showMenuFor (*dragSlider, e.getScreenPosition());
        return;
    }

    if (onSliderClicked)
        onSliderClicked (*dragSlider);

    // The drag goes on from the depth the click has just set.
    float depth = 0.0f;
    // dragSlider is a SafePointer, so it reads null here if the slider was deleted during
    // onSliderClicked.
    if (dragSlider != nullptr)
    {
        const int row = processor.getModulationRow (controlParameterID (*dragSlider));
        const float d = processor.getModulationDepth (row, selectedLfo);
        // Depths within 0.001 of zero count as zero, and a control without a row starts the drag
        // from 0.
        if (row >= 0 && std::abs (d) > 0.001f)
            depth = d;
    }

    isDragging = true;
    dragStartDepth = depth;
    dragStartY = e.position.y;
}

void ModulationInteractionOverlay::mouseDrag (const juce::MouseEvent& e)
{
    if (! isDragging || dragSlider == nullptr)
        return;

    // Example: dragging 30 points upward from a start depth of 0.5 gives 0.5 + 30 * 0.01 = 0.8;
    // the result is clamped to -1..1.
    const float depth = juce::jlimit (-1.0f, 1.0f, (dragStartY - e.position.y) * depthPerPoint + dragStartDepth);
    processor.setModulationDepth (controlParameterID (*dragSlider), selectedLfo, depth);
    repaintRoot();
}

void ModulationInteractionOverlay::mouseUp (const juce::MouseEvent&)
{
    isDragging = false;
    dragSlider = nullptr;
}

void ModulationInteractionOverlay::showMenuFor (const juce::Slider& slider, juce::Point<int> screenPosition)
{
    const auto name = controlParameterID (slider);

    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    menu.addSectionHeader ("Assign LFO to " + name);
    for (int i = 0; i < menuLfoCount; ++i)
        menu.addItem (i + 1, menuLfoNames[i]);
    menu.addItem (clearItem, "Clear All Modulation");

    // The control's name is captured by value, so the chosen item applies to it even if the slider
    // has gone by then.
    popups.showMenu (menu, OwnedPopups::menuAt (*this, screenPosition),
                     [this, name] (int item) { handleMenuResult (item, name); });
}

void ModulationInteractionOverlay::handleMenuResult (int itemId, const juce::String& controlName)
{
    // Item IDs 1 to 4 map to LFO indexes 0 to 3; any other result, such as a menu closed without a
    // choice, only repaints.
    if (itemId >= 1 && itemId <= menuLfoCount)
        processor.setModulationDepth (controlName, itemId - 1, 0.5f);
    else if (itemId == clearItem)
        processor.clearModulation (controlName);

    repaintRoot();
}

void ModulationInteractionOverlay::repaintRoot()
{
    if (rootComponent != nullptr)
        rootComponent->repaint();
}

// Assigning LFOs to controls: the MAP buttons that switch the assignment overlay on, the depth
// toggle and close action the overlay calls back, and the result of the editor's own
// "Assign LFO to " menu. The editor's `selectedLfo` and the overlay's are always set together, so
// a click and a drag in the overlay edit the same LFO. Depths go through the processor, which
// takes the modulation lock; they are read back without it.
#include "editor/BrackwaterAudioProcessorEditor.h"

#include "editor/ControlParameter.h"

#include "engine/BrackwaterAudioProcessor.h"

namespace
{
    // The depth a click or a menu assignment gives; repeated clicks step +0.5, -0.5, 0.
    constexpr float assignedDepth = 0.5f;
    constexpr int clearAllItem = 9;
}

void BrackwaterAudioProcessorEditor::installModulationHandlers()
{
    modulationOverlay.onSliderClicked = [this] (juce::Slider& slider) { toggleModulationDepth (slider); };
    modulationOverlay.onDismiss = [this] { closeModulationOverlay(); };

    for (int i = 0; i < numLfos; ++i)
        lfoPanels[(size_t) i]->mapButton.onClick = [this, i] { mapButtonClicked (i); };
}

void BrackwaterAudioProcessorEditor::showLfoTab (int lfoIndex)
{
    for (int i = 0; i < numLfos; ++i)
        lfoTabButtons[(size_t) i].setToggleState (i == lfoIndex, juce::dontSendNotification);
}

void BrackwaterAudioProcessorEditor::mapButtonClicked (int lfoIndex)
{
    if (! lfoPanels[(size_t) lfoIndex]->mapButton.getToggleState())
    {
        modulationOverlay.setVisible (false);
        return;
    }

    selectedLfo = lfoIndex;
    modulationOverlay.selectedLfo = lfoIndex;
    showLfoTab (lfoIndex);

    modulationOverlay.setBounds (getLocalBounds());
    modulationOverlay.setVisible (true);
    modulationOverlay.toFront (true);
    resized();
}

void BrackwaterAudioProcessorEditor::toggleModulationDepth (juce::Slider& slider)
{
    if (! juce::isPositiveAndBelow (selectedLfo, numLfos))
        return;

    const auto name = controlParameterID (slider);
    const float depth = audioProcessor.getModulationDepth (audioProcessor.getModulationRow (name), selectedLfo);

    float next = 0.0f;
    if (std::abs (depth) < 0.01f)
        next = assignedDepth;
    else if (depth > 0.0f)
        next = -assignedDepth;

    audioProcessor.setModulationDepth (name, selectedLfo, next);
    repaint();
}

void BrackwaterAudioProcessorEditor::closeModulationOverlay()
{
    modulationOverlay.setVisible (false);

    if (juce::isPositiveAndBelow (selectedLfo, numLfos))
        lfoPanels[(size_t) selectedLfo]->mapButton.setToggleState (false, juce::dontSendNotification);
}

void BrackwaterAudioProcessorEditor::handleAssignMenuResult (int itemId, const juce::String& controlName)
{
    if (itemId >= 1 && itemId <= numLfos)
    {
        const int lfo = itemId - 1;
        selectedLfo = lfo;
        modulationOverlay.selectedLfo = lfo;

        // The button's own click action turns the MOD view on.
        if (! monModButton.getToggleState())
            monModButton.setToggleState (true, juce::sendNotification);

        showLfoTab (lfo);
        resized();
        repaint();
        audioProcessor.setModulationDepth (controlName, lfo, assignedDepth);
    }
    else if (itemId == clearAllItem)
    {
        audioProcessor.clearModulation (controlName);
        repaint();
    }
}

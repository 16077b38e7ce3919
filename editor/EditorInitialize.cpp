// The randomise and initialise dialogs, and the reset of the whole plug-in that the initialise
// dialog confirms.
#include "editor/BrackwaterAudioProcessorEditor.h"

#include "engine/BrackwaterAudioProcessor.h"

void BrackwaterAudioProcessorEditor::showRandomizeConfig()
{
    randomizeOverlay.setVisible (true);
    randomizeOverlay.toFront (true);
}

void BrackwaterAudioProcessorEditor::showInitDialog()
{
    initOverlay.setVisible (true);
    initOverlay.toFront (true);
}

void BrackwaterAudioProcessorEditor::initializePluginState()
{
    auto& p = audioProcessor;

    // A glide left running would pull the reset parameters back towards its snapshot.
    p.endGlide();

    // Every parameter to its default; the record triggers and clear buttons go back without
    // counting as presses.
    std::vector<BrackwaterAudioProcessor::ToggleValue> toggles;
    for (auto* parameter : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged != nullptr && ToggleRestores::isToggle (ranged->paramID))
            toggles.push_back ({ ranged, ranged->getDefaultValue() });
        else
            parameter->setValueNotifyingHost (parameter->getDefaultValue());
    }
    p.restoreToggleValues (toggles);

    for (int t = 0; t < BrackwaterAudioProcessor::numTracks; ++t)
    {
        p.requestClearTrack (t);
        p.tracks[(size_t) t].resetSlices();
    }

    p.setActiveTrackCount (4);
    p.currentPresetIndex = -1;
    p.clearAllModulation();

    {
        const juce::ScopedLock lock (p.snapshotLock);
        for (auto& slot : p.snapshots)
            slot.isValid = false;
    }

    // A flat table that stays flat: a later preparation refills only tables never filled.
    for (auto& lfo : p.lfos)
    {
        for (int i = 0; i < LfoState::tableSize; ++i)
            lfo.setTableEntry (i, 0.0f);
        lfo.tableInitialized = true;
    }

    updateTrackVisibility();
    refreshPresetList();
    resized();
    repaint();
}

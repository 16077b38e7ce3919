#include "editor/LfoPanel.h"

#include "engine/BrackwaterAudioProcessor.h"

LfoPanel::LfoPanel (BrackwaterAudioProcessor& p, int index)
    : processor (p), lfoIndex (index)
{
}

void LfoPanel::setupControls()
{
}

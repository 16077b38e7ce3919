#include "editor/ModulationInteractionOverlay.h"

ModulationInteractionOverlay::ModulationInteractionOverlay (BrackwaterAudioProcessor& p)
    : processor (p)
{
    setAlwaysOnTop (true);
}

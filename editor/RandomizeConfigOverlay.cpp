#include "editor/RandomizeConfigOverlay.h"

RandomizeConfigOverlay::RandomizeConfigOverlay (BrackwaterAudioProcessor& p)
    : processor (p)
{
}

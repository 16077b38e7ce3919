#include "editor/TubeVisualizer.h"

TubeVisualizer::TubeVisualizer (BrackwaterAudioProcessor& p)
    : processor (p)
{
}

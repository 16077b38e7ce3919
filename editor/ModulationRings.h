#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class BrackwaterAudioProcessor;

// The modulation rings over an editor's modulated knobs: for every visible slider among the
// editor's direct children whose name is a parameter with LFO depths that count, the range the
// LFOs can reach and the present modulated value are drawn as arcs on the knob's own arc, in the
// colour of the dominant LFO. The geometry is the knob's (MyModernLook::knobGeometry).
void paintModulationRings (juce::Graphics& g, const juce::Component& editor, BrackwaterAudioProcessor& processor);

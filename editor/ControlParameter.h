#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The parameter a control of the editor stands for, as the right-click menus, the modulation
// assignment overlay and the modulation rings look it up. A control is named after the parameter
// it is bound to, and its name is that ID; a control that keeps another name (the tube knob is
// named "TUBE_DRIVE", by which the look and feel draws its caption) carries its parameter's ID
// beside the name.
void setControlParameterID (juce::Component& control, const juce::String& parameterID);

// The ID carried beside the name when there is one, else the control's name.
juce::String controlParameterID (const juce::Component& control);

/*
 * Keeps a control's parameter ID as a component property and reads it back, falling back to the
 * control's name when no ID was set.
 */
#include "editor/ControlParameter.h"

namespace
{
    const juce::Identifier parameterProperty ("parameterID");
}

void setControlParameterID (juce::Component& control, const juce::String& parameterID)
{
    control.getProperties().set (parameterProperty, parameterID);
}

juce::String controlParameterID (const juce::Component& control)
{
    if (const auto* id = control.getProperties().getVarPointer (parameterProperty))
        return id->toString();

    return control.getName();
}

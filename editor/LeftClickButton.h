#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A framework button that only the left mouse button operates. The framework's buttons take a
// press of any mouse button as a click; on this window a right press belongs to the right-click
// menus or to nothing, so a right press, drag or release leaves the button as it is: not drawn
// down, not toggled, not clicked. Whoever listens to the button's mouse (the editor, which opens
// the lane menu for a right press on a ghost button) still hears the event.
template <typename ButtonBase>
class LeftClickButton : public ButtonBase
{
public:
    using ButtonBase::ButtonBase;

    void mouseDown (const juce::MouseEvent& e) override
    {
        if (! e.mods.isRightButtonDown())
            ButtonBase::mouseDown (e);
    }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        if (! e.mods.isRightButtonDown())
            ButtonBase::mouseDrag (e);
    }

    void mouseUp (const juce::MouseEvent& e) override
    {
        if (! e.mods.isRightButtonDown())
            ButtonBase::mouseUp (e);
    }
};

using LeftClickTextButton = LeftClickButton<juce::TextButton>;
using LeftClickToggleButton = LeftClickButton<juce::ToggleButton>;

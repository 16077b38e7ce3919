#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The dialog that asks before the whole plug-in is reset.
class InitOverlay : public juce::Component
{
public:
    explicit InitOverlay (std::function<void()> onConfirm);

    std::function<void()> onConfirm;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InitOverlay)
};

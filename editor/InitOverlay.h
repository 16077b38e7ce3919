#pragma once

#include "editor/LeftClickButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The dialog that asks before the whole plug-in is reset: a dimmed cover over the whole editor
// with a 320 x 180 box in its middle, "CANCEL" and "INITIALIZE". "INITIALIZE" runs `onConfirm`
// (when set) and hides the dialog; "CANCEL" only hides it.
class InitOverlay : public juce::Component
{
public:
    static constexpr int boxWidth = 320;
    static constexpr int boxHeight = 180;

    explicit InitOverlay (std::function<void()> onConfirm);

    void paint (juce::Graphics&) override;
    void resized() override;

    // The box in the middle of an overlay of this size.
    static juce::Rectangle<int> boxFor (int width, int height) noexcept;

    std::function<void()> onConfirm;
    LeftClickTextButton confirmButton { "INITIALIZE" };
    LeftClickTextButton cancelButton { "CANCEL" };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InitOverlay)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Keeps a control's picture while the control itself does not change, so that a repaint of the
// window around or over it (a modulation ring moving over a knob) copies the picture instead of
// drawing the control afresh. Unlike JUCE's own image cache, the picture is made at the screen's
// pixel scale with the control's position between screen pixels taken into account, so it is
// the very pixels drawing it directly would give and is copied without resampling.
//
// The position on the screen is worked out from the control's place in `topLevel`, whose own
// top-left is taken to lie on a screen pixel (as the window's content does).
class PixelAlignedCache : public juce::CachedComponentImage
{
public:
    PixelAlignedCache (juce::Component& owner, const juce::Component& topLevel);

    void paint (juce::Graphics&) override;
    bool invalidateAll() override;
    bool invalidate (const juce::Rectangle<int>&) override;
    void releaseResources() override;

private:
    juce::Component& owner;
    const juce::Component& topLevel;
    juce::Image image;
    float scale = 0.0f;
    juce::Point<float> offset;   // the control's top-left beyond the screen pixel it lies in
    bool valid = false;
};

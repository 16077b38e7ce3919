#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class BrackwaterAudioProcessor;

// A decorative tube whose filament and glow follow the plug-in's output level: the glow grows
// with the level, and the filament turns from orange to red once the level passes 0.4. It has
// no timer of its own; the editor repaints it.
class TubeVisualizer : public juce::Component
{
public:
    explicit TubeVisualizer (BrackwaterAudioProcessor& processor);

    void paint (juce::Graphics&) override;

    static constexpr float filamentLength = 30.0f;

private:
    BrackwaterAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TubeVisualizer)
};

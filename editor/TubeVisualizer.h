#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class BrackwaterAudioProcessor;

// A decorative tube whose filament and glow follow the plug-in's output level.
class TubeVisualizer : public juce::Component
{
public:
    explicit TubeVisualizer (BrackwaterAudioProcessor& processor);

private:
    BrackwaterAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TubeVisualizer)
};

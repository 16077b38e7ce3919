#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class BrackwaterAudioProcessor;

// The sidechain input level on a decibel bar, with the ducker's threshold set by mouse.
class SidechainMeter : public juce::Component,
                       private juce::Timer
{
public:
    explicit SidechainMeter (BrackwaterAudioProcessor& processor);
    ~SidechainMeter() override;

private:
    void timerCallback() override;

    BrackwaterAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SidechainMeter)
};

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class BrackwaterAudioProcessor;

// The sidechain input level on a decibel bar (-60 dB empty, 0 dB full) that falls back by 15 %
// per frame, with the ducker's threshold ("SC_THRESH") drawn across it and set by clicking or
// dragging: the top of the meter is 1, the bottom 0. Repaints itself 60 times a second.
class SidechainMeter : public juce::Component,
                       private juce::Timer
{
public:
    explicit SidechainMeter (BrackwaterAudioProcessor& processor);
    ~SidechainMeter() override;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    // "SC_THRESH" := clamp (1 - y / height, 0, 1) for a y in the meter's own coordinates.
    void setThresholdFromY (int y);

    // The level drawn in the last frame, from which the next one falls back.
    float getDisplayLevel() const noexcept { return displayLevel; }

private:
    void timerCallback() override;

    // The bar's height in pixels for a level, -1 when no bar is drawn (0.001 or below).
    int barHeight (float level) const noexcept;

    BrackwaterAudioProcessor& processor;
    juce::RangedAudioParameter* threshold = nullptr;
    float displayLevel = 0.0f;
    float paintedThreshold = -2.0f;
    bool gestureOpen = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SidechainMeter)
};

#include "editor/SidechainMeter.h"

#include "editor/ThemePalette.h"
#include "engine/BrackwaterAudioProcessor.h"

#include <cmath>

SidechainMeter::SidechainMeter (BrackwaterAudioProcessor& p)
    : processor (p),
      threshold (p.apvts.getParameter ("SC_THRESH"))
{
    startTimerHz (60);
}

SidechainMeter::~SidechainMeter()
{
    stopTimer();
    if (gestureOpen && threshold != nullptr)
        threshold->endChangeGesture();
}

void SidechainMeter::timerCallback()
{
    repaint();
}

// A click and the drag that follows are one change of the threshold for the host's automation.
void SidechainMeter::mouseDown (const juce::MouseEvent& e)
{
    if (threshold != nullptr && ! gestureOpen)
    {
        threshold->beginChangeGesture();
        gestureOpen = true;
    }
    setThresholdFromY (e.getPosition().y);
}

void SidechainMeter::mouseDrag (const juce::MouseEvent& e)
{
    setThresholdFromY (e.getPosition().y);
}

void SidechainMeter::mouseUp (const juce::MouseEvent&)
{
    if (gestureOpen && threshold != nullptr)
        threshold->endChangeGesture();
    gestureOpen = false;
}

void SidechainMeter::setThresholdFromY (int y)
{
    if (threshold != nullptr && getHeight() > 0)
        threshold->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, 1.0f - (float) y / (float) getHeight()));
    repaint();
}

void SidechainMeter::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();

    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);

    const float level = processor.sidechainLevel.load (std::memory_order_relaxed);
    // A level that holds steady keeps the bar still; it falls back only once the level drops.
    displayLevel = level >= displayLevel ? level : displayLevel * 0.85f;

    if (displayLevel > 0.001f)
    {
        const float dB = displayLevel > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (displayLevel)) : -100.0f;
        const float p = juce::jlimit (0.0f, 1.0f, (dB + 60.0f) / 60.0f);
        const int bar = (int) ((float) (h - 8) * p);
        g.setColour (themePalette.lfoColour1);
        g.fillRect (4, h - bar - 4, w - 8, bar);
    }

    // The ducker reads the threshold as 60 t - 60 dB: the line sits on the bar's scale.
    if (threshold != nullptr)
    {
        const int y = juce::jlimit (0, juce::jmax (0, h - 1), (int) ((1.0f - threshold->getValue()) * (float) h));
        g.setColour (themePalette.lfoColour5);
        g.drawHorizontalLine (y, 0.0f, (float) w);
    }
}

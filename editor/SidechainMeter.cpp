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

// Repaints when the next frame would look different: the bar rises, falls back, or the
// threshold moved; the painted frame then takes the level on. A frame that would look the same
// is not painted, but its level is taken on all the same, so that the fall goes on frame by
// frame: a bar held full by a peak above 0 dB would otherwise never be repainted, and so never
// fall.
void SidechainMeter::timerCallback()
{
    const float level = processor.sidechainLevel.load (std::memory_order_relaxed);
    const float next = level >= displayLevel ? level : displayLevel * 0.85f;
    const float t = threshold != nullptr ? threshold->getValue() : -1.0f;

    if (barHeight (next) != barHeight (displayLevel) || t != paintedThreshold)
        repaint();
    else
        displayLevel = next;
}

int SidechainMeter::barHeight (float level) const noexcept
{
    if (! (level > 0.001f))
        return -1;

    const float dB = juce::jmax (-100.0f, 20.0f * std::log10 (level));
    return (int) ((float) (getHeight() - 8) * juce::jlimit (0.0f, 1.0f, (dB + 60.0f) / 60.0f));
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

    // -60 dB is empty, 0 dB full.
    const int bar = barHeight (displayLevel);
    if (bar >= 0)
    {
        g.setColour (themePalette.lfoColour1);
        g.fillRect (4, h - bar - 4, w - 8, bar);
    }

    // The ducker reads the threshold as 60 t - 60 dB: the line sits on the bar's scale.
    paintedThreshold = threshold != nullptr ? threshold->getValue() : -1.0f;
    if (threshold != nullptr)
    {
        const int y = juce::jlimit (0, juce::jmax (0, h - 1), (int) ((1.0f - paintedThreshold) * (float) h));
        g.setColour (themePalette.lfoColour5);
        g.drawHorizontalLine (y, 0.0f, (float) w);
    }
}

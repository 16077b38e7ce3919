/*
 * Draws the tube from the processor's atomic output level at each repaint the editor asks for,
 * keeping no state between paints.
 */
#include "editor/TubeVisualizer.h"

#include "engine/BrackwaterAudioProcessor.h"

TubeVisualizer::TubeVisualizer (BrackwaterAudioProcessor& p)
    : processor (p)
{
}

void TubeVisualizer::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float w = bounds.getWidth(), h = bounds.getHeight();

    const juce::Rectangle<float> body (bounds.getX() + 2.0f, bounds.getY() + 2.0f, juce::jmax (w - 4.0f, 0.0f), juce::jmax (h - 4.0f, 0.0f));
    g.setColour (juce::Colour (0xFF0F0F12));
    g.fillRoundedRectangle (body, 6.0f);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.drawRoundedRectangle (body, 6.0f, 1.0f);

    // The level is scaled by 1.5 and clamped, so the glow is full from a level of about 0.67
    // upwards.
    const float glow = juce::jlimit (0.0f, 1.0f, processor.outputLevel.load (std::memory_order_relaxed) * 1.5f);
    const auto centre = bounds.getCentre();
    const auto orange = juce::Colour (0xFFFFA500);

    g.setColour ((glow > 0.6f ? juce::Colour (0xFFFF6633) : orange).withAlpha (0.9f));
    // The filament is centred, 3 pixels wide and 26 high, trimmed by 2 at each end of
    // filamentLength.
    g.fillRect (centre.x - 1.5f, centre.y - filamentLength / 2.0f + 2.0f, 3.0f, filamentLength - 4.0f);

    // Grows from 0.2 to 0.6 of the width: at a width of 40 and a glow of 0.5 it is 16.
    const float radius = 0.4f * glow * w + 0.2f * w;
    // The radius is zero only when the width is zero, and then nothing is filled.
    if (radius > 0.0f)
    {
        // A radial gradient whose alpha runs from 0.3 at silence to 1.0 at full glow at the centre
        // and fades to transparent at the radius.
        g.setGradientFill (juce::ColourGradient (orange.withAlpha (0.7f * glow + 0.3f), centre,
                                                 juce::Colours::transparentBlack, centre.translated (radius, 0.0f), true));
        g.fillEllipse (juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (centre));
    }
}

// The editor's own face: background, top section, header strip, track column backgrounds and
// boxes, and the master row with its labelled sections; over the child controls, the rings of
// modulated knobs. Colours come from the theme palette by role.
#include "editor/BrackwaterAudioProcessorEditor.h"

#include "editor/ModulationRings.h"
#include "editor/ThemePalette.h"
#include "engine/BrackwaterAudioProcessor.h"

namespace
{
    // The image reduced to about `width` x `height` pixels by halving it step by step, so that
    // every source pixel counts; JUCE's single-step scaling samples only a few of them and
    // leaves a large image drawn small thin and faint.
    juce::Image reducedForDrawing (const juce::Image& image, int width, int height)
    {
        auto reduced = image;
        while (reduced.getWidth() >= 2 * width && reduced.getHeight() >= 2 * height)
            reduced = reduced.rescaled (reduced.getWidth() / 2, reduced.getHeight() / 2, juce::Graphics::highResamplingQuality);
        return reduced;
    }
}

void BrackwaterAudioProcessorEditor::paint (juce::Graphics& g)
{
    const int W = getWidth();
    g.setFont (MyModernLook::roboto (14.0f));

    if (backgroundImage.isValid())
        drawBackground (g);
    else
        g.fillAll (themePalette.editorBackground);

    paintTopSection (g);

    g.setColour (juce::Colour (0xFF050508).withAlpha (0.9f));
    g.fillRect (0, 0, W, 30);
    g.setColour (juce::Colours::white.withAlpha (0.1f));
    g.drawHorizontalLine (30, 0.0f, (float) W);

    paintTrackColumns (g);
    paintMasterRow (g);
}

// The background stretched to the editor. It is scaled once to the window's pixel size and then
// copied pixel for pixel: scaling the large image on every repaint of the 60 Hz timer would cost
// the message thread most of each frame.
void BrackwaterAudioProcessorEditor::drawBackground (juce::Graphics& g)
{
    const float pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int pixelWidth = juce::roundToInt ((float) getWidth() * pixelScale);
    const int pixelHeight = juce::roundToInt ((float) getHeight() * pixelScale);
    if (pixelWidth <= 0 || pixelHeight <= 0)
        return;

    if (scaledBackground.getWidth() != pixelWidth || scaledBackground.getHeight() != pixelHeight)
    {
        scaledBackground = juce::Image (juce::Image::ARGB, pixelWidth, pixelHeight, true);
        juce::Graphics sg (scaledBackground);
        sg.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        sg.drawImage (reducedForDrawing (backgroundImage, pixelWidth, pixelHeight), scaledBackground.getBounds().toFloat());
    }

    // Drawn at exactly the inverse of the context's scale, the copy needs no resampling.
    g.setOpacity (1.0f);
    g.drawImageTransformed (scaledBackground, juce::AffineTransform::scale (1.0f / pixelScale));
}

void BrackwaterAudioProcessorEditor::paintTopSection (juce::Graphics& g)
{
    const auto m = monitorArea.toFloat();
    if (! g.clipRegionIntersects (monitorArea.expanded (1)))
        return;

    if (modView)
    {
        g.setColour (juce::Colour (0xFF0A0A0C).withAlpha (0.8f));
        g.fillRoundedRectangle (m, 4.0f);
        g.setColour (themePalette.lfoColour (selectedLfo).withAlpha (0.2f));
        g.drawRoundedRectangle (m, 4.0f, 1.0f);
        return;
    }

    g.setColour (juce::Colour (0xFF050505).withAlpha (0.8f));
    g.fillRoundedRectangle (m, 4.0f);
    g.setColour (themePalette.highlight.withAlpha (0.3f));
    g.drawRoundedRectangle (m, 4.0f, 1.0f);

    if (logoImage.isValid())
    {
        const auto box = juce::Rectangle<int> (monitorArea.getX() + 4, monitorArea.getY() + 4, 112, 45);
        const auto placement = juce::RectanglePlacement (juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yTop);
        const auto target = placement.appliedTo (logoImage.getBounds().toFloat(), box.toFloat());

        const float pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
        const int pixelWidth = juce::jmax (1, juce::roundToInt (target.getWidth() * pixelScale));
        if (scaledLogo.getWidth() < pixelWidth || scaledLogo.getWidth() >= 2 * pixelWidth)
            scaledLogo = reducedForDrawing (logoImage, pixelWidth, juce::jmax (1, juce::roundToInt (target.getHeight() * pixelScale)));

        g.setOpacity (1.0f);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (scaledLogo, target);
    }
    else
    {
        g.setColour (themePalette.lightText);
        g.setFont (14.0f);
        g.drawText ("INPUT MONITOR",
                    juce::Rectangle<int> (monitorArea.getX() + 10, monitorArea.getY() + 5,
                                          juce::jmax (monitorArea.getWidth() - 20, 0), juce::jmax (monitorArea.getHeight() - 10, 0)),
                    juce::Justification::topLeft, true);
    }
}

void BrackwaterAudioProcessorEditor::paintTrackColumns (juce::Graphics& g)
{
    const int columns = juce::jlimit (1, numTracks, audioProcessor.numActiveTracks.load());
    const auto& strip = laneStripArea;

    for (int i = 0; i < columns; ++i)
    {
        const auto& c = trackColumnAreas[(size_t) i];
        g.setColour (themePalette.overlayBackground);
        g.fillRect (c.getX() + 1, strip.getY(), juce::jmax (c.getWidth() - 2, 0), juce::jmax (strip.getHeight() + c.getHeight(), 0));
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.drawVerticalLine (c.getRight(), (float) strip.getY(), (float) (strip.getY() + strip.getHeight() + c.getHeight()));
    }

    // Nine boxes behind each column's rows of controls, leaving the fader's strip free.
    static constexpr int shares[] = { 50, 50, 50, 50, 50, 50, 50, 100, 80 };

    for (int i = 0; i < columns; ++i)
    {
        const auto& c = trackColumnAreas[(size_t) i];
        const int cw = juce::jmax (c.getWidth() - 10, 0);
        const int ch = juce::jmax (c.getHeight() - 10, 0);
        const int head = juce::jmin (30, ch);
        const int boxWidth = juce::jmax (cw - juce::jmin ((int) (0.15 * cw), cw) - 4, 0);

        int top = c.getY() + 5 + head;
        int remaining = ch - head;

        for (const int share : shares)
        {
            const int taken = juce::jmin (share, remaining);
            const juce::Rectangle<float> box ((float) (c.getX() + 7), (float) (top + 2), (float) boxWidth,
                                              (float) juce::jmax (taken - 4, 0));
            if (g.clipRegionIntersects (box.getSmallestIntegerContainer().expanded (1)))
            {
                g.setColour (themePalette.trackBoxFill);
                g.fillRoundedRectangle (box, 4.0f);
                g.setColour (juce::Colours::white.withAlpha (0.04f));
                g.drawRoundedRectangle (box, 4.0f, 1.0f);
            }
            top += taken;
            remaining -= taken;
        }
    }
}

void BrackwaterAudioProcessorEditor::paintMasterRow (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();

    g.setColour (juce::Colour (0xFF0A0A0C));
    g.fillRect (0, H - 90, W, 90);
    g.setColour (juce::Colours::white.withAlpha (0.2f));
    g.drawHorizontalLine (H - 90, 0.0f, (float) W);

    drawSectionBox (g, 5, 110, "TEXTURE", false);
    drawSectionBox (g, 115, 130, "SIDECHAIN", true);
    drawSectionBox (g, 245, 100, "MST FILTER", false);
    drawSectionBox (g, 345, 90, "TUBE", true);
    drawSectionBox (g, 435, 120, "DELAY", false);
    drawSectionBox (g, 555, 100, "FLUTTER", true);
    drawSectionBox (g, 655, 100, "REVERB", false);
    drawSectionBox (g, 755, 100, "PITCH", true);
    drawSectionBox (g, 855, 90, "STOP FX", false);
    drawSectionBox (g, 945, 170, "MORPH", true);
}

void BrackwaterAudioProcessorEditor::drawSectionBox (juce::Graphics& g, int x, int width, const juce::String& caption,
                                                     bool alternate)
{
    const int top = getHeight() - 90;
    const juce::Rectangle<float> box ((float) x, (float) top + 5.0f, (float) width, 80.0f);
    if (! g.clipRegionIntersects (box.getSmallestIntegerContainer().expanded (1)))
        return;

    g.setColour (alternate ? themePalette.sectionFillAlt : themePalette.sectionFill);
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (juce::Colours::white.withAlpha (0.05f));
    g.drawRoundedRectangle (box, 4.0f, 1.0f);

    g.setColour (themePalette.dimText);
    g.setFont (10.0f);
    g.drawText (caption, juce::Rectangle<int> (x, top + 5, width, 12), juce::Justification::centred, true);
}

void BrackwaterAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    if (sliceEditor.isVisible() || randomizeOverlay.isVisible() || initOverlay.isVisible())
        return;

    paintModulationRings (g, *this, audioProcessor);
}

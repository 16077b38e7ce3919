// The editor's own face, in this order: background, top section (the input monitor with its
// retro-grab cells and level history, or the frame of the LFO panel), header strip, track column
// backgrounds, master row, the cached waveform rings, the live lanes (selection, state buttons
// with their labels, play hands), the boxes of each track column and the master row's labelled
// sections; over the child controls, the rings of modulated knobs. Colours come from the theme
// palette by role; what the audio thread writes is read once per frame without locks.
//
// The timer repaints parts of the window 60 times a second. Everything that does not move is
// kept as a picture at the screen's pixel scale and copied in, so that a frame draws only what
// moves: the level bars, the lanes' state buttons and hands, and the rings. The parts of the
// picture never overlap the live parts drawn after them, so the order above holds on screen.
#include "editor/BrackwaterAudioProcessorEditor.h"

#include "editor/ModulationRings.h"
#include "editor/ThemePalette.h"
#include "engine/BrackwaterAudioProcessor.h"

#include <cmath>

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

    // Element by element; a different length, or a NaN on either side, counts as different.
    template <typename T>
    bool sameValues (const std::vector<T>& a, const std::vector<T>& b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (! (a[i] == b[i]))
                return false;
        return true;
    }

    // A lane state button's colour for the track's play state (0 empty, 1 armed, 2 recording,
    // 3 playing, 4 overdubbing), brightened under the mouse unless the track records.
    juce::Colour stateColour (int playState, bool mouseOver)
    {
        juce::Colour colour;
        switch (playState)
        {
            case 2:  colour = themePalette.alertColour; break;
            case 4:  colour = themePalette.lfoColour1; break;
            case 1:  colour = themePalette.alertColour.darker (0.5f); break;
            case 3:  colour = themePalette.highlight.darker (0.2f); break;
            default: colour = juce::Colour (0xFFC0C0C0).darker (0.3f); break;
        }
        return mouseOver && playState != 2 ? colour.brighter (0.2f) : colour;
    }

    const char* stateLabel (int playState)
    {
        switch (playState)
        {
            case 1:  return "ARM";
            case 2:  return "REC";
            case 4:  return "DUB";
            default: return nullptr;
        }
    }

    juce::Colour labelInkOn (juce::Colour fill)
    {
        return fill.getPerceivedBrightness() > 0.9f ? juce::Colours::black : juce::Colours::white;
    }

    juce::Rectangle<float> circle (juce::Point<int> centre, float radius)
    {
        return { (float) centre.x - radius, (float) centre.y - radius, 2.0f * radius, 2.0f * radius };
    }
}

//==============================================================================================
juce::Point<float> BrackwaterAudioProcessorEditor::LaneGeometry::pointAt (float f, float rho) const noexcept
{
    const float angle = juce::MathConstants<float>::twoPi * f;
    return { (float) centre.x + rho * std::sin (angle), (float) centre.y - rho * std::cos (angle) };
}

BrackwaterAudioProcessorEditor::LaneGeometry BrackwaterAudioProcessorEditor::getLaneGeometry (int trackIndex) const noexcept
{
    const auto& column = trackColumnAreas[(size_t) juce::jlimit (0, numTracks - 1, trackIndex)];
    const auto& strip = laneStripArea;
    const int tw = juce::jmax (column.getWidth() - 16, 0);
    const int th = juce::jmax (strip.getHeight() - 16, 0);

    LaneGeometry lane;
    lane.centre = { column.getX() + 8 + tw / 2, strip.getY() + 8 + th / 2 };
    lane.radius = (float) juce::jmin (tw, th) / 2.0f;
    return lane;
}

int BrackwaterAudioProcessorEditor::paintedTrackCount() const noexcept
{
    return juce::jlimit (1, numTracks, audioProcessor.numActiveTracks.load());
}

//==============================================================================================
namespace
{
    void addRectangle (std::vector<juce::uint32>& key, juce::Rectangle<int> r)
    {
        for (const int v : { r.getX(), r.getY(), r.getWidth(), r.getHeight() })
            key.push_back ((juce::uint32) v);
    }
}

void BrackwaterAudioProcessorEditor::paint (juce::Graphics& g)
{
    updateFacePictures (g.getInternalContext().getPhysicalPixelScaleFactor());
    facePicture.show (g);

    if (! modView && g.clipRegionIntersects (monitorArea.expanded (2)))
    {
        paintLevelHistory (g);
        monitorOverlayPicture.show (g);
    }

    paintLaneCache (g);
    paintLanes (g);
}

// Draws the pictures again when anything they show has changed. A new palette (a theme applied
// by this editor or any other) also redraws the lane rings in its colours.
void BrackwaterAudioProcessorEditor::updateFacePictures (float pixelScale)
{
    auto& key = faceKeyScratch;
    key.clear();
    key.push_back ((juce::uint32) juce::jlimit (0, numTracks, audioProcessor.numActiveTracks.load()));
    key.push_back (modView ? 1u : 0u);
    key.push_back ((juce::uint32) selectedLfo);
    key.push_back (backgroundImage.isValid() ? 1u : 0u);
    key.push_back (logoImage.isValid() ? 1u : 0u);
    addRectangle (key, getLocalBounds());
    addRectangle (key, monitorArea);
    addRectangle (key, laneStripArea);
    for (const auto& column : trackColumnAreas)
        addRectangle (key, column);

    const size_t paletteStart = key.size();
    for (const auto colour : paletteColours())
        key.push_back (colour);

    if (pixelScale <= 0.0f)
        return;

    if (key == faceKey && facePicture.isFor (getLocalBounds(), pixelScale))
        return;

    // A new palette: the lane rings and the knobs' pictures are drawn again in its colours.
    const bool paletteChanged = faceKey.size() != key.size()
                                || ! std::equal (key.begin() + (long) paletteStart, key.end(), faceKey.begin() + (long) paletteStart);
    if (paletteChanged)
    {
        for (auto& overview : cachedOverviews)
            overview.clear();
        for (auto* child : getChildren())
            if (auto* picture = child->getCachedComponentImage())
                picture->invalidateAll();
    }

    faceKey = key;
    facePicture.redraw (getLocalBounds(), pixelScale, true, [this] (juce::Graphics& pg) { drawFace (pg); });

    if (modView)
        monitorOverlayPicture.reset();
    else
        monitorOverlayPicture.redraw (monitorArea.expanded (2), pixelScale, false, [this] (juce::Graphics& pg) { drawMonitorOverlay (pg); });
}

// Everything under the live parts. None of it reaches into the input monitor's level bars or
// the lane strip's rings, state buttons and hands, except what lies under them.
void BrackwaterAudioProcessorEditor::drawFace (juce::Graphics& g)
{
    const int W = getWidth();
    g.setFont (MyModernLook::roboto (14.0f));

    if (backgroundImage.isValid())
        drawBackground (g);
    else
        g.fillAll (themePalette.editorBackground);

    drawTopSection (g);

    g.setColour (juce::Colour (0xFF050508).withAlpha (0.9f));
    g.fillRect (0, 0, W, 30);
    g.setColour (juce::Colours::white.withAlpha (0.1f));
    g.drawHorizontalLine (30, 0.0f, (float) W);

    drawColumnBackgrounds (g);
    drawMasterRow (g);
    drawTrackBoxes (g);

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

//==============================================================================================
// The top section's ground: in the MOD view the frame of the LFO panel; in the input monitor
// its fill and the retro-grab cells (4, 2 and 1 bar and an unlabelled one; the last sixteenth
// has none).
void BrackwaterAudioProcessorEditor::drawTopSection (juce::Graphics& g)
{
    const auto m = monitorArea.toFloat();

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

    const float q = m.getWidth() / 4.0f;
    drawHeaderCell (g, 0.0f, 2.0f * q, "4 BAR", 0.02f);
    drawHeaderCell (g, 2.0f * q, q, "2 BAR", 0.04f);
    drawHeaderCell (g, 3.0f * q, q / 2.0f, "1 BAR", 0.06f);
    drawHeaderCell (g, 3.5f * q, q / 4.0f, {}, 0.08f);
}

// The input level of the last four bars at the host's tempo, newest at the right edge.
void BrackwaterAudioProcessorEditor::paintLevelHistory (juce::Graphics& g)
{
    const auto& M = monitorArea;

    // Copied once, so that the whole frame draws from one picture of the history.
    auto& levels = audioProcessor.inputLevelHistory;
    const int n = (int) levels.history.size();
    levelScratch.resize ((size_t) n);
    for (int i = 0; i < n; ++i)
        levelScratch[(size_t) i] = levels.history[(size_t) i].load (std::memory_order_relaxed);
    const int w = levels.writeIndex.load (std::memory_order_relaxed);

    double bpm = audioProcessor.getHostBpm();
    if (bpm < 10.0)
        bpm = 120.0;
    const double span = audioProcessor.getLevelHistorySeconds();
    if (span <= 0.1 || n <= 0)
        return;

    const double fourBars = (double) n * (240.0 / bpm * 4.0) / span;   // entries in four bars
    if (fourBars <= 1.0)
        return;

    juce::Graphics::ScopedSaveState clipped (g);
    if (! g.reduceClipRegion (M))
        return;

    const double step = (double) M.getWidth() / fourBars;
    const float middle = (float) (M.getY() + M.getHeight() / 2);
    g.setColour (themePalette.waveform.withAlpha (0.6f));

    for (int k = 0; k < n; ++k)
    {
        const double x = (double) M.getRight() - (double) k * step;
        if (x < (double) M.getX() - 2.0)
            break;

        const float level = levelScratch[(size_t) (((w - k - 1) % n + n) % n)];
        const float bar = (float) M.getHeight() * level;
        if (bar > 0.0f)
            g.fillRect ((float) x, middle - bar / 2.0f, 2.0f, bar);
    }
}

// What the input monitor draws over its level bars: the cells' borders, the outline and the
// logo (or, without it, the caption).
void BrackwaterAudioProcessorEditor::drawMonitorOverlay (juce::Graphics& g)
{
    const auto& M = monitorArea;
    const auto m = M.toFloat();
    const float q = m.getWidth() / 4.0f;

    g.setColour (juce::Colours::white.withAlpha (0.3f));
    for (const float d : { q / 4.0f, q / 2.0f, q, 2.0f * q })
        g.fillRect (m.getRight() - d - 1.0f, m.getY(), 3.0f, m.getHeight());

    g.setColour (themePalette.highlight.withAlpha (0.3f));
    g.drawRoundedRectangle (m, 4.0f, 1.0f);

    if (logoImage.isValid())
    {
        const auto box = juce::Rectangle<int> (M.getX() + 4, M.getY() + 4, 112, 45);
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
        g.setFont (MyModernLook::roboto (14.0f));
        g.drawText ("INPUT MONITOR",
                    juce::Rectangle<int> (M.getX() + 10, M.getY() + 5, juce::jmax (M.getWidth() - 20, 0), juce::jmax (M.getHeight() - 10, 0)),
                    juce::Justification::topLeft, true);
    }
}

void BrackwaterAudioProcessorEditor::drawHeaderCell (juce::Graphics& g, float xOffset, float width,
                                                     const juce::String& caption, float alpha)
{
    const juce::Rectangle<float> cell ((float) monitorArea.getX() + xOffset, (float) monitorArea.getY(), width,
                                       (float) monitorArea.getHeight());
    g.setColour (juce::Colours::white.withAlpha (alpha));
    g.fillRect (cell);

    if (caption.isNotEmpty())
    {
        g.setColour (juce::Colours::white.withAlpha (0.4f));
        g.drawText (caption, cell, juce::Justification::centred, true);
    }
}

//==============================================================================================
void BrackwaterAudioProcessorEditor::drawColumnBackgrounds (juce::Graphics& g)
{
    const auto& strip = laneStripArea;

    for (int i = 0; i < paintedTrackCount(); ++i)
    {
        const auto& c = trackColumnAreas[(size_t) i];
        g.setColour (themePalette.overlayBackground);
        g.fillRect (c.getX() + 1, strip.getY(), juce::jmax (c.getWidth() - 2, 0), juce::jmax (strip.getHeight() + c.getHeight(), 0));
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.drawVerticalLine (c.getRight(), (float) strip.getY(), (float) (strip.getY() + strip.getHeight() + c.getHeight()));
    }
}

void BrackwaterAudioProcessorEditor::drawMasterRow (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();

    g.setColour (juce::Colour (0xFF0A0A0C));
    g.fillRect (0, H - 90, W, 90);
    g.setColour (juce::Colours::white.withAlpha (0.2f));
    g.drawHorizontalLine (H - 90, 0.0f, (float) W);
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

void BrackwaterAudioProcessorEditor::drawTrackBoxes (juce::Graphics& g)
{
    // Nine boxes behind each column's rows of controls, leaving the fader's strip free.
    static constexpr int shares[] = { 50, 50, 50, 50, 50, 50, 50, 100, 80 };

    for (int i = 0; i < paintedTrackCount(); ++i)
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

//==============================================================================================
// The lanes' rings, waveforms and slice ticks change only with a track's overview or slice
// layout, so they are kept in a picture at the display's pixel scale and drawn from it.
void BrackwaterAudioProcessorEditor::paintLaneCache (juce::Graphics& g)
{
    if (! g.clipRegionIntersects (laneStripArea))
        return;

    updateWaveformCache();
    if (! laneCacheImage.isValid())
        return;

    // Drawn lane by lane, each from its own part of the picture: the rings lie within the
    // lanes' circles, and a frame usually repaints only small parts of a few lanes. The picture
    // has the display's scale: at that scale each part is copied pixel for pixel.
    const auto& S = laneStripArea;
    const float scale = juce::jmax (1.0f, juce::Component::getApproximateScaleFactorForComponent (this));
    g.setOpacity (1.0f);
    if (std::abs (g.getInternalContext().getPhysicalPixelScaleFactor() - scale) < 0.001f)
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);

    for (int i = 0; i < paintedTrackCount(); ++i)
    {
        const auto lane = getLaneGeometry (i);
        const auto box = circle (lane.centre, lane.radius + 2.0f).getSmallestIntegerContainer().getIntersection (S);
        if (box.isEmpty() || ! g.clipRegionIntersects (box))
            continue;

        juce::Graphics::ScopedSaveState saved (g);
        if (! g.reduceClipRegion (box))
            continue;

        const auto pixels = ((box - S.getPosition()).toFloat() * scale).getSmallestIntegerContainer()
                                .getIntersection (laneCacheImage.getBounds());
        if (! pixels.isEmpty())
            g.drawImageTransformed (laneCacheImage.getClippedImage (pixels),
                                    juce::AffineTransform::translation ((float) pixels.getX(), (float) pixels.getY())
                                        .scaled (1.0f / scale)
                                        .translated ((float) S.getX(), (float) S.getY()));
    }
}

void BrackwaterAudioProcessorEditor::updateWaveformCache()
{
    // A scale change that came without a new layout gets a picture at the new scale.
    if (! laneStripArea.isEmpty())
    {
        const float scale = juce::jmax (1.0f, juce::Component::getApproximateScaleFactorForComponent (this));
        const int width = (int) ((float) laneStripArea.getWidth() * scale);
        const int height = (int) ((float) laneStripArea.getHeight() * scale);
        if (width > 0 && height > 0 && (laneCacheImage.getWidth() != width || laneCacheImage.getHeight() != height))
        {
            laneCacheImage = juce::Image (juce::Image::ARGB, width, height, true);
            for (auto& overview : cachedOverviews)
                overview.clear();
        }
    }

    if (! laneCacheImage.isValid())
        return;

    bool changed = false;
    const int count = juce::jlimit (0, numTracks, audioProcessor.numActiveTracks.load());

    for (int i = 0; i < count; ++i)
    {
        const auto t = (size_t) i;
        auto& track = audioProcessor.tracks[t];
        // The generation first: an overview read after it is at least as new as the audio it names.
        const auto generation = track.getAudioGeneration();
        track.getWaveformOverview (overviewScratch);
        const int sliceDiv = track.sliceDiv;
        auto order = track.getSliceOrder();
        auto markers = track.getSliceMarkers();
        const bool hasLoop = track.length > 0;

        if (! sameValues (overviewScratch, cachedOverviews[t]) || sliceDiv != cachedSliceDivs[t]
            || ! sameValues (order, cachedSliceOrders[t]) || ! sameValues (markers, cachedMarkers[t])
            || hasLoop != cachedHasLoop[t] || generation != cachedGenerations[t])
        {
            cachedGenerations[t] = generation;
            cachedOverviews[t] = overviewScratch;
            cachedSliceDivs[t] = sliceDiv;
            cachedSliceOrders[t] = std::move (order);
            cachedMarkers[t] = std::move (markers);
            cachedHasLoop[t] = hasLoop;
            changed = true;
        }
    }

    if (! changed)
        return;

    // Drawn at the display's scale itself (the picture's size is that scale times the strip's,
    // cut to whole pixels), so that its pixels fall on the screen's.
    ++laneCacheRedraws;
    laneCacheImage.clear (laneCacheImage.getBounds());
    juce::Graphics g (laneCacheImage);
    g.addTransform (juce::AffineTransform::translation ((float) -laneStripArea.getX(), (float) -laneStripArea.getY())
                        .scaled (juce::jmax (1.0f, juce::Component::getApproximateScaleFactorForComponent (this))));
    drawLaneRings (g);
}

// Into the lane picture, in editor coordinates: each active track's ring, its waveform around
// the middle of the ring, and its slice ticks (black; custom markers also in orange).
void BrackwaterAudioProcessorEditor::drawLaneRings (juce::Graphics& g)
{
    const int count = juce::jlimit (0, numTracks, audioProcessor.numActiveTracks.load());

    for (int i = 0; i < count; ++i)
    {
        const auto t = (size_t) i;
        const auto lane = getLaneGeometry (i);
        const float R = lane.radius;

        juce::Path ring;
        ring.addEllipse (circle (lane.centre, 0.9f * R));
        ring.addEllipse (circle (lane.centre, 0.5f * R));
        ring.setUsingNonZeroWinding (false);
        g.setColour (juce::Colour (0xFF28282D));
        g.fillPath (ring);

        const auto& overview = cachedOverviews[t];
        if (! cachedHasLoop[t] || overview.empty())
            continue;

        juce::Path wave;
        const int points = juce::jmin (lanePoints, (int) overview.size());
        for (int j = 0; j < points; ++j)
        {
            // A sample that is not a number is drawn on the ring's middle.
            const float value = std::isfinite (overview[(size_t) j]) ? overview[(size_t) j] : 0.0f;
            const float rho = 0.7f * R + 0.18f * R * std::tanh (value);
            const auto& direction = unitCircle[(size_t) j];
            const juce::Point<float> p ((float) lane.centre.x + rho * direction.x, (float) lane.centre.y + rho * direction.y);
            if (j == 0)
                wave.startNewSubPath (p);
            else
                wave.lineTo (p);
        }
        wave.closeSubPath();
        g.setColour (themePalette.waveform);
        g.strokePath (wave, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

        const int sliceDiv = cachedSliceDivs[t];
        const auto& order = cachedSliceOrders[t];
        const auto& markers = cachedMarkers[t];
        const int k = (int) order.size();
        const bool custom = sliceDiv == 7;

        if (sliceDiv > 0 && k >= 1)
        {
            g.setColour (juce::Colours::black.withAlpha (0.5f));
            for (int j = 0; j < k; ++j)
            {
                const float f = custom && j < (int) markers.size() ? markers[(size_t) j] : (float) j / (float) k;
                g.drawLine ({ lane.pointAt (f, 0.5f * R), lane.pointAt (f, 0.9f * R) }, 1.0f);
            }
        }

        if (custom && ! markers.empty())
        {
            g.setColour (themePalette.lfoColour1.withAlpha (0.8f));
            for (const float f : markers)
                g.drawLine ({ lane.pointAt (f, 0.5f * R), lane.pointAt (f, 0.9f * R) }, 1.5f);
        }
    }
}

// The live part of each lane: the selected track's disc, the state button with its label or
// cross and number, and the play hand.
void BrackwaterAudioProcessorEditor::paintLanes (juce::Graphics& g)
{
    if (! g.clipRegionIntersects (laneStripArea))
        return;

    for (int i = 0; i < paintedTrackCount(); ++i)
    {
        const auto lane = getLaneGeometry (i);
        const float R = lane.radius;

        // Each lane's drawing stays within its circle (the hand's dot reaches 0.9 R + 3). At a
        // fractional scale only reducing the clip tells for certain whether the repaint
        // reaches the lane.
        const auto bounds = circle (lane.centre, R + 2.0f).getSmallestIntegerContainer();
        if (! g.clipRegionIntersects (bounds))
            continue;
        juce::Graphics::ScopedSaveState saved (g);
        if (! g.reduceClipRegion (bounds))
            continue;

        const float r = 0.3f * R;
        const auto shown = laneShown (i);
        const int state = shown.playState;
        const auto cx = (float) lane.centre.x, cy = (float) lane.centre.y;
        noteLaneDrawn (i, shown);

        if (shown.selected)
        {
            g.setColour (themePalette.highlight.withAlpha (0.1f));
            g.fillEllipse (circle (lane.centre, R));
            g.setColour (themePalette.highlight.withAlpha (0.5f));
            g.drawEllipse (circle (lane.centre, R), 2.0f);
        }

        const auto fill = stateColour (state, shown.mouseOver);
        g.setColour (fill);
        g.fillEllipse (circle (lane.centre, r));

        if (const auto* label = stateLabel (state))
        {
            // White, except on a button so light that white would not show (a recording lane in
            // a theme whose alert colour is white): there the word is written in black.
            g.setColour (labelInkOn (fill));
            g.setFont (MyModernLook::roboto (13.0f, juce::Font::bold));
            g.drawText (label, juce::Rectangle<int> ((int) (cx - r), lane.centre.y - 10, (int) (2.0f * r), 20),
                        juce::Justification::centred, true);
        }
        else
        {
            g.setColour (juce::Colours::black.withAlpha (0.3f));
            g.drawLine (cx, cy - r, cx, cy + r, 2.0f);
            g.drawLine (cx - r, cy, cx + r, cy, 2.0f);
            g.setColour (juce::Colours::white.withAlpha (0.2f));
            g.setFont (MyModernLook::roboto (10.0f));
            g.drawText (juce::String (i + 1), juce::Rectangle<float> (cx - r, cy - 5.0f, 2.0f * r, 10.0f),
                        juce::Justification::centred, true);
        }

        if (shown.hasLoop)
        {
            // Armed and recording tracks keep the hand at 12 o'clock (laneShown).
            const float f = shown.hand;
            g.setColour (themePalette.playHand);
            g.drawLine ({ lane.pointAt (f, r), lane.pointAt (f, 0.9f * R + 2.0f) }, 2.0f);
            g.fillEllipse (juce::Rectangle<float> (6.0f, 6.0f).withCentre (lane.pointAt (f, 0.9f * R)));
        }
    }
}

//==============================================================================================
void BrackwaterAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    if (sliceEditor.isVisible() || randomizeOverlay.isVisible() || initOverlay.isVisible())
        return;

    paintModulationRings (g, *this, ringFinder);
}

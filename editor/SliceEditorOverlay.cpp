/*
 * Edits one track's slice pattern over the whole window: a waveform strip that also holds the
 * custom slice markers, a grid whose columns are steps and rows are slices, and a value row for
 * the per-slice setting picked in rowSelector. No geometry is stored: computeLayout and
 * makeColumns are worked out afresh from the current size and the track's state on every paint and
 * mouse event, so what is drawn and what is hit-tested always agree. A 30 Hz timer repaints while
 * visible so the playing step follows playback. Every edit goes straight to the LoopTrack or the
 * processor and is followed by a repaint.
 */
#include "editor/SliceEditorOverlay.h"

#include "editor/ThemePalette.h"
#include "engine/BrackwaterAudioProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr int headerHeight = 40;
    constexpr int buttonStripHeight = 50;
    constexpr int sideMargin = 20;
    constexpr int selectorColumnWidth = 110;
    constexpr int waveformHeight = 120;
    constexpr int valueRowHeight = 60;
    constexpr int gridGap = 10;
    constexpr int customDivision = 7;   // the slice division that uses the custom markers

    const juce::Colour labelGrey { 0xff808080 };

    // Guards getTrack: an index outside the processor's tracks, -1 included, gives a null track,
    // and every painter and handler stops on null.
    bool isValidTrack (int index) noexcept { return index >= 0 && index < BrackwaterAudioProcessor::numTracks; }

    // Only four rows have a colour of their own; reverseRow and any other id fall to white.
    juce::Colour rowColour (int row)
    {
        switch (row)
        {
            case SliceEditorOverlay::stutterRow: return themePalette.alertColour;
            case SliceEditorOverlay::decayRow:   return themePalette.lfoColour3;
            case SliceEditorOverlay::panRow:     return themePalette.lfoColour5;
            case SliceEditorOverlay::widthRow:   return themePalette.lfoColour6;
            default:                             return juce::Colours::white;
        }
    }

    // A row id not listed gives an empty vector, for which paintGrid draws no value bars.
    std::vector<float> rowValues (const LoopTrack& track, int row)
    {
        switch (row)
        {
            case SliceEditorOverlay::stutterRow: return track.getSliceStutter();
            case SliceEditorOverlay::decayRow:   return track.getSliceDecay();
            case SliceEditorOverlay::panRow:     return track.getSlicePan();
            case SliceEditorOverlay::widthRow:   return track.getSliceWidth();
            case SliceEditorOverlay::reverseRow: return track.getSliceReverse();
            default:                             return {};
        }
    }
}

//==============================================================================================
SliceEditorOverlay::SliceEditorOverlay (BrackwaterAudioProcessor& p)
    : processor (p)
{
    for (auto* button : { &randomPatternButton, &randomSlicesButton, &resetButton, &closeButton, &randomRowButton })
        addAndMakeVisible (button);
    addAndMakeVisible (rowSelector);

    rowSelector.addItem ("Stutter (Drill)", stutterRow);
    rowSelector.addItem ("Decay", decayRow);
    rowSelector.addItem ("Pan", panRow);
    rowSelector.addItem ("Width", widthRow);
    rowSelector.addItem ("Reverse", reverseRow);
    // Stutter is preselected without notification, so construction fires no onChange.
    rowSelector.setSelectedId (stutterRow, juce::dontSendNotification);

    randomPatternButton.onClick = [this]
    {
        // This one goes through the processor by track index, unlike the buttons below, which work
        // on the LoopTrack from getTrack.
        if (trackIndex >= 0)
            processor.randomizeSlicePattern (trackIndex);
        repaint();
    };
    randomSlicesButton.onClick = [this]
    {
        if (auto* track = getTrack())
            track->randomizeSliceMarkers();
        repaint();
    };
    resetButton.onClick = [this]
    {
        if (auto* track = getTrack())
            track->resetSlices();
        repaint();
    };
    randomRowButton.onClick = [this]
    {
        if (auto* track = getTrack())
            track->randomizeSliceRow (selectedRow());
        repaint();
    };
    closeButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };
    // The chosen row is not stored here: paint and the mouse handlers read it through selectedRow
    // each time, so a repaint is all a change needs.
    rowSelector.onChange = [this] { repaint(); };

    setAlwaysOnTop (true);
    // Repaints follow the track's playing step, which changes without any event reaching this
    // component.
    startTimerHz (30);
}

SliceEditorOverlay::~SliceEditorOverlay()
{
    stopTimer();
}

void SliceEditorOverlay::openForTrack (int newTrackIndex)
{
    trackIndex = newTrackIndex;
    // Clearing the drag keeps a drag begun on another track from moving a marker of this one.
    draggedMarker = -1;
    repaint();
    // Sizing to the parent before showing makes resized place the controls for the size actually
    // shown.
    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds());
    setVisible (true);
    // Raised above its siblings without taking keyboard focus.
    toFront (false);
}

void SliceEditorOverlay::timerCallback()
{
    if (isVisible())
        repaint();
}

LoopTrack* SliceEditorOverlay::getTrack() const noexcept
{
    // Points into the processor's track array.
    return isValidTrack (trackIndex) ? &processor.tracks[(size_t) trackIndex] : nullptr;
}

//==============================================================================================
SliceEditorOverlay::Layout SliceEditorOverlay::computeLayout (int width, int height)
{
    Layout layout;
    // Negative sizes are clamped to 0 so the rectangle arithmetic below never starts from a
    // negative area.
    juce::Rectangle<int> area (0, 0, juce::jmax (0, width), juce::jmax (0, height));

    // Worked for 800 by 600: header y 0 to 40, button strip y 550 to 600 across the full width,
    // side margins leave x 20 to 780, the selector column takes x 20 to 130, and the rest is x 130
    // to 780.
    layout.header = area.removeFromTop (headerHeight);
    auto buttonStrip = area.removeFromBottom (buttonStripHeight);
    area.removeFromLeft (sideMargin);
    area.removeFromRight (sideMargin);
    auto selectorColumn = area.removeFromLeft (selectorColumnWidth);

    // For 800 by 600 the waveform takes y 40 to 160, the value row y 490 to 550, and after the two
    // gaps the grid keeps y 170 to 480; strip, grid and value row share the same x and width.
    layout.waveformStrip = area.removeFromTop (waveformHeight);
    layout.valueRow = area.removeFromBottom (valueRowHeight);
    area.removeFromTop (gridGap);
    area.removeFromBottom (gridGap);
    layout.orderGrid = area;

    // The selector sits 15 below the value row's top, "RND ROW" 5 below the selector.
    layout.rowSelector = { selectorColumn.getX(), layout.valueRow.getY() + 15, 100, 24 };
    layout.randomRowButton = { selectorColumn.getX(), layout.rowSelector.getBottom() + 5, 100, 20 };

    // For 800 by 600 the buttons sit at y 560, 30 high: random pattern at x 100 to 180, random
    // slices at 190 to 270 and reset at 290 to 390.
    auto buttons = buttonStrip.withTrimmedTop (10).withHeight (30);
    buttons.removeFromLeft (100);
    layout.randomPatternButton = buttons.removeFromLeft (80);
    buttons.removeFromLeft (10);
    layout.randomSlicesButton = buttons.removeFromLeft (80);
    buttons.removeFromLeft (20);
    layout.resetButton = buttons.removeFromLeft (100);
    // Close is anchored to the right edge: 200 in from it, at x 600 for a width of 800.
    layout.closeButton = { buttonStrip.getRight() - 200, buttons.getY(), 100, buttons.getHeight() };
    return layout;
}

void SliceEditorOverlay::resized()
{
    const auto layout = getLayout();
    rowSelector.setBounds (layout.rowSelector);
    randomRowButton.setBounds (layout.randomRowButton);
    randomPatternButton.setBounds (layout.randomPatternButton);
    randomSlicesButton.setBounds (layout.randomSlicesButton);
    resetButton.setBounds (layout.resetButton);
    closeButton.setBounds (layout.closeButton);
}

SliceEditorOverlay::Columns SliceEditorOverlay::getColumns() const
{
    // One column per entry of the slice order; without a track there are no columns.
    if (auto* track = getTrack())
        return makeColumns (*track, getLayout(), (int) track->getSliceOrder().size());
    return {};
}

SliceEditorOverlay::Columns SliceEditorOverlay::makeColumns (const LoopTrack& track, const Layout& layout,
                                                             int numSteps) const
{
    Columns columns;
    // At least one column, so an empty order still gives a grid and no division by zero.
    const int n = juce::jmax (1, numSteps);
    const auto grid = layout.orderGrid.toFloat();
    const float gridWidth = grid.getWidth();

    columns.markers = track.getSliceMarkers();
    // Custom widths need both division 7 and exactly one marker per step; division 7 with any
    // other marker count falls back to equal columns.
    columns.customMode = track.sliceDiv == customDivision && (int) columns.markers.size() == n;
    columns.x.resize ((size_t) n);
    columns.width.resize ((size_t) n);

    for (int i = 0; i < n; ++i)
    {
        float start, end;
        if (columns.customMode)
        {
            start = columns.markers[(size_t) i];
            // Each column runs from its marker to the next, the last to 1: markers {0, 0.25, 0.6}
            // on a grid at x 100 and 400 wide give columns at 100, 200 and 340, 100, 140 and 160
            // wide.
            end = i + 1 < n ? columns.markers[(size_t) i + 1] : 1.0f;
        }
        else
        {
            // Equal columns: with n = 4 they start at 0, 0.25, 0.5 and 0.75 of the grid.
            start = (float) i / (float) n;
            end = (float) (i + 1) / (float) n;
        }
        columns.x[(size_t) i] = grid.getX() + gridWidth * start;
        columns.width[(size_t) i] = gridWidth * (end - start);
    }
    return columns;
}

//==============================================================================================
void SliceEditorOverlay::paint (juce::Graphics& g)
{
    // The dark cover is drawn even when there is no track, so the overlay still hides the editor.
    g.fillAll (juce::Colours::black.withAlpha (0.95f));

    auto* track = getTrack();
    if (track == nullptr)
        return;

    const auto layout = getLayout();
    const auto order = track->getSliceOrder();
    const auto columns = makeColumns (*track, layout, (int) order.size());

    g.setColour (juce::Colours::white);
    g.setFont (20.0f);
    // Tracks are shown counting from 1.
    g.drawText ("SLICE EDITOR - TRACK " + juce::String (trackIndex + 1), layout.header, juce::Justification::centred);

    paintWaveform (g, *track, layout, columns);
    paintGrid (g, *track, layout, columns, order);

    if (columns.customMode)
    {
        const auto grid = layout.orderGrid;
        g.setColour (juce::Colours::white.withAlpha (0.5f));
        g.setFont (12.0f);
        // Drawn at a fixed y of 45, just below the header.
        g.drawText ("Left-Click to Add/Move | Right-Click to Remove", juce::Rectangle<int> (grid.getX(), 45, grid.getWidth(), 20),
                    juce::Justification::centred);
    }
}

void SliceEditorOverlay::paintWaveform (juce::Graphics& g, LoopTrack& track, const Layout& layout, const Columns& columns)
{
    const auto strip = layout.waveformStrip;
    g.setColour (juce::Colours::black);
    g.fillRect (strip);
    g.setColour (juce::Colours::white.withAlpha (0.2f));
    g.drawRect (strip, 1);

    // The track answers with the copy the previous call asked for and asks for a fresh one.
    const auto display = track.getDisplayWaveform (strip.getWidth());
    // An empty waveform skips the trace, but the markers are still drawn.
    if (! display.empty())
    {
        // The trace is mirrored about the strip's middle, one value per pixel across; an amplitude
        // of 1 reaches 45 % of the strip's height each way.
        const float centre = (float) (strip.getY() + strip.getHeight() / 2);
        const float scale = 0.45f * (float) strip.getHeight();
        juce::Path upper, lower;
        upper.startNewSubPath ((float) strip.getX(), centre);
        lower.startNewSubPath ((float) strip.getX(), centre);
        for (size_t i = 0; i < display.size(); ++i)
        {
            const float x = (float) strip.getX() + (float) i;
            upper.lineTo (x, centre - scale * display[i]);
            lower.lineTo (x, centre + scale * display[i]);
        }
        g.setColour (themePalette.lfoColour2.withAlpha (0.5f));
        g.strokePath (upper, juce::PathStrokeType (1.0f));
        g.strokePath (lower, juce::PathStrokeType (1.0f));
    }

    if (! columns.customMode)
        return;

    const float gridWidth = (float) layout.orderGrid.getWidth();
    for (size_t i = 0; i < columns.markers.size(); ++i)
    {
        // Marker positions use the grid's width from the strip's x; computeLayout gives both the
        // same x and width, so each marker lines up with its column's edge.
        const float x = std::floor ((float) strip.getX() + gridWidth * columns.markers[i]);
        // The first marker gets its own colour and no handle dot, matching handleMarkerPress,
        // which never grabs it.
        g.setColour (i == 0 ? themePalette.lfoColour3 : themePalette.lfoColour1);
        g.drawVerticalLine ((int) x, (float) strip.getY(), (float) strip.getBottom());
        if (i > 0)
            g.fillEllipse (x - 3.0f, (float) strip.getY(), 6.0f, 6.0f);
    }
}

void SliceEditorOverlay::paintGrid (juce::Graphics& g, const LoopTrack& track, const Layout& layout,
                                    const Columns& columns, const std::vector<int>& order)
{
    const auto grid = layout.orderGrid.toFloat();
    const int n = columns.count();
    // The grid's height is shared among n slice rows, the same count as the step columns.
    const float rowHeight = grid.getHeight() / (float) n;

    g.setColour (juce::Colours::white.withAlpha (0.05f));
    g.drawRect (grid, 1.0f);
    for (int i = 1; i < n; ++i)
    {
        g.setColour (juce::Colours::white.withAlpha (i == 1 ? 0.05f : 0.1f));
        g.drawHorizontalLine ((int) (grid.getY() + (float) i * rowHeight), grid.getX(), grid.getRight());
        g.setColour (juce::Colours::white.withAlpha (0.1f));
        g.drawVerticalLine ((int) columns.x[(size_t) i], grid.getY(), grid.getBottom());
    }

    // The playing step is read relaxed from the track; a value outside 0 to n - 1, such as -1,
    // draws no highlight.
    const int playing = track.currentSlice.load (std::memory_order_relaxed);
    if (playing >= 0 && playing < n)
    {
        g.setColour (themePalette.lfoColour2.withAlpha (0.15f));
        g.fillRect (juce::Rectangle<float> (columns.x[(size_t) playing], grid.getY(), columns.width[(size_t) playing],
                                            grid.getHeight()));
    }

    g.setColour (labelGrey);
    g.setFont (10.0f);
    const auto gridInt = layout.orderGrid;
    g.drawText ("STEP 1 ->", juce::Rectangle<int> (gridInt.getX(), gridInt.getY() - 15, 60, 15), juce::Justification::centredLeft);
    g.drawText ("SLICE 1 (TOP)", juce::Rectangle<int> (gridInt.getX() - 80, gridInt.getY(), 75, 15),
                juce::Justification::centredRight);
    g.drawText ("SLICE " + juce::String (n) + " (BTM)", juce::Rectangle<int> (gridInt.getX() - 80, gridInt.getBottom() - 15, 75, 15),
                juce::Justification::centredRight);

    const int row = selectedRow();
    const auto values = rowValues (track, row);
    const int numMarkers = (int) columns.markers.size();
    const bool numbered = track.sliceDiv == customDivision && numMarkers > 0;

    for (int i = 0; i < n; ++i)
    {
        // A step beyond the order's end is drawn as slice 0; -1 marks a muted step.
        const int k = i < (int) order.size() ? order[(size_t) i] : 0;
        const float x = columns.x[(size_t) i];
        const float w = columns.width[(size_t) i];

        if (k == -1)
        {
            g.setColour (themePalette.alertColour.withAlpha (0.5f));
            g.setFont (10.0f);
            g.drawText ("MUTE", juce::Rectangle<float> (x, grid.getBottom() - 20.0f, w, 15.0f), juce::Justification::centred);
        }
        else
        {
            // A step may name a slice past the grid (left from a finer division); its cell is
            // kept inside the grid rather than drawn over the value row.
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (layout.orderGrid);
            const juce::Rectangle<float> cell (x + 1.0f, grid.getY() + (float) k * rowHeight + 1.0f, w - 2.0f, rowHeight - 2.0f);
            g.setColour (themePalette.lfoColour2.withAlpha (0.9f));
            g.fillRect (cell);
            if (numbered)
            {
                g.setColour (juce::Colours::black);
                // The label's size follows the row height but stays between 6 and 12.
                g.setFont (juce::jlimit (6.0f, 12.0f, rowHeight - 2.0f));
                // The number shown wraps at the marker count: with 4 markers, slice 5 reads 1.
                g.drawText (juce::String (k % numMarkers), cell, juce::Justification::centred, false);
            }
        }

        // Bars and labels are drawn only for steps the chosen row has values for.
        if (i < (int) values.size())
        {
            const float v = values[(size_t) i];
            paintValueBar (g, layout, x, w, row, v);
            if (w > 15.0f)
            {
                g.setColour (juce::Colours::white.withAlpha (0.7f));
                g.setFont (9.0f);
                const float shown = std::round (v * 10.0f) / 10.0f;   // no "-0.0" for small negatives
                g.drawText (juce::String (shown == 0.0f ? 0.0f : shown, 1), juce::Rectangle<float> (x, (float) layout.valueRow.getY(), w, 12.0f),
                            juce::Justification::centred, false);
            }
        }
    }

    // With slicing off the one cell fills the grid; the notice sits on a dark plate over it.
    if (track.sliceDiv == 0)
    {
        const juce::String notice ("Slice Mode is OFF.");
        const juce::Font font (16.0f);
        // The plate is 12 wider than the text on each side and 6 taller above and below.
        const auto plate = layout.orderGrid.toFloat().withSizeKeepingCentre ((float) font.getStringWidth (notice) + 24.0f,
                                                                              font.getHeight() + 12.0f);
        g.setColour (juce::Colours::black.withAlpha (0.85f));
        g.fillRoundedRectangle (plate, 4.0f);
        g.setColour (labelGrey);
        g.setFont (font);
        g.drawText (notice, plate, juce::Justification::centred, false);
    }
}

void SliceEditorOverlay::paintValueBar (juce::Graphics& g, const Layout& layout, float x, float w, int row, float v)
{
    const auto valueRow = layout.valueRow.toFloat();
    float top, height;
    // Pan is drawn from the row's middle: 0.5 rises 60 × 0.5 × 0.5 = 15 above it, -1 hangs 30
    // below it.
    if (row == panRow)
    {
        const float middle = valueRow.getCentreY();
        height = std::max (2.0f, (float) valueRowHeight * 0.5f * std::abs (v));
        top = v >= 0.0f ? middle - height : middle;
    }
    else
    {
        // Other rows rise from the bottom, 1 filling the 60-pixel row; a 2-pixel minimum keeps a
        // zero value visible.
        height = std::max (2.0f, (float) valueRowHeight * v);
        top = valueRow.getBottom() - height;
    }

    const juce::Rectangle<float> bar (x + 1.0f, top, w - 2.0f, height);
    g.setColour (rowColour (row).withAlpha (0.6f));
    g.fillRect (bar);
    g.setColour (juce::Colours::white.withAlpha (0.4f));
    g.drawRect (bar, 1.0f);
}

//==============================================================================================
void SliceEditorOverlay::mouseDown (const juce::MouseEvent& e) { handleMouse (e, false); }
void SliceEditorOverlay::mouseDrag (const juce::MouseEvent& e) { handleMouse (e, true); }
// Releasing any button ends a marker drag.
void SliceEditorOverlay::mouseUp (const juce::MouseEvent&) { draggedMarker = -1; }

void SliceEditorOverlay::handleMouse (const juce::MouseEvent& e, bool isDrag)
{
    auto* track = getTrack();
    if (track == nullptr)
        return;

    const auto layout = getLayout();
    const auto grid = layout.orderGrid.toFloat();
    const float gridWidth = grid.getWidth();
    // A grid with no width or height is skipped, as fx below divides by its width.
    if (gridWidth <= 0.0f || grid.getHeight() <= 0.0f)
        return;

    // The same count as getColumns and paintGrid use, so the hit-test columns match those drawn.
    const int n = (int) juce::jmax ((size_t) 1, track->getSliceOrder().size());
    const auto columns = makeColumns (*track, layout, n);
    const float x = e.position.x, y = e.position.y;
    // The pointer's position across the grid as a fraction: 0 at its left edge, 1 at its right,
    // and outside that range off the grid.
    const float fx = (x - grid.getX()) / gridWidth;

    // A marker being dragged follows the pointer wherever it goes, so a drag that strays off the
    // strip never turns into edits of the grid below it.
    if (isDrag && draggedMarker != -1)
    {
        if (columns.customMode)
        {
            // The index the track returns replaces the held one, so the drag keeps hold of the
            // marker if the track gives it another index.
            draggedMarker = track->moveSliceMarker (draggedMarker, fx);
            repaint();
        }
        return;
    }

    // In custom mode the strip belongs to the markers; a drag there without a held marker does
    // nothing.
    if (columns.customMode && layout.waveformStrip.toFloat().contains (x, y))
    {
        if (! isDrag)
            handleMarkerPress (*track, columns, e, fx, gridWidth);
        return;
    }

    const int t = stepAt (columns, layout, x, fx);

    const auto valueRow = layout.valueRow.toFloat();
    const bool inValueRow = x >= valueRow.getX() && x < valueRow.getRight()
                            && y >= valueRow.getY() && y <= valueRow.getBottom();
    // The value row maps its top to 1 and its bottom to 0; pan takes 2v - 1, so the row's middle
    // (30 down, v = 0.5) sets pan 0.
    if (inValueRow && t >= 0 && t < n)
    {
        const int row = selectedRow();
        const float v = juce::jlimit (0.0f, 1.0f, 1.0f - (y - valueRow.getY()) / (float) valueRowHeight);
        track->setSliceValue (row, t, row == panRow ? 2.0f * v - 1.0f : v);
        repaint();
        return;
    }

    if (grid.contains (x, y))
    {
        // The step is clamped, so a press in the grid past the last column edits the last step.
        const int step = juce::jlimit (0, n - 1, t);
        const float rowHeight = grid.getHeight() / (float) n;
        // The right button mutes the step; otherwise the row picks the slice: a grid 300 high with
        // n = 4 has rows of 75, so 160 down picks slice 2.
        const int slice = e.mods.isRightButtonDown() ? -1
                                                     : juce::jlimit (0, n - 1, (int) ((y - grid.getY()) / rowHeight));
        track->setSliceOrderEntry (step, slice);
        repaint();
    }
}

void SliceEditorOverlay::handleMarkerPress (LoopTrack& track, const Columns& columns, const juce::MouseEvent& e,
                                            float fx, float gridWidth)
{
    // The nearest marker closer than the grab distance, never the first one (it cannot move).
    int nearest = -1;
    // The grab distance is given in pixels and turned into a fraction of the grid's width, the
    // units the markers use.
    float nearestDistance = markerGrabDistance / gridWidth;
    for (size_t i = 1; i < columns.markers.size(); ++i)
    {
        const float distance = std::abs (columns.markers[i] - fx);
        if (distance < nearestDistance)
        {
            nearest = (int) i;
            nearestDistance = distance;
        }
    }

    // A right-click removes the nearest marker, and only when one lies within the grab distance.
    if (e.mods.isRightButtonDown())
    {
        if (nearest != -1)
        {
            track.removeSliceMarker (nearest);
            repaint();
        }
        return;
    }

    // A left press on a marker starts dragging it; a press away from every marker adds one, but
    // not while a drag is still held.
    if (nearest != -1)
    {
        draggedMarker = nearest;
    }
    else if (draggedMarker == -1)
    {
        track.addSliceMarker (fx);
        repaint();
    }
}

int SliceEditorOverlay::stepAt (const Columns& columns, const Layout& layout, float x, float fx)
{
    if (columns.customMode)
    {
        const float position = juce::jlimit (0.0f, 1.0f, fx);
        int step = -1;
        // The step is the last marker at or left of the pointer, and the loop stops at the first
        // marker beyond it, which relies on markers kept in ascending order: markers {0, 0.25,
        // 0.6} and fx 0.3 give step 1; a pointer left of every marker gives -1.
        for (size_t i = 0; i < columns.markers.size() && columns.markers[i] <= position; ++i)
            step = (int) i;
        return step;
    }

    const float columnWidth = (float) layout.orderGrid.getWidth() / (float) juce::jmax (1, columns.count());
    // Equal columns: the pointer's offset divided by the column width, not clamped, so a point
    // right of the grid gives n or more; handleMouse checks or clamps the result.
    return (int) ((x - (float) layout.orderGrid.getX()) / columnWidth);
}

#pragma once

#include "editor/LeftClickButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class BrackwaterAudioProcessor;
class LoopTrack;

// The full-window editor of one track's slice pattern, opened from a track's "EDIT" button.
//
// It shows the loop's waveform with the custom slice markers, a grid of steps (columns) against
// slices (rows) that sets the slice order, and a row of bars for one per-step value chosen in the
// row selector. It reads the track through its slice getters on every repaint and changes it only
// through the track's slice edits, so it keeps no copy of the pattern: whatever the track holds
// (after a refused edit, a snapshot recall or a load) is what the next repaint shows.
//
// Message thread only. While hidden the 30 Hz timer runs on but does not repaint.
class SliceEditorOverlay : public juce::Component,
                           private juce::Timer
{
public:
    explicit SliceEditorOverlay (BrackwaterAudioProcessor& processor);
    ~SliceEditorOverlay() override;

    // Shows the overlay over the whole of its parent for track trackIndex (0..7). Any other
    // index shows only the dark background and ignores the mouse.
    void openForTrack (int trackIndex);

    int getTrackIndex() const noexcept { return trackIndex; }
    int getDraggedMarker() const noexcept { return draggedMarker; }

    // The overlay's areas for a width and height: cut from the whole, 40 at the top for the
    // title, 50 at the bottom for the buttons, 20 at each side and a left column of 110 for the
    // row selector; the rest holds the waveform strip (120 high), the value row (60 high, at the
    // bottom) and the order grid between them, 10 away from each.
    struct Layout
    {
        juce::Rectangle<int> header, waveformStrip, orderGrid, valueRow;
        juce::Rectangle<int> rowSelector, randomRowButton;
        juce::Rectangle<int> randomPatternButton, randomSlicesButton, resetButton, closeButton;
    };
    static Layout computeLayout (int width, int height);
    Layout getLayout() const { return computeLayout (getWidth(), getHeight()); }

    // The grid's columns, one per step, as the pattern the track holds now lays them out: equal
    // widths, or in custom mode (division "MANUAL" with one marker per step) each from its marker
    // to the next one (the last to the grid's right edge).
    struct Columns
    {
        bool customMode = false;
        std::vector<float> x, width;   // in the overlay's coordinates
        std::vector<float> markers;    // the track's custom markers
        int count() const noexcept { return (int) x.size(); }
    };
    Columns getColumns() const;

    // The rows of the value row, as the selector's ids.
    enum ValueRow { stutterRow = 1, decayRow, panRow, widthRow, reverseRow };

    // Marker grabs reach this far from the pointer, in pixels.
    static constexpr float markerGrabDistance = 8.0f;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    void timerCallback() override;

    // The edited track, or null when trackIndex is not 0..7.
    LoopTrack* getTrack() const noexcept;
    Columns makeColumns (const LoopTrack&, const Layout&, int numSteps) const;
    int selectedRow() const { return rowSelector.getSelectedId(); }

    void handleMouse (const juce::MouseEvent&, bool isDrag);
    void handleMarkerPress (LoopTrack&, const Columns&, const juce::MouseEvent&, float fx, float gridWidth);
    // The step under grid fraction fx or overlay x, -1 before the first custom marker.
    static int stepAt (const Columns&, const Layout&, float x, float fx);

    void paintWaveform (juce::Graphics&, LoopTrack&, const Layout&, const Columns&);
    void paintGrid (juce::Graphics&, const LoopTrack&, const Layout&, const Columns&, const std::vector<int>& order);
    void paintValueBar (juce::Graphics&, const Layout&, float x, float w, int row, float v);

public:
    std::function<void()> onClose;   // called by "CLOSE"; the editor hides the overlay

private:
    BrackwaterAudioProcessor& processor;
    int trackIndex = -1;      // nothing is drawn or edited unless it is 0..7
    int draggedMarker = -1;   // the custom marker being dragged, -1 when none

public:
    LeftClickTextButton randomPatternButton { "RND PAT" };      // shuffles the slice order
    LeftClickTextButton randomSlicesButton { "RND SLICES" };    // new random custom markers
    LeftClickTextButton resetButton { "RESET" };                // resets the pattern
    LeftClickTextButton closeButton { "CLOSE" };                // calls onClose
    LeftClickTextButton randomRowButton { "RND ROW" };          // randomises the selected row
    juce::ComboBox rowSelector;                              // the row the value row shows, ids as ValueRow

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliceEditorOverlay)
};

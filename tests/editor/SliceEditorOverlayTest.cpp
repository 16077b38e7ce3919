// The slice editor inside a real editor at 1350 x 940, driven by mouse events through the
// window and checked on the track's slice pattern.
#include "editor/ThemePalette.h"
#include "tests/editor/PopupMenuDriver.h"
#include "tests/editor/ScreenshotFiles.h"
#include "tests/editor/SliceEditorTestRig.h"
#include "tests/support/AudioFiles.h"

#include <algorithm>
#include <functional>
#include <numeric>

using Rect = juce::Rectangle<int>;

namespace
{
    const auto right = juce::ModifierKeys::rightButtonModifier;

    std::vector<int> firstSteps (const LoopTrack& track, int count)
    {
        const auto order = track.getSliceOrder();
        return { order.begin(), order.begin() + std::min (count, (int) order.size()) };
    }

    // Whether a pixel of the window shows the order cells' colour.
    bool showsCellColour (const juce::Image& image, juce::Point<int> p)
    {
        const auto pixel = image.getPixelAt (p.x, p.y);
        const auto cell = themePalette.lfoColour2;
        return std::abs (pixel.getRed() - cell.getRed()) < 40 && std::abs (pixel.getGreen() - cell.getGreen()) < 40
               && std::abs (pixel.getBlue() - cell.getBlue()) < 40;
    }
}

TEST (SliceEditorOverlay, IsBuiltHiddenWithItsSelectorOnTheFirstRow)
{
    EditorRig rig;
    auto& overlay = rig.editor->sliceEditor;

    EXPECT_FALSE (overlay.isVisible());
    EXPECT_EQ (overlay.getTrackIndex(), -1);
    EXPECT_TRUE (overlay.isAlwaysOnTop());
    EXPECT_EQ (overlay.rowSelector.getSelectedId(), 1);

    const juce::StringArray items { "Stutter (Drill)", "Decay", "Pan", "Width", "Reverse" };
    ASSERT_EQ (overlay.rowSelector.getNumItems(), items.size());
    for (int i = 0; i < items.size(); ++i)
    {
        EXPECT_EQ (overlay.rowSelector.getItemText (i), items[i]);
        EXPECT_EQ (overlay.rowSelector.getItemId (i), i + 1);
    }

    const std::pair<juce::TextButton*, const char*> buttons[] = {
        { &overlay.randomPatternButton, "RND PAT" }, { &overlay.randomSlicesButton, "RND SLICES" },
        { &overlay.resetButton, "RESET" }, { &overlay.closeButton, "CLOSE" }, { &overlay.randomRowButton, "RND ROW" },
    };
    for (const auto& [button, text] : buttons)
        EXPECT_EQ (button->getButtonText(), text);
}

TEST (SliceEditorOverlay, OpensOverTheWholeEditorOnTopOfEverything)
{
    SliceEditorRig s;
    auto& e = *s.rig.editor;

    EXPECT_TRUE (s.overlay.isVisible());
    EXPECT_EQ (s.overlay.getTrackIndex(), 0);
    EXPECT_EQ (s.overlay.getBounds(), e.getLocalBounds());

    // Clicks anywhere in the window reach the overlay or its own buttons, not the controls under it.
    for (auto p : { juce::Point<int> (10, 10), { 200, 300 }, { 1300, 900 }, { 150, 875 } })
    {
        auto* hit = e.getComponentAt (p);
        EXPECT_TRUE (hit == &s.overlay || s.overlay.isParentOf (hit)) << p.toString();
    }

    // Opening for another track while open switches to it.
    s.overlay.openForTrack (2);
    EXPECT_EQ (s.overlay.getTrackIndex(), 2);
    EXPECT_TRUE (s.overlay.isVisible());
}

TEST (SliceEditorOverlay, AreasAndButtonsFollowTheLayoutTable)
{
    SliceEditorRig s;
    ASSERT_EQ (s.overlay.getLocalBounds(), Rect (0, 0, 1350, 940));
    const auto layout = s.overlay.getLayout();

    const std::tuple<const char*, Rect, Rect> table[] = {
        { "header", layout.header, { 0, 0, 1350, 40 } },
        { "waveform strip", layout.waveformStrip, { 130, 40, 1200, 120 } },
        { "order grid", layout.orderGrid, { 130, 170, 1200, 650 } },
        { "value row", layout.valueRow, { 130, 830, 1200, 60 } },
        { "row selector", s.overlay.rowSelector.getBounds(), { 20, 845, 100, 24 } },
        { "RND ROW", s.overlay.randomRowButton.getBounds(), { 20, 874, 100, 20 } },
        { "RND PAT", s.overlay.randomPatternButton.getBounds(), { 100, 900, 80, 30 } },
        { "RND SLICES", s.overlay.randomSlicesButton.getBounds(), { 190, 900, 80, 30 } },
        { "RESET", s.overlay.resetButton.getBounds(), { 290, 900, 100, 30 } },
        { "CLOSE", s.overlay.closeButton.getBounds(), { 1150, 900, 100, 30 } },
    };
    for (const auto& [what, actual, expected] : table)
        EXPECT_EQ (actual, expected) << what;

    // Equal columns and rows: 8 slices make an 8 x 8 grid of 150-wide columns.
    s.setDivision (3);
    const auto columns = s.overlay.getColumns();
    EXPECT_FALSE (columns.customMode);
    ASSERT_EQ (columns.count(), 8);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_FLOAT_EQ (columns.x[(size_t) i], 130.0f + 150.0f * (float) i);
        EXPECT_FLOAT_EQ (columns.width[(size_t) i], 150.0f);
    }

    // Other sizes: the lengths follow the width and height, and nothing goes below 0 when the
    // overlay is smaller than the design's minimum of 590 x 290.
    const std::tuple<int, int, Rect, Rect> sizes[] = {
        { 2000, 1392, { 130, 170, 1850, 1102 }, { 1800, 1352, 100, 30 } },
        { 590, 290, { 130, 170, 440, 0 }, { 390, 250, 100, 30 } },
    };
    for (const auto& [w, h, grid, close] : sizes)
    {
        const auto l = SliceEditorOverlay::computeLayout (w, h);
        EXPECT_EQ (l.orderGrid, grid) << w << " x " << h;
        EXPECT_EQ (l.closeButton, close) << w << " x " << h;
    }
    const auto tiny = SliceEditorOverlay::computeLayout (300, 120);
    for (auto r : { tiny.header, tiny.waveformStrip, tiny.orderGrid, tiny.valueRow })
        EXPECT_TRUE (r.getWidth() >= 0 && r.getHeight() >= 0) << r.toString();
}

TEST (SliceEditorOverlay, OrderCellsAreSetByPressesAndDragsAndMutedByTheRightButton)
{
    SliceEditorRig s;
    s.setDivision (3);
    ASSERT_EQ (s.track.getSliceOrder().size(), 8u);

    s.click (s.cell (2, 5));
    EXPECT_EQ (s.track.getSliceOrder()[2], 5);
    EXPECT_EQ (firstSteps (s.track, 8), (std::vector<int> { 0, 1, 5, 3, 4, 5, 6, 7 }));
    EXPECT_TRUE (showsCellColour (s.rig.snapshot(), s.cell (2, 5)));

    // The right button mutes the step: its cell is gone ("MUTE" shows at the grid's foot).
    s.click (s.cell (2, 5), right);
    EXPECT_EQ (s.track.getSliceOrder()[2], -1);
    EXPECT_FALSE (showsCellColour (s.rig.snapshot(), s.cell (2, 5)));

    // A drag along row 0 sets every column it crosses.
    s.press (s.cell (0, 0));
    for (int step = 1; step < 8; ++step)
        s.drag (s.cell (step, 0));
    s.release (s.cell (7, 0));
    EXPECT_EQ (firstSteps (s.track, 8), std::vector<int> (8, 0));

    // A right drag mutes the columns it crosses.
    s.press (s.cell (5, 3), right);
    s.drag (s.cell (6, 4), right);
    s.release (s.cell (6, 4));
    EXPECT_EQ (firstSteps (s.track, 8), (std::vector<int> { 0, 0, 0, 0, 0, -1, -1, 0 }));

    // The grid's edges: its last pixel row and column are still the last slice and step.
    const auto grid = s.overlay.getLayout().orderGrid;
    s.click ({ grid.getRight() - 1, grid.getBottom() - 1 });
    EXPECT_EQ (s.track.getSliceOrder()[7], 7);
}

TEST (SliceEditorOverlay, TheValueRowWritesTheSelectedRowFromItsHeight)
{
    SliceEditorRig s;
    s.setDivision (3);
    const auto valueRow = s.overlay.getLayout().valueRow;

    struct Case
    {
        int row, yOffset, step;
        float expected;
    };
    // Top, middle and bottom of the 60-high row; pan is written as 2v - 1.
    const Case table[] = {
        { SliceEditorOverlay::panRow, 0, 1, 1.0f },
        { SliceEditorOverlay::panRow, 30, 2, 0.0f },
        { SliceEditorOverlay::panRow, 60, 3, -1.0f },
        { SliceEditorOverlay::panRow, 15, 4, 0.5f },
        { SliceEditorOverlay::decayRow, 0, 0, 1.0f },
        { SliceEditorOverlay::decayRow, 30, 5, 0.5f },
        { SliceEditorOverlay::decayRow, 60, 6, 0.0f },
        { SliceEditorOverlay::stutterRow, 45, 7, 0.25f },
        { SliceEditorOverlay::widthRow, 15, 0, 0.75f },
        { SliceEditorOverlay::reverseRow, 6, 1, 0.9f },
    };

    for (const auto& c : table)
    {
        s.overlay.rowSelector.setSelectedId (c.row, juce::sendNotificationSync);
        const int x = valueRow.getX() + 150 * c.step + 75;
        s.click ({ x, valueRow.getY() + c.yOffset });

        const std::vector<float> rows[] = { s.track.getSliceStutter(), s.track.getSliceDecay(), s.track.getSlicePan(),
                                            s.track.getSliceWidth(), s.track.getSliceReverse() };
        EXPECT_NEAR (rows[c.row - 1][(size_t) c.step], c.expected, 1.0e-5f) << "row " << c.row << " y " << c.yOffset;
    }

    // The other rows keep their reset values where nothing was written.
    EXPECT_FLOAT_EQ (s.track.getSliceWidth()[3], 0.5f);
    EXPECT_FLOAT_EQ (s.track.getSliceDecay()[1], 1.0f);

    // A drag paints across the columns it crosses.
    s.overlay.rowSelector.setSelectedId (SliceEditorOverlay::widthRow, juce::sendNotificationSync);
    s.press ({ valueRow.getX() + 10, valueRow.getY() });
    for (int step = 1; step < 4; ++step)
        s.drag ({ valueRow.getX() + 150 * step + 10, valueRow.getY() + 60 });
    s.release ({ valueRow.getX() + 460, valueRow.getY() + 60 });
    const auto width = s.track.getSliceWidth();
    EXPECT_FLOAT_EQ (width[0], 1.0f);
    for (int step = 1; step < 4; ++step)
        EXPECT_FLOAT_EQ (width[(size_t) step], 0.0f) << step;
    EXPECT_FLOAT_EQ (width[4], 0.5f);
}

TEST (SliceEditorOverlay, CustomMarkersSetTheColumnWidths)
{
    SliceEditorRig s;

    struct Case
    {
        int division;
        std::vector<float> markers;
        bool custom;
        std::vector<float> widths;
    };
    const Case table[] = {
        { 7, { 0.0f, 0.5f, 0.75f }, true, { 600.0f, 300.0f, 300.0f } },
        { 7, { 0.0f, 0.1f, 0.2f, 0.6f }, true, { 120.0f, 120.0f, 480.0f, 480.0f } },
        // Markers that do not start at 0 leave the grid's left part to no column.
        { 7, { 0.25f, 0.5f }, true, { 300.0f, 600.0f } },
        // The markers count only in the custom division.
        { 2, { 0.0f, 0.5f, 0.75f }, false, { 300.0f, 300.0f, 300.0f, 300.0f } },
        // The custom division without markers is one column.
        { 7, {}, false, { 1200.0f } },
    };

    for (const auto& c : table)
    {
        s.track.resetSlices();
        for (float m : c.markers)
            s.track.addSliceMarker (m);
        s.setDivision (c.division);

        const auto columns = s.overlay.getColumns();
        EXPECT_EQ (columns.customMode, c.custom);
        ASSERT_EQ (columns.count(), (int) c.widths.size());
        float x = c.custom ? 130.0f + 1200.0f * c.markers[0] : 130.0f;
        for (size_t i = 0; i < c.widths.size(); ++i)
        {
            EXPECT_NEAR (columns.width[i], c.widths[i], 1.0e-3f) << "column " << i;
            EXPECT_NEAR (columns.x[i], x, 1.0e-3f) << "column " << i;
            x += c.widths[i];
        }
    }

    // Presses find their step by the markers: 0.0, 0.5, 0.75.
    s.setMarkers ({ 0.0f, 0.5f, 0.75f });
    const auto layout = s.overlay.getLayout();
    const int rowHeight = layout.orderGrid.getHeight() / 3;
    s.click ({ 130 + 650, layout.orderGrid.getY() + 2 * rowHeight + 5 });   // step 1, slice 2
    s.click ({ 130 + 1190, layout.orderGrid.getY() + 5 });                  // step 2, slice 0
    s.click ({ 130 + 599, layout.orderGrid.getY() + rowHeight + 5 });       // step 0, slice 1
    EXPECT_EQ (s.track.getSliceOrder(), (std::vector<int> { 1, 2, 0 }));

    s.overlay.rowSelector.setSelectedId (SliceEditorOverlay::decayRow, juce::sendNotificationSync);
    s.click ({ 130 + 700, layout.valueRow.getY() + 30 });
    EXPECT_EQ (s.track.getSliceDecay(), (std::vector<float> { 1.0f, 0.5f, 1.0f }));

    // With markers from 0.25 a press before the first marker belongs to no step.
    s.setMarkers ({ 0.25f, 0.5f });
    s.click ({ 130 + 100, layout.valueRow.getY() });
    EXPECT_EQ (s.track.getSliceDecay(), (std::vector<float> { 1.0f, 1.0f }));
}

TEST (SliceEditorOverlay, AMarkerIsGrabbedWithinEightPixelsAndDraggedThroughTheOthers)
{
    SliceEditorRig s;
    const std::initializer_list<float> markers { 0.0f, 0.25f, 0.5f, 0.75f };

    // Presses around marker 2 (0.5, at x 730 of a 1200-wide strip).
    struct Case
    {
        int offset;
        bool grabbed;
    };
    const Case table[] = { { 0, true }, { 5, true }, { -7, true }, { 7, true }, { 9, false }, { -9, false } };
    for (const auto& c : table)
    {
        s.setMarkers (markers);
        s.press (s.stripPoint (0.5f, c.offset));
        if (c.grabbed)
        {
            EXPECT_EQ (s.overlay.getDraggedMarker(), 2) << c.offset;
            EXPECT_EQ (s.track.getSliceMarkers(), std::vector<float> (markers)) << c.offset;
        }
        else
        {
            // Not near any marker: a new one where the pointer is.
            EXPECT_EQ (s.overlay.getDraggedMarker(), -1) << c.offset;
            const auto now = s.track.getSliceMarkers();
            ASSERT_EQ (now.size(), 5u) << c.offset;
            EXPECT_NEAR (now[c.offset > 0 ? 3 : 2], 0.5f + (float) c.offset / 1200.0f, 1.0e-5f);
        }
        s.release (s.stripPoint (0.5f, c.offset));
        EXPECT_EQ (s.overlay.getDraggedMarker(), -1);
    }

    // A drag past marker 3 re-sorts the markers and goes on with the moved marker's new index.
    s.setMarkers (markers);
    s.press (s.stripPoint (0.5f, 5));
    s.drag (s.stripPoint (0.9f));
    EXPECT_EQ (s.overlay.getDraggedMarker(), 3);
    auto now = s.track.getSliceMarkers();
    ASSERT_EQ (now.size(), 4u);
    EXPECT_NEAR (now[2], 0.75f, 1.0e-6f);
    EXPECT_NEAR (now[3], 0.9f, 1.0e-5f);

    s.drag (s.stripPoint (0.6f));
    EXPECT_EQ (s.overlay.getDraggedMarker(), 2);
    now = s.track.getSliceMarkers();
    EXPECT_NEAR (now[2], 0.6f, 1.0e-5f);
    EXPECT_NEAR (now[3], 0.75f, 1.0e-6f);

    // Straying off the strip keeps moving the marker and leaves the grid alone.
    const auto orderBefore = s.track.getSliceOrder();
    s.drag ({ 130 + 480, s.overlay.getLayout().orderGrid.getY() + 300 });
    EXPECT_NEAR (s.track.getSliceMarkers()[2], 0.4f, 1.0e-5f);
    EXPECT_EQ (s.track.getSliceOrder(), orderBefore);
    s.release ({ 130 + 480, 400 });
    EXPECT_EQ (s.overlay.getDraggedMarker(), -1);

    // Of two near markers the nearer one is grabbed.
    s.setMarkers ({ 0.0f, 0.5f, 0.506f });
    for (const auto& [x, marker] : { std::pair { 601, 1 }, std::pair { 606, 2 } })
    {
        s.press ({ 130 + x, 100 });
        EXPECT_EQ (s.overlay.getDraggedMarker(), marker) << x;
        s.release ({ 130 + x, 100 });
    }
}

TEST (SliceEditorOverlay, MarkerZeroIsNeverGrabbedAndMarkersAreAddedAndRemoved)
{
    SliceEditorRig s;
    const std::initializer_list<float> markers { 0.0f, 0.25f, 0.5f };

    // Within 0.005 of marker 0 (6 pixels): nothing at all; further off a new marker.
    s.setMarkers (markers);
    s.press (s.stripPoint (0.0f, 3));
    EXPECT_EQ (s.overlay.getDraggedMarker(), -1);
    s.drag (s.stripPoint (0.3f));
    s.release (s.stripPoint (0.3f));
    EXPECT_EQ (s.track.getSliceMarkers(), std::vector<float> (markers));

    s.press (s.stripPoint (0.0f, 7));
    EXPECT_EQ (s.overlay.getDraggedMarker(), -1);
    s.release (s.stripPoint (0.0f, 7));
    auto now = s.track.getSliceMarkers();
    ASSERT_EQ (now.size(), 4u);
    EXPECT_FLOAT_EQ (now[0], 0.0f);
    EXPECT_NEAR (now[1], 7.0f / 1200.0f, 1.0e-6f);

    // Far from every marker: added, kept in order, and the grid gets its column once the
    // track has counted the new marker.
    s.setMarkers (markers);
    s.click (s.stripPoint (0.8f));
    now = s.track.getSliceMarkers();
    ASSERT_EQ (now.size(), 4u);
    EXPECT_NEAR (now[3], 0.8f, 1.0e-6f);
    s.runBlocks();
    EXPECT_EQ (s.overlay.getColumns().count(), 4);

    // The right button removes a near marker, never marker 0, and nothing far from a marker.
    s.setMarkers (markers);
    const std::pair<juce::Point<int>, std::vector<float>> removals[] = {
        { s.stripPoint (0.4f), { 0.0f, 0.25f, 0.5f } },
        { s.stripPoint (0.0f, 2), { 0.0f, 0.25f, 0.5f } },
        { s.stripPoint (0.25f, 6), { 0.0f, 0.5f } },
    };
    for (const auto& [point, expected] : removals)
    {
        s.click (point, right);
        EXPECT_EQ (s.track.getSliceMarkers(), expected) << point.toString();
        EXPECT_EQ (s.overlay.getDraggedMarker(), -1);
    }

    // Outside the custom division the strip is only a picture.
    s.setMarkers (markers);
    s.setDivision (2);
    s.click (s.stripPoint (0.8f));
    s.click (s.stripPoint (0.25f), right);
    EXPECT_EQ (s.track.getSliceMarkers(), std::vector<float> (markers));
}

TEST (SliceEditorOverlay, TheButtonsActOnTheOpenTrack)
{
    SliceEditorRig s (1);
    s.setDivision (3);
    auto& other = s.rig.processor.tracks[0];
    const auto otherOrder = other.sliceEdit.order;

    // "RND PAT" shuffles the steps in use into a permutation of the slices and keeps the rest.
    const auto identity = firstSteps (s.track, 8);
    for (int attempt = 0; attempt < 4 && firstSteps (s.track, 8) == identity; ++attempt)
        s.rig.click (s.overlay.randomPatternButton);
    auto shuffled = firstSteps (s.track, 8);
    EXPECT_NE (shuffled, identity);
    std::sort (shuffled.begin(), shuffled.end());
    EXPECT_EQ (shuffled, identity);
    for (int step = 8; step < 64; ++step)
        EXPECT_EQ (s.track.sliceEdit.order[(size_t) step], step);

    // "RND SLICES": 5 to 16 markers, the first at 0.
    s.rig.click (s.overlay.randomSlicesButton);
    const auto markers = s.track.getSliceMarkers();
    EXPECT_GE (markers.size(), 5u);
    EXPECT_LE (markers.size(), 16u);
    EXPECT_FLOAT_EQ (markers[0], 0.0f);
    EXPECT_TRUE (std::is_sorted (markers.begin(), markers.end()));

    // "RND ROW" draws the row the selector shows.
    s.overlay.rowSelector.setSelectedId (SliceEditorOverlay::reverseRow, juce::sendNotificationSync);
    s.rig.click (s.overlay.randomRowButton);
    for (float v : s.track.sliceEdit.reverse)
        EXPECT_TRUE (v == 0.0f || v == 1.0f) << v;
    s.overlay.rowSelector.setSelectedId (SliceEditorOverlay::decayRow, juce::sendNotificationSync);
    s.rig.click (s.overlay.randomRowButton);
    for (float v : s.track.sliceEdit.decay)
        EXPECT_TRUE (v >= 0.2f && v <= 1.0f) << v;
    EXPECT_TRUE (std::any_of (s.track.sliceEdit.decay.begin(), s.track.sliceEdit.decay.end(), [] (float v) { return v < 0.99f; }));

    // "RESET" brings back the reset pattern.
    s.click (s.cell (3, 6), right);
    s.rig.click (s.overlay.resetButton);
    std::vector<int> expectedOrder (64);
    std::iota (expectedOrder.begin(), expectedOrder.end(), 0);
    EXPECT_EQ (std::vector<int> (s.track.sliceEdit.order.begin(), s.track.sliceEdit.order.end()), expectedOrder);
    for (size_t i = 0; i < 64; ++i)
    {
        EXPECT_EQ (s.track.sliceEdit.decay[i], 1.0f);
        EXPECT_EQ (s.track.sliceEdit.reverse[i], 0.0f);
    }
    EXPECT_TRUE (s.track.getSliceMarkers().empty());

    // None of it touched another track.
    EXPECT_EQ (other.sliceEdit.order, otherOrder);
    EXPECT_EQ (other.sliceEdit.markerCount, 0);

    // "CLOSE" hides the overlay; the editor's controls take the clicks again.
    s.rig.click (s.overlay.closeButton);
    EXPECT_FALSE (s.overlay.isVisible());
    auto& e = *s.rig.editor;
    EXPECT_EQ (e.getComponentAt (e.trackControls[0].muteButton.getBounds().getCentre()), &e.trackControls[0].muteButton);
}

TEST (SliceEditorOverlay, ATrackOutsideTheEightIsNeitherDrawnNorEdited)
{
    SliceEditorRig s;
    s.setDivision (3);
    const auto before = s.track.sliceEdit;

    for (int index : { -1, 8, 100 })
    {
        s.overlay.openForTrack (index);
        EXPECT_TRUE (s.overlay.isVisible());
        for (auto* button : { &s.overlay.randomPatternButton, &s.overlay.randomSlicesButton, &s.overlay.resetButton,
                              &s.overlay.randomRowButton })
            s.rig.click (*button);
        s.click (s.cell (2, 5));
        s.click (s.cell (2, 5), right);
        s.click (s.stripPoint (0.5f));

        const auto image = s.rig.snapshot();
        EXPECT_FALSE (showsCellColour (image, s.cell (0, 0))) << index;
        EXPECT_FALSE (showsCellColour (image, s.cell (4, 4))) << index;
    }

    for (const auto& track : s.rig.processor.tracks)
    {
        EXPECT_EQ (track.sliceEdit.order, before.order);
        EXPECT_EQ (track.sliceEdit.decay, before.decay);
        EXPECT_EQ (track.sliceEdit.markerCount, 0);
    }
}

TEST (SliceEditorOverlay, TheRowChosenInTheSelectorsMenuIsTheOneTheValueRowWrites)
{
    SliceEditorRig s;
    s.setDivision (3);

    // The selector's own menu, opened with the mouse.
    s.rig.click (s.overlay.rowSelector);
    auto* menu = popup_menu::waitForMenu();
    ASSERT_NE (menu, nullptr);
    EXPECT_EQ (popup_menu::itemTexts (*menu), (juce::StringArray { "Stutter (Drill)", "Decay", "Pan", "Width", "Reverse" }));
    ASSERT_TRUE (popup_menu::choose (*menu, "Pan"));
    EXPECT_EQ (s.overlay.rowSelector.getSelectedId(), SliceEditorOverlay::panRow);

    const auto valueRow = s.overlay.getLayout().valueRow;
    s.click ({ valueRow.getX() + 10, valueRow.getBottom() });
    EXPECT_FLOAT_EQ (s.track.getSlicePan()[0], -1.0f);
    EXPECT_FLOAT_EQ (s.track.getSliceStutter()[0], 0.0f);
}

// With eight tracks, the slice editor open on a track and lane 8 selected, something brings the
// active tracks back to four: an editor left on track 8 closes, one on track 2 stays, and the
// selection moves onto track 4 either way.
TEST (SliceEditorOverlay, ClosesWhenItsTrackIsNoLongerActive)
{
    struct Case
    {
        const char* what;
        std::function<void (EditorRig&, const juce::File& presetFile)> reduce;
        int openTrack;    // 1-based
        const char* screenshot;
    };

    const auto hostState = [] (EditorRig& rig, const juce::File&)
    {
        BrackwaterAudioProcessor other;
        juce::MemoryBlock state;
        other.getStateInformation (state);
        rig.processor.setStateInformation (state.getData(), (int) state.getSize());
    };
    const auto preset = [] (EditorRig& rig, const juce::File& file)
    {
        BrackwaterAudioProcessor other;
        other.savePresetFile (file);
        ASSERT_TRUE (rig.processor.loadPresetFile (file));
    };
    // What the initialise dialog's INITIALIZE button does (the slice editor covers the dialog).
    const auto initialise = [] (EditorRig& rig, const juce::File&) { rig.editor->initializePluginState(); };

    const Case cases[] = {
        { "a host state with four tracks", hostState, 8, "slice-editor-closed-by-host-state" },
        { "a preset with four tracks", preset, 8, "slice-editor-closed-by-preset" },
        { "initialising", initialise, 8, "slice-editor-closed-by-initialising" },
        { "a host state with four tracks, the editor on track 2", hostState, 2, "slice-editor-kept-on-track-2" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        test_audio::ScratchFolder scratch;
        EditorRig rig (8);
        auto& e = *rig.editor;
        auto& overlay = e.sliceEditor;
        auto& lane8 = e.trackControls[7];

        rig.click (lane8.ghostButton);
        ASSERT_EQ (rig.processor.selectedTrack.load(), 7);
        rig.click (e.trackControls[(size_t) c.openTrack - 1].editButton);
        ASSERT_TRUE (overlay.isVisible());
        ASSERT_EQ (overlay.getTrackIndex(), c.openTrack - 1);

        c.reduce (rig, scratch["Four.kestrel"]);

        // The editor learns of the new count on its timer.
        EXPECT_TRUE (message_loop::runUntil ([&] { return ! lane8.editButton.isVisible(); }));
        EXPECT_EQ (rig.processor.numActiveTracks.load(), 4);
        EXPECT_EQ (rig.processor.selectedTrack.load(), 3);
        EXPECT_EQ (overlay.isVisible(), c.openTrack <= 4);

        // Closed, the window shows the four tracks again and a click reaches them.
        if (c.openTrack > 4)
        {
            EXPECT_EQ (e.getComponentAt (e.trackControls[0].muteButton.getBounds().getCentre()), &e.trackControls[0].muteButton);
        }
        screenshots::writePng (rig.snapshot(), c.screenshot, 10000);
    }
}

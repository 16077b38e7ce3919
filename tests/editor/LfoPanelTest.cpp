// The LFO panel in the editor's MOD view, driven with the mouse: its layout and bindings, strokes
// into the drawn table, the shape copy when "DRAW" comes on, "RND", the enabled states, and the
// curve and play line it paints against what the LFO itself outputs.
#include "editor/ThemePalette.h"
#include "tests/editor/EditorTestRig.h"
#include "tests/editor/PopupMenuDriver.h"

#include <cmath>
#include <thread>

namespace
{
    using Rect = juce::Rectangle<int>;

    float distance (juce::Colour a, juce::Colour b)
    {
        return std::hypot ((float) a.getRed() - b.getRed(), (float) a.getGreen() - b.getGreen(), (float) a.getBlue() - b.getBlue());
    }

    // An editor in the MOD view showing the panel of LFO 3, chosen with the mouse.
    struct PanelRig
    {
        PanelRig()
        {
            rig.click (rig.editor->monModButton);
            rig.click (rig.editor->lfoTabButtons[lfo]);
        }

        LfoPanel& panel() { return *rig.editor->lfoPanels[lfo]; }
        LfoState& state() { return rig.processor.lfos[lfo]; }
        float entry (int i) { return state().getTableEntry (i); }
        juce::String id (const char* suffix) { return "LFO" + juce::String (lfo + 1) + suffix; }

        // Picks an item of one of the panel's boxes from its popup menu.
        void choose (juce::ComboBox& box, const juce::String& text)
        {
            rig.click (box);
            auto* menu = popup_menu::waitForMenu();
            ASSERT_NE (menu, nullptr) << text;
            ASSERT_TRUE (popup_menu::choose (*menu, text)) << text;
            EXPECT_EQ (box.getText(), text);
        }

        // The point of the drawing area for table entry `index` at height v (+1 top, -1 bottom).
        juce::Point<int> at (int index, float v)
        {
            const auto a = panel().getDrawingArea();
            const int x = a.getX() + (int) (((float) index + 0.5f) * (float) a.getWidth() / 64.0f);
            const int y = a.getY() + juce::roundToInt ((1.0f - (v + 1.0f) * 0.5f) * (float) a.getHeight());
            return { x, y };
        }

        // One stroke through the given points: press at the first, drag through the rest, release.
        void stroke (std::initializer_list<juce::Point<int>> points)
        {
            auto it = points.begin();
            rig.press (panel(), *it);
            for (++it; it != points.end(); ++it)
                rig.dragTo (panel(), *it);
            rig.release (panel(), *(points.end() - 1));
        }

        void setTable (float value)
        {
            for (int i = 0; i < LfoState::tableSize; ++i)
                state().setTableEntry (i, value);
        }

        juce::Image paintPanel() { return panel().createComponentSnapshot (panel().getLocalBounds(), true, 1.0f); }

        static constexpr size_t lfo = 2;
        EditorRig rig;
    };
}

// At the MOD view's size, 1261 x 95, the controls take the right half and the drawing area the left.
TEST (LfoPanel, LaysOutTheDrawingAreaAndControlsAtTheModViewSize)
{
    PanelRig r;
    auto& p = r.panel();
    ASSERT_EQ (p.getBounds().getWidth(), 1261);
    ASSERT_EQ (p.getBounds().getHeight(), 95);

    EXPECT_EQ (p.getDrawingArea(), Rect (6, 6, 626, 83));
    EXPECT_EQ (p.mapButton.getBounds(), Rect (636, 6, 206, 20));
    EXPECT_EQ (p.syncToggle.getBounds(), Rect (842, 6, 206, 20));
    EXPECT_EQ (p.divisionBox.getBounds(), Rect (1048, 6, 207, 20));
    EXPECT_EQ (p.shapeBox.getBounds(), Rect (636, 31, 340, 20));
    EXPECT_EQ (p.drawButton.getBounds(), Rect (981, 31, 137, 20));
    EXPECT_EQ (p.randomButton.getBounds(), Rect (1120, 31, 135, 20));
    EXPECT_EQ (p.rateSlider.getBounds(), Rect (791, 61, 309, 30));

    // A narrow panel: the rate slider keeps its least width and its height.
    p.setSize (120, 40);
    EXPECT_EQ (p.getDrawingArea(), Rect (6, 6, 56, 28));
    EXPECT_EQ (p.rateSlider.getBounds().getWidth(), 50);
    EXPECT_EQ (p.rateSlider.getBounds().getHeight(), 30);
}

// Each control edits its own LFO's parameter, and host changes show in the controls.
TEST (LfoPanel, ControlsAreBoundToTheirLfosParameters)
{
    PanelRig r;
    auto& p = r.panel();

    const juce::StringArray divisions { "4/1", "2/1", "1/1", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64" };
    ASSERT_EQ (p.divisionBox.getNumItems(), 9);
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ (p.divisionBox.getItemText (i), divisions[i]);
        EXPECT_EQ (p.divisionBox.getItemId (i), i + 1);
    }
    const juce::StringArray shapes { "Sine", "Tri", "Saw", "Square", "Random", "RampUp", "RampDown" };
    ASSERT_EQ (p.shapeBox.getNumItems(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (p.shapeBox.getItemText (i), shapes[i]);

    r.choose (p.divisionBox, "1/16");
    EXPECT_EQ (r.rig.plainValue (r.id ("_DIV")), 6.0f);
    r.choose (p.shapeBox, "RampDown");
    EXPECT_EQ (r.rig.plainValue (r.id ("_SHAPE")), 6.0f);

    r.rig.click (p.syncToggle);
    EXPECT_EQ (r.rig.plainValue (r.id ("_SYNC")), 1.0f);
    EXPECT_EQ (r.rig.plainValue ("LFO1_SYNC"), 0.0f);

    // The rate bar: a press at its right end is the top of the range.
    r.rig.click (p.rateSlider, { p.rateSlider.getWidth() - 1, 15 });
    EXPECT_GT (r.rig.plainValue (r.id ("_RATE")), 90.0f);

    r.rig.hostSets (r.id ("_DIV"), 0.0f);
    EXPECT_EQ (p.divisionBox.getText(), "4/1");
    r.rig.hostSets (r.id ("_DRAW"), 1.0f);
    EXPECT_TRUE (p.drawButton.getToggleState());
    EXPECT_FALSE (p.mapButton.getToggleState());
}

// A stroke writes every entry it crosses, filling the entries a fast drag skipped with the
// straight line from its previous point; each new stroke starts afresh.
TEST (LfoPanel, StrokesFillTheLineBetweenTheirPoints)
{
    PanelRig r;
    r.rig.click (r.panel().drawButton);
    ASSERT_EQ (r.rig.plainValue (r.id ("_DRAW")), 1.0f);
    r.setTable (0.25f);

    // From entry 0 at the bottom straight to entry 10 at the top: -1, -0.8, ..., +1.
    r.stroke ({ r.at (0, -1.0f), r.at (10, 1.0f) });
    for (int i = 0; i <= 10; ++i)
        EXPECT_NEAR (r.entry (i), -1.0f + 0.2f * (float) i, 1.0e-5f) << i;
    EXPECT_EQ (r.entry (11), 0.25f);

    // Backwards, from entry 40 at the top down to entry 30 at the bottom, through 35 in a first step.
    r.stroke ({ r.at (40, 1.0f), r.at (35, 0.0f), r.at (30, -1.0f) });
    EXPECT_NEAR (r.entry (40), 1.0f, 1.0e-5f);
    EXPECT_NEAR (r.entry (37), 0.4f, 0.02f);
    EXPECT_NEAR (r.entry (35), 0.0f, 0.02f);
    EXPECT_NEAR (r.entry (32), -0.6f, 0.02f);
    EXPECT_NEAR (r.entry (30), -1.0f, 1.0e-5f);
    EXPECT_EQ (r.entry (29), 0.25f);
    EXPECT_EQ (r.entry (41), 0.25f);

    // A press after the release does not join the new stroke to the last point of the old one.
    r.stroke ({ r.at (50, 1.0f) });
    EXPECT_NEAR (r.entry (50), 1.0f, 1.0e-5f);
    for (int i = 41; i < 50; ++i)
        EXPECT_EQ (r.entry (i), 0.25f) << i;
}

// Strokes reach a little beyond the drawing area, 15 points to the sides and 5 above and below,
// and are clamped to its edges there; further out a point writes nothing.
TEST (LfoPanel, StrokesReachJustBeyondTheDrawingArea)
{
    PanelRig r;
    r.rig.click (r.panel().drawButton);
    const auto a = r.panel().getDrawingArea();
    const auto first = a.getTopLeft(), last = a.getBottomRight() - juce::Point<int> (1, 1);

    struct Case { const char* what; juce::Point<int> point; int index; float value; };
    const Case cases[] = {
        { "top-left corner",        first,                           0,  1.0f },
        { "10 left, at the top",    first.translated (-10, 0),       0,  1.0f },
        { "15 left, 5 above",       first.translated (-15, -5),      0,  1.0f },
        { "15 right, 5 below",      last.translated (15, 5),         63, -1.0f },
        { "20 left",                first.translated (-20, 0),       -1, 0.0f },
        { "16 left",                first.translated (-16, 0),       -1, 0.0f },
        { "6 above",                first.translated (100, -6),      -1, 0.0f },
        { "16 right",               last.translated (16, -20),       -1, 0.0f },
        { "6 below",                last.translated (-100, 6),       -1, 0.0f },
    };

    for (const auto& c : cases)
    {
        r.setTable (0.5f);
        // Each point is reached by dragging from the middle of entry 20, so that points outside
        // the panel still reach it; entry 20 takes the press.
        r.stroke ({ r.at (20, 0.5f), c.point });

        for (int i = 0; i < LfoState::tableSize; ++i)
        {
            if (c.index < 0 || i == 20)
            {
                EXPECT_NEAR (r.entry (i), 0.5f, 0.02f) << c.what << " entry " << i;
            }
            else if (i == c.index)
            {
                EXPECT_NEAR (r.entry (i), c.value, 1.0e-6f) << c.what;
            }
        }
    }
}

// Nothing draws while "DRAW" is off, and "RND" does nothing then either.
TEST (LfoPanel, WithDrawOffStrokesAndRndLeaveTheTable)
{
    PanelRig r;
    r.setTable (0.125f);
    r.stroke ({ r.at (0, -1.0f), r.at (63, 1.0f) });
    r.panel().randomizeDrawTable();
    r.rig.click (r.panel().randomButton);

    for (int i = 0; i < LfoState::tableSize; ++i)
        EXPECT_EQ (r.entry (i), 0.125f) << i;
}

// Switching "DRAW" on fills the table from the chosen shape sampled at i / 64, so the drawn shape
// starts as the one that was playing; switching it off keeps the table.
TEST (LfoPanel, SwitchingDrawOnCopiesTheChosenShape)
{
    struct Case { const char* shape; std::function<float (int)> expected; float tolerance; };
    const Case cases[] = {
        { "Square",   [] (int i) { return i < 32 ? 1.0f : -1.0f; }, 0.0f },
        { "Tri",      [] (int i) { return 2.0f * std::abs (2.0f * (float) i / 64.0f - 1.0f) - 1.0f; }, 1.0e-6f },
        { "Saw",      [] (int i) { return 2.0f * (float) i / 64.0f - 1.0f; }, 1.0e-6f },
        { "RampUp",   [] (int i) { return 2.0f * (float) i / 64.0f - 1.0f; }, 1.0e-6f },
        { "RampDown", [] (int i) { return 1.0f - 2.0f * (float) i / 64.0f; }, 1.0e-6f },
        { "Sine",     [] (int i) { return std::sin ((float) i / 64.0f * juce::MathConstants<float>::twoPi); }, 0.003f },
    };

    for (const auto& c : cases)
    {
        PanelRig r;
        r.setTable (7.0f);
        r.choose (r.panel().shapeBox, c.shape);
        r.rig.click (r.panel().drawButton);
        ASSERT_TRUE (r.panel().drawButton.getToggleState()) << c.shape;

        for (int i = 0; i < LfoState::tableSize; ++i)
            EXPECT_NEAR (r.entry (i), c.expected (i), c.tolerance) << c.shape << " entry " << i;

        // Off keeps the copied table.
        const float before = r.entry (5);
        r.rig.click (r.panel().drawButton);
        EXPECT_EQ (r.rig.plainValue (r.id ("_DRAW")), 0.0f);
        EXPECT_EQ (r.entry (5), before) << c.shape;
    }
}

// Only the musician's click copies the shape: drawing switched on by the host, a preset or a
// snapshot shows on the button and keeps the table that came with it.
TEST (LfoPanel, DrawSwitchedOnFromElsewhereKeepsTheTable)
{
    PanelRig r;
    r.rig.hostSets (r.id ("_SHAPE"), 3.0f);
    r.setTable (0.375f);

    r.rig.hostSets (r.id ("_DRAW"), 1.0f);
    EXPECT_TRUE (r.panel().drawButton.getToggleState());

    // Host automation from another thread, as from the audio thread.
    r.rig.parameter (r.id ("_DRAW")).setValueNotifyingHost (0.0f);
    std::thread ([&] { r.rig.parameter (r.id ("_DRAW")).setValueNotifyingHost (1.0f); }).join();
    message_loop::deliverWaiting();   // a change from another thread reaches the button in a message
    EXPECT_TRUE (r.panel().drawButton.getToggleState());

    for (int i = 0; i < LfoState::tableSize; ++i)
        EXPECT_EQ (r.entry (i), 0.375f) << i;
}

// The "Random" shape becomes 64 independent values from the panel's own generator: the LFO's
// generator, which the audio thread draws from, is left alone. Drawing is then disabled.
TEST (LfoPanel, RandomShapeCopiesIndependentValuesWithoutTheLfosGenerator)
{
    PanelRig r;
    r.rig.click (r.panel().drawButton);   // on while "Sine" is chosen
    r.rig.click (r.panel().drawButton);   // and off again
    r.rig.hostSets (r.id ("_SHAPE"), 4.0f);

    // Clicked before the next repaint has disabled it.
    auto untouched = r.state().random;
    ASSERT_TRUE (r.panel().drawButton.isEnabled());
    r.rig.click (r.panel().drawButton);
    ASSERT_EQ (r.rig.plainValue (r.id ("_DRAW")), 1.0f);

    juce::SortedSet<float> values;
    for (int i = 0; i < LfoState::tableSize; ++i)
    {
        EXPECT_GE (r.entry (i), -1.0f);
        EXPECT_LE (r.entry (i), 1.0f);
        values.add (r.entry (i));
    }
    EXPECT_GT (values.size(), 60);
    EXPECT_EQ (r.state().random.nextInt(), untouched.nextInt());
}

// Choosing "Random" disables "DRAW" and "RND" at the next repaint without changing the table or
// the draw switch; "RND" is enabled only while drawing is on.
TEST (LfoPanel, RandomShapeDisablesDrawAndRnd)
{
    PanelRig r;
    auto& p = r.panel();

    r.paintPanel();
    EXPECT_TRUE (p.drawButton.isEnabled());
    EXPECT_FALSE (p.randomButton.isEnabled());   // drawing is off

    r.rig.click (p.drawButton);
    r.paintPanel();
    EXPECT_TRUE (p.randomButton.isEnabled());

    r.setTable (0.75f);
    r.choose (p.shapeBox, "Random");
    r.paintPanel();
    EXPECT_FALSE (p.drawButton.isEnabled());
    EXPECT_FALSE (p.randomButton.isEnabled());
    EXPECT_EQ (r.rig.plainValue (r.id ("_DRAW")), 1.0f);
    EXPECT_EQ (r.entry (17), 0.75f);

    // Disabled buttons take no clicks.
    r.rig.click (p.drawButton);
    r.rig.click (p.randomButton);
    EXPECT_EQ (r.rig.plainValue (r.id ("_DRAW")), 1.0f);
    EXPECT_EQ (r.entry (17), 0.75f);

    r.choose (p.shapeBox, "Tri");
    r.paintPanel();
    EXPECT_TRUE (p.drawButton.isEnabled());
    EXPECT_TRUE (p.randomButton.isEnabled());
}

// "RND" gives eight random points at entries 0, 8, ..., 56 joined by straight lines, the last
// segment running from entry 56 back towards entry 0 so that the shape closes at the wrap.
TEST (LfoPanel, RndMakesEightPointsJoinedByLinesThatClose)
{
    PanelRig r;
    r.rig.click (r.panel().drawButton);
    auto untouched = r.state().random;

    std::array<float, 64> first {};
    for (int round = 0; round < 2; ++round)
    {
        r.rig.click (r.panel().randomButton);

        for (int i = 0; i < LfoState::tableSize; ++i)
        {
            const int k = i / 8;
            const float f = (float) (i % 8) / 8.0f;
            const float from = r.entry (8 * k), to = r.entry ((8 * k + 8) % 64);
            EXPECT_NEAR (r.entry (i), (1.0f - f) * from + f * to, 1.0e-5f) << i;
            EXPECT_LE (std::abs (r.entry (i)), 1.0f) << i;
        }

        if (round == 0)
            for (int i = 0; i < 64; ++i)
                first[(size_t) i] = r.entry (i);
    }

    int differing = 0;
    for (int k = 0; k < 8; ++k)
        differing += first[(size_t) (8 * k)] != r.entry (8 * k) ? 1 : 0;
    EXPECT_EQ (differing, 8);
    EXPECT_EQ (r.state().random.nextInt(), untouched.nextInt());
}

// The painted curve passes where the LFO's own output puts it: an LFO ticked to phase x / width
// outputs m, and the curve's pixel in column x sits at the middle of the area less m times 40 %
// of its height. The play line stands at the LFO's phase.
TEST (LfoPanel, CurveFollowsTheLfosOutputAndThePlayLineItsPhase)
{
    PanelRig r;
    auto& p = r.panel();
    const auto a = p.getDrawingArea();
    const auto colour = themePalette.lfoColour ((int) PanelRig::lfo);

    // A drawn table that is not one of the shapes.
    std::array<float, 64> drawn {};
    for (int i = 0; i < 64; ++i)
        drawn[(size_t) i] = 0.8f * std::cos ((float) i / 64.0f * 6.2831855f * 2.0f) + 0.1f * (float) (i % 3);

    struct Case { const char* what; int shape; bool draw; };
    const Case cases[] = { { "Sine", 0, false }, { "Tri", 1, false }, { "Saw", 2, false }, { "Square", 3, false },
                           { "RampDown", 6, false }, { "drawn", 0, true } };

    for (const auto& c : cases)
    {
        r.rig.hostSets (r.id ("_SHAPE"), (float) c.shape);
        r.rig.hostSets (r.id ("_DRAW"), c.draw ? 1.0f : 0.0f);
        for (int i = 0; i < 64; ++i)
            r.state().setTableEntry (i, drawn[(size_t) i]);
        r.state().phase = 0.999f;   // the play line out of the way, at the right edge
        const auto image = r.paintPanel();

        for (int x : { 40, 100, 160, 250, 360, 420, 500, 580 })
        {
            // The engine's LFO with the same settings, one tick from phase 0 to x / width.
            LfoState engine = r.state();
            engine.sampleRate = (double) a.getWidth();
            engine.setSettings ((float) x, false, 2, c.shape, c.draw, 120.0);
            engine.phase = 0.0f;
            engine.tick (1);
            ASSERT_NEAR (engine.getPhase(), (float) x / (float) a.getWidth(), 1.0e-6f);

            const float y = (float) a.getY() + (float) a.getHeight() * 0.5f - engine.getOutput() * (float) a.getHeight() * 0.4f;
            float nearest = 1000.0f;
            for (int dy = -1; dy <= 1; ++dy)
                nearest = juce::jmin (nearest, distance (image.getPixelAt (a.getX() + x, (int) y + dy), colour));
            EXPECT_LT (nearest, 60.0f) << c.what << " at x " << x;

            const int away = (int) y + (y > (float) a.getCentreY() ? -10 : 10);
            EXPECT_GT (distance (image.getPixelAt (a.getX() + x, away), colour), 150.0f) << c.what << " at x " << x;
        }
    }

    for (float phase : { 0.25f, 0.6f })
    {
        r.state().phase = phase;
        const auto image = r.paintPanel();
        const int x = (int) ((float) a.getWidth() * phase + (float) a.getX());
        for (int y = a.getY() + 2; y < a.getBottom() - 2; y += 9)
        {
            const auto pixel = image.getPixelAt (x, y);
            EXPECT_GT (pixel.getBrightness(), 0.95f) << phase << " at y " << y;
            EXPECT_LT (pixel.getSaturation(), 0.05f) << phase << " at y " << y;
        }
        EXPECT_LT (image.getPixelAt (x + 3, a.getY() + 2).getBrightness(), 0.5f);
    }
}

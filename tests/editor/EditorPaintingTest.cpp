// The editor's painting where it decides what the musician reads: the lanes with their rings,
// waveforms, slice ticks, state buttons, labels and hands, the input monitor's time span, and
// the cached rings following changes and themes. Pixels are read from snapshots of the window at
// one pixel per point; the positions are the design's (1350 x 940).
#include "editor/MyModernLook.h"
#include "editor/ThemePalette.h"
#include "tests/editor/EditorTestRig.h"
#include "tests/support/ProcessorHarness.h"

#include <cmath>

namespace
{
    const juce::Colour ringColour (0xFF28282D);

    float distance (juce::Colour a, juce::Colour b)
    {
        return std::hypot ((float) a.getRed() - b.getRed(), (float) a.getGreen() - b.getGreen(), (float) a.getBlue() - b.getBlue());
    }

    bool closerTo (juce::Colour c, juce::Colour a, juce::Colour b) { return distance (c, a) < distance (c, b); }

    // A lane as the design lays it out: the lane strip is (0, 164, 1350, 116), so every lane has
    // R = 50 around y = 222; four tracks have columns 337 wide, eight 168.
    struct Lane
    {
        float cx, cy;
        static constexpr float R = 50.0f;

        static Lane of (int track, int tracks)
        {
            const int column = 1350 / tracks;
            return { (float) (column * track + 8 + (column - 16) / 2), 222.0f };
        }

        // The pixel at radius rho and loop position f: 2 pi f clockwise from 12 o'clock.
        juce::Point<int> at (float f, float rho) const
        {
            const float a = juce::MathConstants<float>::twoPi * f;
            return { (int) std::floor (cx + rho * std::sin (a)), (int) std::floor (cy - rho * std::cos (a)) };
        }
    };

    juce::Colour pixel (const juce::Image& image, juce::Point<int> p) { return image.getPixelAt (p.x, p.y); }

    // A loop of constant value: its overview is that value at every point.
    void giveLoop (BrackwaterAudioProcessor& p, int track, float value)
    {
        juce::AudioBuffer<float> loop (2, 4800);
        loop.clear();
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (loop.getWritePointer (ch), value, loop.getNumSamples());
        p.tracks[(size_t) track].setLoopBuffer (loop);
    }

    // The words a state button may carry, each drawn as the lane draws it, compared with the
    // pixels of the label's rectangle inside the button in the ink looked for (white, or black
    // on a light button): returns the best match, or "" when no pixel there has that ink.
    juce::String labelOn (const juce::Image& image, const Lane& lane, bool blackInk = false)
    {
        const float r = 0.3f * Lane::R;
        const juce::Rectangle<int> box ((int) (lane.cx - r), (int) lane.cy - 10, (int) (2.0f * r), 20);
        const auto bright = [] (juce::Colour c) { return c.getBrightness() > 0.8f && c.getSaturation() < 0.2f; };
        const auto ink = [&] (juce::Colour c) { return blackInk ? c.getBrightness() < 0.2f : bright (c); };
        const auto onButton = [&] (int x, int y)
        { return juce::Point<float> ((float) x + 0.5f, (float) y + 0.5f).getDistanceFrom ({ lane.cx, lane.cy }) < r - 1.0f; };

        int shown = 0;
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
                shown += onButton (x, y) && ink (image.getPixelAt (x, y)) ? 1 : 0;
        if (shown == 0)
            return {};

        juce::String best;
        int fewest = std::numeric_limits<int>::max(), secondFewest = fewest;
        for (const char* word : { "ARM", "REC", "DUB" })
        {
            juce::Image reference (juce::Image::ARGB, box.getWidth(), box.getHeight(), true);
            {
                juce::Graphics g (reference);
                g.fillAll (juce::Colours::black);
                g.setColour (juce::Colours::white);
                g.setFont (MyModernLook::roboto (13.0f, juce::Font::bold));
                g.drawText (word, reference.getBounds(), juce::Justification::centred, true);
            }
            int mismatches = 0;
            for (int y = 0; y < box.getHeight(); ++y)
                for (int x = 0; x < box.getWidth(); ++x)
                    if (onButton (box.getX() + x, box.getY() + y))
                        mismatches += bright (reference.getPixelAt (x, y)) != ink (image.getPixelAt (box.getX() + x, box.getY() + y)) ? 1 : 0;
            if (mismatches < fewest)
            {
                secondFewest = fewest;
                fewest = mismatches;
                best = word;
            }
            else
            {
                secondFewest = juce::jmin (secondFewest, mismatches);
            }
        }
        EXPECT_LT (2 * fewest, secondFewest) << best << " is not clearly the word shown";
        return best;
    }
}

// With four and with eight active tracks exactly that many lanes are drawn, each a ring from
// 0.5 R to 0.9 R (R = 50) with its waveform at 0.7 R + 0.18 R tanh (overview), in the lane cache
// that has the display's pixel scale (at least 1).
TEST (EditorPainting, LaneRingsForFourAndEightTracks)
{
    for (const int tracks : { 4, 8 })
    {
        SCOPED_TRACE (tracks);
        EditorRig rig (tracks);
        auto& p = rig.processor;
        for (int t = 0; t < tracks; ++t)
        {
            giveLoop (p, t, t % 2 == 0 ? 0.5f : -1.0f);
            p.tracks[(size_t) t].playheadFraction = 0.5f;
        }
        p.selectedTrack = 1;
        const auto image = rig.snapshot();

        for (int t = 0; t < tracks; ++t)
        {
            SCOPED_TRACE (t);
            const auto lane = Lane::of (t, tracks);
            const auto ring = t == 1 ? ringColour.overlaidWith (themePalette.highlight.withAlpha (0.1f)) : ringColour;
            const auto waveform = t == 1 ? themePalette.waveform.overlaidWith (themePalette.highlight.withAlpha (0.1f))
                                         : themePalette.waveform;
            const float wave = 0.7f * Lane::R + 0.18f * Lane::R * std::tanh (t % 2 == 0 ? 0.5f : -1.0f);

            EXPECT_LT (distance (pixel (image, lane.at (0.25f, 0.5f * Lane::R + 1.5f)), ring), 6.0f) << "inner edge";
            EXPECT_LT (distance (pixel (image, lane.at (0.25f, 0.9f * Lane::R - 1.5f)), ring), 6.0f) << "outer edge";
            EXPECT_GT (distance (pixel (image, lane.at (0.25f, 0.5f * Lane::R - 2.0f)), ring), 15.0f) << "inside the ring";
            EXPECT_GT (distance (pixel (image, lane.at (0.25f, 0.9f * Lane::R + 2.0f)), ring), 15.0f) << "outside the ring";

            // The waveform at 12 and 9 o'clock, and not 3 points further in or out.
            for (const float f : { 0.0f, 0.75f })
            {
                EXPECT_LT (distance (pixel (image, lane.at (f, wave)), waveform), 30.0f) << f;
                EXPECT_GT (distance (pixel (image, lane.at (f, wave + 3.0f)), waveform), 100.0f) << f;
                EXPECT_GT (distance (pixel (image, lane.at (f, wave - 3.0f)), waveform), 100.0f) << f;
            }
        }

        // Along a line through every lane's ring, between the track navigation buttons: one run
        // of ring per lane, no more.
        const auto selectedRing = ringColour.overlaidWith (themePalette.highlight.withAlpha (0.1f));
        int runs = 0;
        bool inRing = false;
        for (int x = 24; x < 1350 - 24; ++x)
        {
            const auto c = image.getPixelAt (x, 222 - 42);
            const bool on = distance (c, ringColour) < 6.0f || distance (c, selectedRing) < 6.0f;
            runs += on && ! inRing ? 1 : 0;
            inRing = on;
        }
        EXPECT_EQ (runs, tracks);
    }

    // The lane picture has the display's pixel scale, and never less than one pixel per point.
    const struct { float scale; int width, height; } scales[] = { { 0.75f, 1350, 116 }, { 1.0f, 1350, 116 },
                                                                  { 1.25f, 1687, 145 }, { 1.5f, 2025, 174 } };
    for (const auto& s : scales)
    {
        EditorRig rig (4, s.scale);
        rig.snapshot();
        EXPECT_EQ (rig.editor->laneCacheImage.getWidth(), s.width) << s.scale;
        EXPECT_EQ (rig.editor->laneCacheImage.getHeight(), s.height) << s.scale;
    }
}

// The state button's colour, its label ("ARM", "REC", "DUB" or none), the brightening under the
// mouse (not while recording) and the play hand, for each play state.
TEST (EditorPainting, StateButtonsLabelsAndPlayHands)
{
    EditorRig rig (4);
    auto& p = rig.processor;
    auto& track = p.tracks[2];
    giveLoop (p, 2, 0.0f);
    const auto lane = Lane::of (2, 4);
    auto& ghost = rig.editor->trackControls[2].ghostButton;

    const auto grey = juce::Colour (0xFFC0C0C0).darker (0.3f);
    const struct
    {
        int state, length;
        const char* label;
        juce::Colour colour;
        bool brightensUnderMouse;
        float hand;   // -1: no hand
    } cases[] = {
        { 0, 0,    "",    grey,                                    true,  -1.0f },
        { 1, 4800, "ARM", themePalette.alertColour.darker (0.5f),  true,  0.0f },
        { 1, 0,    "ARM", themePalette.alertColour.darker (0.5f),  true,  -1.0f },
        { 2, 4800, "REC", themePalette.alertColour,                false, 0.0f },
        { 3, 4800, "",    themePalette.highlight.darker (0.2f),    true,  0.3f },
        { 3, 0,    "",    themePalette.highlight.darker (0.2f),    true,  -1.0f },
        { 4, 4800, "DUB", themePalette.lfoColour1,                 true,  0.3f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("state " + juce::String (c.state) + ", length " + juce::String (c.length));
        track.playState = c.state;
        track.length = c.length;
        track.playheadFraction = 0.3f;

        // Away from the mouse.
        rig.send (*rig.editor, { 5, 500 }, {});
        auto image = rig.snapshot();
        const juce::Point<int> onButton ((int) lane.cx + 7, (int) lane.cy + 10);
        EXPECT_LT (distance (pixel (image, onButton), c.colour), 5.0f);   // under the all but invisible ghost button
        EXPECT_EQ (labelOn (image, lane), juce::String (c.label));

        // The hand: a line out to 0.9 R + 2 with a dot at 0.9 R, at its position or fixed at 12 o'clock.
        for (const float f : { 0.0f, 0.3f })
        {
            const bool expected = c.hand == f;
            EXPECT_EQ (pixel (image, lane.at (f, 0.9f * Lane::R)) == themePalette.playHand, expected) << "dot at " << f;
            EXPECT_EQ (pixel (image, lane.at (f, 0.7f * Lane::R - 4.0f)) == themePalette.playHand, expected) << "line at " << f;
        }

        // Under the mouse.
        rig.send (ghost, ghost.getLocalBounds().getCentre(), {});
        ASSERT_TRUE (ghost.isOver());
        image = rig.snapshot();
        EXPECT_LT (distance (pixel (image, onButton), c.brightensUnderMouse ? c.colour.brighter (0.2f) : c.colour), 5.0f);
    }
}

// The state word stays readable in every theme: white on the armed, recording and overdubbing
// colours, but black on the recording lane of the theme whose alert colour is white (where a
// white word would vanish), also under the mouse.
TEST (EditorPainting, StateWordsReadableInEveryTheme)
{
    EditorRig rig (4);
    auto& p = rig.processor;
    auto& track = p.tracks[2];
    giveLoop (p, 2, 0.0f);
    const auto lane = Lane::of (2, 4);
    auto& ghost = rig.editor->trackControls[2].ghostButton;

    const struct { int theme, state; const char* word; bool blackInk; } cases[] = {
        { 0, 1, "ARM", false }, { 0, 2, "REC", false }, { 0, 4, "DUB", false },
        { 1, 1, "ARM", false }, { 1, 2, "REC", false }, { 1, 4, "DUB", false },
        { 2, 1, "ARM", false }, { 2, 2, "REC", true },  { 2, 4, "DUB", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("theme " + juce::String (c.theme) + ", state " + juce::String (c.state));
        rig.editor->switchTheme (c.theme);
        track.playState = c.state;

        rig.send (*rig.editor, { 5, 500 }, {});
        EXPECT_EQ (labelOn (rig.snapshot(), lane, c.blackInk), juce::String (c.word));
        rig.send (ghost, ghost.getLocalBounds().getCentre(), {});
        EXPECT_EQ (labelOn (rig.snapshot(), lane, c.blackInk), juce::String (c.word)) << "under the mouse";
    }
    rig.editor->switchTheme (0);
}

// Slice ticks from 0.5 R to 0.9 R at the steps' positions: equal steps for a division, the
// custom markers (drawn again in orange) in marker mode, none with slicing off.
TEST (EditorPainting, SliceTicksAtTheirAngles)
{
    EditorRig rig (4);
    auto& p = rig.processor;
    auto& track = p.tracks[1];
    giveLoop (p, 1, 0.0f);
    track.playheadFraction = 0.9625f;   // the hand between two probes, away from every tick
    const auto lane = Lane::of (1, 4);

    const struct
    {
        int sliceDiv, sliceCount;
        std::vector<float> markers, dark, orange;
    } cases[] = {
        { 0, 4, {}, {}, {} },
        { 2, 4, {}, { 0.0f, 0.25f, 0.5f, 0.75f }, {} },
        { 3, 8, {}, { 0.0f, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f }, {} },
        { 7, 3, { 0.0f, 0.25f, 0.6f }, { 0.0f, 0.25f, 0.6f }, { 0.0f, 0.25f, 0.6f } },
        { 7, 4, { 0.1f, 0.6f }, { 0.1f, 0.5f, 0.6f, 0.75f }, { 0.1f, 0.6f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("division " + juce::String (c.sliceDiv) + ", slices " + juce::String (c.sliceCount));
        track.resetSlices();
        track.sliceDiv = c.sliceDiv;
        track.sliceCount = c.sliceCount;
        for (const float m : c.markers)
            track.addSliceMarker (m);
        const auto image = rig.snapshot();

        // Probes every 1/40 of a turn, away from the waveform at 0.7 R; a tick darkens, a marker tints orange.
        for (int k = 0; k < 40; ++k)
        {
            const float f = (float) k / 40.0f;
            const auto listed = [f] (const std::vector<float>& list)
            { return std::any_of (list.begin(), list.end(), [f] (float v) { return std::abs (v - f) < 1.0e-4f; }); };

            for (const float rho : { 0.56f * Lane::R, 0.84f * Lane::R })
            {
                float darkest = 0.0f, reddest = -255.0f;
                const auto centre = lane.at (f, rho);
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                    {
                        const auto c2 = image.getPixelAt (centre.x + dx, centre.y + dy);
                        darkest = juce::jmax (darkest, ringColour.getPerceivedBrightness() - c2.getPerceivedBrightness());
                        reddest = juce::jmax (reddest, (float) c2.getRed() - (float) c2.getBlue());
                    }
                // An orange marker covers the black tick under it.
                EXPECT_EQ (listed (c.orange), reddest > 60.0f) << "orange at " << f;
                if (! listed (c.orange))
                {
                    EXPECT_EQ (listed (c.dark), darkest > 0.03f) << "tick at " << f;
                }
            }
        }
    }
}

// The monitor shows the last four bars at the host's tempo, newest at the right edge; a host
// that gives no tempo, or 0 BPM, is taken as 120 BPM, so the full width shows 8 seconds.
TEST (EditorPainting, TheInputMonitorSpansFourBarsAtTheHostsTempo)
{
    EditorRig rig (4);
    auto& p = rig.processor;
    auto& e = *rig.editor;
    p.setRateAndBufferSizeDetails (48000.0, 512);
    p.prepareToPlay (48000.0, 512);
    const auto& M = e.monitorArea;
    ASSERT_EQ (M, juce::Rectangle<int> (10, 35, 1330, 99));

    const struct { const char* host; bool hasTempo; double bpm, expectedBpm; int age; } cases[] = {
        { "no position", false, 0.0, 120.0, 281 },
        { "0 BPM", true, 0.0, 120.0, 281 },
        { "60 BPM", true, 60.0, 60.0, 281 },
        { "240 BPM", true, 240.0, 240.0, 281 },
        { "120 BPM, the entry before the newest", true, 120.0, 120.0, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.host);
        TestPlayHead head;
        head.hasPosition = c.hasTempo;
        head.info.setBpm (c.bpm);
        p.setPlayHead (&head);
        juce::AudioBuffer<float> block (juce::jmax (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), 512);
        block.clear();
        juce::MidiBuffer midi;
        p.processBlock (block, midi);
        p.setPlayHead (nullptr);

        // One full-height entry `age` entries before the newest, nothing else.
        auto& levels = p.inputLevelHistory;
        const int n = LevelHistory::numEntries;
        for (auto& entry : levels.history)
            entry = 0.0f;
        levels.writeIndex = 1000;
        levels.history[(size_t) (1000 - c.age - 1)] = 1.0f;

        const double span = (double) n * LevelHistory::samplesPerEntry / 48000.0;
        const double entriesInFourBars = n * (240.0 / c.expectedBpm * 4.0) / span;
        const double expectedX = M.getRight() - c.age * M.getWidth() / entriesInFourBars;

        const auto image = rig.snapshot();
        double sum = 0.0;
        int columns = 0;
        for (int x = M.getX(); x < M.getRight(); ++x)
        {
            const auto c2 = image.getPixelAt (x, M.getY() + 12);
            if (c2.getBlue() - c2.getRed() > 60)
            {
                sum += x;
                ++columns;
            }
        }
        ASSERT_GT (columns, 0);
        EXPECT_LE (columns, 3);
        EXPECT_NEAR (sum / columns, juce::jmin (expectedX + 0.5, (double) M.getRight() - 1.0), 1.5);
    }
}

// The lane picture is drawn again exactly when what it shows changed: a track's overview (a NaN
// counting as changed every time), slice division, slice order, markers, or its loop. A mark
// put into the picture shows whether the next frame drew it again.
TEST (EditorPainting, TheLanePictureIsDrawnAgainExactlyWhenWhatItShowsChanges)
{
    EditorRig rig (4);
    auto& p = rig.processor;
    auto& e = *rig.editor;
    auto& track = p.tracks[1];
    giveLoop (p, 1, 0.5f);
    track.playState = 0;
    const auto lane = Lane::of (1, 4);
    const auto probe = lane.at (0.125f, 0.7f * Lane::R + 0.18f * Lane::R * std::tanh (0.5f));
    const auto magenta = juce::Colours::magenta;
    rig.snapshot();

    const auto mark = [&]
    {
        juce::Graphics g (e.laneCacheImage);
        g.setColour (magenta);
        g.fillRect (probe.x - e.laneStripArea.getX() - 1, probe.y - e.laneStripArea.getY() - 1, 3, 3);
    };
    const auto drawnAgain = [&] { return pixel (rig.snapshot(), probe) != magenta; };

    const struct { const char* change; std::function<void()> apply; bool redraws; } cases[] = {
        { "nothing", [] {}, false },
        { "one overview point", [&] { track.overview[200] = 0.1f; }, true },
        { "the same point again", [&] { track.overview[200] = 0.1f; }, false },
        { "slice division", [&] { track.sliceDiv = 2; track.sliceCount = 4; }, true },
        { "slice order", [&] {   // a shuffle may give back the same order: shuffled until it differs
              const auto before = track.getSliceOrder();
              for (int tries = 0; tries < 100 && track.getSliceOrder() == before; ++tries)
                  track.shuffleSliceOrder (2);
              ASSERT_NE (track.getSliceOrder(), before);
          }, true },
        { "a marker", [&] { track.addSliceMarker (0.6f); }, true },
        { "a NaN in the overview", [&] { track.overview[300] = std::numeric_limits<float>::quiet_NaN(); }, true },
        { "nothing, the NaN still there", [] {}, true },
        { "the NaN gone", [&] { track.overview[300] = 0.0f; }, true },
        { "nothing", [] {}, false },
        { "the loop cleared", [&] { track.length = 0; }, true },
        { "nothing", [] {}, false },
        { "a loop again", [&] { track.length = 4800; }, true },
        { "a track's state", [&] { track.playState = 3; track.playheadFraction = 0.5f; }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.change);
        mark();
        c.apply();
        EXPECT_EQ (drawnAgain(), c.redraws);
    }

    // A cleared track keeps its ring but loses its waveform.
    track.length = 0;
    EXPECT_LT (distance (pixel (rig.snapshot(), probe), ringColour), 6.0f);
}

// A theme switched here recolours the rings at the next frame; so does one applied by another
// editor of the module, which shares the palette.
TEST (EditorPainting, AThemeRecoloursTheRingsAtTheNextFrame)
{
    EditorRig rig (4);
    auto& p = rig.processor;
    giveLoop (p, 1, 0.5f);
    p.tracks[1].playState = 0;
    const auto probe = Lane::of (1, 4).at (0.125f, 0.7f * Lane::R + 0.18f * Lane::R * std::tanh (0.5f));
    const auto blue = juce::Colour (0xFF00B4FF), grey = juce::Colour (0xFFC8C8C8);   // "Classic Blue", "Solid" waveforms

    EXPECT_TRUE (closerTo (pixel (rig.snapshot(), probe), blue, grey));
    rig.editor->switchTheme (2);
    EXPECT_TRUE (closerTo (pixel (rig.snapshot(), probe), grey, blue));

    applyThemeByIndex (0);
    EXPECT_TRUE (closerTo (pixel (rig.snapshot(), probe), blue, grey));
    rig.editor->switchTheme (0);
}

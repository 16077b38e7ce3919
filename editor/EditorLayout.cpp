// The editor's layout. The design is 1350 x 940 logical points; every rectangle is worked out
// again from the local bounds on each call, with whole-number arithmetic (divisions truncate,
// float products are truncated), so that any size the host gives lays out without failing:
// where a cut runs out it simply leaves an empty rectangle.
#include "editor/BrackwaterAudioProcessorEditor.h"

#include "engine/BrackwaterAudioProcessor.h"

namespace
{
    // A square knob of `size`, centred in `cell` (juce's centring: the offset is (cell - size) / 2).
    juce::Rectangle<int> centred (juce::Rectangle<int> cell, int size)
    {
        return cell.withSizeKeepingCentre (size, size);
    }

    // A 48-point knob on the master row's knob line: centred across `cell`, its top at `ky`.
    juce::Rectangle<int> masterKnob (juce::Rectangle<int> cell, int ky)
    {
        return centred ({ cell.getX(), ky, cell.getWidth(), 48 }, 48);
    }
}

void BrackwaterAudioProcessorEditor::resized()
{
    const int W = getWidth();
    auto area = getLocalBounds();

    for (auto* overlay : std::initializer_list<juce::Component*> { &sliceEditor, &modulationOverlay, &randomizeOverlay, &initOverlay })
        overlay->setBounds (area);

    layoutHeader (area);

    // Top section: the input monitor, or in the MOD view the LFO tabs and the selected panel.
    const int topHeight = (int) ((float) area.getHeight() * 0.12f);
    area.removeFromTop (topHeight);
    monitorArea = { 10, 35, W - 20, topHeight - 10 };

    layoutModView();

    // The recording knobs sit at fixed places from the right edge, in both views.
    recordThresholdKnob.setBounds (W - 55, 38, 40, 40);
    recordFadeKnob.setBounds (W - 95, 38, 40, 40);
    playFadeKnob.setBounds (W - 135, 38, 40, 40);

    const auto buttonRow = area.removeFromTop (25);
    const int laneHeight = (int) ((float) area.getHeight() * 0.15f);
    laneStripArea = area.removeFromTop (laneHeight);
    const auto& lane = laneStripArea;
    navPreviousButton.setBounds (lane.getX(), lane.getY(), 24, lane.getHeight());
    navNextButton.setBounds (lane.getRight() - 24, lane.getY(), 24, lane.getHeight());

    // A new, cleared lane picture at the display's pixel scale; the lanes are drawn again.
    const float scale = juce::jmax (1.0f, juce::Component::getApproximateScaleFactorForComponent (this));
    const int imageWidth = (int) ((float) lane.getWidth() * scale);
    const int imageHeight = (int) ((float) lane.getHeight() * scale);
    laneCacheImage = imageWidth > 0 && imageHeight > 0 ? juce::Image (juce::Image::ARGB, imageWidth, imageHeight, true)
                                                       : juce::Image();
    for (auto& overview : cachedOverviews)
        overview.clear();

    const auto master = area.removeFromBottom (90);

    // Track columns: the active tracks share the width; the columns of the others continue to
    // the right of them.
    const int n = juce::jmax (1, audioProcessor.numActiveTracks.load());
    const int columnWidth = area.getWidth() / n;

    for (int i = 0; i < numTracks; ++i)
    {
        trackColumnAreas[(size_t) i] = { area.getX() + i * columnWidth, area.getY(), columnWidth, area.getHeight() };

        if (i < n)
            layoutTrackColumn (i, trackColumnAreas[(size_t) i], buttonRow);
    }

    layoutMasterRow (master);
}

void BrackwaterAudioProcessorEditor::layoutHeader (juce::Rectangle<int>& area)
{
    auto header = area.removeFromTop (30);

    for (auto [component, width] : { std::pair<juce::Component*, int> { &fileButton, 50 }, { &presetPreviousButton, 20 },
                                     { &presetBox, 140 }, { &presetNextButton, 20 }, { &dragExportButton, 70 },
                                     { &monModButton, 70 }, { &randomAllButton, 70 } })
        component->setBounds (header.removeFromLeft (width).reduced (2));

    dryVolumeKnob.setBounds (header.removeFromRight (45).reduced (2, 0));

    for (auto [component, width] : { std::pair<juce::Component*, int> { &undoRedoButton, 100 }, { &syncModeBox, 80 },
                                     { &syncToggle, 60 }, { &resampleButton, 90 } })
        component->setBounds (header.removeFromRight (width).reduced (5));

    // The snapshot strip: centred, but never left of "RND ALL".
    const int start = juce::jmax ((getWidth() - 520) / 2, randomAllButton.getRight() + 5);
    for (int i = 0; i < numSnapshots; ++i)
        snapshotButtons[(size_t) i]->setBounds (start + 46 * i + 2, 4, 42, 22);
    snapshotMorphBar.setBounds (start + 372, 4, 96, 22);
    snapshotGlideBar.setBounds (start + 472, 4, 46, 22);
}

void BrackwaterAudioProcessorEditor::layoutModView()
{
    // The recording knobs belong to the input monitor. In the MOD view the LFO panel lies over
    // them, and its fill lets a trace of whatever lies under it through: there they are hidden
    // (keeping their places), so that neither they nor their modulation rings show through the
    // panel.
    for (auto* knob : { &recordThresholdKnob, &recordFadeKnob, &playFadeKnob })
        knob->setVisible (! modView);

    if (! modView)
    {
        for (int i = 0; i < numLfos; ++i)
        {
            lfoPanels[(size_t) i]->setVisible (false);
            lfoTabButtons[(size_t) i].setVisible (false);
        }
        return;
    }

    for (int i = 0; i < numLfos; ++i)
    {
        lfoPanels[(size_t) i]->setVisible (i == selectedLfo);
        lfoTabButtons[(size_t) i].setVisible (true);
    }

    // Two columns of four tabs, "1" to "4" on the left and "5" to "8" on the right.
    auto m = monitorArea.reduced (2);
    auto tabs = m.removeFromLeft (60);
    auto column1 = tabs.removeFromLeft (30);
    auto column2 = tabs;
    const int rowHeight = m.getHeight() / 4;

    for (int k = 0; k < 4; ++k)
    {
        lfoTabButtons[(size_t) k].setBounds (column1.removeFromTop (rowHeight).reduced (0, 2));
        lfoTabButtons[(size_t) k + 4].setBounds (column2.removeFromTop (rowHeight).reduced (0, 2));
    }

    m.removeFromLeft (5);
    if (juce::isPositiveAndBelow (selectedLfo, numLfos))
        lfoPanels[(size_t) selectedLfo]->setBounds (m);
}

void BrackwaterAudioProcessorEditor::layoutTrackColumn (int trackIndex, juce::Rectangle<int> column,
                                                        juce::Rectangle<int> buttonRow)
{
    auto& t = trackControls[(size_t) trackIndex];
    const int colX = column.getX();
    const int colW = column.getWidth();

    // Button row: four fifths for "M", "S", "SC" and "REV", the rest for "CLR".
    auto r = juce::Rectangle<int> (colX, buttonRow.getY(), colW, 25).reduced (2);
    const int cell = r.getWidth() / 5;
    for (auto* button : { &t.muteButton, &t.soloButton, &t.sidechainFeedButton, &t.reverseButton })
        button->setBounds (r.removeFromLeft (cell).reduced (1, 0));
    t.clearButton.setBounds (r.reduced (1, 0));

    // The ghost button covers the lane's state button: 30 % of the lane cell's smaller side.
    const auto c = juce::Rectangle<int> (colX, laneStripArea.getY(), colW, laneStripArea.getHeight()).reduced (8);
    const float rho = (float) juce::jmin (c.getWidth(), c.getHeight()) * 0.5f * 0.3f;
    const float cx = (float) (c.getX() + c.getWidth() / 2);
    const float cy = (float) (c.getY() + c.getHeight() / 2);
    t.ghostButton.setBounds ((int) (cx - rho), (int) (cy - rho), (int) (2.0f * rho), (int) (2.0f * rho));

    // Body: the fader on the right, the rows of controls beside it.
    auto b = column.reduced (5);
    const auto f = b.removeFromRight ((int) ((float) b.getWidth() * 0.15f));
    t.volumeFader.setBounds (f.getX(), f.getY() + 2, f.getWidth(), f.getHeight() - 2);

    const auto row = [&b] (int h) { return b.removeFromTop (h).reduced (2); };
    const auto halves = [] (juce::Rectangle<int> inner, juce::Component& left, juce::Component& right)
    {
        left.setBounds (inner.removeFromLeft (inner.getWidth() / 2));
        right.setBounds (inner);
    };

    {
        auto inner = row (30);
        const int third = inner.getWidth() / 3;
        t.initButton.setBounds (inner.removeFromLeft (third).reduced (1));
        t.randomButton.setBounds (inner.removeFromLeft (third).reduced (1));
        t.morphAssignBox.setBounds (inner.reduced (1));
    }

    halves (row (50), t.panKnob, t.widthKnob);

    {
        auto inner = row (50);
        t.harmonyToggle.setBounds (inner.removeFromLeft (20).reduced (2));
        t.semitoneToggle.setBounds (inner.removeFromRight (35).reduced (0, 10));
        t.pitchKnob.setBounds (inner.removeFromLeft (inner.getWidth() / 2));
        t.stretchKnob.setBounds (inner);
    }

    {
        auto inner = row (50);
        t.distortionTypeBox.setBounds (inner.removeFromLeft (inner.getWidth() / 2).reduced (2, 10));
        t.distortionAmountKnob.setBounds (inner);
    }

    halves (row (50), t.filterKnob, t.resonanceKnob);
    halves (row (50), t.fluxKnob, t.auraKnob);
    halves (row (50), t.sendKnob, t.delaySendKnob);

    {
        const auto inner = row (50);
        const int w = inner.getWidth(), h = inner.getHeight();
        const int third = (w - 40) / 3;
        t.dividerKnob.setBounds (inner.getX(), inner.getY(), third, h);
        t.dividerSmoothKnob.setBounds (inner.getX() + third, inner.getY(), third, h);
        t.stopTimeKnob.setBounds (inner.getX() + 2 * third, inner.getY(), third, h);
        t.stopToggle.setBounds (inner.getX() + w - 40, inner.getY(), 40, 20);
    }

    {
        const auto inner = row (100);
        const int w = inner.getWidth();
        const int u = (w - 40) / 2;
        const int x = inner.getX(), y = inner.getY();
        t.stutterRateKnob.setBounds (x, y, u, 46);
        t.stutterSizeKnob.setBounds (x + u, y, u, 46);
        t.stutterPositionKnob.setBounds (x, y + 50, u, 46);
        t.stutterSpreadKnob.setBounds (x + u, y + 50, u, 46);
        t.stutterToggle.setBounds (x + w - 40, y, 40, 20);
    }

    {
        auto inner = row (80);
        const int w = inner.getWidth();
        auto top = inner.removeFromTop (40);
        t.sliceDivisionBox.setBounds (top.removeFromLeft ((int) ((float) w * 0.33f)).reduced (2, 8));
        t.sliceDecayKnob.setBounds (top.removeFromLeft ((int) ((float) w * 0.33f)));
        t.sliceShiftKnob.setBounds (top);

        auto bottom = inner;
        const int quarter = w / 4;
        t.editButton.setBounds (bottom.removeFromLeft (quarter).reduced (2, 8));
        t.randomPatternButton.setBounds (bottom.removeFromLeft (quarter).reduced (2, 8));
        t.randomSlicesButton.setBounds (bottom.removeFromLeft (quarter).reduced (2, 8));
        t.randomRowsButton.setBounds (bottom.reduced (2, 8));
    }
}

void BrackwaterAudioProcessorEditor::layoutMasterRow (juce::Rectangle<int> master)
{
    auto inner = master.reduced (5);
    addTrackButton.setBounds (inner.removeFromRight (80).reduced (5));
    masterHarmonyButton.setBounds (inner.removeFromRight (60).reduced (5));

    // The caption band stays free for the section captions (the "ON" toggle aside); the sections
    // share the 66 points below it, with their knobs on one line.
    inner.removeFromTop (14);
    const int ky = master.getY() + 28;

    {
        auto a = inner.removeFromLeft (110).reduced (4, 0);
        textureTypeBox.setBounds (a.removeFromTop (20));
        textureAmountKnob.setBounds (centred (a.removeFromLeft (a.getWidth() / 2), 48));
        texturePitchKnob.setBounds (centred (a, 48));
    }

    {
        auto a = inner.removeFromLeft (130).reduced (4);
        sidechainMeter.setBounds (a.removeFromLeft (25));
        sidechainDepthKnob.setBounds (masterKnob (a.removeFromLeft (a.getWidth() / 2), ky));
        sidechainReleaseKnob.setBounds (masterKnob (a, ky));
    }

    const auto knobPair = [&inner, ky] (int width, juce::Component& left, juce::Component& right)
    {
        auto a = inner.removeFromLeft (width).reduced (4, 0);
        left.setBounds (masterKnob (a.removeFromLeft (a.getWidth() / 2), ky));
        right.setBounds (masterKnob (a, ky));
    };

    knobPair (100, masterFilterKnob, masterResonanceKnob);

    {
        auto a = inner.removeFromLeft (90).reduced (4);
        tubeVisualizer.setBounds (a.removeFromLeft (30));
        tubeKnob.setBounds (masterKnob (a, ky));
    }

    {
        auto a = inner.removeFromLeft (120).reduced (2, 0);
        delayTypeBox.setBounds (a.removeFromTop (18));
        a.removeFromTop (4);
        auto knobs = a.removeFromTop (40);
        const int third = knobs.getWidth() / 3;
        delayTimeKnob.setBounds (centred (knobs.removeFromLeft (third), 40));
        delayFeedbackKnob.setBounds (centred (knobs.removeFromLeft (third), 40));
        delayMixKnob.setBounds (centred (knobs, 40));
    }

    knobPair (100, masterFlutterKnob, masterFlutterRateKnob);

    // A knob in the left half and a button or toggle in the right half of the band.
    const auto knobAndSwitch = [&inner, ky] (int width, juce::Component& knob, juce::Component& control)
    {
        auto a = inner.removeFromLeft (width).reduced (4, 0);
        knob.setBounds (masterKnob (a.removeFromLeft (a.getWidth() / 2), ky));
        control.setBounds (a.reduced (2, 10));
    };

    knobAndSwitch (100, reverbKnob, reverbTypeButton);
    knobAndSwitch (100, masterPitchKnob, masterSemitoneToggle);
    knobAndSwitch (90, masterStopTimeKnob, masterStopToggle);

    {
        auto a = inner.removeFromLeft (170).reduced (4, 0);
        morphOnToggle.setBounds (a.getRight() - 30, master.getY() + 6, 30, 12);
        const int third = a.getWidth() / 3;
        morphBalanceKnob.setBounds (masterKnob (a.removeFromLeft (third), ky));
        morphBlurKnob.setBounds (masterKnob (a.removeFromLeft (third), ky));
        morphContrastKnob.setBounds (masterKnob (a, ky));
    }
}

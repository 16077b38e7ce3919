#pragma once

#include "tests/editor/EditorTestRig.h"

#include <cmath>

// An editor at its design size whose processor plays a two-second loop on track 1, with the
// slice editor opened on that track. The render works out the track's slice count from the
// pattern it was last sent, so every change of the division or the marker count is followed by
// a few blocks before the overlay is looked at or clicked.
struct SliceEditorRig
{
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;

    EditorRig rig;
    LoopTrack& track;
    SliceEditorOverlay& overlay;

    explicit SliceEditorRig (int trackIndex = 0)
        : track (rig.processor.tracks[(size_t) trackIndex]), overlay (rig.editor->sliceEditor)
    {
        rig.processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        rig.processor.prepareToPlay (sampleRate, blockSize);

        // Eight bursts of a decaying tone, so the waveform strip has something to show.
        const int length = (int) (2.0 * sampleRate);
        juce::AudioBuffer<float> loop (2, length);
        for (int i = 0; i < length; ++i)
        {
            const float phase = (float) (i % (length / 8)) / (float) (length / 8);
            const float value = 0.9f * std::exp (-5.0f * phase) * std::sin (0.05f * (float) i);
            loop.setSample (0, i, value);
            loop.setSample (1, i, value);
        }
        rig.processor.setTrackLoopBuffer (trackIndex, loop);
        runBlocks();

        overlay.openForTrack (trackIndex);
    }

    void runBlocks (int count = 3)
    {
        const int channels = juce::jmax (rig.processor.getTotalNumInputChannels(), rig.processor.getTotalNumOutputChannels());
        juce::AudioBuffer<float> block (channels, blockSize);
        juce::MidiBuffer midi;
        for (int i = 0; i < count; ++i)
        {
            block.clear();
            rig.processor.processBlock (block, midi);
        }
    }

    // "SLICE_DIV_" of the overlay's track: 0 off, 1..6 for 2..64 equal slices, 7 the markers.
    void setDivision (int division)
    {
        rig.hostSets ("SLICE_DIV_" + juce::String (overlay.getTrackIndex() + 1), (float) division);
        runBlocks();
    }

    // Custom mode with exactly these markers (the first one should be 0).
    void setMarkers (std::initializer_list<float> markers)
    {
        track.resetSlices();
        for (float m : markers)
            track.addSliceMarker (m);
        setDivision (7);
    }

    // Overlay points: the centre of a grid cell, a point of the value row, a point of the strip.
    juce::Point<int> cell (int step, int slice) const
    {
        const auto grid = overlay.getLayout().orderGrid;
        const int n = (int) track.getSliceOrder().size();
        return { grid.getX() + (int) ((step + 0.5) * grid.getWidth() / n), grid.getY() + (int) ((slice + 0.5) * grid.getHeight() / n) };
    }

    juce::Point<int> stripPoint (float fraction, int xOffset = 0) const
    {
        const auto strip = overlay.getLayout().waveformStrip;
        return { strip.getX() + (int) std::lround (fraction * (float) overlay.getLayout().orderGrid.getWidth()) + xOffset,
                 strip.getCentreY() };
    }

    void press (juce::Point<int> p, juce::ModifierKeys b = juce::ModifierKeys::leftButtonModifier) { rig.press (overlay, p, b); }
    void drag (juce::Point<int> p, juce::ModifierKeys b = juce::ModifierKeys::leftButtonModifier) { rig.dragTo (overlay, p, b); }
    void release (juce::Point<int> p) { rig.release (overlay, p); }
    void click (juce::Point<int> p, juce::ModifierKeys b = juce::ModifierKeys::leftButtonModifier) { rig.click (overlay, p, b); }
};

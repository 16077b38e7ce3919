// What the editor's 60 Hz timer repaints. Each part of the window that shows the processor's
// moving state is compared with what was last painted and repainted only where it changed: the
// input monitor when a level entry arrives, a lane where its hand moved or its state changed,
// a fader's meter strip when the level it shows changed, a modulated knob when its ring moved,
// a snapshot button when its slot was stored or joined or left the morph pair, the tube when
// the output level changed. What does not move is not drawn again, and what moves is drawn
// exactly as a full repaint would draw it.
#include "editor/BrackwaterAudioProcessorEditor.h"

#include "editor/MyModernLook.h"
#include "editor/PixelAlignedCache.h"
#include "editor/ThemePalette.h"
#include "engine/BrackwaterAudioProcessor.h"

#include <cmath>
#include <utility>

std::array<juce::uint32, 22> BrackwaterAudioProcessorEditor::paletteColours()
{
    const auto& t = themePalette;
    return { t.lfoColour1.getARGB(), t.lfoColour2.getARGB(), t.lfoColour3.getARGB(), t.lfoColour4.getARGB(),
             t.lfoColour5.getARGB(), t.lfoColour6.getARGB(), t.lfoColour7.getARGB(), t.lfoColour8.getARGB(),
             t.alertColour.getARGB(), t.controlBackground.getARGB(), t.overlayBackground.getARGB(),
             t.sectionFill.getARGB(), t.sectionFillAlt.getARGB(), t.lightText.getARGB(), t.editorBackground.getARGB(),
             t.trackBoxFill.getARGB(), t.knobArc.getARGB(), t.knobTrack.getARGB(), t.highlight.getARGB(),
             t.waveform.getARGB(), t.playHand.getARGB(), t.dimText.getARGB() };
}

void BrackwaterAudioProcessorEditor::repaintChangedParts (int activeCount)
{
    if (! painted.knobsCached)
    {
        cacheKnobPictures();
        painted.knobsCached = true;
    }

    // A theme applied here or by another editor of the module: everything in its colours.
    const auto palette = paletteColours();
    if (palette != painted.palette)
    {
        painted.palette = palette;
        repaint();
    }

    repaintInputMonitorIfChanged();
    repaintLanesIfChanged();
    repaintFaderMetersIfChanged (activeCount);
    repaintRingsIfChanged();
    repaintSnapshotButtonsIfChanged();

    const float glow = juce::jlimit (0.0f, 1.0f, audioProcessor.outputLevel.load (std::memory_order_relaxed) * 1.5f);
    if (glow != painted.tubeGlow)
    {
        painted.tubeGlow = glow;
        tubeVisualizer.repaint();
    }
}

// The knobs keep their pictures while they do not change, so that a ring moving over one copies
// the knob instead of drawing it again.
void BrackwaterAudioProcessorEditor::cacheKnobPictures()
{
    for (auto* child : getChildren())
        if (auto* slider = dynamic_cast<juce::Slider*> (child))
            if (slider->isRotary() && slider->getCachedComponentImage() == nullptr)
                slider->setCachedComponentImage (new PixelAlignedCache (*slider, *this));
}

// A new level entry, or a new tempo, moves the whole history.
void BrackwaterAudioProcessorEditor::repaintInputMonitorIfChanged()
{
    if (modView)
    {
        painted.historyWriteIndex = -1;
        return;
    }

    const int writeIndex = audioProcessor.inputLevelHistory.writeIndex.load (std::memory_order_relaxed);
    const double bpm = audioProcessor.getHostBpm();
    const double span = audioProcessor.getLevelHistorySeconds();

    if (writeIndex != painted.historyWriteIndex || bpm != painted.historyBpm || span != painted.historySpan)
    {
        painted.historyWriteIndex = writeIndex;
        painted.historyBpm = bpm;
        painted.historySpan = span;
        repaint (monitorArea);
    }
}

bool BrackwaterAudioProcessorEditor::LaneShown::sameButHand (const LaneShown& other) const noexcept
{
    return playState == other.playState && hasLoop == other.hasLoop && selected == other.selected
           && mouseOver == other.mouseOver;
}

BrackwaterAudioProcessorEditor::LaneShown BrackwaterAudioProcessorEditor::laneShown (int trackIndex) const
{
    const auto& track = audioProcessor.tracks[(size_t) trackIndex];
    LaneShown shown;
    shown.playState = track.playState;
    shown.hasLoop = track.length > 0;
    shown.selected = trackIndex == audioProcessor.selectedTrack.load();
    shown.mouseOver = trackControls[(size_t) trackIndex].ghostButton.isOver();

    const int state = shown.playState;
    if (shown.hasLoop)
        shown.hand = state == 0 || state == 1 || state == 2 ? 0.0f : (float) track.playheadFraction;
    return shown;
}

// The play hand's line from the state button out past the ring, with its dot.
juce::Rectangle<int> BrackwaterAudioProcessorEditor::handBounds (int trackIndex, float hand) const
{
    const auto lane = getLaneGeometry (trackIndex);
    const auto inner = lane.pointAt (hand, 0.3f * lane.radius);
    const auto outer = lane.pointAt (hand, 0.9f * lane.radius + 2.0f);
    return juce::Rectangle<float> (inner, outer).expanded (5.0f).getSmallestIntegerContainer();
}

juce::Rectangle<int> BrackwaterAudioProcessorEditor::laneBounds (int trackIndex) const
{
    const auto lane = getLaneGeometry (trackIndex);
    return juce::Rectangle<float> (2.0f * lane.radius, 2.0f * lane.radius)
        .withCentre (lane.centre.toFloat()).expanded (4.0f).getSmallestIntegerContainer();
}

void BrackwaterAudioProcessorEditor::noteLaneDrawn (int trackIndex, const LaneShown& drawn)
{
    const auto& asked = painted.lanes[(size_t) trackIndex];
    if (drawn == asked)
        return;

    auto& elsewhere = painted.lanesDrawnElsewhere[(size_t) trackIndex];
    const auto area = drawn.sameButHand (asked) && drawn.hand >= 0.0f && asked.hand >= 0.0f ? handBounds (trackIndex, drawn.hand)
                                                                                            : laneBounds (trackIndex);
    elsewhere = elsewhere.isEmpty() ? area : elsewhere.getUnion (area);
}

void BrackwaterAudioProcessorEditor::repaintLanesIfChanged()
{
    // The rings follow the tracks' overviews and slices; a new picture of them is shown at once.
    updateWaveformCache();
    if (laneCacheRedraws != painted.laneCacheRedraws)
    {
        painted.laneCacheRedraws = laneCacheRedraws;
        repaint (laneStripArea);
    }

    const int lanes = paintedTrackCount();
    for (int i = 0; i < numTracks; ++i)
    {
        auto& before = painted.lanes[(size_t) i];
        const auto elsewhere = std::exchange (painted.lanesDrawnElsewhere[(size_t) i], {});
        if (i >= lanes)
        {
            before = {};
            continue;
        }

        const auto now = laneShown (i);
        if (now == before && elsewhere.isEmpty())
            continue;

        auto area = now.sameButHand (before) && now.hand >= 0.0f && before.hand >= 0.0f
                      ? handBounds (i, before.hand).getUnion (handBounds (i, now.hand))
                      : laneBounds (i);
        repaint (elsewhere.isEmpty() ? area : area.getUnion (elsewhere));
        before = now;
    }
}

// A fader's meter, as the look draws it: in the fader's track (14 wide, inside the slider's
// area less 4 at each end) a bar of height l times the track's, l being the square root of
// the level, with rounded ends of radius 7, in a colour that stays the same up to l = 0.6.
// The rows that may change lie between the highest and the lowest top of the bars concerned:
// the one last asked for, the one to show now and any the look drew in between (the audio
// thread moves the level on between a tick and the paint that follows it). While they all keep
// the steady colour and the rounding keeps its shape, only those rows (with the rounding under
// the lowest top) are repainted; otherwise the whole track.
void BrackwaterAudioProcessorEditor::repaintFaderMetersIfChanged (int activeCount)
{
    for (int i = 0; i < numTracks; ++i)
    {
        auto& before = painted.faderLevels[(size_t) i];
        auto& fader = trackControls[(size_t) i].volumeFader;
        const auto drawn = modernLook.takeDrawnMeterLevels (i);
        if (i >= activeCount || ! fader.isVisible())
        {
            before = -2.0f;
            continue;
        }

        const auto value = (float) fader.getValue();
        const float level = audioProcessor.tracks[(size_t) i].trackOutputLevel.get() * value * value;
        const float shown = modernLook.showLevelMeters && level > 0.000001f ? level : -1.0f;
        const bool drawnAsAskedFor = std::isnan (drawn.low) || (drawn.low == before && drawn.high == before);
        if (shown == before && drawnAsAskedFor)
            continue;

        const auto area = fader.getLookAndFeel().getSliderLayout (fader).sliderBounds.toFloat();
        const juce::Rectangle<float> track (area.getX() + (area.getWidth() - 14.0f) / 2.0f, area.getY() + 4.0f, 14.0f,
                                            area.getHeight() - 8.0f);
        const auto barHeight = [&track] (float l) { return juce::jmin (track.getHeight(), l * track.getHeight()); };
        const auto root = [] (float shownLevel) { return shownLevel >= 0.0f ? juce::jlimit (0.0f, 1.0f, std::sqrt (shownLevel)) : -1.0f; };
        const auto top = [&] (float l) { return l < 0.0f ? track.getBottom() : track.getBottom() - barHeight (l); };

        float highest = track.getBottom(), lowest = track.getY();
        bool steady = true;
        for (const float concerned : { before, shown, drawn.low, drawn.high })
        {
            if (std::isnan (concerned))
                continue;
            const float l = root (concerned);
            highest = juce::jmin (highest, top (l));
            lowest = juce::jmax (lowest, top (l));
            steady = steady && l >= 0.0f && l <= 0.6f && barHeight (l) >= 14.0f;
        }
        before = shown;

        auto changed = track.withTop (highest);
        if (steady)
            changed = changed.withBottom (juce::jmin (track.getBottom(), lowest + 7.0f));

        fader.repaint (changed.expanded (1.0f).getSmallestIntegerContainer());
    }
}

namespace
{
    // Where a knob's ring is drawn (on the knob's arc, 3 wide with round ends): the arc between
    // normalised positions `from` and `to`, or, without them, the whole circle of the arc.
    juce::Rectangle<int> ringArea (const juce::Slider& slider, float from = 0.0f, float to = -1.0f)
    {
        const auto knob = MyModernLook::knobGeometry (slider.getBounds().toFloat());
        const float a = juce::jmax (0.0f, knob.arcRadius);
        if (to < from)
            return juce::Rectangle<float> (2.0f * a, 2.0f * a).withCentre (knob.centre).expanded (4.0f).getSmallestIntegerContainer();

        const auto rotary = slider.getRotaryParameters();
        const auto angle = [&rotary] (float p) { return rotary.startAngleRadians + p * (rotary.endAngleRadians - rotary.startAngleRadians); };
        constexpr int steps = 16;
        std::array<juce::Point<float>, steps + 1> points;
        for (int k = 0; k <= steps; ++k)
        {
            const float theta = angle (from + (to - from) * (float) k / (float) steps);
            points[(size_t) k] = { knob.centre.x + a * std::sin (theta), knob.centre.y - a * std::cos (theta) };
        }
        return juce::Rectangle<float>::findAreaContainingPoints (points.data(), (int) points.size())
            .expanded (4.0f).getSmallestIntegerContainer();
    }
}

// A ring whose live value alone moved changes only around the live arc's moving end. A paint
// between two ticks may have drawn the ring as the tick did not see it (the LFOs had moved on):
// what it drew is repainted as well.
void BrackwaterAudioProcessorEditor::repaintRingsIfChanged()
{
    for (auto* child : getChildren())
    {
        auto* slider = dynamic_cast<juce::Slider*> (child);
        if (slider == nullptr || ! slider->isVisible() || slider->getName().isEmpty())
            continue;

        const auto ring = ringFinder.find (*slider);
        const auto drawn = ringFinder.takeDrawn (*slider);
        const auto found = painted.rings.find (slider);
        if (found == painted.rings.end())
        {
            if (ring.shown || (drawn.any && (drawn.first.shown || ! drawn.alike)))
                repaint (ringArea (*slider));
            if (ring.shown)
                painted.rings.emplace (slider, ring);
            continue;
        }

        auto& before = found->second;
        const bool drawnAsAsked = ! drawn.any
                                  || (drawn.alike && drawn.first == before && drawn.lowCurrent == before.current
                                      && drawn.highCurrent == before.current);
        if (before == ring && drawnAsAsked)
            continue;

        // The live arc is laid out from the value's end in steps of 0.05 radians, so only the
        // last step before its moving end changes with it.
        if (ring.sameButCurrent (before) && (! drawn.any || (drawn.alike && drawn.first.sameButCurrent (before))))
        {
            float low = juce::jmin (before.current, ring.current), high = juce::jmax (before.current, ring.current);
            if (drawn.any)
            {
                low = juce::jmin (low, drawn.lowCurrent);
                high = juce::jmax (high, drawn.highCurrent);
            }
            const auto rotary = slider->getRotaryParameters();
            const float step = 0.06f / juce::jmax (0.01f, std::abs (rotary.endAngleRadians - rotary.startAngleRadians));
            repaint (ringArea (*slider, low - step, high + step));
        }
        else
        {
            repaint (ringArea (*slider));
        }

        if (ring.shown)
            before = ring;
        else
            painted.rings.erase (found);
    }
}

void BrackwaterAudioProcessorEditor::repaintSnapshotButtonsIfChanged()
{
    const int a = audioProcessor.morphSlotA.load(), b = audioProcessor.morphSlotB.load();

    for (int i = 0; i < numSnapshots; ++i)
    {
        const int shown = (audioProcessor.snapshots[(size_t) i].isValid ? 1 : 0) | (i == a ? 2 : 0) | (i == b ? 4 : 0) | 8;
        if (shown != painted.snapshots[(size_t) i])
        {
            painted.snapshots[(size_t) i] = shown;
            snapshotButtons[(size_t) i]->repaint();
        }
    }
}

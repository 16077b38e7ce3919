/*
 * Works out and draws the modulation rings over the editor's knobs. ModulationRingFinder caches,
 * per slider, the parameter ID, its matrix row and its parameter, and looks them up again only
 * when the slider's ID changes. find sums each LFO's depth into the range the modulation can reach
 * and the point the LFOs have moved the value to now. paintModulationRings walks the editor's
 * direct child sliders and draws a filled range outline, cached by rangeOutline, and a live arc
 * for each. It records every ring it computes through noteDrawn, which takeDrawn later hands back
 * and resets.
 */
#include "editor/ModulationRings.h"

#include "editor/ControlParameter.h"
#include "editor/MyModernLook.h"
#include "editor/ThemePalette.h"
#include "engine/BrackwaterAudioProcessor.h"

#include <cmath>
#include <utility>

namespace
{
    const juce::PathStrokeType arcStroke (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    // The angles are in radians, as the slider's rotary parameters give them.
    juce::Path arcPath (juce::Point<float> centre, float radius, float from, float to)
    {
        juce::Path arc;
        arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, from, to, true);
        return arc;
    }
}

bool ModulationRing::operator== (const ModulationRing& other) const noexcept
{
    return shown == other.shown && value == other.value && low == other.low && high == other.high
           && current == other.current && dominantLfo == other.dominantLfo;
}

bool ModulationRing::sameButCurrent (const ModulationRing& other) const noexcept
{
    return shown == other.shown && value == other.value && low == other.low && high == other.high
           && dominantLfo == other.dominantLfo;
}

void ModulationRingFinder::noteDrawn (const juce::Slider& slider, const ModulationRing& ring)
{
    // The first ring of a slider since the last takeDrawn starts the record; later ones can only
    // clear alike and widen the span of current positions.
    auto& drawn = rows[&slider].drawn;
    if (! drawn.any)
    {
        drawn = { true, true, ring, ring.current, ring.current };
        return;
    }
    drawn.alike = drawn.alike && ring.sameButCurrent (drawn.first);
    drawn.lowCurrent = juce::jmin (drawn.lowCurrent, ring.current);
    drawn.highCurrent = juce::jmax (drawn.highCurrent, ring.current);
}

ModulationRingFinder::Drawn ModulationRingFinder::takeDrawn (const juce::Slider& slider)
{
    const auto known = rows.find (&slider);
    // A slider never seen gives an empty record; a known one gives its record and resets it, so
    // each call covers only the rings noted since the previous call.
    return known == rows.end() ? Drawn {} : std::exchange (known->second.drawn, Drawn {});
}

ModulationRingFinder::ModulationRingFinder (BrackwaterAudioProcessor& p)
    : processor (p)
{
}

ModulationRing ModulationRingFinder::find (const juce::Slider& slider)
{
    ModulationRing ring;
    const auto id = controlParameterID (slider);
    if (id.isEmpty())
        return ring;

    auto& known = rows[&slider];
    if (known.id != id)
        known = { id, processor.getModulationRow (id), processor.apvts.getParameter (id) };

    const int row = known.row;
    if (row < 0 || row >= (int) processor.modulationMatrix.size())
        return ring;

    const auto& depths = processor.modulationMatrix[(size_t) row];
    float up = 0.0f, down = 0.0f, now = 0.0f, largest = 0.0f;

    for (int k = 0; k < ModulationRow::numLfos; ++k)
    {
        const float d = depths.getDepth (k);
        // Depths that depthCounts rejects add nothing and cannot become dominant.
        if (! depthCounts (d))
            continue;

        if (d > 0.0f)
            up += d;
        else
            down += d;

        // The LFO output in -1..1 is mapped to 0..1, so each LFO moves the value from where it
        // rests towards value + depth. Example: depth 0.4 with output 0 adds 0.2, and output -1
        // adds nothing.
        now += d * (processor.lfos[(size_t) k].getOutput() + 1.0f) / 2.0f;

        // The strict comparison keeps the lower LFO index when two depths are equal in size.
        if (std::abs (d) > largest)
        {
            largest = std::abs (d);
            ring.dominantLfo = k;
        }
    }

    // When no depth counts, dominantLfo stays below 0 and the ring stays hidden.
    if (ring.dominantLfo < 0)
        return ring;

    if (known.parameter == nullptr)
        return ring;

    ring.shown = true;
    ring.value = known.parameter->getValue();
    // Example: value 0.6 with depths 0.3 and -0.2 gives high 0.9 and low 0.4; value 0.9 with +0.3
    // clamps high to 1.
    ring.high = juce::jlimit (0.0f, 1.0f, ring.value + up);
    ring.low = juce::jlimit (0.0f, 1.0f, ring.value + down);
    ring.current = juce::jlimit (0.0f, 1.0f, ring.value + now);
    return ring;
}

const juce::Path& ModulationRingFinder::rangeOutline (const juce::Slider& slider, juce::Point<float> centre, float radius,
                                                      float from, float to)
{
    auto& known = rows[&slider];
    const std::array<float, 5> wanted { centre.x, centre.y, radius, from, to };
    // The outline is rebuilt only when the centre, radius or angles change, or when it has never
    // been built.
    if (wanted != known.rangeDrawnFor || known.range.isEmpty())
    {
        known.range.clear();
        arcStroke.createStrokedPath (known.range, arcPath (centre, radius, from, to));
        known.rangeDrawnFor = wanted;
    }
    return known.range;
}

void paintModulationRings (juce::Graphics& g, const juce::Component& editor, ModulationRingFinder& rings)
{
    for (auto* child : editor.getChildren())
    {
        auto* slider = dynamic_cast<juce::Slider*> (child);
        if (slider == nullptr || ! slider->isVisible() || ! g.clipRegionIntersects (slider->getBounds()))
            continue;

        const auto ring = rings.find (*slider);
        rings.noteDrawn (*slider, ring);
        if (! ring.shown)
            continue;

        // The arcs lie on the knob's own: drawing within its bounds keeps the clip simple, and
        // tells for certain whether the repaint reaches the knob at all (at a fractional scale
        // the context answers clipRegionIntersects from the clip's bounds only).
        juce::Graphics::ScopedSaveState saved (g);
        if (! g.reduceClipRegion (slider->getBounds()))
            continue;

        const auto knob = MyModernLook::knobGeometry (slider->getBounds().toFloat());
        // A knob too small for an arc gets no ring.
        if (knob.arcRadius <= 0.0f)
            continue;

        const auto rotary = slider->getRotaryParameters();
        const auto angle = [&] (float p) { return rotary.startAngleRadians + p * (rotary.endAngleRadians - rotary.startAngleRadians); };
        const auto colour = themePalette.lfoColour (ring.dominantLfo);

        // Nothing is filled when high equals low, for example when the value sits at 1 and every
        // depth is positive.
        if (ring.high > ring.low)
        {
            g.setColour (colour.withAlpha (0.3f));
            g.fillPath (rings.rangeOutline (*slider, knob.centre, knob.arcRadius, angle (ring.low), angle (ring.high)));
        }

        // The live arc runs from the value to where the LFOs have moved it. It is laid out from
        // the value's end, which stays put while the LFOs move the other one, so that a frame
        // changes the arc only near its moving end.
        const float live = angle (ring.current), rest = angle (ring.value);
        // The live arc is skipped when it spans 0.001 radians or less.
        if (std::abs (live - rest) > 0.001f)
        {
            g.setColour (colour.withAlpha (0.9f));
            g.strokePath (arcPath (knob.centre, knob.arcRadius, rest, live), arcStroke);
        }
    }
}

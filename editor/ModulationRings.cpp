#include "editor/ModulationRings.h"

#include "editor/MyModernLook.h"
#include "editor/ThemePalette.h"
#include "engine/BrackwaterAudioProcessor.h"

#include <cmath>

namespace
{
    void strokeArc (juce::Graphics& g, juce::Point<float> centre, float radius, float from, float to)
    {
        juce::Path arc;
        arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, from, to, true);
        g.strokePath (arc, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

void paintModulationRings (juce::Graphics& g, const juce::Component& editor, BrackwaterAudioProcessor& processor)
{
    for (auto* child : editor.getChildren())
    {
        auto* slider = dynamic_cast<juce::Slider*> (child);
        if (slider == nullptr || ! slider->isVisible() || slider->getName().isEmpty())
            continue;

        const auto& name = slider->getName();
        const int row = processor.getModulationRow (name);
        if (row < 0 || row >= (int) processor.modulationMatrix.size())
            continue;

        const auto& depths = processor.modulationMatrix[(size_t) row];
        float up = 0.0f, down = 0.0f, now = 0.0f, largest = 0.0f;
        int dominant = -1;

        for (int k = 0; k < ModulationRow::numLfos; ++k)
        {
            const float d = depths.getDepth (k);
            if (! depthCounts (d))
                continue;

            if (d > 0.0f)
                up += d;
            else
                down += d;

            now += d * (processor.lfos[(size_t) k].getOutput() + 1.0f) / 2.0f;

            if (std::abs (d) > largest)
            {
                largest = std::abs (d);
                dominant = k;
            }
        }

        if (dominant < 0)
            continue;

        auto* parameter = processor.apvts.getParameter (name);
        if (parameter == nullptr)
            continue;

        const float v = parameter->getValue();
        const float hi = juce::jlimit (0.0f, 1.0f, v + up);
        const float lo = juce::jlimit (0.0f, 1.0f, v + down);
        const float cur = juce::jlimit (0.0f, 1.0f, v + now);

        const auto knob = MyModernLook::knobGeometry (slider->getBounds().toFloat());
        if (knob.arcRadius <= 0.0f)
            continue;

        const auto rotary = slider->getRotaryParameters();
        const auto angle = [&] (float p) { return rotary.startAngleRadians + p * (rotary.endAngleRadians - rotary.startAngleRadians); };
        const auto colour = themePalette.lfoColour (dominant);

        if (hi > lo)
        {
            g.setColour (colour.withAlpha (0.3f));
            strokeArc (g, knob.centre, knob.arcRadius, angle (lo), angle (hi));
        }

        const float live = angle (cur), rest = angle (v);
        if (std::abs (live - rest) > 0.001f)
        {
            g.setColour (colour.withAlpha (0.9f));
            strokeArc (g, knob.centre, knob.arcRadius, juce::jmin (live, rest), juce::jmax (live, rest));
        }
    }
}

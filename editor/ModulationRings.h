#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <unordered_map>

class BrackwaterAudioProcessor;

// What the ring over a modulated knob shows, in the parameter's normalised values: its present
// value, the range the LFOs can move it through and where they have moved it now, and the LFO
// whose colour the ring takes (the first with the largest depth). Not shown for a slider whose
// name is no parameter or whose depths are all too small to count.
struct ModulationRing
{
    bool shown = false;
    float value = 0.0f, low = 0.0f, high = 0.0f, current = 0.0f;
    int dominantLfo = -1;

    bool operator== (const ModulationRing& other) const noexcept;
    bool operator!= (const ModulationRing& other) const noexcept { return ! operator== (other); }
    // The same ring but for where the LFOs have moved it now.
    bool sameButCurrent (const ModulationRing& other) const noexcept;
};

// Finds the rings of one editor's knobs. Each slider's row of the modulation matrix and its
// parameter are looked up by the parameter ID it stands for (its name, as a rule) once and kept
// (again when the ID changes), as the timer and every paint ask for every knob's ring.
class ModulationRingFinder
{
public:
    explicit ModulationRingFinder (BrackwaterAudioProcessor& processor);

    ModulationRing find (const juce::Slider& slider);

    // The outline of the slider's range arc (3 wide, round ends) around `centre` from angle
    // `from` to `to`, kept while they stay the same: the range moves only with the value and
    // the depths, while the live arc moves every frame.
    const juce::Path& rangeOutline (const juce::Slider& slider, juce::Point<float> centre, float radius, float from, float to);

    // The rings a slider was drawn with since the last call of takeDrawn: the first of them,
    // whether all the others were the same but for their current position, and the range of
    // current positions. The audio thread moves the LFOs on between the editor's tick and the
    // paint that follows it, so a ring may be drawn, in part, as the tick never saw it.
    struct Drawn
    {
        bool any = false, alike = true;
        ModulationRing first;
        float lowCurrent = 0.0f, highCurrent = 0.0f;
    };
    void noteDrawn (const juce::Slider& slider, const ModulationRing& ring);
    Drawn takeDrawn (const juce::Slider& slider);

private:
    struct KnownRow
    {
        juce::String id;
        int row = -1;
        juce::RangedAudioParameter* parameter = nullptr;
        juce::Path range;
        std::array<float, 5> rangeDrawnFor {};
        Drawn drawn;
    };

    BrackwaterAudioProcessor& processor;
    std::unordered_map<const juce::Slider*, KnownRow> rows;
};

// The modulation rings over an editor's modulated knobs: for every visible slider among the
// editor's direct children whose ring is shown, the range the LFOs can reach and the present
// modulated value are drawn as arcs on the knob's own arc, in the colour of the dominant LFO.
// The geometry is the knob's (MyModernLook::knobGeometry).
void paintModulationRings (juce::Graphics& g, const juce::Component& editor, ModulationRingFinder& rings);

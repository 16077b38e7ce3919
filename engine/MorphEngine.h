#pragma once

#include <juce_dsp/juce_dsp.h>

// Spectral morph of the two morph buses. Declared here with what the processor core prepares.
class MorphEngine
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec) { sampleRate = spec.sampleRate; }

    double sampleRate = 44100.0;
};

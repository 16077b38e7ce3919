#pragma once

// Octave-up shifter of the shimmer reverb. Declared here with what the processor core prepares.
class PitchShifter
{
public:
    void prepare (double sampleRate) { windowSamples = (float) sampleRate * 0.136f; }

    float windowSamples = 6000.0f;
};

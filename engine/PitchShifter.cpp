#include "engine/PitchShifter.h"

#include <cmath>

void PitchShifter::prepare (double sampleRate)
{
    windowSamples = (float) sampleRate * windowSeconds;
    lineLength = juce::jmax (minimumLineLength, (int) std::ceil (windowSamples) + 4);
    line.setSize (1, lineLength, false, false, false);
    line.clear();
    writeIndex = 0;
    phase = 0.0f;
}


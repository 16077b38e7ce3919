#pragma once

#include "engine/DspHelpers.h"
#include "engine/FastMath.h"
#include "engine/TptFilter.h"

#include <cmath>

// The master filter pair for one setting of "MASTER_FILT" (position) and "MASTER_RES"
// (resonance): the low-pass closes below 0.5, the high-pass opens above it, the resonance sets
// both Qs and a drive, and the makeup gain offsets the resonant peak. Shared by the live master
// chain and the mix export. Both cutoffs stay below half the sample rate, where the filter is
// stable; at 44.1 kHz and above the 20 kHz top of the range is never reached.
struct MasterFilterTuning
{
    float position = -1.0f, resonance = -1.0f;   // the setting the values below belong to
    float makeup = 1.0f, drive = 1.0f;

    bool isFor (float newPosition, float newResonance) const noexcept
    {
        return newPosition == position && newResonance == resonance;
    }

    // Works out the setting's values and retunes the pair.
    void tune (float newPosition, float newResonance, double sampleRate, TptFilter& lowpass, TptFilter& highpass) noexcept
    {
        position = newPosition;
        resonance = newResonance;
        const float q = 0.707f * (float) fastmath::pow (10.0f / 0.707f, newResonance);
        const float lowHz = 20.0f * (float) fastmath::pow (1000.0, juce::jlimit (0.0f, 1.0f, 2.0f * newPosition));
        const float highHz = 20.0f * (float) fastmath::pow (1000.0, juce::jlimit (0.0f, 1.0f, 2.0f * (newPosition - 0.5f)));
        lowpass.setCutoffFrequency (limitCutoff (lowHz, sampleRate));
        lowpass.setResonance (q);
        highpass.setCutoffFrequency (limitCutoff (highHz, sampleRate));
        highpass.setResonance (q);
        makeup = 1.0f / (float) fastmath::pow (q, 0.35f);
        drive = 1.0f + 0.4f * newResonance;
    }
};

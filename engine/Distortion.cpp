#include "engine/Distortion.h"

#include "engine/DspHelpers.h"

#include <cmath>

void Distortion::prepare (double sampleRate)
{
    distortionFilter.prepare ({ sampleRate, 4096, 2 });
    distortionFilter.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    distortionFilter.setCutoffFrequency (limitCutoff (12000.0f, sampleRate));
    distortionFilter.reset();
}

void Distortion::setup (int distType, float distAmount) noexcept
{
    drive = 1.0f;
    makeup = 1.0f;
    levels = 1.0f;
    type = off;

    if (distAmount <= 0.001f)
        return;

    switch (distType)
    {
        case crunch:
            type = crunch;
            drive = 1.0f + 15.0f * distAmount;
            makeup = 1.0f / std::sqrt (drive);
            break;
        case fold:
            type = fold;
            drive = 1.0f + 8.0f * distAmount;
            makeup = 1.0f / std::sqrt (drive);
            break;
        case bitcrush:
            type = bitcrush;
            levels = std::pow (2.0f, (1.0f - distAmount) * 12.0f + 2.0f);
            break;
        default:
            break;
    }
}

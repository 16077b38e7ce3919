/*
 * Turns the track's distortion type and amount into per-block state. prepare sets the band-limit
 * filter and parks the stage off. setup steers the fade and sets the drive, makeup and levels that
 * shape then reads for every sample of the block.
 */
#include "engine/Distortion.h"

#include "engine/DspHelpers.h"

#include <cmath>

void Distortion::prepare (double sampleRate)
{
    // Two channels, for left and right, and blocks of up to 4096 samples.
    distortionFilter.prepare ({ sampleRate, 4096, 2 });
    distortionFilter.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    // At a 22.05 kHz rate the 12 kHz corner becomes 0.49 × 22050 = 10804.5 Hz.
    distortionFilter.setCutoffFrequency (limitCutoff (12000.0f, sampleRate));
    distortionFilter.reset();
    fade.prepare (sampleRate);
    type = off;
    active = false;
    startPending = true;
}

void Distortion::setup (int distType, float distAmount) noexcept
{
    const bool shaping = distType == crunch || distType == fold || distType == bitcrush;
    const bool in = shaping && distAmount > 0.001f;
    fade.switchTo (in);

    const bool wasActive = active;
    // The stage stays active while the fade runs, which includes fading out. Only a stage that has
    // fully faded out rests.
    active = fade.isRunning();
    if (! active)
    {
        type = off;
        drive = 1.0f;
        makeup = 1.0f;
        levels = 1.0f;
        startPending = true;
        return;
    }
    // A stage coming back from rest seeds its filter from the first frame it processes.
    if (! wasActive)
        startPending = true;

    // Going out (the amount at or below 0.001, or the type "Off"): the shaper it had fades out.
    if (! in)
        return;

    drive = 1.0f;
    makeup = 1.0f;
    levels = 1.0f;
    type = (Type) distType;
    switch (type)
    {
        case crunch:
            // For amount 0.5 the drive is 8.5 and the makeup is 1 / sqrt 8.5 ≈ 0.343. The makeup
            // offsets the louder output of a harder drive.
            drive = 1.0f + 15.0f * distAmount;
            makeup = 1.0f / std::sqrt (drive);
            break;
        case fold:
            drive = 1.0f + 8.0f * distAmount;
            makeup = 1.0f / std::sqrt (drive);
            break;
        case bitcrush:
            // Amount 0 gives 2^14 = 16384 levels and amount 1 gives 2^2 = 4 levels.
            levels = std::pow (2.0f, (1.0f - distAmount) * 12.0f + 2.0f);
            break;
        case off:
            break;
    }
}

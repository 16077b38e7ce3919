/*
 * process runs a one-pole smoother, using the attack coefficient while the input rises and the
 * release coefficient while it falls. The coefficients follow sampleRate only after
 * updateCoefficients is called. gainFor turns an envelope level into a downward gain.
 */
#include "engine/SidechainFollower.h"

#include <algorithm>
#include <cmath>

void SidechainFollower::updateCoefficients (float releaseSeconds) noexcept
{
    const float rate = (float) sampleRate;
    // This is a 10 ms time constant; at 48 kHz it gives 1 - exp(-1/480) ≈ 0.00208. Release times
    // are floored at 5 ms.
    attackCoefficient = 1.0f - std::exp (-1.0f / (rate * 0.01f));
    releaseCoefficient = 1.0f - std::exp (-1.0f / (std::max (releaseSeconds, 0.005f) * rate));
}

float SidechainFollower::process (float x) noexcept
{
    envelope += (x - envelope) * (x > envelope ? attackCoefficient : releaseCoefficient);
    // Snapping tiny values to 0 keeps a silent input from leaving the envelope in the denormal
    // range.
    if (envelope < 1.0e-9f)
        envelope = 0.0f;
    return envelope;
}

float SidechainFollower::gainFor (float envelopeValue, float thresholdDb, float depth) noexcept
{
    // At or below 1e-5 the level is the floor of -100 dB, under any threshold from -99 dB up.
    if (envelopeValue <= 1.0e-5f && thresholdDb >= -99.0f)
        return 1.0f;

    const float level = std::max (-100.0f, 20.0f * std::log10 (std::max (envelopeValue, 1.0e-5f)));
    if (level <= thresholdDb)
        return 1.0f;

    // For example, level -10 dB against a -20 dB threshold at depth 0.5 gives -10 dB, a gain of
    // about 0.316. Cuts of 100 dB or more mute outright.
    const float g = -2.0f * (level - thresholdDb) * depth;
    return g > -100.0f ? std::pow (10.0f, 0.05f * g) : 0.0f;
}

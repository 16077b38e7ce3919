/*
 * Runs a track's stutter one sample at a time. engage primes the grain timer and restarts the
 * cycle. Each advance then steps the position smoother, may start a grain through startGrain, and
 * returns a play head that loops one segment from the smoothed position. renderFrame sums whatever
 * grains are active.
 */
#include "engine/StutterEngine.h"

#include "engine/DspHelpers.h"

#include <algorithm>
#include <cmath>

namespace
{
    double wrapIntoLoop (double position, double length) noexcept
    {
        // Adding the length once covers a negative remainder, e.g. -10 in a loop of 1000 gives
        // 990.
        position = remainderOf (position, length);
        if (position < 0.0)
            position += length;
        return position;
    }
}

void StutterEngine::prepare (double newSampleRate, int trackIndex)
{
    sampleRate = newSampleRate;
    stutterPositionSmoother.sampleRate = newSampleRate;
    // At 44100 Hz this is 1 - exp(-1 / 8.61), about 0.11.
    stutterPositionSmoother.coefficient = (float) (1.0 - std::exp (-1.0 / (newSampleRate / 512.0 * 0.1)));
    stutterPositionSmoother.setCurrentAndTarget (0.0f);
    stutterCycle = 0.0;
    // A seed per track gives each track its own scatter and panning, the same sequence after every
    // prepare.
    voiceRandom.setSeed ((juce::int64) trackIndex + 100);
}

void StutterEngine::engage (float stutterPosition) noexcept
{
    // This is far ahead of any period up to 10001 samples, so the next advance starts a grain.
    grainTimer = 10000.0;
    stutterPositionSmoother.setCurrentAndTarget (stutterPosition);
    stutterCycle = 0.0;
}

double StutterEngine::advance (int length, float speed, bool reverse, float grainRate,
                               float stutterSize, float stutterSpread, double stutterAnchor) noexcept
{
    const double loopLength = (double) length;
    // At 48000 Hz and 20 Hz the period is 2400 samples; the floor on the rate keeps a zero rate
    // from dividing by zero.
    const double period = sampleRate / (double) std::max (grainRate, 1.0e-3f);
    const double segment = std::max (100.0, period);

    grainTimer += 1.0;
    const float p = stutterPositionSmoother.getNextValue();

    if (grainTimer >= period)
    {
        grainTimer -= period;
        // The timer is primed far ahead when stutter engages; that head start is worth one grain,
        // not a burst of grains on consecutive samples.
        if (grainTimer >= period)
            grainTimer = 0.0;

        if (length > 0)
            startGrain (length, speed, reverse, stutterSize, stutterSpread, loopLength * p + stutterAnchor);
    }

    if (length < 1)
        return 0.0;

    const double base = wrapIntoLoop ((double) p * loopLength + stutterAnchor, loopLength);

    stutterCycle += std::abs ((double) speed) / segment;
    // floor strips every whole cycle at once, e.g. 2.3 becomes 0.3.
    if (stutterCycle >= 1.0)
        stutterCycle -= std::floor (stutterCycle);

    // Reversed, the head runs from the segment's end down to its start.
    const double offset = reverse ? (1.0 - stutterCycle) * segment : stutterCycle * segment;
    return wrapIntoLoop (base + offset, loopLength);
}

void StutterEngine::startGrain (int length, float speed, bool reverse, float stutterSize,
                                float stutterSpread, double centre) noexcept
{
    const int index = grain_pool::findFreeVoice (grainVoices, nextGrainVoice);
    if (index < 0)
        return;

    auto& voice = grainVoices[(size_t) index];
    const double loopLength = (double) length;
    // Grains land uniformly within centre ± range, e.g. spread 0.5 in a 48000-sample loop scatters
    // them up to 12000 samples either side.
    const double range = loopLength * (double) stutterSpread * 0.5;
    const float r1 = voiceRandom.nextFloat();

    voice.active = true;
    voice.position = wrapIntoLoop ((2.0 * (double) r1 - 1.0) * range + centre, loopLength);
    voice.increment = reverse ? -std::abs ((double) speed) : std::abs ((double) speed);
    voice.phase = 0.0f;
    // The window lasts stutterSize seconds but never less than 100 samples.
    voice.phaseIncrement = 1.0f / std::max (100.0f, stutterSize * (float) sampleRate);

    const float r2 = voiceRandom.nextFloat();
    // Spread 0 gives an angle of pi/4 and equal gains of about 0.707; spread 1 lets the angle
    // reach anywhere from 0 to pi/2, hard left to hard right.
    const float angle = ((2.0f * r2 - 1.0f) * stutterSpread + 1.0f) * 0.25f * juce::MathConstants<float>::pi;
    voice.gainLeft = std::cos (angle);
    voice.gainRight = std::sin (angle);

    nextGrainVoice = (index + 1) % numVoices;
}

void StutterEngine::renderFrame (const juce::AudioBuffer<float>& loop, int length, float& left, float& right) noexcept
{
    grain_pool::renderVoices (grainVoices, loop, length, true, left, right);
    left *= 0.7f;
    right *= 0.7f;
}

int StutterEngine::activeVoiceCount() const noexcept
{
    return (int) std::count_if (grainVoices.begin(), grainVoices.end(), [] (const GrainVoice& v) { return v.active; });
}

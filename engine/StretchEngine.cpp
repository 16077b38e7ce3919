#include "engine/StretchEngine.h"

#include "engine/DspHelpers.h"

#include <cmath>

double StretchEngine::advance (double position, double readPosition, int length, float speed, float stretch,
                               bool reverse, bool transportRunning) noexcept
{
    const double interval = voiceInterval();

    stretchTimer += 1.0;
    if (stretchTimer >= interval)
    {
        stretchTimer -= interval;

        const int index = grain_pool::findFreeVoice (stretchVoices, nextStretchVoice);
        if (index >= 0)
        {
            auto& voice = stretchVoices[(size_t) index];
            voice.position = readPosition;
            voice.active = true;
            voice.increment = reverse ? -std::abs ((double) speed) : std::abs ((double) speed);
            voice.phase = 0.0f;
            voice.phaseIncrement = (float) (1.0 / grainLength());
            voice.gainLeft = 1.0f;
            voice.gainRight = 1.0f;
            nextStretchVoice = (index + 1) % numVoices;
        }
    }

    if (! transportRunning || length < 1)
        return position;

    // A step longer than the loop still lands inside it: wrap with a modulo, not one subtraction.
    const double loopLength = (double) length;
    const double step = (double) std::abs (stretch * speed);
    position = remainderOf (reverse ? position - step : position + step, loopLength);
    if (position < 0.0)
        position += loopLength;
    return position;
}

void StretchEngine::renderFrame (const juce::AudioBuffer<float>& loop, int length, float& left, float& right) noexcept
{
    grain_pool::renderVoices (stretchVoices, loop, length, false, left, right);
    left *= 0.5f;
    right *= 0.5f;
}

#include "engine/StretchEngine.h"

#include "engine/DspHelpers.h"

#include <algorithm>
#include <cmath>

double StretchEngine::advance (double position, double readPosition, int length, float speed, float stretch,
                               bool reverse, bool transportRunning) noexcept
{
    if (! sounding)
    {
        // Voices not heard: whatever voices are left go, and four start on the read position a
        // quarter of a window apart (the one nearest its end first), the next a voice interval later.
        jassert (! deferred.on);
        grain_pool::stopAll (stretchVoices);
        for (int k = voicesPerWindow - 1; k >= 0; --k)
            startVoice (readPosition, speed, reverse, (float) k / (float) voicesPerWindow);
        stretchTimer = 0.0;
    }
    else
    {
        stretchTimer += 1.0;
        const double interval = voiceInterval();
        if (stretchTimer >= interval)
        {
            stretchTimer -= interval;
            startVoice (readPosition, speed, reverse, 0.0f);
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

void StretchEngine::startVoice (double readPosition, float speed, bool reverse, float phase) noexcept
{
    // Unless every voice is busy.
    const int index = deferred.on ? deferred.findFree (nextStretchVoice)
                                  : grain_pool::findFreeVoice (stretchVoices, nextStretchVoice);
    if (index < 0)
        return;

    auto& voice = stretchVoices[(size_t) index];
    voice.position = readPosition;
    voice.active = true;
    voice.increment = reverse ? -std::abs ((double) speed) : std::abs ((double) speed);
    voice.phase = phase;
    voice.phaseIncrement = (float) (1.0 / grainLength());
    voice.gainLeft = 1.0f;
    voice.gainRight = 1.0f;
    if (deferred.on)
        deferred.started (index, voice);
    nextStretchVoice = (index + 1) % numVoices;
}

void StretchEngine::renderFrame (const juce::AudioBuffer<float>& loop, int length, float& left, float& right) noexcept
{
    grain_pool::renderVoices (stretchVoices, loop, length, false, left, right);
    sounding = true;
    left *= 0.5f;
    right *= 0.5f;
}

void StretchEngine::prepareBlocks (int maxBlock)
{
    // A voice plays for about grainLength() samples; half of it is a safe floor.
    deferred.prepare (maxBlock, std::max (1, (int) (grainLength() * 0.5)));
}

void StretchEngine::finishDeferredBlock (const juce::AudioBuffer<float>& loop, int length, float* left,
                                         float* right) noexcept
{
    deferred.finish (stretchVoices, loop, length, 0.5f, left, right);
}

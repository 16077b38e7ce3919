#pragma once

#include "engine/FastMath.h"
#include "engine/LoopReader.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cmath>

// One playing grain of the stutter engine or one time-stretch voice: a windowed read of the loop
// that starts at `position` and moves by `increment` per sample until `phase` reaches 1.
struct GrainVoice
{
    bool active = false;
    double position = 0.0;     // read position in the loop, samples
    double increment = 1.0;    // samples per sample; negative when reversed
    float phase = 0.0f;        // 0..1 through the grain
    float phaseIncrement = 0.0f;
    float gainLeft = 1.0f;
    float gainRight = 1.0f;
};

// The voice-pool work that the stutter grains and the stretch voices share.
namespace grain_pool
{
    // Finds a free voice, starting at `next` and moving on (index + 1) mod N while the voice there
    // is busy; `next` follows the search. Returns -1 when every voice is busy.
    template <size_t N>
    int findFreeVoice (const std::array<GrainVoice, N>& voices, int& next) noexcept
    {
        constexpr int count = (int) N;
        next = ((next % count) + count) % count;
        const int start = next;
        while (voices[(size_t) next].active)
        {
            next = (next + 1) % count;
            if (next == start)
                return -1;
        }
        return next;
    }

    // Moves one active voice on by one sample: the position wraps into the loop, the phase
    // advances and the voice ends when its phase reaches 1. Without a loop the position is left
    // unwrapped, and when `stopWithoutLoop` is set the voice ends at once.
    inline void advanceVoice (GrainVoice& voice, int length, bool stopWithoutLoop) noexcept
    {
        voice.position += voice.increment;
        if (length > 0)
        {
            // Same result as fmod (plus length when negative); one step is the usual case.
            const double loopLength = (double) length;
            if (voice.position >= loopLength && voice.position < 2.0 * loopLength)
                voice.position -= loopLength;
            else if (voice.position < 0.0 && voice.position >= -loopLength)
                voice.position += loopLength;
            else if (voice.position < 0.0 || voice.position >= loopLength)
            {
                voice.position = std::fmod (voice.position, loopLength);
                if (voice.position < 0.0)
                    voice.position += loopLength;
            }
        }
        else if (stopWithoutLoop)
        {
            voice.active = false;
            return;
        }

        voice.phase += voice.phaseIncrement;
        if (voice.phase >= 1.0f)
            voice.active = false;
    }

    // One sample of the pool: the sum of the active voices for both channels, each read through a
    // raised-cosine window and its channel gain (loop channel 0 for `left`, channel 1, or 0 for a
    // mono loop, for `right`), then every active voice moves on by one sample (advanceVoice).
    template <size_t N>
    void renderVoices (std::array<GrainVoice, N>& voices, const juce::AudioBuffer<float>& loop, int length,
                       bool stopWithoutLoop, float& left, float& right) noexcept
    {
        const int numChannels = loop.getNumChannels();
        const int readable = std::min (length, loop.getNumSamples());
        const float* channel0 = numChannels > 0 ? loop.getReadPointer (0) : nullptr;
        const float* channel1 = numChannels > 0 ? loop.getReadPointer (numChannels > 1 ? 1 : 0) : nullptr;
        constexpr float twoPi = 6.283185307179586f;
        float sumLeft = 0.0f, sumRight = 0.0f;

        for (auto& voice : voices)
        {
            if (! voice.active)
                continue;

            if (channel0 != nullptr)
            {
                const float window = (1.0f - fastmath::cos (twoPi * voice.phase)) * 0.5f;
                const LoopReadPoint point (readable, voice.position);
                sumLeft  += window * point.read (channel0) * voice.gainLeft;
                sumRight += window * point.read (channel1) * voice.gainRight;
            }

            advanceVoice (voice, length, stopWithoutLoop);
        }

        left = sumLeft;
        right = sumRight;
    }

    template <size_t N>
    void stopAll (std::array<GrainVoice, N>& voices) noexcept
    {
        for (auto& voice : voices)
            voice.active = false;
    }
}

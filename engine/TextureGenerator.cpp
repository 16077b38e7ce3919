/*
 * Generates texture noise one mono sample at a time. getNextSample picks a recipe by type; each
 * recipe keeps its own filter, phase or hold state between calls, and all of them draw from the
 * xorshift source in nextRandom. The drone and rain decays stay 0 until updatePitch has computed
 * them as powers of the pitch.
 */
#include "engine/TextureGenerator.h"

#include "engine/DspHelpers.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr double twoPi = 6.283185307179586476925286766559;
    constexpr float flushLimit = 1.0e-9f;

    void flushTiny (float& state) noexcept
    {
        // Decaying states are zeroed once tiny, so they settle on 0 rather than lingering at ever
        // smaller values.
        if (std::abs (state) < flushLimit)
            state = 0.0f;
    }

    // Advances a phase in radians by pitch times frequency and keeps it inside 0..2 pi.
    void advancePhase (double& phase, float pitch, double frequency, double sampleRate) noexcept
    {
        phase += (double) pitch * twoPi * frequency / sampleRate;
        if (phase >= twoPi)
            phase -= twoPi;
        // A step of 2 pi or more, when pitch times frequency reaches the sample rate, needs the
        // fmod.
        if (phase >= twoPi)
            phase = std::fmod (phase, twoPi);
    }
}

void TextureGenerator::updatePitch (float pitch) noexcept
{
    if (std::abs (pitch - lastPitch) <= 0.001f)
        return;

    // Raising each decay to the pitch scales it with time: at pitch 2 one sample decays as much as
    // two did at pitch 1.
    pinkCoefficient1 = std::pow (0.99886f, pitch);
    pinkCoefficient2 = std::pow (0.99332f, pitch);
    pinkCoefficient3 = std::pow (0.969f, pitch);
    driftCoefficient = std::pow (0.98f, pitch);
    lastPitch = pitch;
}

float TextureGenerator::nextRandom() noexcept
{
    uint32_t s = randomState;
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    randomState = s;
    // The low 24 bits over 2^24 give values from 0 up to 16777215/16777216, never 1.
    return (float) (s & 0xFFFFFFu) / 16777216.0f;
}

float TextureGenerator::getNextSample (int type, float amount, float pitch) noexcept
{
    // Returning before any draw leaves the random sequence where it was.
    if (amount <= 0.001f)
        return 0.0f;

    const float p = std::max (0.1f, pitch);

    switch (type)
    {
        case vinylDust:
        {
            // At amount 1 and pitch 1 the threshold is 0.9991, so about 0.09% of samples start a
            // click, some 40 a second at 44100 Hz.
            if (nextRandom() > 0.9995f - amount * 0.0004f * p)
                crackleEnvelope = (2.0f * nextRandom() - 1.0f) * 0.95f;

            if (p != crackleDecayPitch)
            {
                crackleDecay = std::pow (0.9f, p);
                crackleDecayPitch = p;
            }

            crackleEnvelope *= crackleDecay;
            return amount * crackleEnvelope;
        }

        case tapeHiss:
        {
            const float bipolar = 2.0f * nextRandom() - 1.0f;
            // This is a one-pole low-pass of the noise, with coefficient 0.4 at pitch 1 and capped
            // at 0.95.
            hissState += std::min (0.95f, 0.4f * p) * (bipolar * 0.15f - hissState);
            flushTiny (hissState);
            return amount * hissState;
        }

        case brokenMotor:
        {
            advancePhase (humPhase, p, 50.0, sampleRate);
            const float bipolar = 2.0f * nextRandom() - 1.0f;
            return (float) std::sin (humPhase) * (bipolar * 0.04f + 0.8f) * amount * 0.4f;
        }

        case abyssDrone:
        {
            const float bipolar = 2.0f * nextRandom() - 1.0f;
            // A leaky random walk: the drift coefficient pulls it back toward 0 on every sample.
            driftValue = (bipolar * 0.05f + driftValue) * driftCoefficient;
            flushTiny (driftValue);
            return std::clamp (driftValue, -1.0f, 1.0f) * amount * 0.5f;
        }

        case eightBit:
        {
            stepCountdown -= 1;
            if (stepCountdown < 1)
            {
                const float u1 = nextRandom();
                const float u2 = nextRandom();
                stepValue = (2.0f * u1 - 1.0f) * 0.2f;
                // Each level is held for 100 to 500 samples divided by pitch, e.g. 300 at pitch 1
                // with u2 at 0.5, and never for less than 1.
                stepCountdown = std::max (1, (int) ((u2 * 400.0f + 100.0f) / p));
            }
            return amount * stepValue;
        }

        case rain:
        {
            const float g = (2.0f * nextRandom() - 1.0f) * 0.1f;
            pinkState1 = pinkCoefficient1 * pinkState1 + 0.055f * g;
            pinkState2 = pinkCoefficient2 * pinkState2 + 0.075f * g;
            pinkState3 = pinkCoefficient3 * pinkState3 + 0.153f * g;
            flushTiny (pinkState1);
            flushTiny (pinkState2);
            flushTiny (pinkState3);
            return (pinkState1 + pinkState2 + pinkState3) * amount * 0.3f;
        }

        case radio:
        {
            advancePhase (whinePhase, p, 1000.0, sampleRate);
            const float bipolar = 2.0f * nextRandom() - 1.0f;
            return ((float) std::sin (whinePhase) * bipolar * 0.5f + bipolar * 0.2f) * amount * 0.3f;
        }

        case mechanical:
        {
            advancePhase (rumblePhase, p, 40.0, sampleRate);
            const auto e = (float) std::sin (rumblePhase);
            const float bipolar = 2.0f * nextRandom() - 1.0f;
            const auto g = (float) std::sin (rumblePhase * 0.5);
            // The sine of half the phase stays within 0..1 across each cycle, so the noise swells
            // and falls once per 40 Hz cycle.
            return (g * bipolar * 0.2f + tanhApprox (8.0f * e) * 0.3f) * amount;
        }

        default:
            return 0.0f;
    }
}

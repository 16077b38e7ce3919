#pragma once

#include <cstdint>

// The texture noise source: one mono sample per call, of one of nine character noises chosen by
// type (1 = off, 2 vinyl dust, 3 tape hiss, 4 broken motor, 5 drone, 6 8-bit, 7 rain, 8 radio,
// 9 mechanical). Everything is per generator; the random source is a 32-bit xorshift state that
// starts from the same seed every time, so a fresh generator always gives the same sequence.
// Audio thread only.
struct TextureGenerator
{
    enum Type
    {
        off = 1,
        vinylDust,
        tapeHiss,
        brokenMotor,
        abyssDrone,
        eightBit,
        rain,
        radio,
        mechanical
    };

    static constexpr uint32_t initialRandomState = 123456789u;

    double sampleRate = 44100.0;
    uint32_t randomState = initialRandomState;
    float lastPitch = -1.0f;
    float pinkCoefficient1 = 0.0f, pinkCoefficient2 = 0.0f, pinkCoefficient3 = 0.0f;
    float driftCoefficient = 0.0f;
    float crackleEnvelope = 0.0f;
    float hissState = 0.0f;
    double humPhase = 0.0;
    float driftValue = 0.0f;
    float stepValue = 0.0f;
    int32_t stepCountdown = 0;
    float pinkState1 = 0.0f, pinkState2 = 0.0f, pinkState3 = 0.0f;
    double whinePhase = 0.0;
    double rumblePhase = 0.0;

    // Recomputes the four pitch coefficients when pitch differs from `lastPitch` by more than
    // 0.001 (so the first call always computes them); called once per block.
    void updatePitch (float pitch) noexcept;

    // One sample of the given type; silence, with no state change, at an amount of 0.001 or below.
    float getNextSample (int type, float amount, float pitch) noexcept;

    // One draw of the random source: a uniform value in 0..1 with 24 bits.
    float nextRandom() noexcept;

private:
    // The crackle's per-sample decay 0.9^pitch, kept for the pitch it was computed for.
    float crackleDecay = 0.9f;
    float crackleDecayPitch = 1.0f;
};

#pragma once

// Envelope follower of the sidechain ducker: a 10 ms attack and an adjustable release.
struct SidechainFollower
{
    float envelope = 0.0f;
    double sampleRate = 44100.0;
    float attackCoefficient = 0.01f;
    float releaseCoefficient = 0.01f;

    void updateCoefficients (float releaseSeconds) noexcept;

    // Moves the envelope toward the rectified detector sample x and returns it.
    float process (float x) noexcept;

    // The ducking gain for an envelope: every decibel above the threshold takes 2 x depth dB off.
    static float gainFor (float envelope, float thresholdDb, float depth) noexcept;
};

#pragma once

// Envelope state of the sidechain ducker.
struct SidechainFollower
{
    float envelope = 0.0f;
    double sampleRate = 44100.0;
    float attackCoefficient = 0.01f;
    float releaseCoefficient = 0.01f;
};

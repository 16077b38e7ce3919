#pragma once

#include <cstdint>

// The texture noise source. Declared here with its state; the noise types are built on it.
struct TextureGenerator
{
    double sampleRate = 44100.0;
    uint32_t randomState = 123456789u;
    float lastPitch = -1.0f;
};

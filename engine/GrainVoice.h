#pragma once

// One playing grain of the stutter engine or one voice of the time stretch.
struct GrainVoice
{
    bool active = false;
    double position = 0.0;     // read position in the loop, in samples
    double increment = 1.0;    // samples per sample, negative when reversed
    float phase = 0.0f;        // 0..1 through the grain
    float phaseIncrement = 0.0f;
    float gainLeft = 1.0f;
    float gainRight = 1.0f;
};

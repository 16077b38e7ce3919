#pragma once

#include <cmath>

// A one-pole smoother stepped once per sample or once per block by its owner.
struct ParameterSmoother
{
    float current = 1.0f;
    float target = 1.0f;
    float coefficient = 0.1f;
    double sampleRate = 44100.0;

    float getNextValue() noexcept
    {
        if (std::abs (target - current) < 0.0001f)
            current = target;
        else
            current += (target - current) * coefficient;
        return current;
    }

    void setCurrentAndTarget (float value) noexcept
    {
        current = value;
        target = value;
    }
};

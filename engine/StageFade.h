#pragma once

// How far a stage that switches itself in and out at a level is heard: a weight that moves
// linearly between 0 (bypassed: the dry signal passes untouched) and 1 (the stage's own output
// alone) over 10 ms, so that the switch never steps the signal. The stage runs while the weight
// or its target is above 0 and blends its output with the dry signal while the weight moves.
//
// Use: prepare (sampleRate); switchTo (in) once per block; while isRunning(), per sample
// frame: w = next() (the weight of this frame, then one step on), out = blend (dry, wet, w),
// or the wet signal alone while isFullyIn(). The first switchTo after prepare, and the next one
// after snapNext() (a state load), jump to their target.
struct StageFade
{
    static constexpr double fadeSeconds = 0.01;

    void prepare (double sampleRate) noexcept
    {
        step = (float) (1.0 / (fadeSeconds * sampleRate));
        weight = 0.0f;
        target = 0.0f;
        snapPending = true;   // nothing has sounded yet: the first setting is taken at once
    }

    void switchTo (bool in) noexcept
    {
        target = in ? 1.0f : 0.0f;
        if (snapPending)
        {
            weight = target;
            snapPending = false;
        }
    }

    void snapNext() noexcept { snapPending = true; }

    bool isRunning() const noexcept { return weight > 0.0f || target > 0.0f; }
    bool isFullyIn() const noexcept { return weight == 1.0f && target == 1.0f; }
    bool isAtRest() const noexcept { return weight == target; }

    float next() noexcept
    {
        const float w = weight;
        weight = target > weight ? (weight + step < target ? weight + step : target)
                                 : (weight - step > target ? weight - step : target);
        return w;
    }

    static float blend (float dry, float wet, float w) noexcept { return dry + w * (wet - dry); }

    float weight = 0.0f;
    float target = 0.0f;
    float step = 1.0f / 441.0f;
    bool snapPending = false;
};

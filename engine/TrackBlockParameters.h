#pragma once

// One track's modulated playback values for one block, filled by the block road (and by the
// offline mix render) and handed to the track before it renders.
struct TrackBlockParameters
{
    float pitchRatio = 1.0f;
    bool quantise = true;
    float masterSpeed = 1.0f;
    float filter = 0.5f;
    float resonance = 0.0f;
    bool reverse = false;
    bool stop = false;
    float stopTime = 0.5f;
    bool stutter = false;
    float stutterRate = 0.5f;
    float stutterPosition = 0.0f;
    float stutterSize = 0.1f;
    float stutterSpread = 0.0f;
    bool stopEngaged = false;
    float flux = 0.0f;
    float aura = 0.0f;
    int sliceDiv = 0;
    float sliceDecay = 1.0f;
    float sliceShift = 0.0f;
    float playFade = 0.005f;
    float recFade = 0.001f;
    float stretch = 1.0f;
    int distType = 0;
    float distAmount = 0.0f;
    int divider = 0;
    float dividerSmooth = 1.0f;
    bool playEnabled = true;
};

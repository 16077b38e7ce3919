#pragma once

#include "engine/GrainVoice.h"
#include "engine/ParameterSmoother.h"

#include <juce_core/juce_core.h>

#include <array>

// The stutter stage of a track: while stutter is on the play head repeats one grain period of
// audio from the stutter position, and windowed grains (up to 32 at once) are started at the grain
// rate around that position, scattered and panned by the spread.
//
// Use from the track's render, per sample:
//   - rising edge of stutter (block set-up):   engage (stutterPosition), and capture the anchor;
//   - while stutter is on (block set-up):      stutterPositionSmoother.target = stutterPosition;
//   - motion, while stutter is on, the loop has a length and the divider is off:
//         position = advance (length, speed, reverse, grainRate, stutterSize, stutterSpread, stutterAnchor);
//   - output, while the grain mix is above 0.001, the divider is off and the track is not recording:
//         renderFrame (loop, length, grainsLeft, grainsRight);   // also moves the voices on
//   - an undo that leaves the track empty:    stopAllVoices().
struct StutterEngine
{
    static constexpr int numVoices = 32;

    std::array<GrainVoice, numVoices> grainVoices {};
    int nextGrainVoice = 0;
    double grainTimer = 0.0;     // samples counted toward the next grain
    double stutterCycle = 0.0;   // 0..1, phase of the head inside the repeating segment
    ParameterSmoother stutterPositionSmoother { 0.0f, 0.0f, 0.1f, 44100.0 };
    juce::Random voiceRandom;
    double sampleRate = 44100.0;

    // Sample rate, the position smoother's coefficient and zero position, a fresh cycle and the
    // random seed of the track (its index + 100). Voices and the grain timer are left alone.
    void prepare (double newSampleRate, int trackIndex);

    // Rising edge of stutter: the first grain is due on the next motion step, the cycle restarts
    // and the position smoother jumps to the stutter position.
    void engage (float stutterPosition) noexcept;

    // One sample of stutter motion. May start a grain; returns the new play position, which
    // repeats max(100, period) samples of the loop from the smoothed stutter position.
    // `speed` is the block's playback speed, `grainRate` in Hz, `stutterSize` in seconds.
    double advance (int length, float speed, bool reverse, float grainRate,
                    float stutterSize, float stutterSpread, double stutterAnchor) noexcept;

    // Both channels of the grain output for one sample (0.7 x the windowed voice sum), then moves
    // every active voice on by one sample.
    void renderFrame (const juce::AudioBuffer<float>& loop, int length, float& left, float& right) noexcept;

    // Room for rendering the grains block by block (see beginDeferredBlock), for blocks of up to
    // maxBlock samples. Message thread, before the render.
    void prepareBlocks (int maxBlock) { deferred.prepare (maxBlock, 99); }

    // The grains of a whole block at once, for a block in which renderFrame would run on every
    // sample and nothing writes the loop: beginDeferredBlock at its start (false: render per
    // sample instead), then deferFrame in place of each renderFrame, then finishDeferredBlock,
    // which gives each sample's grain output (what renderFrame would have) in left and right.
    bool beginDeferredBlock (int numSamples) noexcept { return deferred.begin (grainVoices, numSamples); }
    void deferFrame() noexcept { deferred.deferFrame(); }
    void finishDeferredBlock (const juce::AudioBuffer<float>& loop, int length, float* left, float* right) noexcept;

    void stopAllVoices() noexcept { grain_pool::stopAll (grainVoices); }

    int activeVoiceCount() const noexcept;

private:
    grain_pool::DeferredRender<numVoices> deferred;

    void startGrain (int length, float speed, bool reverse, float stutterSize, float stutterSpread,
                     double centre) noexcept;
};

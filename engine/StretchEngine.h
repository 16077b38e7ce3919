#pragma once

#include "engine/GrainVoice.h"

#include <array>

// The time-stretch stage of a track: 80 ms windowed voices start every 20 ms at the read position
// and play at the playback speed, while the play head itself moves at stretch x speed. The tempo
// follows the stretch factor and the pitch stays where the speed puts it.
//
// Use from the track's render, per sample:
//   - motion, while (stretching or the stretch mix is above 0.001), stutter is off, the loop has a
//     length and the divider is off:
//         position = advance (position, readPosition, length, speed, stretch, reverse, transportRunning);
//   - output, while (stretching or the stretch mix is above 0.001), the divider is off and the
//     direct read is not fully replaced by grains, and the track is not recording:
//         renderFrame (loop, length, stretchLeft, stretchRight);   // also moves the voices on
struct StretchEngine
{
    static constexpr int numVoices = 16;

    std::array<GrainVoice, numVoices> stretchVoices {};
    int nextStretchVoice = 0;
    double stretchTimer = 0.0;   // samples counted toward the next voice
    double sampleRate = 44100.0;

    void prepare (double newSampleRate) noexcept { sampleRate = newSampleRate; }

    double grainLength() const noexcept { return 0.08 * sampleRate; }
    double voiceInterval() const noexcept { return grainLength() * 0.25; }

    // One sample of stretch motion. May start a voice at `readPosition`; when the transport runs,
    // returns the play position moved by |stretch x speed| (backwards when reversed) and wrapped
    // into the loop, else `position` unchanged.
    double advance (double position, double readPosition, int length, float speed, float stretch,
                    bool reverse, bool transportRunning) noexcept;

    // Both channels of the stretch output for one sample (0.5 x the windowed voice sum), then
    // moves every active voice on by one sample.
    void renderFrame (const juce::AudioBuffer<float>& loop, int length, float& left, float& right) noexcept;

    // Room for rendering the voices block by block (see beginDeferredBlock), for blocks of up to
    // maxBlock samples at the prepared rate. Message thread, before the render.
    void prepareBlocks (int maxBlock);

    // The voices of a whole block at once, for a block in which renderFrame would run on every
    // sample and nothing writes the loop: beginDeferredBlock at its start (false: render per
    // sample instead), then deferFrame in place of each renderFrame, then finishDeferredBlock,
    // which gives each sample's stretch output (what renderFrame would have) in left and right.
    bool beginDeferredBlock (int numSamples) noexcept { return deferred.begin (stretchVoices, numSamples); }
    void deferFrame() noexcept { deferred.deferFrame(); }
    void finishDeferredBlock (const juce::AudioBuffer<float>& loop, int length, float* left, float* right) noexcept;

private:
    grain_pool::DeferredRender<numVoices> deferred;
};

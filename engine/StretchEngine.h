#pragma once

#include "engine/GrainVoice.h"

#include <array>
#include <cmath>

// The time-stretch stage of a track: 80 ms windowed voices start every 20 ms at the read position
// and play at the playback speed, while the play head itself moves at stretch x speed. The tempo
// follows the stretch factor and the pitch stays where the speed puts it.
//
// The stage comes in and goes out without a step. Four voices a quarter of a window apart sum to
// the plain read of the loop where they all read the same place. So when the voices were not
// heard on the sample before (the stage was out, or grains or the divider had taken over), the
// motion starts four voices at once on the read position, at the quarter phases of their window,
// in place of any voices left over: at that sample the voices give exactly the direct read, and
// they drift from it only as the head moves on at its stretched pace. Going out, the stage stays
// fully in for one voice length after stretching ends: the head then moves at the playback speed,
// every voice started meanwhile reads where the head is, and once the older voices have ended the
// sum is the direct read again, which the stage then hands over to.
//
// Use from the track's render, per sample:
//   - the stretch mix's target: holdsIn (stretching) ? 1 : 0;
//   - motion, while (stretching or the stretch mix is above 0.001), stutter is off, the loop has a
//     length and the divider is off:
//         position = advance (position, readPosition, length, speed, stretch, reverse, transportRunning);
//   - output, while (stretching or the stretch mix is above 0.001), the divider is off and the
//     direct read is not fully replaced by grains, and the track is not recording:
//         renderFrame (loop, length, stretchLeft, stretchRight);   // also moves the voices on
//     and on every other sample rest().
struct StretchEngine
{
    static constexpr int numVoices = 16;
    static constexpr int voicesPerWindow = 4;

    std::array<GrainVoice, numVoices> stretchVoices {};
    int nextStretchVoice = 0;
    double stretchTimer = 0.0;   // samples counted toward the next voice
    double sampleRate = 44100.0;
    bool sounding = false;       // the voices were heard on the last sample
    int holdSamples = 0;         // samples the stage stays fully in after stretching ended

    void prepare (double newSampleRate) noexcept { sampleRate = newSampleRate; }

    double grainLength() const noexcept { return 0.08 * sampleRate; }
    double voiceInterval() const noexcept { return grainLength() / voicesPerWindow; }

    // Whether the stage is in for this sample: while stretching and for one voice length after.
    bool holdsIn (bool stretching) noexcept
    {
        if (stretching)
        {
            holdSamples = (int) std::ceil (grainLength());
            return true;
        }
        if (holdSamples > 0)
        {
            --holdSamples;
            return true;
        }
        return false;
    }

    // A sample on which the voices are not heard: the next motion starts them afresh.
    void rest() noexcept { sounding = false; }

    // One sample of stretch motion. May start a voice at `readPosition` (four when the voices
    // were not heard on the sample before); when the transport runs, returns the play position
    // moved by |stretch x speed| (backwards when reversed) and wrapped into the loop, else
    // `position` unchanged.
    double advance (double position, double readPosition, int length, float speed, float stretch,
                    bool reverse, bool transportRunning) noexcept;

    // Both channels of the stretch output for one sample (0.5 x the windowed voice sum), then
    // moves every active voice on by one sample.
    void renderFrame (const juce::AudioBuffer<float>& loop, int length, float& left, float& right) noexcept;

    // Room for rendering the voices block by block (see beginDeferredBlock), for blocks of up to
    // maxBlock samples at the prepared rate. Message thread, before the render.
    void prepareBlocks (int maxBlock);

    // The voices of a whole block at once, for a block in which renderFrame would run on every
    // sample, nothing writes the loop and the voices were heard on the sample before:
    // beginDeferredBlock at its start (false: render per sample instead), then deferFrame in
    // place of each renderFrame, then finishDeferredBlock, which gives each sample's stretch
    // output (what renderFrame would have) in left and right.
    bool beginDeferredBlock (int numSamples) noexcept { return sounding && deferred.begin (stretchVoices, numSamples); }
    void deferFrame() noexcept
    {
        deferred.deferFrame();
        sounding = true;
    }
    void finishDeferredBlock (const juce::AudioBuffer<float>& loop, int length, float* left, float* right) noexcept;

private:
    grain_pool::DeferredRender<numVoices> deferred;

    void startVoice (double readPosition, float speed, bool reverse, float phase) noexcept;
};

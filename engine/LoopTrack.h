#pragma once

// One of the eight loop tracks. Declared here with what the processor core needs; the loop
// buffers, recording and playback are built on top of it.
class LoopTrack
{
public:
    void prepare (double newSampleRate, int newTrackIndex);

    double getSampleRate() const noexcept { return sampleRate; }
    int getTrackIndex() const noexcept { return trackIndex; }
    bool isReady() const noexcept { return ready; }

    float currentSlicePan = 0.0f;
    float currentSliceWidth = 0.5f;

private:
    double sampleRate = 44100.0;
    int trackIndex = 0;
    bool ready = false;
};

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <atomic>

// Rolling history of the input level, one entry per 512 samples. The audio thread writes it;
// the editor's input monitor reads the entries and the write index without a lock.
struct LevelHistory
{
    static constexpr int numEntries = 1722;
    static constexpr int samplesPerEntry = 512;

    std::array<std::atomic<float>, numEntries> history {};
    std::atomic<int> writeIndex { 0 };
    float sum = 0.0f;
    int count = 0;

    void process (const juce::AudioBuffer<float>& buffer) noexcept { process (buffer, buffer.getNumSamples()); }
    void process (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    void reset() noexcept;
};

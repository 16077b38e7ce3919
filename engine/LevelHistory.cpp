/*
 * Turns channel 0 of each block into level entries: the mean absolute sample over 512 samples,
 * doubled, fills the next ring slot and the write index moves on. Sum and count carry a partial
 * entry across blocks.
 */
#include "engine/LevelHistory.h"

#include <cmath>

void LevelHistory::process (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    if (buffer.getNumChannels() == 0)
        return;

    const float* samples = buffer.getReadPointer (0);
    int index = writeIndex.load (std::memory_order_relaxed);

    for (int i = 0; i < juce::jmin (numSamples, buffer.getNumSamples()); ++i)
    {
        sum += std::abs (samples[i]);
        ++count;

        if (count >= samplesPerEntry)
        {
            // A steady 0.5 amplitude gives 256 / 512 × 2 = 1.0.
            history[(size_t) index].store (sum / (float) samplesPerEntry * 2.0f, std::memory_order_relaxed);
            index = (index + 1) % numEntries;
            writeIndex.store (index, std::memory_order_relaxed);
            sum = 0.0f;
            count = 0;
        }
    }
}

void LevelHistory::reset() noexcept
{
    for (auto& entry : history)
        entry.store (0.0f, std::memory_order_relaxed);
    writeIndex.store (0, std::memory_order_relaxed);
    sum = 0.0f;
    count = 0;
}

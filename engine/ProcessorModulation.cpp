/*
 * Keeps a modulation matrix of per-parameter rows of LFO depths and advances the LFOs that drive
 * it. Edits by parameter ID take modulationLock, while getModulatedValue and getModulationDepth
 * read without it. A row outside the matrix falls back to the plain value or to zero.
 * updateLfoSettings pushes the current parameters and tempo into each LFO, and advanceLfos then
 * runs them over the block, writing their outputs into lfoOutputBuffer.
 */
#include "engine/BrackwaterAudioProcessor.h"

//==============================================================================================
// Modulation matrix

int BrackwaterAudioProcessor::getModulationRow (const juce::String& paramID) const
{
    return getParameterRow (paramID);
}

float BrackwaterAudioProcessor::getModulatedValue (int row, float value, const float* lfoValues) const noexcept
{
    // Taken as unsigned, a negative row (-1 for a missing ID) is out of range as well.
    if ((size_t) (unsigned) row >= modulationMatrix.size())
        return value;

    // The LFO sum is added to the base value without clamping; callers such as mixTrack limit the
    // result.
    return modulationMatrix[(size_t) row].modulationSum (lfoValues) + value;
}

float BrackwaterAudioProcessor::getModulationDepth (int row, int lfoIndex) const noexcept
{
    if ((size_t) (unsigned) row >= modulationMatrix.size())
        return 0.0f;

    return modulationMatrix[(size_t) row].getDepth (lfoIndex);
}

void BrackwaterAudioProcessor::setModulationDepth (const juce::String& paramID, int lfoIndex, float depth)
{
    const juce::ScopedLock lock (modulationLock);
    const int row = getModulationRow (paramID);

    if (row >= 0 && (size_t) row < modulationMatrix.size())
        modulationMatrix[(size_t) row].setDepth (lfoIndex, depth);
}

void BrackwaterAudioProcessor::clearModulation (const juce::String& paramID)
{
    const juce::ScopedLock lock (modulationLock);
    const int row = getModulationRow (paramID);

    if (row >= 0 && (size_t) row < modulationMatrix.size())
        modulationMatrix[(size_t) row].clear();
}

void BrackwaterAudioProcessor::clearAllModulation()
{
    const juce::ScopedLock lock (modulationLock);

    for (auto& row : modulationMatrix)
        row.clear();
}

//==============================================================================================
// LFOs

void BrackwaterAudioProcessor::updateLfoSettings (double bpm, double ppqPosition, bool positionValid) noexcept
{
    for (size_t i = 0; i < (size_t) numLfos; ++i)
    {
        const auto& p = lfoParams[i];
        auto& lfo = lfos[i];

        const bool sync = p.sync->load (std::memory_order_relaxed) > 0.5f;
        lfo.setSettings (p.rate->load (std::memory_order_relaxed),
                         sync,
                         (int) p.division->load (std::memory_order_relaxed),
                         (int) p.shape->load (std::memory_order_relaxed),
                         p.draw->load (std::memory_order_relaxed) > 0.5f,
                         bpm);

        // A synced LFO locks to the host position only when that position is known; otherwise it
        // keeps running from its own phase.
        if (sync && positionValid)
            lfo.lockToPosition (ppqPosition);
    }
}

void BrackwaterAudioProcessor::advanceLfos (int numSamples) noexcept
{
    const int channels = juce::jmin (numLfos, lfoOutputBuffer.getNumChannels());
    const int writable = juce::jmin (numSamples, lfoOutputBuffer.getNumSamples());

    for (int i = 0; i < numLfos; ++i)
    {
        auto& lfo = lfos[(size_t) i];
        float* out = i < channels ? lfoOutputBuffer.getWritePointer (i) : nullptr;

        // The fast path needs the whole block to fit. Otherwise the LFO still advances numSamples
        // steps so its phase stays in time, and only the samples that fit are written.
        if (out != nullptr && writable == numSamples)
        {
            lfo.tickEachSample (out, numSamples);
            continue;
        }

        for (int s = 0; s < numSamples; ++s)
        {
            lfo.tick (1);
            if (out != nullptr && s < writable)
                out[s] = lfo.getOutput();
        }
    }
}

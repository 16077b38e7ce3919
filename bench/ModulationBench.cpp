/*
 * Measures the per-block modulation work of a prepared processor for each texture type from 2 to
 * 9. Each block runs the LFO settings update, an LFO snapshot, one modulated texture amount, a
 * texture sample per frame added to both channels, and the LFO advance. The counter is audio
 * seconds per second of process CPU.
 */
#include "engine/BrackwaterAudioProcessor.h"
#include "bench/BenchClock.h"

#include <benchmark/benchmark.h>

namespace
{
    void setParameter (BrackwaterAudioProcessor& processor, const juce::String& id, float plainValue)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }
}

// Eight LFOs ticked once per sample into the LFO buffer (mixed shapes, synced and free, one
// drawn), a modulated texture amount read once per block, and one texture type added to the
// input at every sample: the modulation side of a block at 48 kHz in 512-sample blocks.
static void BM_ModulationAndTexture (benchmark::State& state)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    const int textureType = (int) state.range (0);

    BrackwaterAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    for (int i = 0; i < BrackwaterAudioProcessor::numLfos; ++i)
    {
        const juce::String prefix ("LFO" + juce::String (i + 1));
        // Across the eight LFOs: shapes 0 to 6 then 0 again, rates 0.3 to 19.2 in steps of 2.7,
        // sync on LFOs 1, 4 and 7, drawing only on LFO 8, and each given a 0.05 depth on
        // TEXTURE_AMOUNT.
        setParameter (processor, prefix + "_SHAPE", (float) (i % 7));
        setParameter (processor, prefix + "_RATE", 0.3f + 2.7f * (float) i);
        setParameter (processor, prefix + "_SYNC", i % 3 == 0 ? 1.0f : 0.0f);
        setParameter (processor, prefix + "_DRAW", i == 7 ? 1.0f : 0.0f);
        processor.setModulationDepth ("TEXTURE_AMOUNT", i, 0.05f);
    }

    const int amountRow = processor.getModulationRow ("TEXTURE_AMOUNT");
    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();

    double cpu = 0.0;
    int64_t blocks = 0;
    double ppq = 0.0;

    for (auto _ : state)
    {
        const juce::ScopedNoDenormals noDenormals; // as in the processor's block
        const double start = cpuSeconds();

        processor.updateLfoSettings (120.0, ppq, true);

        // Outputs are read before advanceLfos runs, so the amount uses the LFO values as they
        // stand before this block's advance.
        float lfoSnapshot[BrackwaterAudioProcessor::numLfos];
        for (int i = 0; i < BrackwaterAudioProcessor::numLfos; ++i)
            lfoSnapshot[i] = processor.lfos[(size_t) i].getOutput();

        // The modulated value around a base of 0.6 is clamped to 0 to 1.
        const float amount = juce::jlimit (0.0f, 1.0f, processor.getModulatedValue (amountRow, 0.6f, lfoSnapshot));
        auto& texture = processor.textureGenerator;
        texture.updatePitch (1.3f);

        auto* left = buffer.getWritePointer (0);
        auto* right = buffer.getWritePointer (1);
        for (int s = 0; s < blockSize; ++s)
        {
            const float noise = texture.getNextSample (textureType, amount, 1.3f);
            left[s] += noise;
            right[s] += noise;
        }

        processor.advanceLfos (blockSize);

        cpu += cpuSeconds() - start;
        ++blocks;
        // Moves the position by one block in beats at 120 per minute: 512 / 48000 s × 2 beats/s ≈
        // 0.0213.
        ppq += blockSize / sampleRate * 2.0;
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::DoNotOptimize (processor.lfoOutputBuffer.getReadPointer (7));
        // Clearing after every block keeps the texture from accumulating across iterations, so
        // each block adds to silence.
        buffer.clear();
    }

    const double audioSeconds = (double) blocks * blockSize / sampleRate;
    state.counters["realtime_factor"] = cpu > 0.0 ? audioSeconds / cpu : 0.0;
}
BENCHMARK (BM_ModulationAndTexture)->Name ("modulation_texture")->DenseRange (2, 9)->Unit (benchmark::kMicrosecond);

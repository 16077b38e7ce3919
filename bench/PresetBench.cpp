/*
 * Each benchmark builds processors with 60-second track capacity through makeProcessor and fills
 * them from seeded noise. It then times a message-thread round trip: loading a WAV written once
 * before the loop, or saving a preset from one processor and loading it into a second. After each
 * load, the pending buffers are installed and the retired ones released inside the timed loop.
 * Freeing the previous audio therefore counts in the time, and memory does not build up across
 * iterations.
 */
#include "engine/BrackwaterAudioProcessor.h"

#include <benchmark/benchmark.h>

// Message-thread work that blocks the editor while it runs: importing a 60-second file with and
// without resampling, and saving and loading a preset with eight 60-second loops at 48 kHz.

namespace
{
    constexpr double rate = 48000.0;
    // 60 × 48000 = 2,880,000 samples per channel per loop.
    constexpr int loopSamples = 60 * (int) rate;

    juce::File benchFolder()
    {
        // Under the benchmark's own home folder, which goes when the run ends.
        auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("preset-bench");
        folder.createDirectory();
        return folder;
    }

    // Two channels of uniform values in [-0.5, 0.5); the same seed always gives the same audio.
    juce::AudioBuffer<float> noise (int samples, int seed)
    {
        juce::Random random (seed);
        juce::AudioBuffer<float> audio (2, samples);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < samples; ++i)
                audio.setSample (ch, i, random.nextFloat() - 0.5f);
        return audio;
    }

    juce::File writeWav (const juce::String& name, double fileRate)
    {
        const auto file = benchFolder().getChildFile (name);
        // A FileOutputStream on an existing file writes after its end, so the old file is removed
        // first. The result is a fresh 24-bit stereo WAV of 60 × fileRate samples, e.g. 2,646,000
        // at 44.1 kHz.
        file.deleteFile();
        juce::WavAudioFormat wav;
        const auto audio = noise ((int) (60.0 * fileRate), 1);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), fileRate, 2, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        return file;
    }

    std::unique_ptr<BrackwaterAudioProcessor> makeProcessor()
    {
        auto p = std::make_unique<BrackwaterAudioProcessor>();
        p->setRateAndBufferSizeDetails (rate, 512);
        // Capacity is set directly, without prepareToPlay, so each track can hold a full 60-second
        // loop.
        for (auto& track : p->tracks)
            track.capacity = loopSamples;
        return p;
    }

    void importFile (benchmark::State& state, double fileRate)
    {
        const auto file = writeWav ("import-" + juce::String ((int) fileRate) + ".wav", fileRate);
        auto p = makeProcessor();

        for (auto _ : state)
        {
            p->loadAudioFileIntoTrack (0, file);
            p->tracks[0].installPendingBuffer();
            p->releaseRetiredBuffers();
            p->releaseRetiredBuffers();
        }
    }
}

static void BM_ImportSixtySecondsAtTheSameRate (benchmark::State& state) { importFile (state, rate); }
BENCHMARK (BM_ImportSixtySecondsAtTheSameRate)->Unit (benchmark::kMillisecond);

static void BM_ImportSixtySecondsResampledFrom44k1 (benchmark::State& state) { importFile (state, 44100.0); }
BENCHMARK (BM_ImportSixtySecondsResampledFrom44k1)->Unit (benchmark::kMillisecond);

static void BM_PresetSaveAndLoadEightFullLoops (benchmark::State& state)
{
    auto p = makeProcessor();
    for (int t = 0; t < BrackwaterAudioProcessor::numTracks; ++t)
    {
        p->tracks[(size_t) t].setLoopBuffer (noise (loopSamples, t + 2));
        p->tracks[(size_t) t].installPendingBuffer();
    }
    p->numActiveTracks = 8;

    const auto preset = benchFolder().getChildFile ("Bench.kestrel");
    // Loading into a separate processor leaves the saved source unchanged between iterations.
    auto target = makeProcessor();

    for (auto _ : state)
    {
        p->savePresetFile (preset);
        target->loadPresetFile (preset);
        for (auto& track : target->tracks)
            track.installPendingBuffer();
        target->releaseRetiredBuffers();
        target->releaseRetiredBuffers();
    }
}
BENCHMARK (BM_PresetSaveAndLoadEightFullLoops)->Unit (benchmark::kMillisecond)->Iterations (2);

#include "engine/BrackwaterAudioProcessor.h"

#include <benchmark/benchmark.h>

// Saving and restoring the host state with eight 60-second loops at 48 kHz (about 185 MB of raw
// audio). The tracks get their 60-second capacity without the rest of a preparation, so only
// the loops themselves take memory.

namespace
{
    constexpr double rate = 48000.0;
    constexpr int loopSamples = 60 * (int) rate;

    void giveCapacity (BrackwaterAudioProcessor& p)
    {
        for (auto& track : p.tracks)
            track.capacity = loopSamples;
    }

    std::unique_ptr<BrackwaterAudioProcessor> makeFullState()
    {
        auto p = std::make_unique<BrackwaterAudioProcessor>();
        giveCapacity (*p);

        juce::Random random (3);
        juce::AudioBuffer<float> loop (2, loopSamples);
        for (int t = 0; t < BrackwaterAudioProcessor::numTracks; ++t)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < loopSamples; ++i)
                    loop.setSample (ch, i, random.nextFloat() - 0.5f);
            p->tracks[(size_t) t].setLoopBuffer (loop);
            p->tracks[(size_t) t].installPendingBuffer();
        }
        p->releaseRetiredBuffers();
        p->releaseRetiredBuffers();
        p->numActiveTracks = 8;
        return p;
    }
}

static void BM_SaveHostState (benchmark::State& state)
{
    auto p = makeFullState();

    for (auto _ : state)
    {
        juce::MemoryBlock blob; // a host hands over an empty block
        p->getStateInformation (blob);
        benchmark::DoNotOptimize (blob.getData());
        state.counters["megabytes"] = (double) blob.getSize() / 1.0e6;
    }
}
BENCHMARK (BM_SaveHostState)->Name ("host_state_save_8x60s")->Unit (benchmark::kMillisecond)->UseRealTime();

static void BM_RestoreHostState (benchmark::State& state)
{
    juce::MemoryBlock blob;
    makeFullState()->getStateInformation (blob);

    auto target = std::make_unique<BrackwaterAudioProcessor>();
    giveCapacity (*target);

    for (auto _ : state)
    {
        target->setStateInformation (blob.getData(), (int) blob.getSize());

        // Not timed: the loaded loops are let go as the audio thread and the timer would.
        state.PauseTiming();
        for (auto& track : target->tracks)
            track.installPendingBuffer();
        target->releaseRetiredBuffers();
        target->releaseRetiredBuffers();
        state.ResumeTiming();
    }
}
BENCHMARK (BM_RestoreHostState)->Name ("host_state_restore_8x60s")->Unit (benchmark::kMillisecond)->UseRealTime();

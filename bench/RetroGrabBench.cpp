// The heaviest single block the engine can be asked for: a four-bar retro grab at 11 BPM (the
// slowest tempo a host can set that the engine takes as given) at 192 kHz in 512-sample blocks.
// Four bars at that tempo are 16.7 million samples; the grab or overdub takes the whole input
// history (30 seconds, 5.76 million samples) once. Each scenario times one block with the grab in
// it and reports its CPU time against the block's duration (2.67 ms).
#include "engine/BrackwaterAudioProcessor.h"
#include "bench/BenchClock.h"

#include <benchmark/benchmark.h>

namespace
{
    constexpr double sampleRate = 192000.0;
    constexpr int blockSize = 512;

    class SlowPlayHead : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (11.0);
            info.setIsPlaying (true);
            return info;
        }
    };

    // overdub: track 1 plays a 60-second loop (the whole capacity), so the grab is mixed into it
    // after the loop's undo copy is taken; otherwise track 1 is empty and the grab replaces it.
    void runWorstBlock (benchmark::State& state, bool overdub)
    {
        SlowPlayHead playHead;
        BrackwaterAudioProcessor processor;
        processor.setPlayHead (&playHead);
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);

        const int channels = juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (1);
        const auto fill = [&]
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);
        };

        auto& track = processor.tracks[0];
        if (overdub)
        {
            juce::AudioBuffer<float> loop (2, track.capacity);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < loop.getNumSamples(); ++i)
                    loop.setSample (ch, i, 0.1f * std::sin ((float) i * 0.001f));
            processor.setTrackLoopBuffer (0, loop);
        }

        // Fill the history once, so the grab reads real input.
        for (int b = 0; b < (int) (30.0 * sampleRate) / blockSize + 1; ++b)
        {
            fill();
            processor.processBlock (buffer, midi);
        }
        processor.timerCallback();

        const int expectedSamples = LoopTrack::retroGrabSamples (4.0, 11.0, sampleRate);
        double cpu = 0.0, worst = 0.0;
        int64_t blocks = 0;

        for (auto _ : state)
        {
            state.PauseTiming();
            fill();
            if (! overdub)
            {
                track.playState = 0;
                track.length = 0;
            }
            processor.requestRetroGrab (4.0f);
            state.ResumeTiming();

            const double start = cpuSeconds();
            processor.processBlock (buffer, midi);
            const double spent = cpuSeconds() - start;
            cpu += spent;
            worst = juce::jmax (worst, spent);
            ++blocks;
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        const double blockMs = 1000.0 * blockSize / sampleRate;
        state.counters["requested_samples"] = (double) expectedSamples;
        state.counters["loop_samples"] = (double) track.length;
        state.counters["block_duration_ms"] = blockMs;
        state.counters["mean_block_ms"] = blocks > 0 ? 1000.0 * cpu / (double) blocks : 0.0;
        state.counters["worst_block_ms"] = 1000.0 * worst;
        state.counters["worst_in_block_durations"] = 1000.0 * worst / blockMs;
    }
}

static void BM_WorstBlockRetroGrab (benchmark::State& state) { runWorstBlock (state, false); }
BENCHMARK (BM_WorstBlockRetroGrab)->Name ("worst_block/retro_grab_4_bars_11bpm_192k")->Unit (benchmark::kMillisecond)->Iterations (20);

static void BM_WorstBlockRetroOverdub (benchmark::State& state) { runWorstBlock (state, true); }
BENCHMARK (BM_WorstBlockRetroOverdub)->Name ("worst_block/retro_overdub_4_bars_11bpm_192k")->Unit (benchmark::kMillisecond)->Iterations (20);

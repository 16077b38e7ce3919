/*
 * Builds one prepared processor and lets setUp configure it. It then times processBlock alone on a
 * CPU clock, block by block. Refilling the noise input is kept out of both the benchmark's timer
 * and the CPU sum.
 */
#include "bench/ProcessorBench.h"
#include "bench/BlockRoadScenarios.h"
#include "bench/BenchClock.h"

#include <chrono>

void runProcessorScenario (benchmark::State& state, const std::function<void (BrackwaterAudioProcessor&)>& setUp)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    BrackwaterAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    setUp (processor);

    // One buffer serves as both input and output, so it needs the larger of the two channel
    // counts.
    const int channels = juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    block_road_scenarios::NoiseInput input;

    double cpu = 0.0;
    int64_t blocks = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        input.fill (buffer);
        state.ResumeTiming();

        const double start = cpuSeconds();
        processor.processBlock (buffer, midi);
        cpu += cpuSeconds() - start;
        ++blocks;
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    const double audioSeconds = (double) blocks * blockSize / sampleRate;
    // E.g. 1000 blocks are 10.67 s of audio, and 0.1 s of CPU gives a factor of 106.7. With no
    // measured CPU it reports 0 instead of dividing by zero.
    state.counters["realtime_factor"] = cpu > 0.0 ? audioSeconds / cpu : 0.0;
}

static void BM_Idle (benchmark::State& state)
{
    runProcessorScenario (state, [] (BrackwaterAudioProcessor&) {});
}
BENCHMARK (BM_Idle)->Name ("idle")->Unit (benchmark::kMicrosecond);

/*
 * Drives the four stages sample by sample as one chain. The stutter engine's returned position
 * feeds the stretch engine, and both render a frame from the same noise loop. Their outputs are
 * averaged, distorted and passed through the filter per channel. The per-block setup of filter and
 * distortion sits inside the CPU window, so it counts toward the real-time factor.
 */
#include "bench/BenchClock.h"
#include "engine/Distortion.h"
#include "engine/StretchEngine.h"
#include "engine/StutterEngine.h"
#include "engine/TrackFilter.h"

#include <benchmark/benchmark.h>

#include <vector>

// The effect stages of one track at their heaviest, in 512-sample blocks at 48 kHz: a full pool of
// 32 stutter grains and the stretch voices both sounding (as while one crossfades into the other),
// Crunch distortion and the LFO-modulated filter pair half way through its crossfade.
static void BM_TrackStagesAll (benchmark::State& state)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int length = 4 * 48000;

    juce::AudioBuffer<float> loop (2, length);
    juce::Random random (1);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            loop.setSample (c, i, random.nextFloat() - 0.5f);

    StutterEngine stutter;
    stutter.prepare (sampleRate, 0);
    stutter.engage (0.3f);
    StretchEngine stretch;
    stretch.prepare (sampleRate);
    Distortion distortion;
    distortion.prepare (sampleRate);
    TrackFilter filter;
    filter.prepare (sampleRate);

    std::vector<ModulationRow> matrix (512);
    // Row 20 gives LFO 0 a depth of 0.2, and setModulation below points the filter at that row.
    // Only channel 0 of the LFO buffer carries a sine, at 0.01 radians per sample.
    matrix[20].depths[0].store (0.2f);
    juce::AudioBuffer<float> lfo (8, blockSize);
    lfo.clear();
    for (int i = 0; i < blockSize; ++i)
        lfo.setSample (0, i, std::sin (0.01f * (float) i));

    juce::AudioBuffer<float> out (2, blockSize);
    double position = 1000.0, cpu = 0.0;
    int64_t blocks = 0;

    for (auto _ : state)
    {
        const double start = cpuSeconds();
        filter.setTargets (0.5f, 0.3f);
        filter.setModulation (matrix, 20);
        filter.highpassMix = 0.5f;
        distortion.setup (Distortion::crunch, 0.6f);

        for (int i = 0; i < blockSize; ++i)
        {
            filter.advance (i, lfo);
            // Set again after each advance so that every sample is filtered at the halfway mix.
            filter.highpassMix = 0.5f;
            position = stutter.advance (length, 1.0f, false, 50.0f, 1.0f, 0.5f, 1000.0);
            position = stretch.advance (position, position, length, 1.0f, 1.5f, false, true);
            float gl, gr, sl, sr;
            stutter.renderFrame (loop, length, gl, gr);
            stretch.renderFrame (loop, length, sl, sr);
            // Halving the sum weights the grains and the stretch voices equally.
            float left = 0.5f * (gl + sl), right = 0.5f * (gr + sr);
            distortion.processFrame (left, right);
            out.setSample (0, i, filter.processSample (0, left));
            out.setSample (1, i, filter.processSample (1, right));
        }
        cpu += cpuSeconds() - start;
        ++blocks;
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }

    state.counters["realtime_factor"] = cpu > 0.0 ? (double) blocks * blockSize / sampleRate / cpu : 0.0;
    // The number of grains sounding after the last block.
    state.counters["grains"] = stutter.activeVoiceCount();
}
BENCHMARK (BM_TrackStagesAll)->Name ("track_stages_all")->Unit (benchmark::kMicrosecond);

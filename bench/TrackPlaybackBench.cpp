#include "engine/LoopTrack.h"
#include "bench/BenchClock.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

// One track's render in 512-sample blocks at 48 kHz on a four-second loop: playing plainly, and
// with every stage engaged at once. The real-time factor is seconds of audio rendered per second
// of CPU time.
namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int loopLength = 4 * 48000;

    using SetUp = std::function<void (LoopTrack&, TrackBlockParameters&, std::vector<ModulationRow>&, int*)>;
    using Schedule = std::function<void (int64_t block, TrackBlockParameters&)>;

    void runTrack (benchmark::State& state, const SetUp& setUp, const Schedule& schedule = {})
    {
        LoopTrack track;
        track.prepare (rate, 0);

        juce::AudioBuffer<float> loop (2, loopLength);
        juce::Random random (1);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < loopLength; ++i)
                loop.setSample (c, i, random.nextFloat() - 0.5f);
        track.setLoopBuffer (loop);

        juce::AudioBuffer<float> input (2, blockSize), bus (2, blockSize), lfo (8, blockSize);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                input.setSample (c, i, 0.2f * (random.nextFloat() - 0.5f));
        lfo.clear();
        for (int i = 0; i < blockSize; ++i)
            lfo.setSample (0, i, std::sin (0.01f * (float) i));

        std::vector<ModulationRow> matrix (512);
        int rows[LoopTrack::numModulatedParameters];
        std::fill (std::begin (rows), std::end (rows), -1);
        TrackBlockParameters params;
        setUp (track, params, matrix, rows);

        double cpu = 0.0;
        int64_t blocks = 0;
        for (auto _ : state)
        {
            if (schedule)
                schedule (blocks, params);
            const double start = cpuSeconds();
            track.updatePlaybackParameters (params);
            track.render (input, bus, blockSize, 0.0f, 1, lfo, matrix, rows, true, 0.0);
            cpu += cpuSeconds() - start;
            ++blocks;
            benchmark::DoNotOptimize (bus.getReadPointer (0));
        }

        state.counters["realtime_factor"] = cpu > 0.0 ? (double) blocks * blockSize / rate / cpu : 0.0;
    }
}

static void BM_TrackPlaysPlainly (benchmark::State& state)
{
    runTrack (state, [] (LoopTrack&, TrackBlockParameters&, std::vector<ModulationRow>&, int*) {});
}
BENCHMARK (BM_TrackPlaysPlainly)->Name ("track_playback_plain")->Unit (benchmark::kMicrosecond);

// Every stage engaged: a detuned speed, the filter pair swept by an LFO across its crossfade,
// Flux and Aura, Crunch distortion and a sliced pattern with stutter, reverse and decay per step
// throughout; the motion stages take turns every half second (47 blocks), as they exclude one
// another in the render: stutter grains (with the stretch voices fading out behind them), then
// time stretch over the slices (with the grains fading out), then the divider with its edge fade.
static void BM_TrackPlaysWithEveryStage (benchmark::State& state)
{
    runTrack (
        state,
        [] (LoopTrack& track, TrackBlockParameters& p, std::vector<ModulationRow>& matrix, int* rows)
        {
            p.pitchRatio = 1.07f;
            p.quantise = false;
            p.filter = 0.52f;
            p.resonance = 0.4f;
            p.stutterRate = 0.6f;
            p.stutterSize = 0.2f;
            p.stutterSpread = 0.5f;
            p.stretch = 1.5f;
            p.dividerSmooth = 0.5f;
            p.distType = 1;
            p.distAmount = 0.5f;

            rows[TrackFilter::filterRowEntry] = 20;
            matrix[20].setDepth (0, 0.3f);

            track.flux = 0.6f;
            track.aura = 0.6f;
            track.sliceDiv = 3;
            track.sliceDecay = 0.8f;
            track.shuffleSliceOrder (3);
            track.randomizeSliceRow (1);
            track.randomizeSliceRow (2);
            track.randomizeSliceRow (5);
        },
        [] (int64_t block, TrackBlockParameters& p)
        {
            const auto phase = (block / 47) % 3;
            p.stutter = phase == 0;
            p.divider = phase == 2 ? 3 : 0;
        });
}
BENCHMARK (BM_TrackPlaysWithEveryStage)->Name ("track_playback_all_stages")->Unit (benchmark::kMicrosecond);

#include "bench/BlockRoadScenarios.h"
#include "bench/ProcessorBench.h"
#include "persistence/MixExport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <unistd.h>

// The mix export of eight 10-second loops at 48 kHz with every effect on: every track stage
// (pitch, filter, Flux, Aura, stutter, stretch, slices, distortion, divider, width), both sends,
// both morph buses, the shimmer reverb, the delay, the master filter, flutter and tube. The
// real-time factor is seconds of audio exported per second of wall time (render and file
// writing, the tracks on the export's worker threads, so run it on idle cores, not pinned to
// one); rss_growth_mb is the growth of resident memory from the first export to the last.
namespace
{
    constexpr double rate = 48000.0;
    constexpr int loopSeconds = 10;

    double residentMegabytes()
    {
        long pages = 0, resident = 0;
        if (auto* statm = std::fopen ("/proc/self/statm", "r"))
        {
            if (std::fscanf (statm, "%ld %ld", &pages, &resident) != 2)
                resident = 0;
            std::fclose (statm);
        }
        return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
    }

    using block_road_scenarios::set;

    void loadEightLoops (BrackwaterAudioProcessor& p)
    {
        p.numActiveTracks = 8;
        juce::Random random (7);
        const int frames = loopSeconds * (int) rate;

        for (int k = 0; k < 8; ++k)
        {
            juce::AudioBuffer<float> loop (2, frames);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < frames; ++i)
                    loop.setSample (ch, i, 0.3f * (float) std::sin (0.01 * (k + 1) * i) + 0.05f * (random.nextFloat() - 0.5f));
            p.setTrackLoopBuffer (k, loop);
        }
    }

    void setUpEveryEffect (BrackwaterAudioProcessor& p)
    {
        loadEightLoops (p);

        for (int k = 0; k < 8; ++k)
        {

            const juce::String n (k + 1);
            set (p, "FILT_" + n, 0.35f);
            set (p, "RES_" + n, 0.4f);
            set (p, "FLUX_" + n, 0.5f);
            set (p, "AURA_" + n, 0.5f);
            set (p, "WIDTH_" + n, 0.8f);
            set (p, "SEND_" + n, 0.5f);
            set (p, "DELAY_SEND_" + n, 0.5f);
            set (p, "DIST_TYPE_" + n, (float) (1 + k % 3));
            set (p, "DIST_AMOUNT_" + n, 0.4f);
            set (p, "MORPH_ASSIGN_" + n, (float) (k % 3));
            if (k > 0)
                set (p, "PITCH_" + n, k % 2 == 0 ? 1.5f : 0.75f);
            if (k % 4 == 1)
                set (p, "STUTTER_" + n, 1.0f);
            if (k % 4 == 2)
                set (p, "STRETCH_" + n, 1.5f);
            if (k % 4 == 3)
                set (p, "SLICE_DIV_" + n, 3.0f);
            if (k == 5)
                set (p, "DIVIDER_" + n, 2.0f);
        }

        set (p, "REVERB", 0.5f);
        set (p, "DELAY_MIX", 0.4f);
        set (p, "MASTER_FILT", 0.4f);
        set (p, "MASTER_RES", 0.3f);
        set (p, "MASTER_FLUTTER", 0.5f);
        set (p, "MASTER_TUBE", 0.5f);
        set (p, "MORPH_BALANCE", 0.5f);
        set (p, "MORPH_BLUR", 0.3f);
        p.setReverbType (3);
        p.setModulationDepth ("FILT_1", 0, 0.3f);
    }
}

static void runExport (benchmark::State& state, void (*setUp) (BrackwaterAudioProcessor&))
{
    BrackwaterAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (rate, 512);
    processor.prepareToPlay (rate, 512);
    setUp (processor);

    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quindarel-bench-export.wav");
    double seconds = 0.0, audio = 0.0, firstResident = 0.0, lastResident = 0.0;
    int64_t exports = 0;

    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        processor.exportMixToWav (file);
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

        audio += (double) (file.getSize() / 6) / rate; // 24-bit stereo frames, header aside
        lastResident = residentMegabytes();
        if (exports++ == 0)
            firstResident = lastResident;
    }

    file.deleteFile();
    state.counters["realtime_factor"] = seconds > 0.0 ? audio / seconds : 0.0;
    state.counters["rss_growth_mb"] = lastResident - firstResident;
}

static void BM_MixExportEveryEffect (benchmark::State& state) { runExport (state, setUpEveryEffect); }
BENCHMARK (BM_MixExportEveryEffect)->Name ("mix_export/eight_10s_loops_every_effect")->Unit (benchmark::kMillisecond)->Iterations (16);

static void BM_MixExportPlain (benchmark::State& state) { runExport (state, loadEightLoops); }
BENCHMARK (BM_MixExportPlain)->Name ("mix_export/eight_10s_loops_plain")->Unit (benchmark::kMillisecond)->Iterations (8);

// The render alone (no file), with the export's worker threads or on the calling thread alone.
static void runRenderOnly (benchmark::State& state, int threads)
{
    BrackwaterAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (rate, 512);
    processor.prepareToPlay (rate, 512);
    setUpEveryEffect (processor);

    double seconds = 0.0, audio = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        MixExportRenderer renderer (processor, threads);
        renderer.render();
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        audio += (double) renderer.getCycleLength() / renderer.getSampleRate();
        benchmark::DoNotOptimize (renderer.getResult().getReadPointer (0));
    }
    state.counters["realtime_factor"] = seconds > 0.0 ? audio / seconds : 0.0;
}
static void BM_MixExportRenderOnly (benchmark::State& state) { runRenderOnly (state, MixExportRenderer::defaultThreadCount()); }
BENCHMARK (BM_MixExportRenderOnly)->Name ("mix_export/render_only")->Unit (benchmark::kMillisecond)->Iterations (8);

static void BM_MixExportRenderOneThread (benchmark::State& state) { runRenderOnly (state, 1); }
BENCHMARK (BM_MixExportRenderOneThread)->Name ("mix_export/render_only_one_thread")->Unit (benchmark::kMillisecond)->Iterations (8);

// The live engine on the same setting, for comparison: what the tracks and the master section
// cost in real time.
static void BM_LiveEveryEffect (benchmark::State& state)
{
    runProcessorScenario (state, setUpEveryEffect);
}
BENCHMARK (BM_LiveEveryEffect)->Name ("mix_export/live_engine_same_setting")->Unit (benchmark::kMicrosecond);

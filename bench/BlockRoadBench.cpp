// The whole block road at 48 kHz in 512-sample blocks: a typical session and a full load, and
// the memory the processor holds once prepared.
#include "bench/BlockRoadScenarios.h"
#include "bench/ProcessorBench.h"

#include <fstream>
#include <string>

namespace
{
    // Peak and current resident memory of this process, in MiB, from /proc.
    double procStatusMiB (const std::string& key)
    {
        std::ifstream status ("/proc/self/status");
        std::string line;
        while (std::getline (status, line))
            if (line.rfind (key + ":", 0) == 0)
                return std::stod (line.substr (key.size() + 1)) / 1024.0;
        return 0.0;
    }
}

// Four tracks playing 8-second loops, every setting at its default.
static void BM_BlockRoadTypical (benchmark::State& state)
{
    runProcessorScenario (state, block_road_scenarios::typical);
}
BENCHMARK (BM_BlockRoadTypical)->Name ("block_road_typical")->Unit (benchmark::kMicrosecond);

// Eight tracks playing with every track stage engaged (the motion stages, which exclude one
// another, spread over the tracks), eight LFOs each sweeping a track filter, the shimmer room,
// delay, flutter, tube, texture, the ducker keyed by a track and the morph engine on two tracks.
static void BM_BlockRoadFullLoad (benchmark::State& state)
{
    runProcessorScenario (state, block_road_scenarios::fullLoad);
}
BENCHMARK (BM_BlockRoadFullLoad)->Name ("block_road_full_load")->Unit (benchmark::kMicrosecond);

// A processor built and prepared at 48 kHz: what it holds (its own growth of the resident set)
// and the process's peak so far. Run alone (--benchmark_filter=prepared_footprint) for the peak
// to mean the plug-in's.
static void BM_PreparedFootprint (benchmark::State& state)
{
    double grown = 0.0;
    for (auto _ : state)
    {
        const double before = procStatusMiB ("VmRSS");
        auto processor = std::make_unique<BrackwaterAudioProcessor>();
        processor->setRateAndBufferSizeDetails (48000.0, 512);
        processor->prepareToPlay (48000.0, 512);
        grown = procStatusMiB ("VmRSS") - before;
        benchmark::DoNotOptimize (processor.get());
    }
    state.counters["prepared_rss_growth_MiB"] = grown;
    state.counters["process_peak_rss_MiB"] = procStatusMiB ("VmHWM");
}
BENCHMARK (BM_PreparedFootprint)->Name ("prepared_footprint")->Iterations (1)->Unit (benchmark::kMillisecond);

/*
 * Google Benchmark cases for an AmbientProcessor block and for a LoopTrack's retro grab, clear and
 * undo. Each case builds and prepares its unit at 48 kHz before its loop, so only the operation
 * itself is timed.
 */
#include "engine/AmbientProcessor.h"
#include "engine/LoopTrack.h"

#include <benchmark/benchmark.h>

// The audio-thread operations of a loop track, one call per iteration, at 48 kHz.

namespace
{
    constexpr double rate = 48000.0;

    juce::AudioBuffer<float> makeHistory()
    {
        // Thirty seconds of stereo white noise plus 100 samples: 100 + 30 × 48000 = 1,440,100
        // frames, from a fixed seed so every run grabs the same audio.
        juce::AudioBuffer<float> history (2, 100 + 30 * (int) rate);
        juce::Random random (1);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < history.getNumSamples(); ++i)
                history.setSample (ch, i, random.nextFloat() - 0.5f);
        return history;
    }
}

static void BM_AmbientBlock (benchmark::State& state)
{
    AmbientProcessor unit;
    unit.prepare (rate, 0);
    juce::AudioBuffer<float> block (2, 512);
    juce::Random random (2);
    // The argument is a percentage: 0 and 100 give amounts of 0.0 and 1.0, passed as both amount
    // arguments.
    const float amount = (float) state.range (0) / 100.0f;

    for (auto _ : state)
    {
        // Refilling the block with fresh noise is left out of the timing.
        state.PauseTiming();
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                block.setSample (ch, i, random.nextFloat() - 0.5f);
        state.ResumeTiming();
        unit.process (block, amount, amount, 512);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }
    // As a rate counter, the seconds of audio processed are divided by the measured time, giving
    // seconds of audio per second.
    state.counters["realtime_factor"] = benchmark::Counter ((double) state.iterations() * 512.0 / rate,
                                                            benchmark::Counter::kIsRate);
}
BENCHMARK (BM_AmbientBlock)->Name ("ambient_block_512")->Arg (0)->Arg (100)->Unit (benchmark::kMicrosecond);

static void BM_RetroGrabOneBar (benchmark::State& state)
{
    LoopTrack track;
    track.prepare (rate, 0);
    const auto history = makeHistory();

    for (auto _ : state)
        track.captureRetro (history, 12345, LoopTrack::retroGrabSamples (1.0, 120.0, rate));
}
BENCHMARK (BM_RetroGrabOneBar)->Name ("retro_grab_1_bar")->Unit (benchmark::kMicrosecond);

// Clearing a track of one bar: only what the loop and its undo copy hold is silenced.
static void BM_ClearOneBarLoop (benchmark::State& state)
{
    LoopTrack track;
    track.prepare (rate, 0);
    const auto history = makeHistory();
    // 96000 samples, two seconds at 48 kHz, taken from the history before the timed loop.
    track.captureRetro (history, 12345, 96000);
    track.storeUndoCopy();

    for (auto _ : state)
    {
        // Set again on every iteration so each clear starts from the same lengths and a pending
        // request, whatever the previous call left.
        track.length = track.undoLength = 96000;
        track.clearRequested = true;
        track.serviceClearRequest();
    }
}
BENCHMARK (BM_ClearOneBarLoop)->Name ("clear_1_bar_loop")->Unit (benchmark::kMicrosecond);

// For comparison: silencing both 60-second buffers whole.
static void BM_ClearWholeBuffers (benchmark::State& state)
{
    LoopTrack track;
    track.prepare (rate, 0);

    for (auto _ : state)
    {
        for (auto* b : { &track.activeBuffer.load()->buffer, &track.undoBuffer->buffer })
        {
            b->setSample (0, 0, 1.0f); // a buffer marked clear would skip the work
            b->clear();
        }
        // Keeps the clears from being treated as dead stores.
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_ClearWholeBuffers)->Name ("clear_whole_60s_buffers")->Unit (benchmark::kMicrosecond);

static void BM_UndoSwap (benchmark::State& state)
{
    LoopTrack track;
    track.prepare (rate, 0);
    track.captureRetro (makeHistory(), 12345, 96000);

    for (auto _ : state)
    {
        // The request is raised anew before each service call, so each iteration services one
        // request.
        track.undoRequested = true;
        track.serviceUndoRequest();
    }
}
BENCHMARK (BM_UndoSwap)->Name ("undo_swap")->Unit (benchmark::kMicrosecond);

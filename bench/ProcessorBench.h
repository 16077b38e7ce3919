#pragma once

#include "engine/BrackwaterAudioProcessor.h"

#include <benchmark/benchmark.h>
#include <functional>

// Runs processBlock at 48 kHz in 512-sample blocks on a processor set up by `setUp`, and reports
// the real-time factor: seconds of audio processed per second of CPU time.
void runProcessorScenario (benchmark::State& state, const std::function<void (BrackwaterAudioProcessor&)>& setUp);

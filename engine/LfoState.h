#pragma once

#include <array>
#include <atomic>

// One of the eight LFOs. Declared here with the table the processor core initialises.
struct LfoState
{
    static constexpr int tableSize = 64;

    std::array<std::atomic<float>, tableSize> drawTable {};
    bool tableInitialized = false;
    double sampleRate = 44100.0;
};

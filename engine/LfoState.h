#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

// One of the eight LFOs: a bipolar control signal from a fixed shape or a drawn 64-point table,
// at a free rate in hertz or locked to the host tempo.
//
// Threads: the settings, the step state of the "Random" shape and `random` belong to the audio
// thread. `phase`, `output` and `shape` are written by the audio thread and may be read by the
// editor; `drawTable` is written by the editor and the state loaders while the audio thread reads
// it. Those are relaxed atomics, so every float is read and written whole (a table may be seen
// half redrawn, which is harmless). The editor needs random numbers of its own and must not use
// `random`.
//
// `tableInitialized` is raised (release) by whoever fills the table (a preparation, a state load
// on the host's thread, the editor's initialise command) after the table's entries are written;
// a thread that sees it raised (acquire), such as a copy made for an export, sees them too.
struct LfoState
{
    static constexpr int tableSize = 64;
    static constexpr int numDivisions = 9;
    static constexpr int randomStepsPerCycle = 8;
    static constexpr float minimumRate = 0.0001f;

    enum Shape
    {
        sineShape = 0,
        triangleShape,
        sawShape,
        squareShape,
        randomShape,
        rampUpShape,
        rampDownShape,
        numShapes
    };

    LfoState() noexcept;
    LfoState (const LfoState& other) noexcept;
    LfoState& operator= (const LfoState& other) noexcept;

    // Stores the processing rate and fills a table that was never filled with the default shape.
    void prepare (double newSampleRate) noexcept;

    // The default drawn shape: one sine cycle over entries 0 to 63 with entry 0 = entry 63 = 0.
    void fillDefaultTable() noexcept;

    // Copies one block's settings; `newBpm` is the block's tempo.
    void setSettings (float newRateHz, bool newSync, int newDivision, int newShape, bool newDrawMode,
                      double newBpm) noexcept;

    // Locks the phase to the host's song position (quarter-note beats, may be negative).
    void lockToPosition (double ppqPosition) noexcept;

    // Advances by numSamples samples and updates `output`.
    void tick (int numSamples) noexcept;

    // The same as numSamples calls of tick (1), writing the output after each into out[0..numSamples).
    void tickEachSample (float* out, int numSamples) noexcept;

    // Cycle length of a synced LFO in quarter-note beats, 4 / 2^(division - 2) in single precision.
    static double beatsPerCycle (int division) noexcept;

    // The rate in hertz that `tick` runs at with the current settings.
    float currentRate() const noexcept;

    // Value of a fixed shape at phase p; the "Random" shape and unknown shapes give 0 here.
    static float shapeValue (int shapeIndex, float p) noexcept;

    // The drawn table read at phase p, linearly interpolated and wrapping from entry 63 to 0.
    float tableValue (float p) const noexcept;

    float getPhase() const noexcept { return phase.load (std::memory_order_relaxed); }
    float getOutput() const noexcept { return output.load (std::memory_order_relaxed); }
    int getShape() const noexcept { return shape.load (std::memory_order_relaxed); }
    float getTableEntry (int index) const noexcept;
    void setTableEntry (int index, float value) noexcept;

    std::array<std::atomic<float>, tableSize> drawTable;
    std::atomic<bool> tableInitialized { false };
    double sampleRate = 44100.0;
    double bpm = 120.0;
    std::atomic<float> phase { 0.0f };
    float rateHz = 1.0f;
    bool sync = false;
    int division = 2;
    std::atomic<int> shape { sineShape };
    bool drawMode = false;
    juce::Random random;
    float heldValue = 0.0f;
    int lastStep = -1;
    std::atomic<float> output { 0.0f };

private:
    static float syncedRate (double tempo, double beats) noexcept;
    float tickRate() noexcept;                       // the rate a tick runs at now
    float valueAt (float p, int currentShape) noexcept; // the output at phase p

    // The synced cycle length of `cachedDivision`, so a tick needs no power function.
    int cachedDivision = -1000;
    double cachedBeats = 0.0;
};

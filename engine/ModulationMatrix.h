#pragma once

#include <array>
#include <atomic>
#include <cstddef>

// Depths whose magnitude is at or below this do not modulate: the engine skips them, and the
// state writer, the snapshot store and the editor's rings leave them out.
constexpr float modulationThreshold = 0.001f;

inline bool depthCounts (float depth) noexcept
{
    return depth > modulationThreshold || depth < -modulationThreshold;
}

// One row of the modulation matrix: the depth of each of the eight LFOs on one parameter.
// Cells are written under the processor's modulation lock and read without it, so every read
// and write is atomic; a reader may see a row half updated.
struct ModulationRow
{
    static constexpr int numLfos = 8;
    std::array<std::atomic<float>, numLfos> depths;

    ModulationRow() noexcept;
    ModulationRow (const ModulationRow& other) noexcept;
    ModulationRow& operator= (const ModulationRow& other) noexcept;

    // The depth of one LFO (0-based); 0 for an index outside 0..7.
    float getDepth (int lfoIndex) const noexcept;

    // Stores a depth with an atomic exchange; an LFO index outside 0..7 is ignored.
    void setDepth (int lfoIndex, float depth) noexcept;

    // Sets all eight depths to 0.
    void clear() noexcept;

    // True when some depth counts.
    bool isModulated() const noexcept;

    // The sum of depth times LFO output over the depths that count (lfoValues holds eight floats).
    float modulationSum (const float* lfoValues) const noexcept;
};

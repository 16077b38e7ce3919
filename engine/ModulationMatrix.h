#pragma once

#include <array>
#include <atomic>

// One row of the modulation matrix: the depth of each of the eight LFOs on one parameter.
struct ModulationRow
{
    static constexpr int numLfos = 8;
    std::array<std::atomic<float>, numLfos> depths {};

    ModulationRow() = default;
    ModulationRow (const ModulationRow& other) noexcept { *this = other; }
    ModulationRow& operator= (const ModulationRow& other) noexcept
    {
        for (size_t i = 0; i < depths.size(); ++i)
            depths[i].store (other.depths[i].load (std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }
};

/*
 * Implements ModulationRow's atomic depth cells: construction zeroes all eight, copying moves each
 * depth across one atomic at a time, and reads and writes reject LFO indices outside 0..7, while
 * modulationSum weights LFO outputs only by depths beyond the threshold.
 */
#include "engine/ModulationMatrix.h"

ModulationRow::ModulationRow() noexcept
{
    clear();
}

// std::atomic cannot be copied, so the row is first zeroed and then filled cell by cell.
ModulationRow::ModulationRow (const ModulationRow& other) noexcept
    : ModulationRow()
{
    *this = other;
}

ModulationRow& ModulationRow::operator= (const ModulationRow& other) noexcept
{
    // Each cell is copied separately, so a concurrent writer can leave the copy holding a mix of
    // old and new depths.
    for (std::size_t i = 0; i < depths.size(); ++i)
        depths[i].store (other.depths[i].load (std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
}

float ModulationRow::getDepth (int lfoIndex) const noexcept
{
    if (lfoIndex < 0 || lfoIndex >= numLfos)
        return 0.0f;
    return depths[(std::size_t) lfoIndex].load (std::memory_order_relaxed);
}

void ModulationRow::setDepth (int lfoIndex, float depth) noexcept
{
    if (lfoIndex < 0 || lfoIndex >= numLfos)
        return;
    depths[(std::size_t) lfoIndex].exchange (depth);
}

void ModulationRow::clear() noexcept
{
    for (auto& depth : depths)
        depth.exchange (0.0f);
}

bool ModulationRow::isModulated() const noexcept
{
    for (const auto& depth : depths)
        if (depthCounts (depth.load (std::memory_order_relaxed)))
            return true;
    return false;
}

float ModulationRow::modulationSum (const float* lfoValues) const noexcept
{
    float sum = 0.0f;
    for (std::size_t i = 0; i < depths.size(); ++i)
    {
        const float d = depths[i].load (std::memory_order_relaxed);
        // For example, depths 0.5 and 0.0005 with LFO values 0.8 and 1.0 give 0.4, because 0.0005
        // does not count.
        if (depthCounts (d))
            sum += d * lfoValues[i];
    }
    return sum;
}

#pragma once

#include <cstddef>

// Counts heap allocations made on the calling thread while a scope is armed. The test binary
// replaces the global operator new and delete to feed it.
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

    std::size_t allocations() const noexcept;
    std::size_t deallocations() const noexcept;

private:
    std::size_t startAllocations, startDeallocations;
    bool wasArmed;
};

namespace allocation_counting
{
    void noteAllocation() noexcept;
    void noteDeallocation() noexcept;
}

/*
 * Counts heap allocations and frees on each thread while an AllocationCounter is alive. The global
 * operator new and delete forms are replaced to go through malloc, aligned_alloc and free, and
 * each one reports to thread-local counters. The counters only grow while that thread is armed. A
 * counter records the totals and the previous armed flag when it is built, and reports the
 * difference since then.
 */
#include "tests/support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
    // Thread-local, so allocations made by other threads never enter this thread's counts.
    thread_local bool armed = false;
    thread_local std::size_t allocationCount = 0;
    thread_local std::size_t deallocationCount = 0;
}

void allocation_counting::noteAllocation() noexcept
{
    if (armed)
        ++allocationCount;
}

void allocation_counting::noteDeallocation() noexcept
{
    if (armed)
        ++deallocationCount;
}

AllocationCounter::AllocationCounter()
    : startAllocations (allocationCount), startDeallocations (deallocationCount), wasArmed (armed)
{
    // The earlier flag is kept in wasArmed so that a nested counter, when destroyed, leaves an
    // outer counter still armed.
    armed = true;
}

AllocationCounter::~AllocationCounter() { armed = wasArmed; }

// The totals are never reset, so this is a difference: for example, with a start of 5 and a total
// of 8 now, it returns 3.
std::size_t AllocationCounter::allocations() const noexcept { return allocationCount - startAllocations; }
std::size_t AllocationCounter::deallocations() const noexcept { return deallocationCount - startDeallocations; }

//==============================================================================================
namespace
{
    void* allocate (std::size_t size)
    {
        allocation_counting::noteAllocation();
        // operator new must return a distinct non-null pointer even for zero bytes, and malloc (0)
        // may return null, which would throw here.
        if (size == 0)
            size = 1;
        if (void* p = std::malloc (size))
            return p;
        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
        allocation_counting::noteAllocation();
        const auto align = static_cast<std::size_t> (alignment);
        // aligned_alloc needs a size that is a multiple of the alignment: 20 bytes at alignment 16
        // becomes 32, and 0 becomes 16.
        size = (size + align - 1) / align * align;
        if (size == 0)
            size = align;
        if (void* p = std::aligned_alloc (align, size))
            return p;
        throw std::bad_alloc();
    }

    void release (void* p) noexcept
    {
        // Deleting null does nothing and is not counted.
        if (p != nullptr)
        {
            allocation_counting::noteDeallocation();
            std::free (p);
        }
    }
}

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }

// Every delete form calls free, which releases memory from both malloc and aligned_alloc.
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }

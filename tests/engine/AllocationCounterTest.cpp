#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

// The guard every real-time test relies on must see allocations, and only the current thread's.
TEST (AllocationCounter, CountsThisThreadsHeapWorkOnly)
{
    AllocationCounter counter;
    EXPECT_EQ (counter.allocations(), 0u);

    auto owned = std::make_unique<std::vector<int>> (100);
    EXPECT_EQ (counter.allocations(), 2u);
    owned.reset();
    EXPECT_EQ (counter.deallocations(), 2u);

    std::thread other ([] { std::vector<int> v (10); (void) v; });
    other.join();
    EXPECT_LE (counter.allocations(), 3u);   // the thread object itself, not the vector inside it
}

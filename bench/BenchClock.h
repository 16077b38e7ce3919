#pragma once

#include <ctime>

// CPU time of the whole process in seconds: the benchmarks divide audio seconds by it to give
// their real-time factors.
inline double cpuSeconds() noexcept
{
    timespec ts {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1.0e-9;
}

// CPU time of the calling thread in seconds: what one thread's work costs on a shared machine,
// whatever the other threads and processes do meanwhile.
inline double threadCpuSeconds() noexcept
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1.0e-9;
}

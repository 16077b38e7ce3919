#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

// For tests of code that must never open a named pipe: opening one for reading waits for a writer,
// so such a fault would hang the test run instead of failing it.
namespace test_pipes
{
    // Runs `work` on this thread while a watchdog waits for it with a generous deadline. Past the
    // deadline the watchdog gives each of `pipes` a writer that comes and goes, again and again
    // until the work ends, so that a reader stuck opening a pipe gets its end of file. Returns
    // whether the work ended before the deadline.
    inline bool endsInTime (const std::function<void()>& work, const std::vector<juce::File>& pipes)
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false, late = false;

        std::thread watchdog ([&]
        {
            std::unique_lock<std::mutex> lock (mutex);
            if (changed.wait_for (lock, std::chrono::seconds (30), [&] { return done; }))
                return;

            late = true;
            while (! done)
            {
                for (const auto& pipe : pipes)
                {
                    const int fd = ::open (pipe.getFullPathName().toRawUTF8(), O_RDWR | O_NONBLOCK);
                    if (fd >= 0)
                        ::close (fd);
                }
                changed.wait_for (lock, std::chrono::milliseconds (50), [&] { return done; });
            }
        });

        work();
        {
            const std::lock_guard<std::mutex> lock (mutex);
            done = true;
        }
        changed.notify_all();
        watchdog.join();
        return ! late;
    }
}

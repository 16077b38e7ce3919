#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// For tests of code that must never open a named pipe: opening one for reading waits for a writer,
// so such a fault would hang the test run instead of failing it.
namespace test_pipes
{
    // The named pipes among `places`: each one that is a pipe itself, and every pipe inside each
    // one that is a folder, at any depth (links are not followed). Entries that come and go while
    // the folder is read are passed over.
    inline std::vector<std::filesystem::path> pipesIn (const std::vector<juce::File>& places)
    {
        namespace fs = std::filesystem;
        std::vector<fs::path> pipes;
        for (const auto& place : places)
        {
            const fs::path path (place.getFullPathName().toStdString());
            std::error_code error;
            const auto status = fs::symlink_status (path, error);
            if (error)
                continue;
            if (fs::is_fifo (status))
                pipes.push_back (path);
            else if (fs::is_directory (status))
                for (fs::recursive_directory_iterator it (path, fs::directory_options::skip_permission_denied, error), end;
                     ! error && it != end; it.increment (error))
                    if (std::error_code entryError; it->is_fifo (entryError) && ! it->is_symlink (entryError))
                        pipes.push_back (it->path());
        }
        return pipes;
    }

    // Runs `work` on this thread while a watchdog looks for a reader on each named pipe among
    // `places` (pipes, or folders to search); returns whether it found none. A reader that opens
    // a pipe waits there for a writer for ever, so it is always found, whatever the time the work
    // takes: opening a pipe for writing without waiting succeeds only while it has a reader. The
    // watchdog then is that writer for a moment, so that the reader gets its end of file and the
    // work ends.
    inline bool opensNoPipe (const std::function<void()>& work, const std::vector<juce::File>& places)
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false, readerFound = false;

        std::thread watchdog ([&]
        {
            std::unique_lock<std::mutex> lock (mutex);
            while (! done)
            {
                for (const auto& pipe : pipesIn (places))
                {
                    const int fd = ::open (pipe.c_str(), O_WRONLY | O_NONBLOCK);
                    if (fd >= 0)
                    {
                        readerFound = true;
                        ::close (fd);
                    }
                }
                changed.wait_for (lock, std::chrono::milliseconds (5), [&] { return done; });   // the next look
            }
        });

        work();
        {
            const std::lock_guard<std::mutex> lock (mutex);
            done = true;
        }
        changed.notify_all();
        watchdog.join();
        return ! readerFound;
    }
}

#include "persistence/MixExport.h"
#include "tests/support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
    // Threads that keep every core of the machine busy until the object goes.
    class BusyCores
    {
    public:
        explicit BusyCores (int count)
        {
            for (int i = 0; i < count; ++i)
                spinners.emplace_back ([this]
                {
                    std::uint64_t x = 1;
                    while (running.load (std::memory_order_relaxed))
                        x = x * 6364136223846793005ull + 1442695040888963407ull;
                    sink.fetch_add (x, std::memory_order_relaxed);
                });
        }

        ~BusyCores()
        {
            running = false;
            for (auto& spinner : spinners)
                spinner.join();
        }

    private:
        std::atomic<bool> running { true };
        std::atomic<std::uint64_t> sink { 0 };
        std::vector<std::thread> spinners;
    };

    // Keeps what JUCE writes to its log while it is installed (it reports a thread it had to
    // kill by force there).
    class LogWatch : public juce::Logger
    {
    public:
        LogWatch() { juce::Logger::setCurrentLogger (this); }
        ~LogWatch() override { juce::Logger::setCurrentLogger (nullptr); }

        juce::StringArray messages()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return logged;
        }

    protected:
        void logMessage (const juce::String& message) override
        {
            const std::lock_guard<std::mutex> lock (mutex);
            logged.add (message);
        }

    private:
        std::mutex mutex;
        juce::StringArray logged;
    };

    bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;
        return true;
    }

    // The IDs of this process's threads.
    std::set<int> threadIds()
    {
        std::set<int> ids;
        if (auto* tasks = opendir ("/proc/self/task"))
        {
            while (const auto* entry = readdir (tasks))
                if (const int id = std::atoi (entry->d_name); id > 0)
                    ids.insert (id);
            closedir (tasks);
        }
        return ids;
    }

    // Gives every thread started since `before` was taken the lowest priority of its class: on
    // cores busy with other work such a thread gets to run only now and then. Returns how many.
    int lowerThreadsStartedSince (const std::set<int>& before)
    {
        int lowered = 0;
        for (const int id : threadIds())
            if (before.count (id) == 0 && setpriority (PRIO_PROCESS, (id_t) id, 19) == 0)
                ++lowered;
        return lowered;
    }
}

//==============================================================================================
// Exports made one after another while every core is taken by other work (a machine busy with
// builds), so that the export's workers wake late: each renderer, rendered or dropped unrendered
// while its workers still wait for their first stretch, ends only once its workers have ended,
// never by killing one, and every render gives the samples of the single-threaded one. The
// workers of some renderers get the lowest priority, so that they wake later still, as on a
// machine loaded far beyond its cores.
TEST (MixExportWorkers, AreJoinedAndRenderRightWhileEveryCoreIsBusy)
{
    ProcessorHarness harness (48000.0, 256);
    auto& p = *harness.processor;
    p.numActiveTracks = 6;
    for (int k = 0; k < 6; ++k)
    {
        const int frames = 3000 + 800 * k;
        juce::AudioBuffer<float> loop (2, frames);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < frames; ++i)
                loop.setSample (ch, i, 0.3f * (float) std::sin (0.01 * (k + 1) * (ch + 1) * i));
        p.setTrackLoopBuffer (k, loop);
        const juce::String n (k + 1);
        harness.setParameter ("SEND_" + n, 0.4f);
        harness.setParameter ("DELAY_SEND_" + n, 0.3f);
        harness.setParameter ("MORPH_ASSIGN_" + n, (float) (k % 3));
        harness.setParameter ("PITCH_" + n, k % 2 == 0 ? 1.0f : 0.75f);
    }
    harness.setParameter ("REVERB", 0.5f);
    harness.setParameter ("DELAY_MIX", 0.4f);
    harness.setParameter ("MASTER_FLUTTER", 0.3f);
    p.setModulationDepth ("FILT_2", 1, 0.3f);

    MixExportRenderer single (p, 1);
    single.render();
    const auto& expected = single.getResult();
    ASSERT_GT (expected.getNumSamples(), 2 * MixExportRenderer::stretchSize);
    ASSERT_GT (expected.getMagnitude (0, expected.getNumSamples()), 0.05f);

    LogWatch log;
    int rendered = 0, wrong = 0;
    {
        BusyCores busy (2 * (int) juce::jmax (1u, std::thread::hardware_concurrency()));

        std::vector<std::unique_ptr<MixExportRenderer>> late;
        for (int i = 0; i < 3; ++i)
        {
            const auto before = threadIds();
            late.push_back (std::make_unique<MixExportRenderer> (p, 6));
            EXPECT_EQ (late.back()->getNumWorkerThreads(), 6);
            EXPECT_GE (lowerThreadsStartedSince (before), 6);
        }
        late.clear();

        for (int round = 0; round < 6; ++round)
        {
            const int threads = 2 + round % 5;
            {
                MixExportRenderer dropped (p, threads);
                ASSERT_EQ (dropped.getNumWorkerThreads(), threads);
            }

            // Every other render runs on lowered workers, which go on late after the render has
            // returned (the one that rendered the last track may still be waking the others):
            // the renderer frees none of them before all have ended.
            const auto before = threadIds();
            MixExportRenderer renderer (p, threads);
            ASSERT_EQ (renderer.getNumWorkerThreads(), threads);
            if (round % 2 == 1)
                EXPECT_GE (lowerThreadsStartedSince (before), threads);
            renderer.render();
            ++rendered;
            wrong += sameSamples (renderer.getResult(), expected) ? 0 : 1;
        }
    }

    EXPECT_EQ (rendered, 6);
    EXPECT_EQ (wrong, 0);
    for (const auto& message : log.messages())
        EXPECT_FALSE (message.containsIgnoreCase ("kill")) << message;
}

#pragma once

#include "tests/support/ProcessorHarness.h"

#include <atomic>
#include <functional>
#include <thread>

// A host busy with a processor on threads of its own while the test works as the message
// thread: blocks on an audio thread, and state saves on a host thread, each handed to `onSave`
// (on that thread) after it is made. Both run until stop(), or the end of the object.
class HostThreads
{
public:
    HostThreads (ProcessorHarness& harness, int blockSize, std::function<void (juce::MemoryBlock&)> onSave)
        : audio ([this, &harness, blockSize]
          {
              auto block = harness.makeBlock (blockSize);
              juce::MidiBuffer midi;
              while (running.load())
              {
                  harness.processBlock (block, midi);
                  ++blocks;
              }
          }),
          saver ([this, &harness, save = std::move (onSave)]
          {
              while (running.load())
              {
                  juce::MemoryBlock state;
                  harness.processor->getStateInformation (state);
                  ++saves;
                  save (state);
              }
          })
    {
    }

    ~HostThreads() { stop(); }

    void stop()
    {
        running = false;
        if (audio.joinable())
            audio.join();
        if (saver.joinable())
            saver.join();
    }

    std::atomic<int> blocks { 0 }, saves { 0 };

private:
    std::atomic<bool> running { true };
    std::thread audio, saver;
};

// Heap work on the audio thread, counted as pluginval counts it: every allocation made on the
// thread of the process call, in the host's code and in the loaded module alike. The module's
// operator new and delete resolve to this executable's (it exports the ones the allocation
// counter defines), so the counter sees what the plug-in allocates inside its VST3 wrapper too.
#include "tests/support/AllocationCounter.h"
#include "tests/support/ExpectedParameters.h"
#include "tests/support/HostPlugin.h"

#include <gtest/gtest.h>

namespace
{
    juce::AudioProcessorParameter* hostParameter (juce::AudioPluginInstance& plugin, const juce::String& id)
    {
        const auto expected = expected_parameters::all();
        for (size_t pos = 0; pos < expected.size(); ++pos)
            if (expected[pos].id == id)
                return plugin.getParameters()[(int) pos];
        return nullptr;
    }
}

TEST (HostAllocations, TheCounterSeesAllocationsMadeInsideTheModule)
{
    auto plugin = host_plugin::load();
    ASSERT_NE (plugin, nullptr);

    // The module builds its state blob on the calling thread.
    juce::MemoryBlock state;
    AllocationCounter counter;
    plugin->getStateInformation (state);
    EXPECT_GT (counter.allocations(), 10u);
}

TEST (HostAllocations, ProcessCallsAllocateNothingWithTheTrackOutputsOffOrOn)
{
    for (const bool trackOutputs : { false, true })
    {
        SCOPED_TRACE (trackOutputs ? "track outputs on" : "track outputs off");
        auto plugin = host_plugin::load();
        ASSERT_NE (plugin, nullptr);

        if (trackOutputs)
        {
            auto layout = plugin->getBusesLayout();
            for (int bus = 1; bus <= 8; ++bus)
                layout.getChannelSet (false, bus) = juce::AudioChannelSet::stereo();
            ASSERT_TRUE (plugin->setBusesLayout (layout));
            ASSERT_EQ (plugin->getTotalNumOutputChannels(), 18);
        }

        plugin->prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> buffer (juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()), 512);
        juce::MidiBuffer midi;
        juce::Random random (3);

        auto* volume = hostParameter (*plugin, "VOL_1");
        auto* morph = hostParameter (*plugin, "SNAPSHOT_MORPH");
        ASSERT_NE (volume, nullptr);
        ASSERT_NE (morph, nullptr);

        // JUCE's VST3 hosting fills its own per-bus channel tables in its first process call
        // after preparing; the plug-in allocates the same in every call or in none.
        size_t allocations = 0, deallocations = 0;
        for (int block = -1; block < 32; ++block)
        {
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (ch, i, 0.5f * random.nextFloat() - 0.25f);

            // Automation every other block: the host hands it over inside the process call.
            if (block % 2 == 1)
            {
                volume->setValue (random.nextFloat());
                morph->setValue (random.nextFloat());
            }

            AllocationCounter counter;
            plugin->processBlock (buffer, midi);
            if (block >= 0)
            {
                allocations += counter.allocations();
                deallocations += counter.deallocations();
            }
        }

        EXPECT_EQ (allocations, 0u);
        EXPECT_EQ (deallocations, 0u);
        plugin->releaseResources();
    }
}

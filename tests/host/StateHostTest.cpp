#include "tests/support/ExpectedParameters.h"
#include "tests/support/HostPlugin.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

namespace
{
    juce::MemoryBlock stateOf (juce::AudioPluginInstance& plugin)
    {
        juce::MemoryBlock block;
        plugin.getStateInformation (block);
        return block;
    }

    juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin)
    {
        juce::AudioBuffer<float> buffer (juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()), 512);
        juce::Random random (7);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, random.nextFloat() - 0.5f);
        juce::MidiBuffer midi;
        plugin.processBlock (buffer, midi);
        return buffer;
    }
}

// Get the state, give it to a new instance, get the state again: the host sees the same bytes,
// and both instances play the same. A state holds four active tracks; loading it resets the
// parameters of the other four, so the first instance first takes its own state back once.
TEST (HostState, TheStateRoundTripsThroughTheVst3)
{
    auto first = host_plugin::load();
    ASSERT_NE (first, nullptr);

    // A spread of values over every kind of parameter; the momentary ones, whose changes post
    // work to the message thread, keep their values.
    const auto expected = expected_parameters::all();
    const auto& parameters = first->getParameters();
    ASSERT_EQ ((size_t) parameters.size(), expected.size() + 1);

    int changed = 0;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& id = expected[i].id;
        if (id.startsWith ("SNAP_TRIG_") || id.startsWith ("RETRO_") || id.startsWith ("NAV_") || id.startsWith ("RND_")
            || id == "MASTER_HARM_TRIG" || id == "SNAPSHOT_MORPH" || id == "MORPH_ENABLE")
            continue;
        parameters[(int) i]->setValueNotifyingHost (std::fmod (0.37f * (float) ++changed, 1.0f));
    }
    ASSERT_GT (changed, 300);

    const auto own = stateOf (*first);
    first->setStateInformation (own.getData(), (int) own.getSize());
    const auto saved = stateOf (*first);
    ASSERT_GT (saved.getSize(), 0u);

    auto second = host_plugin::load();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (stateOf (*second), saved);

    // A low rate keeps the loop buffers of two instances small.
    for (auto* plugin : { first.get(), second.get() })
        plugin->prepareToPlay (8000.0, 512);
    const auto a = render (*first);
    const auto b = render (*second);
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << ch << " " << i;

    for (auto* plugin : { first.get(), second.get() })
        plugin->releaseResources();
}

// What a host checks after it restores a state: every parameter reads, as the host sees it, the
// value that was saved, whatever the host had set in between (a toggle left at 0.3 as well as one
// pressed) and also once the plug-in's message thread has done whatever work it had waiting.
TEST (HostState, EveryParameterReadsTheSavedValueAfterARestore)
{
    auto plugin = host_plugin::load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (44100.0, 512);

    // The instances of the module share one timer thread, on which timers of one rate tick about
    // equally often: once another instance's timer has ticked eight times, this one's has served
    // whatever work it had waiting (all of it in one tick), and the messages posted before are
    // delivered.
    auto clock = host_plugin::load();
    ASSERT_NE (clock, nullptr);
    clock->prepareToPlay (8000.0, 512);

    const auto& parameters = plugin->getParameters();
    auto* bypass = plugin->getBypassParameter();

    // A load resets the parameters of the tracks the state holds no loop for, so the state to
    // restore is one that already went through a load, as a host's saved project does.
    const auto own = stateOf (*plugin);
    plugin->setStateInformation (own.getData(), (int) own.getSize());
    const auto saved = stateOf (*plugin);

    std::vector<float> savedValues;
    for (auto* p : parameters)
        savedValues.push_back (p->getValue());

    const auto expectRestored = [&] (const char* when, int seed)
    {
        int wrong = 0;
        for (int i = 0; i < parameters.size(); ++i)
        {
            auto* p = parameters[i];
            if (p == bypass)
                continue;
            if (std::abs (p->getValue() - savedValues[(size_t) i]) > 1.0e-6f && ++wrong <= 8)
                ADD_FAILURE() << p->getName (64) << " reads " << p->getValue() << " instead of "
                              << savedValues[(size_t) i] << " " << when << " (seed " << seed << ")";
        }
        EXPECT_EQ (wrong, 0) << when << " (seed " << seed << ")";
    };

    for (const int seed : { 1, 0x2a, 0x12345 })
    {
        juce::Random random (seed);
        for (auto* p : parameters)
            if (p != bypass)
                p->setValue (random.nextFloat());

        plugin->setStateInformation (saved.getData(), (int) saved.getSize());
        expectRestored ("right after the restore", seed);

        EXPECT_TRUE (host_plugin::awaitTimerTicks (*clock, 8));
        expectRestored ("after the message thread's work", seed);
    }

    plugin->releaseResources();
    clock->releaseResources();
}

#include "tests/support/ExpectedParameters.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

// The momentary triggers as a VST3 host sees them: the plug-in sets a pressed trigger back to 0,
// and the host must hear of that reset, or it keeps showing the trigger pressed and may never
// send the next press.
namespace
{
    struct HostedPlugin
    {
        HostedPlugin()
        {
            juce::VST3PluginFormat format;
            juce::OwnedArray<juce::PluginDescription> found;
            format.findAllTypesForFile (found, juce::File (QUINDAREL_VST3_BUNDLE).getFullPathName());
            if (found.size() == 1)
            {
                juce::String error;
                plugin = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
            }
        }

        // The host's view of the parameter with the given ID (the host order is the plug-in's).
        juce::AudioProcessorParameter* parameter (const juce::String& id) const
        {
            const auto expected = expected_parameters::all();
            for (size_t pos = 0; pos < expected.size(); ++pos)
                if (expected[pos].id == id)
                    return plugin->getParameters()[(int) pos];
            return nullptr;
        }

        void processBlock()
        {
            juce::AudioBuffer<float> buffer (juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()), 512);
            buffer.clear();
            juce::MidiBuffer midi;
            plugin->processBlock (buffer, midi);
        }

        std::unique_ptr<juce::AudioPluginInstance> plugin;
    };
}

TEST (TriggerReset, TheHostSeesPressedTriggersReturnToZero)
{
    HostedPlugin hosted;
    ASSERT_NE (hosted.plugin, nullptr);
    hosted.plugin->prepareToPlay (48000.0, 512);

    for (const char* id : { "SNAP_TRIG_3", "RND_ALL", "MASTER_HARM_TRIG", "RND_TRK_5" })
    {
        auto* trigger = hosted.parameter (id);
        ASSERT_NE (trigger, nullptr) << id;

        // Two presses in a row: the second is only a press if the host saw the first reset.
        for (int press = 0; press < 2; ++press)
        {
            trigger->setValueNotifyingHost (1.0f);
            hosted.processBlock();
            message_loop::runUntil ([&] { return trigger->getValue() == 0.0f; }, 3000);
            EXPECT_EQ (trigger->getValue(), 0.0f) << id << " press " << press;
        }
    }

    hosted.plugin->releaseResources();
}

TEST (TriggerReset, TheDeferredActionReachesTheHostToo)
{
    HostedPlugin hosted;
    ASSERT_NE (hosted.plugin, nullptr);
    hosted.plugin->prepareToPlay (48000.0, 512);

    auto* divider = hosted.parameter ("DIVIDER_2");
    auto* retro = hosted.parameter ("RETRO_2BAR");
    ASSERT_NE (divider, nullptr);
    ASSERT_NE (retro, nullptr);

    divider->setValueNotifyingHost (4.0f / 6.0f); // 4 on the range 0 to 6
    message_loop::runFor (50);
    ASSERT_GT (divider->getValue(), 0.5f);

    // Randomising a track always sets its divider to 0.
    hosted.parameter ("RND_TRK_2")->setValueNotifyingHost (1.0f);
    hosted.processBlock();
    message_loop::runFor (100);
    EXPECT_EQ (divider->getValue(), 0.0f);

    // Retro grabs stay pressed until the host releases them.
    retro->setValueNotifyingHost (1.0f);
    hosted.processBlock();
    message_loop::runFor (100);
    EXPECT_EQ (retro->getValue(), 1.0f);

    hosted.plugin->releaseResources();
}

TEST (TriggerReset, AnInstanceDeletedRightAfterAnAutomatedTriggerLeavesNoWorkBehind)
{
    for (const char* id : { "SNAP_TRIG_1", "RND_ALL", "MASTER_HARM_TRIG", "RND_TRK_3", "SNAPSHOT_MORPH" })
    {
        HostedPlugin hosted;
        ASSERT_NE (hosted.plugin, nullptr);
        hosted.plugin->prepareToPlay (48000.0, 512);
        hosted.parameter (id)->setValueNotifyingHost (1.0f);
        hosted.processBlock();
        hosted.plugin->releaseResources();
        hosted.plugin.reset();

        // The posted work finds the instance gone and does nothing.
        message_loop::runFor (50);
    }
    SUCCEED();
}

#include "tests/support/HostPlugin.h"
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
        HostedPlugin() : plugin (host_plugin::load()) {}

        juce::AudioProcessorParameter* parameter (const juce::String& id) const { return host_plugin::parameter (*plugin, id); }
        void processBlock() { host_plugin::processBlock (*plugin); }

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
            message_loop::runUntil ([&] { return trigger->getValue() == 0.0f; });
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
    message_loop::deliverWaiting();
    ASSERT_GT (divider->getValue(), 0.5f);

    // Randomising a track always sets its divider to 0, on the plug-in's message thread.
    hosted.parameter ("RND_TRK_2")->setValueNotifyingHost (1.0f);
    hosted.processBlock();
    message_loop::runUntil ([&] { return divider->getValue() == 0.0f; });
    EXPECT_EQ (divider->getValue(), 0.0f);

    // Retro grabs stay pressed until the host releases them: still pressed once the plug-in's
    // timer has served a randomisation asked for in the same block.
    divider->setValueNotifyingHost (4.0f / 6.0f);
    message_loop::deliverWaiting();
    ASSERT_GT (divider->getValue(), 0.5f);
    retro->setValueNotifyingHost (1.0f);
    hosted.parameter ("RND_TRK_2")->setValueNotifyingHost (1.0f);
    hosted.processBlock();
    EXPECT_TRUE (message_loop::runUntil ([&] { return divider->getValue() == 0.0f; }));
    EXPECT_EQ (retro->getValue(), 1.0f);

    hosted.plugin->releaseResources();
}

// The work that a trigger leaves for the plug-in's message thread finds the deleted instance gone
// and does nothing (the sanitizer build would report a use of it).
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
    }

    // The plug-in's message thread delivers its messages in order, and a timer tick of a later
    // instance comes in a message posted after the one before it was handled: once a later
    // instance has seen two ticks, what the deleted instances left has been delivered.
    HostedPlugin later;
    ASSERT_NE (later.plugin, nullptr);
    later.plugin->prepareToPlay (48000.0, 512);
    EXPECT_TRUE (host_plugin::awaitTimerTicks (*later.plugin, 2));
    later.plugin->releaseResources();
}

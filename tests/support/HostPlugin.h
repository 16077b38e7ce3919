#pragma once

#include "tests/support/ExpectedParameters.h"
#include "tests/support/MessageLoop.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The built VST3 module, loaded through JUCE's VST3 hosting as a host loads it.
namespace host_plugin
{
    inline juce::File bundle() { return juce::File (QUINDAREL_VST3_BUNDLE); }

    inline std::unique_ptr<juce::AudioPluginInstance> load (juce::PluginDescription& description)
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle().getFullPathName());
        if (found.size() != 1)
            return nullptr;

        description = *found[0];
        juce::String error;
        return format.createInstanceFromDescription (description, 48000.0, 512, error);
    }

    inline std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::PluginDescription description;
        return load (description);
    }

    // The host's view of the parameter with the given ID (the host order is the plug-in's).
    inline juce::AudioProcessorParameter* parameter (juce::AudioPluginInstance& plugin, const juce::String& id)
    {
        const auto expected = expected_parameters::all();
        for (size_t pos = 0; pos < expected.size(); ++pos)
            if (expected[pos].id == id)
                return plugin.getParameters()[(int) pos];
        return nullptr;
    }

    // One silent block, as the host's audio thread plays it.
    inline void processBlock (juce::AudioPluginInstance& plugin)
    {
        juce::AudioBuffer<float> buffer (juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()),
                                         plugin.getBlockSize());
        buffer.clear();
        juce::MidiBuffer midi;
        plugin.processBlock (buffer, midi);
    }

    // Waits until the prepared plug-in's own timer has ticked `ticks` times, as far as the host
    // can tell: on each tick the timer serves what the audio thread left for it, here a
    // randomisation of track `track`, which sets the track's divider to 0. Each randomisation is
    // asked for once the last one is seen, so each takes a tick of its own. The plug-in's
    // parameters of that track change.
    inline bool awaitTimerTicks (juce::AudioPluginInstance& plugin, int ticks, int track = 8)
    {
        auto* divider = parameter (plugin, "DIVIDER_" + juce::String (track));
        auto* randomise = parameter (plugin, "RND_TRK_" + juce::String (track));
        if (divider == nullptr || randomise == nullptr)
            return false;

        for (int tick = 0; tick < ticks; ++tick)
        {
            divider->setValueNotifyingHost (1.0f);
            if (! message_loop::runUntil ([&] { return divider->getValue() > 0.5f; }))
                return false;

            randomise->setValueNotifyingHost (1.0f);
            processBlock (plugin);
            if (! message_loop::runUntil ([&] { return divider->getValue() == 0.0f; }))
                return false;
        }
        return true;
    }
}

#pragma once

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
}

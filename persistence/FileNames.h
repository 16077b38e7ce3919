#pragma once

#include <juce_core/juce_core.h>

// How the plug-in names the files it writes: the extension a chosen name gets, and the sample
// folder and sample files that belong to a preset.
namespace FileNames
{
    // The chosen file with `extension` (".kestrel", ".wav") added to its name, unless the name
    // already ends in it in any letter case. A dot elsewhere in the name is part of the name:
    // "Jam.1" becomes "Jam.1.kestrel", so that it never replaces "Jam.kestrel". A name that ends
    // in a bare dot takes the extension's letters after it ("Drone." becomes "Drone.kestrel").
    juce::File withRequiredExtension (const juce::File& chosen, const juce::String& extension);

    // The folder beside a preset file that holds its loops: the file's name without its
    // extension followed by "_Samples".
    juce::File sampleFolderFor (const juce::File& presetFile);

    // "Track_" followed by the 1-based track number and ".wav".
    juce::String sampleFileName (int trackIndex);
    juce::File sampleFileFor (const juce::File& sampleFolder, int trackIndex);
}

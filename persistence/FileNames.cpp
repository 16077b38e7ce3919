/*
 * Builds the names of the files the plug-in writes from a chosen file or a preset file; each
 * result is only a path beside or inside the given one, and nothing is checked on disk.
 */
#include "persistence/FileNames.h"

juce::File FileNames::withRequiredExtension (const juce::File& chosen, const juce::String& extension)
{
    const auto name = chosen.getFileName();
    // Only the end of the name is compared, so "Jam.KESTREL" comes back unchanged while
    // "Jam.kestrel.bak" becomes "Jam.kestrel.bak.kestrel".
    if (name.endsWithIgnoreCase (extension))
        return chosen;

    const auto added = name.endsWithChar ('.') && extension.startsWithChar ('.') ? extension.substring (1) : extension;
    return chosen.getSiblingFile (name + added);
}

juce::File FileNames::sampleFolderFor (const juce::File& presetFile)
{
    return presetFile.getSiblingFile (presetFile.getFileNameWithoutExtension() + "_Samples");
}

juce::String FileNames::sampleFileName (int trackIndex)
{
    return "Track_" + juce::String (trackIndex + 1) + ".wav";
}

juce::File FileNames::sampleFileFor (const juce::File& sampleFolder, int trackIndex)
{
    return sampleFolder.getChildFile (sampleFileName (trackIndex));
}

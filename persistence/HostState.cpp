// The host state blob: "KESTRELIA_DAW_V1", the state tree, the number of active tracks and one
// loop-track record with its audio per active track. Two older forms are still read: the tree
// alone, and the XML state packed as the framework packs XML.
#include "engine/BrackwaterAudioProcessor.h"
#include "persistence/SafeStateReader.h"

namespace
{
    const char* const hostStateHeader = "KESTRELIA_DAW_V1";
    constexpr int recordVersion = 7;
}

void BrackwaterAudioProcessor::saveHostState (juce::MemoryBlock& destData)
{
    juce::MemoryOutputStream tree;
    createStateTree().writeToStream (tree);

    const int count = juce::jlimit (0, numTracks, numActiveTracks.load());

    // The blob is sized once up front: growing it step by step while hundreds of megabytes of
    // loop audio stream in would copy it over and over.
    juce::int64 expected = (juce::int64) std::strlen (hostStateHeader) + 1 + (juce::int64) tree.getDataSize() + 4;
    for (int t = 0; t < count; ++t)
    {
        const auto& track = tracks[(size_t) t];
        expected += LoopTrack::maxRecordBytes (juce::jmax (track.length.get(), track.capacity), true);
    }
    destData.ensureSize ((size_t) expected);

    juce::MemoryOutputStream out (destData, false);
    out.writeString (hostStateHeader);
    out.write (tree.getData(), tree.getDataSize());
    out.writeInt (count);

    for (int t = 0; t < count; ++t)
        tracks[(size_t) t].writeToStream (out, true);
}

void BrackwaterAudioProcessor::loadHostState (const void* data, int sizeInBytes)
{
    // No size is refused as such: every count and length inside is checked against the bytes
    // present, so any state the plug-in writes, however long its loops, loads again.
    if (data == nullptr || sizeInBytes <= 0)
        return;

    juce::MemoryInputStream in (data, (size_t) sizeInBytes, false);

    // The header is compared byte for byte, so no text conversion sees arbitrary data.
    const auto headerLength = std::strlen (hostStateHeader);
    if ((size_t) sizeInBytes > headerLength && std::memcmp (data, hostStateHeader, headerLength + 1) == 0)
    {
        in.setPosition ((juce::int64) headerLength + 1);

        // A tree that cannot be walked hides where the count and the records start: the state
        // is then left as it was. An empty or foreign tree is passed over.
        const auto read = SafeStateReader::readTree (in);
        if (! read.walked)
            return;
        double loopRate = 0.0;
        if (read.tree.hasType ("KestreliaState"))
        {
            loadStateFromTree (read.tree, false);
            loopRate = getStoredLoopSampleRate (read.tree);
        }

        // Loops saved at another rate are brought to the tracks' own; a state that does not say
        // its rate has its loops taken as they are.
        const int withRecords = applyStoredTrackCount (in.readInt());
        for (int t = 0; t < withRecords; ++t)
            tracks[(size_t) t].readFromStream (in, recordVersion, loopRate);

        resetTracksFrom (withRecords);

        if (withRecords > 0)
            startBufferReleaseTimer();

        stateLoaded = true;
        return;
    }

    if (const auto read = SafeStateReader::readTree (data, (size_t) sizeInBytes); read.tree.hasType ("KestreliaState"))
    {
        loadStateFromTree (read.tree, true);
        return;
    }

    if (const auto xml = SafeStateReader::xmlFromBinary (data, sizeInBytes))
        if (xml->hasTagName (apvts.state.getType().toString()))
            loadLegacyXmlState (*xml, LegacyXmlForm::host);
}

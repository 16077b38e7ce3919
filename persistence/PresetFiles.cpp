// Preset files: the state without its audio in one file, each non-empty loop as a WAV file in a
// sample folder beside it, and stepping through the presets of the preset folder.
#include "engine/BrackwaterAudioProcessor.h"
#include "persistence/AudioFileImport.h"
#include "persistence/FileNames.h"
#include "persistence/SafeStateReader.h"

namespace
{
    constexpr const char* currentHeader = "KESTRELIA_V7";
    constexpr int headerBytes = 13; // every header: 12 characters and the terminating zero

    int readPresetVersion (juce::InputStream& in)
    {
        char header[headerBytes] {};
        if (in.read (header, headerBytes) != headerBytes || header[headerBytes - 1] != 0)
            return 0;

        const juce::String text (header);
        if (text == "KESTRELIA_V7") return 7;
        if (text == "KESTRELIA_V6") return 6;
        if (text == "KESTRELIA_V5") return 5;
        return 0;
    }

    // Reads the zero-terminated string at the stream's position, always consuming it whole.
    // Returns false, leaving `text` empty, when it is longer than maxBytes or not UTF-8.
    bool readBoundedString (juce::InputStream& in, juce::int64 maxBytes, juce::String& text)
    {
        juce::MemoryOutputStream bytes;
        bool fits = true;

        for (;;)
        {
            const char c = in.readByte(); // 0 once the stream has ended
            if (c == 0)
                break;
            if (bytes.getDataSize() < (size_t) maxBytes)
                bytes.writeByte (c);
            else
                fits = false;
        }

        if (! fits || ! SafeStateReader::isValidUtf8 (bytes.getData(), bytes.getDataSize()))
            return false;

        text = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getDataSize());
        return true;
    }

    using FileNames::sampleFolderFor;
    using FileNames::sampleFileFor;
}

//==============================================================================================
juce::Result BrackwaterAudioProcessor::savePresetFile (const juce::File& file)
{
    juce::MemoryOutputStream content;
    content.writeString (currentHeader);
    createStateTree().writeToStream (content);

    const int count = juce::jlimit (0, numTracks, numActiveTracks.load());
    content.writeInt (count);
    for (int t = 0; t < count; ++t)
        tracks[(size_t) t].writeToStream (content, false);

    // Before the host prepares the processor a loop keeps the rate it was made at.
    const double currentRate = getSampleRate();

    const int activeTracks = juce::jlimit (0, numTracks, numActiveTracks.load());
    std::vector<PresetWriter::TrackLoop> loops ((size_t) activeTracks);
    std::vector<ReferenceCountedBuffer::Ptr> heldLoops; // keep each loop alive while it is written

    for (int t = 0; t < activeTracks; ++t)
    {
        auto& track = tracks[(size_t) t];
        auto loop = track.getNewestBuffer();
        const int frames = loop != nullptr ? juce::jmin (track.length.get(), loop->getNumSamples()) : 0;

        if (frames > 0 && loop->buffer.getNumChannels() >= 2)
        {
            const double rate = currentRate > 0.0 ? currentRate
                                                  : (track.getSampleRate() > 0.0 ? track.getSampleRate() : 44100.0);
            loops[(size_t) t] = { &loop->buffer, frames, rate };
            heldLoops.push_back (std::move (loop));
        }
    }

    const auto result = presetWriter.save (file, content.getMemoryBlock(), loops);
    if (result.failed())
        return result;

    // The list is scanned again; the folder was not chosen anew, so the settings are not touched.
    if (file.getParentDirectory() == presetFolder)
    {
        scanPresetFolder (presetFolder);
        currentPresetIndex = presetFiles.indexOf (file);
    }

    return result;
}

bool BrackwaterAudioProcessor::loadPresetFile (const juce::File& file)
{

    // A pipe or a device named like a preset would keep the message thread waiting on its read.
    if (! AudioFileImport::isRegularFile (file))
        return false;

    juce::FileInputStream fileStream (file);
    if (! fileStream.openedOk())
        return false;

    // No size is refused as such: the file is read as a stream, and every count and length in
    // it is checked against the bytes it holds.
    const int version = readPresetVersion (fileStream);
    if (version == 0)
        return false;

    juce::BufferedInputStream in (fileStream, 65536);

    // The rate the records' loop lengths and positions count in; the sample files carry their own.
    double loopRate = 0.0;

    if (version == 7)
    {
        // A tree that cannot be walked hides where the count and the records start: nothing is
        // changed. An empty tree is passed over and the tracks still load.
        const auto read = SafeStateReader::readTree (in);
        if (! read.walked)
            return false;
        if (read.tree.isValid())
        {
            loadStateFromTree (read.tree, false);
            loopRate = getStoredLoopSampleRate (read.tree);
        }
    }
    else
    {
        juce::String text;
        if (readBoundedString (in, SafeStateReader::maxXmlBytes, text))
            if (auto xml = SafeStateReader::parseXml (text))
                loadLegacyXmlState (*xml, LegacyXmlForm::preset);
    }

    const int records = applyStoredTrackCount (in.readInt());

    const auto sampleFolder = sampleFolderFor (file);
    for (int t = 0; t < records; ++t)
    {
        tracks[(size_t) t].readFromStream (in, version, loopRate);

        if (version >= 6)
        {
            const auto sampleFile = sampleFileFor (sampleFolder, t);
            if (sampleFile.existsAsFile())
                loadAudioFileIntoTrack (t, sampleFile);
        }
    }

    resetTracksFrom (records);

    startBufferReleaseTimer();

    if (! presetFiles.isEmpty())
        currentPresetIndex = presetFiles.indexOf (file);

    stateLoaded.store (true);
    return true;
}

// Steps from the current preset in one direction, wrapping at the ends, until a preset loads.
// Each preset of the list is tried at most once, the current one last, so a folder where none
// loads ends the step instead of going round for ever.
bool BrackwaterAudioProcessor::stepToLoadablePreset (int direction, juce::Array<juce::File>* skipped)
{
    const int size = presetFiles.size();
    if (size == 0)
        return false;

    // With no current preset the first step lands on the first (forwards) or the last entry.
    int index = juce::isPositiveAndBelow (currentPresetIndex, size) ? currentPresetIndex
                                                                     : (direction > 0 ? size - 1 : 0);

    for (int attempt = 0; attempt < size; ++attempt)
    {
        index = (index + direction + size) % size;
        const auto file = presetFiles[index];
        if (loadPresetFile (file))
            return true;
        if (skipped != nullptr)
            skipped->add (file);
    }

    return false;
}

bool BrackwaterAudioProcessor::loadNextPreset (juce::Array<juce::File>* skipped)
{
    return stepToLoadablePreset (1, skipped);
}

bool BrackwaterAudioProcessor::loadPreviousPreset (juce::Array<juce::File>* skipped)
{
    return stepToLoadablePreset (-1, skipped);
}

bool BrackwaterAudioProcessor::loadPresetAtIndex (int index)
{
    if (index < 0 || index >= presetFiles.size())
        return false;

    const auto file = presetFiles[index];
    return loadPresetFile (file);
}

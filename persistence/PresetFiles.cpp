// Preset files: the state without its audio in one file, each non-empty loop as a WAV file in a
// sample folder beside it, and stepping through the presets of the preset folder.
#include "engine/BrackwaterAudioProcessor.h"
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

    juce::File sampleFolderFor (const juce::File& presetFile)
    {
        return presetFile.getSiblingFile (presetFile.getFileNameWithoutExtension() + "_Samples");
    }

    juce::File sampleFileFor (const juce::File& sampleFolder, int trackIndex)
    {
        return sampleFolder.getChildFile ("Track_" + juce::String (trackIndex + 1) + ".wav");
    }

    // Writes numFrames of a stereo loop as a 24-bit WAV file that replaces whatever was at the
    // path. The file is made beside the target and moved over it once complete, so a write that
    // fails half-way leaves the previous file as it was.
    bool writeSampleFile (const juce::File& target, const juce::AudioBuffer<float>& loop, int numFrames, double sampleRate)
    {
        juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

        {
            auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile(), 16384);
            if (! stream->openedOk())
                return false;

            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 2, 24, {}, 0));
            if (writer == nullptr)
                return false;
            stream.release(); // owned by the writer, which completes the header when deleted

            if (! writer->writeFromAudioSampleBuffer (loop, 0, numFrames))
                return false;
        }

        return temporary.overwriteTargetFileWithTemporary();
    }
}

//==============================================================================================
void BrackwaterAudioProcessor::savePresetFile (const juce::File& file)
{
    juce::MemoryOutputStream content;
    content.writeString (currentHeader);
    createStateTree().writeToStream (content);

    const int count = juce::jlimit (0, numTracks, numActiveTracks.load());
    content.writeInt (count);
    for (int t = 0; t < count; ++t)
        tracks[(size_t) t].writeToStream (content, false);

    // The whole new content replaces the file (written beside it and moved over it), so an
    // older, longer preset at the path leaves nothing behind.
    file.replaceWithData (content.getData(), content.getDataSize());

    const auto sampleFolder = sampleFolderFor (file);
    if (! sampleFolder.isDirectory())
        sampleFolder.createDirectory();

    // Before the host prepares the processor a loop keeps the rate it was made at.
    const double currentRate = getSampleRate();

    const int activeTracks = juce::jlimit (0, numTracks, numActiveTracks.load());
    for (int t = 0; t < activeTracks; ++t)
    {
        auto& track = tracks[(size_t) t];
        const auto sampleFile = sampleFileFor (sampleFolder, t);

        // The reference keeps the loop alive while it is written.
        const auto loop = track.getNewestBuffer();
        const int frames = loop != nullptr ? juce::jmin (track.length.get(), loop->getNumSamples()) : 0;

        if (frames > 0 && loop->buffer.getNumChannels() >= 2)
        {
            const double rate = currentRate > 0.0 ? currentRate
                                                  : (track.getSampleRate() > 0.0 ? track.getSampleRate() : 44100.0);
            // A file that cannot be written new must not leave an older loop's audio behind,
            // which the next load would take for this one.
            if (! writeSampleFile (sampleFile, loop->buffer, frames, rate))
                sampleFile.deleteFile();
        }
        else
        {
            sampleFile.deleteFile();
        }
    }

    if (file.getParentDirectory() == presetFolder)
    {
        setPresetFolder (presetFolder);
        currentPresetIndex = presetFiles.indexOf (file);
    }
}

bool BrackwaterAudioProcessor::loadPresetFile (const juce::File& file)
{
    if (! file.existsAsFile())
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

bool BrackwaterAudioProcessor::loadNextPreset()
{
    if (presetFiles.isEmpty())
        return false;

    int index = currentPresetIndex + 1;
    if (index >= presetFiles.size())
        index = 0;
    const auto file = presetFiles[index];
    return loadPresetFile (file);
}

bool BrackwaterAudioProcessor::loadPreviousPreset()
{
    if (presetFiles.isEmpty())
        return false;

    int index = currentPresetIndex - 1;
    if (index < 0)
        index = presetFiles.size() - 1;
    if (index >= presetFiles.size())
        return false;

    const auto file = presetFiles[index];
    return loadPresetFile (file);
}

bool BrackwaterAudioProcessor::loadPresetAtIndex (int index)
{
    if (index < 0 || index >= presetFiles.size())
        return false;

    const auto file = presetFiles[index];
    return loadPresetFile (file);
}

#include "persistence/PresetWriter.h"

#include "persistence/FileNames.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <filesystem>
#include <system_error>

namespace
{
    std::filesystem::path pathOf (const juce::File& file)
    {
        return std::filesystem::u8path (file.getFullPathName().toStdString());
    }

    // A plain rename, which replaces nothing but a file at the target and never copies; the
    // result carries the system's reason when it fails.
    juce::Result renameEntry (const juce::File& from, const juce::File& to)
    {
        std::error_code error;
        std::filesystem::rename (pathOf (from), pathOf (to), error);
        return error ? juce::Result::fail (juce::String (error.message())) : juce::Result::ok();
    }

    // The renames of one save, so that a failure can move everything back, last first.
    class RenameLog
    {
    public:
        juce::Result move (const juce::File& from, const juce::File& to)
        {
            auto result = renameEntry (from, to);
            if (result.wasOk())
                done.push_back ({ from, to });
            return result;
        }

        void undo()
        {
            for (auto it = done.rbegin(); it != done.rend(); ++it)
                renameEntry (it->second, it->first);
            done.clear();
        }

    private:
        std::vector<std::pair<juce::File, juce::File>> done;
    };

    // The hidden entries of one save beside the preset: the new preset and sample folder while
    // they are written, and the old ones once they were moved aside. Whatever of them is still
    // there when the save ends goes.
    struct Temporaries
    {
        explicit Temporaries (const juce::File& parent)
        {
            auto& random = juce::Random::getSystemRandom();
            do
            {
                const auto base = ".quindarel-save-" + juce::String::toHexString (random.nextInt()).paddedLeft ('0', 8);
                newPreset = parent.getChildFile (base + ".preset");
                newSamples = parent.getChildFile (base + ".samples");
                oldPreset = parent.getChildFile (base + ".old-preset");
                oldSamples = parent.getChildFile (base + ".old-samples");
            }
            while (newPreset.exists() || newSamples.exists() || oldPreset.exists() || oldSamples.exists());
        }

        ~Temporaries()
        {
            for (const auto* entry : { &newPreset, &newSamples, &oldPreset, &oldSamples })
                if (entry->exists() || entry->isSymbolicLink())
                    entry->deleteRecursively();
        }

        juce::File newPreset, newSamples, oldPreset, oldSamples;

        JUCE_DECLARE_NON_COPYABLE (Temporaries)
    };

    // Hands writes on to a stream it does not own and notes any that fails. The WAV writer
    // deletes the stream it is given; the file's own stream outlives it, so that its last bytes
    // are flushed and checked after the writer has completed the header.
    class ForwardingStream : public juce::OutputStream
    {
    public:
        ForwardingStream (juce::OutputStream& targetStream, bool& failedFlag) : target (targetStream), failed (failedFlag) {}

        void flush() override { target.flush(); }
        bool setPosition (juce::int64 position) override { return note (target.setPosition (position)); }
        juce::int64 getPosition() override { return target.getPosition(); }
        bool write (const void* data, size_t numBytes) override { return note (target.write (data, numBytes)); }

    private:
        bool note (bool ok)
        {
            failed = failed || ! ok;
            return ok;
        }

        juce::OutputStream& target;
        bool& failed;
    };

    // Flushes a stream whose writes all went through and says whether everything reached the file.
    juce::Result finish (juce::FileOutputStream& stream, bool failedWrite)
    {
        stream.flush();
        if (stream.getStatus().failed())
            return stream.getStatus();
        if (failedWrite)
            return juce::Result::fail ("not all of it could be written (the disk may be full)");
        return juce::Result::ok();
    }

    juce::Result openFailure (const juce::FileOutputStream* stream)
    {
        if (stream != nullptr && stream->getStatus().failed())
            return stream->getStatus();
        return juce::Result::fail ("it could not be created");
    }

    // Whether an entry of the old sample folder is one that this save writes or removes.
    bool isSampleOfActiveTrack (const juce::String& name, int numActiveTracks)
    {
        for (int t = 0; t < numActiveTracks; ++t)
            if (name.equalsIgnoreCase (FileNames::sampleFileName (t)))
                return true;
        return false;
    }
}

//==============================================================================================
PresetWriter::PresetWriter (StreamOpener opener) : openStream (std::move (opener))
{
    if (! openStream)
        openStream = [] (const juce::File& file) { return std::make_unique<juce::FileOutputStream> (file, 16384); };
}

juce::Result PresetWriter::save (const juce::File& presetFile, const juce::MemoryBlock& presetData,
                                 const std::vector<TrackLoop>& loops) const
{
    const auto parent = presetFile.getParentDirectory();
    const auto sampleFolder = FileNames::sampleFolderFor (presetFile);

    const auto failure = [&] (const juce::String& reason)
    {
        return juce::Result::fail ("The preset \"" + presetFile.getFileName() + "\" could not be saved: " + reason
                                   + ". Nothing was changed.");
    };

    if (! parent.isDirectory())
        return failure (parent.exists() ? parent.getFullPathName() + " is a file, not a folder"
                                        : "the folder " + parent.getFullPathName() + " does not exist");
    if (presetFile.isDirectory())
        return failure ("a folder of that name is in its place");
    if ((sampleFolder.exists() || sampleFolder.isSymbolicLink()) && ! sampleFolder.isDirectory())
        return failure ("a file named \"" + sampleFolder.getFileName() + "\" is where its sample folder belongs");

    Temporaries temporaries (parent);

    // Everything is written before anything at the path is touched.
    if (auto written = writeData (temporaries.newPreset, presetData); written.failed())
        return failure ("the preset file could not be written in " + parent.getFullPathName() + ": " + written.getErrorMessage());

    if (auto made = temporaries.newSamples.createDirectory(); made.failed())
        return failure ("its sample folder could not be made: " + made.getErrorMessage());

    for (size_t t = 0; t < loops.size(); ++t)
    {
        const auto& loop = loops[t];
        if (loop.audio == nullptr || loop.numFrames <= 0)
            continue;

        const auto name = FileNames::sampleFileName ((int) t);
        if (auto written = writeWav (temporaries.newSamples.getChildFile (name), loop); written.failed())
            return failure ("the sample file " + name + " could not be written: " + written.getErrorMessage());
    }

    // What the old folder holds besides the files this save writes or removes stays with the
    // preset: it is copied into the new folder.
    if (sampleFolder.isDirectory())
    {
        for (const auto& entry : sampleFolder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        {
            if (isSampleOfActiveTrack (entry.getFileName(), (int) loops.size()))
                continue;

            const auto copy = temporaries.newSamples.getChildFile (entry.getFileName());
            if (! (entry.isDirectory() ? entry.copyDirectoryTo (copy) : entry.copyFileTo (copy)))
                return failure ("\"" + entry.getFileName() + "\" of its sample folder could not be kept");
        }
    }

    // Into place: the preset first (a name the file system refuses fails here, before the
    // sample folder is touched), then the sample folder.
    RenameLog renames;
    const auto undone = [&] (const juce::String& reason)
    {
        renames.undo();
        return failure (reason);
    };

    if (presetFile.exists() || presetFile.isSymbolicLink())
        if (auto moved = renames.move (presetFile, temporaries.oldPreset); moved.failed())
            return undone ("the existing file could not be replaced: " + moved.getErrorMessage());

    if (auto moved = renames.move (temporaries.newPreset, presetFile); moved.failed())
        return undone ("the file could not be made: " + moved.getErrorMessage());

    if (sampleFolder.exists() || sampleFolder.isSymbolicLink())
        if (auto moved = renames.move (sampleFolder, temporaries.oldSamples); moved.failed())
            return undone ("its sample folder \"" + sampleFolder.getFileName() + "\" could not be replaced: " + moved.getErrorMessage());

    if (auto moved = renames.move (temporaries.newSamples, sampleFolder); moved.failed())
        return undone ("its sample folder \"" + sampleFolder.getFileName() + "\" could not be made: " + moved.getErrorMessage());

    return juce::Result::ok(); // the old preset and folder go with the temporaries
}

juce::Result PresetWriter::writeData (const juce::File& file, const juce::MemoryBlock& data) const
{
    auto stream = openStream (file);
    if (stream == nullptr || ! stream->openedOk())
        return openFailure (stream.get());

    const bool failedWrite = ! stream->write (data.getData(), data.getSize());
    return finish (*stream, failedWrite);
}

juce::Result PresetWriter::writeWav (const juce::File& file, const TrackLoop& loop) const
{
    if (loop.audio->getNumChannels() < 2 || loop.audio->getNumSamples() < loop.numFrames)
        return juce::Result::fail ("the loop does not hold two channels of its length");

    auto stream = openStream (file);
    if (stream == nullptr || ! stream->openedOk())
        return openFailure (stream.get());

    bool failedWrite = false;
    {
        auto forwarding = std::make_unique<ForwardingStream> (*stream, failedWrite);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (forwarding.get(), loop.sampleRate, 2, 24, {}, 0));
        if (writer == nullptr)
            return juce::Result::fail ("no WAV writer could be made");
        forwarding.release(); // owned by the writer, which completes the header when deleted

        failedWrite = ! writer->writeFromFloatArrays (loop.audio->getArrayOfReadPointers(), 2, loop.numFrames) || failedWrite;
    }

    return finish (*stream, failedWrite);
}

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

        // False when something could not be moved back.
        bool undo()
        {
            bool allBack = true;
            for (auto it = done.rbegin(); it != done.rend(); ++it)
                allBack = renameEntry (it->second, it->first).wasOk() && allBack;
            done.clear();
            return allBack;
        }

    private:
        std::vector<std::pair<juce::File, juce::File>> done;
    };

    // The hidden entries of one save beside the preset: the new preset and sample folder while
    // they are written, and the old ones once they were moved aside. Whatever of them is still
    // there when the save ends goes, unless it holds something of the user's that could not be
    // moved back.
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
            if (keep)
                return;

            for (const auto* entry : { &newPreset, &newSamples, &oldPreset, &oldSamples })
            {
                // Removed without following links and without opening anything in them.
                std::error_code error;
                std::filesystem::remove_all (pathOf (*entry), error);
            }
        }

        juce::File newPreset, newSamples, oldPreset, oldSamples;
        bool keep = false;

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
    // preset. It is moved into the new folder as it is, never opened: a named pipe would keep the
    // save waiting for a writer, and a device or a link may lead anywhere.
    juce::StringArray keptEntries;
    if (sampleFolder.isDirectory())
    {
        std::error_code error;
        for (std::filesystem::directory_iterator it (pathOf (sampleFolder), error), end; ! error && it != end; it.increment (error))
        {
            const auto name = juce::String (it->path().filename().wstring().c_str());
            if (! isSampleOfActiveTrack (name, (int) loops.size()))
                keptEntries.add (name);
        }
        if (error)
            return failure ("its sample folder \"" + sampleFolder.getFileName() + "\" could not be read: " + juce::String (error.message()));
    }

    // Into place: the preset first (a name the file system refuses fails here, before the
    // sample folder is touched), then the sample folder.
    RenameLog renames;
    const auto undone = [&] (const juce::String& reason)
    {
        if (renames.undo())
            return failure (reason);

        // What could not be moved back stays where it is, hidden beside the preset, rather than
        // go with the temporaries.
        temporaries.keep = true;
        return juce::Result::fail ("The preset \"" + presetFile.getFileName() + "\" could not be saved: " + reason
                                   + ". Not everything could be put back: look for the hidden entries named \""
                                   + temporaries.newSamples.getFileNameWithoutExtension() + ".*\" in "
                                   + parent.getFullPathName() + ".");
    };

    if (presetFile.exists() || presetFile.isSymbolicLink())
        if (auto moved = renames.move (presetFile, temporaries.oldPreset); moved.failed())
            return undone ("the existing file could not be replaced: " + moved.getErrorMessage());

    if (auto moved = renames.move (temporaries.newPreset, presetFile); moved.failed())
        return undone ("the file could not be made: " + moved.getErrorMessage());

    for (const auto& name : keptEntries)
        if (auto moved = renames.move (sampleFolder.getChildFile (name), temporaries.newSamples.getChildFile (name)); moved.failed())
            return undone ("\"" + name + "\" of its sample folder could not be kept: " + moved.getErrorMessage());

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

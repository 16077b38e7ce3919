// Feeds arbitrary bytes to the audio file import, exactly as a file dropped on a track lane
// reaches it: written to a file with the format's extension, then loaded into a track of a
// processor that runs at 8 kHz (a small loop capacity keeps the runs fast; files at other rates
// are resampled). Whatever the bytes, the import may not crash, hang, leak or trip a sanitizer,
// and a loop it makes stays within the track's capacity. For WAV and AIFF files it also checks
// that the format's reader saw none of the file's metadata chunks, only their harmless stand-in.
//
// Built once per format; QUINDAREL_FUZZ_EXTENSION names the format (".wav", ".aiff", ".flac",
// ".ogg" or ".mp3").
#include "engine/BrackwaterAudioProcessor.h"
#include "persistence/AudioFileImport.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>

#ifndef QUINDAREL_FUZZ_EXTENSION
 #error "QUINDAREL_FUZZ_EXTENSION must name the file extension"
#endif

namespace
{
    constexpr double processorRate = 8000.0;

    juce::File makeScratchFolder()
    {
        const juce::File shm ("/dev/shm");
        const auto parent = shm.isDirectory() ? shm : juce::File::getSpecialLocation (juce::File::tempDirectory);
        auto folder = parent.getNonexistentChildFile ("quindarel-fuzz-import", {}, false);
        folder.createDirectory();
        return folder;
    }

    struct Targets
    {
        Targets()
        {
            processor.setRateAndBufferSizeDetails (processorRate, 512);
            processor.tracks[0].prepare (processorRate, 0);
            AudioFileImport::registerFormats (formats);
        }

        juce::ScopedJuceInitialiser_GUI juce;
        BrackwaterAudioProcessor processor;
        juce::AudioFormatManager formats;
        const juce::File folder = makeScratchFolder();
        const juce::File file = folder.getChildFile (juce::String ("dropped") + QUINDAREL_FUZZ_EXTENSION);
    };

    Targets& targets()
    {
        static auto* shared = []
        {
            auto* t = new Targets();
            std::atexit ([] { targets().folder.deleteRecursively(); });
            return t;
        }();
        return *shared;
    }

    // The metadata a WAV or AIFF reader may hold once the import has hidden every metadata chunk:
    // what it reads from the stand-in chunks and the format chunk.
    const std::set<juce::String>& allowedMetadata()
    {
        static const std::set<juce::String> keys {
            "MetaDataSource", "ChannelMask",
            juce::WavAudioFormat::acidOneShot, juce::WavAudioFormat::acidRootSet, juce::WavAudioFormat::acidStretch,
            juce::WavAudioFormat::acidDiskBased, juce::WavAudioFormat::acidizerFlag, juce::WavAudioFormat::acidRootNote,
            juce::WavAudioFormat::acidBeats, juce::WavAudioFormat::acidDenominator, juce::WavAudioFormat::acidNumerator,
            juce::WavAudioFormat::acidTempo,
            juce::AiffAudioFormat::appleOneShot, juce::AiffAudioFormat::appleRootSet, juce::AiffAudioFormat::appleRootNote,
            juce::AiffAudioFormat::appleBeats, juce::AiffAudioFormat::appleDenominator, juce::AiffAudioFormat::appleNumerator,
            juce::AiffAudioFormat::appleKey
        };
        return keys;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& t = targets();
    if (! t.file.replaceWithData (data, size))
        std::abort();

    auto& track = t.processor.tracks[0];
    const auto result = t.processor.loadAudioFileIntoTrack (0, t.file);

    if (result.wasOk())
    {
        const auto* loop = track.pendingBuffer.load();
        if (loop == nullptr || loop->buffer.getNumChannels() != 2 || track.length < 1 || track.length > track.capacity)
            std::abort();
    }

    if (auto opened = AudioFileImport::open (t.formats, t.file); opened.reader != nullptr)
    {
        const auto name = opened.reader->getFormatName();
        if (name == "WAV file" || name == "AIFF file")
            for (const auto& key : opened.reader->metadataValues.getAllKeys())
                if (allowedMetadata().count (key) == 0)
                    std::abort();
    }

    // Let go of the loop, as the audio thread and the timer would.
    track.installPendingBuffer();
    t.processor.releaseRetiredBuffers();
    t.processor.releaseRetiredBuffers();
    return 0;
}

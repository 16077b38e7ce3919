// Audio file import: opening a file safely, decoding, linear resampling and the hand-over of the
// result to a track.
#include "persistence/AudioFileImport.h"
#include "engine/BrackwaterAudioProcessor.h"
#include "persistence/LibFlacAudioFormat.h"
#include "persistence/LinearResampler.h"
#include "persistence/MetadataHidingStream.h"
#include "persistence/Mpg123AudioFormat.h"
#include "persistence/PcmChunkLayout.h"
#include "persistence/VorbisFileAudioFormat.h"

#include <cmath>
#include <filesystem>
#include <system_error>

namespace
{
    // Frames read from the file at a time.
    constexpr int decodeBlock = 1 << 16;

    // The claims of any reader's header, checked before anything is allocated for the audio.
    // (JUCE's PCM readers step through a file in chunks of a few kilobytes and cannot get past a
    // frame wider than one chunk, hence the bound on channels and sample width.)
    juce::String checkReader (const juce::AudioFormatReader& reader)
    {
        if (! (reader.sampleRate > 0.0) || ! std::isfinite (reader.sampleRate))
            return "The file's sample rate is not usable";
        if (reader.numChannels < 1 || reader.numChannels > (unsigned int) AudioFileImport::maxChannels)
            return "The file has " + juce::String ((juce::int64) reader.numChannels) + " channels";
        if (reader.bitsPerSample > 32)
            return "Samples of " + juce::String (reader.bitsPerSample) + " bits are not supported";
        if (reader.lengthInSamples <= 0)
            return "The file holds no audio";
        return {};
    }

    // The checks on a WAV or AIFF reader that JUCE's readers leave out: they decode no other
    // sample size (and would leave the buffer as it was), and a file cut short must still hold a
    // frame of audio. The audio must also not run over a hidden chunk ID, or the hiding would
    // change it. Gives the frames the file holds.
    juce::String checkPcmReader (const juce::AudioFormatReader& reader, const PcmChunkLayout& layout,
                                 juce::int64 fileSize, juce::int64& framesPresent)
    {
        const auto bits = reader.bitsPerSample;
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
            return "Samples of " + juce::String (bits) + " bits are not supported";

        const auto bytesPerFrame = (juce::int64) reader.numChannels * bits / 8;
        framesPresent = layout.audioStart >= 0 && layout.audioStart < fileSize
                            ? (fileSize - layout.audioStart) / bytesPerFrame
                            : 0;
        if (framesPresent < 1)
            return "The file holds no audio";

        const auto audioEnd = layout.audioStart + juce::jmin (reader.lengthInSamples, framesPresent) * bytesPerFrame;
        for (const auto offset : layout.metadataChunks)
            if (offset + 4 > layout.audioStart && offset < audioEnd)
                return "The file's audio runs into its other chunks";

        return {};
    }
}

void AudioFileImport::registerFormats (juce::AudioFormatManager& formats)
{
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    formats.registerFormat (new LibFlacAudioFormat(), false);
    formats.registerFormat (new VorbisFileAudioFormat(), false);
    formats.registerFormat (new Mpg123AudioFormat(), false);
}

bool AudioFileImport::isRegularFile (const juce::File& file)
{
    std::error_code error;
    const auto status = std::filesystem::status (std::filesystem::u8path (file.getFullPathName().toStdString()), error);
    return ! error && std::filesystem::is_regular_file (status);
}

AudioFileImport::OpenedFile AudioFileImport::open (juce::AudioFormatManager& formats, const juce::File& file)
{
    OpenedFile opened;

    if (! isRegularFile (file))
    {
        opened.error = cannotOpenMessage;
        return opened;
    }

    opened.error = "No format reads the file";

    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        auto* format = formats.getKnownFormat (i);
        if (! format->canHandleFile (file))
            continue;

        std::unique_ptr<juce::InputStream> stream (file.createInputStream());
        if (stream == nullptr)
        {
            opened.error = cannotOpenMessage;
            continue;
        }

        const auto notReadable = "The file is not a readable " + format->getFormatName();
        const bool isWav = dynamic_cast<juce::WavAudioFormat*> (format) != nullptr;
        const bool isAiff = dynamic_cast<juce::AiffAudioFormat*> (format) != nullptr;

        // A reader that opened: its claims are checked, for WAV and AIFF those that JUCE's
        // readers leave out as well.
        const auto accept = [&] (const PcmChunkLayout* layout, juce::int64 fileSize)
        {
            if (opened.reader == nullptr)
            {
                opened.error = notReadable;
                return false;
            }

            opened.error = checkReader (*opened.reader);
            if (opened.error.isEmpty() && layout != nullptr)
                opened.error = checkPcmReader (*opened.reader, *layout, fileSize, opened.framesHeld);
            if (opened.error.isEmpty())
                return true;

            opened.reader.reset();
            return false;
        };

        if (! isWav && ! isAiff)
        {
            opened.reader.reset (format->createReaderFor (stream.release(), true));
            if (accept (nullptr, 0))
                return opened;
            continue;
        }

        const auto layout = isWav ? PcmChunkLayout::walkWav (*stream) : PcmChunkLayout::walkAiff (*stream);
        const auto fileSize = stream->getTotalLength();
        if (layout.outcome == PcmChunkLayout::Outcome::refused || ! stream->setPosition (0))
        {
            opened.error = layout.reason.isNotEmpty() ? layout.reason : notReadable;
            continue;
        }

        // JUCE's WAV reader hands a WAV file with Ogg Vorbis inside to an Ogg reader.
        if (layout.outcome == PcmChunkLayout::Outcome::oggVorbis)
        {
            opened.reader.reset (VorbisFileAudioFormat().createReaderFor (stream.release(), true));
            if (accept (nullptr, 0))
                return opened;
            continue;
        }

        auto hidden = std::make_unique<MetadataHidingStream> (std::move (stream), layout.metadataChunks,
                                                              isWav ? PcmChunkLayout::wavStandIn : PcmChunkLayout::aiffStandIn);
        opened.reader.reset (format->createReaderFor (hidden.get(), false));
        if (opened.reader != nullptr)
            hidden.release(); // the reader owns it now
        if (accept (&layout, fileSize))
            return opened;
    }

    return opened;
}

juce::Result AudioFileImport::decode (juce::AudioFormatManager& formats, const juce::File& file,
                                     double targetRate, int capacity, Decoded& decoded)
{
    if (! file.exists())
        return juce::Result::fail ("The file does not exist");

    auto opened = open (formats, file);
    if (opened.reader == nullptr)
        return juce::Result::fail (opened.error);

    auto& reader = *opened.reader;
    const double fileRate = reader.sampleRate;
    const auto fileChannels = (int) reader.numChannels;

    // A target of 0 (the host has not prepared the processor) is no rate: no change.
    const RateChange change (fileRate, targetRate);

    // Before the processor knows its rate the loop keeps the file's rate, and 60 seconds of it.
    const int maxFrames = capacity > 0 ? capacity
                                       : (int) (maxLoopSeconds * juce::jmin (fileRate, maxUnpreparedRate));

    // Read in order: a compressed stream may end long before its header says, and its reader
    // then lowers lengthInSamples to what it held. What a WAV or AIFF file does not hold is
    // silence, which needs no reading.
    const int channels = juce::jmin (2, fileChannels);
    const auto toRead = juce::jmin (LinearResampler::framesToRead (reader.lengthInSamples, change, maxFrames),
                                    opened.framesHeld);
    LinearResampler resampler (channels, change, maxFrames);
    juce::AudioBuffer<float> block (channels, (int) juce::jmin (toRead, (juce::int64) decodeBlock));

    for (juce::int64 done = 0; done < juce::jmin (toRead, reader.lengthInSamples);)
    {
        const auto count = (int) juce::jmin ((juce::int64) decodeBlock, toRead - done);
        if (! reader.read (block.getArrayOfWritePointers(), channels, done, count))
            return juce::Result::fail ("The file could not be decoded");

        const auto taken = (int) juce::jmin ((juce::int64) count, reader.lengthInSamples - done);
        resampler.push (block.getArrayOfReadPointers(), taken);
        done += taken;
    }

    auto audio = resampler.finish (reader.lengthInSamples);
    if (audio.getNumSamples() <= 0)
        return juce::Result::fail ("The file holds no audio");

    decoded.audio = std::move (audio);
    decoded.fileRate = fileRate;
    return juce::Result::ok();
}

//==============================================================================================
juce::Result BrackwaterAudioProcessor::loadAudioFileIntoTrack (int trackIndex, const juce::File& file)
{
    if (trackIndex < 0 || trackIndex >= numTracks)
        return juce::Result::fail ("There is no track " + juce::String (trackIndex + 1));

    auto& track = tracks[(size_t) trackIndex];
    const double currentRate = getSampleRate();

    AudioFileImport::Decoded imported;
    const auto result = AudioFileImport::decode (formatManager, file, currentRate, track.capacity, imported);
    if (result.failed())
        return result;

    // Until the host prepares the processor the loop stays at the file's rate: the track keeps
    // that rate as its own, so that a preset saved meanwhile writes the audio at its true rate
    // and the preparation brings the loop to the host's.
    setTrackLoopBuffer (trackIndex, imported.audio, currentRate > 0.0 ? currentRate : imported.fileRate);
    return result;
}

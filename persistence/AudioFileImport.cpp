// Audio file import: decoding, linear resampling and the hand-over of the result to a track.
#include "persistence/AudioFileImport.h"
#include "engine/BrackwaterAudioProcessor.h"

#include <cmath>

namespace
{
    // An uncompressed reader returns silence for frames its file does not hold, so a file cut
    // short would import as audio padded with silence up to the length its header claims. The
    // memory-mapped reader of the same format maps only the bytes that exist and so tells
    // whether all of the claimed audio is there. Formats without such a reader (the compressed
    // ones) decode what their stream holds.
    bool endsBeforeItsLength (juce::AudioFormatManager& formats, const juce::AudioFormatReader& reader,
                              const juce::File& file)
    {
        for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        {
            auto* format = formats.getKnownFormat (i);
            if (format->getFormatName() != reader.getFormatName())
                continue;

            std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped (format->createMemoryMappedReader (file));
            if (mapped == nullptr)
                return false;

            return ! mapped->mapEntireFile() || mapped->getMappedSection().getEnd() < reader.lengthInSamples;
        }

        return false;
    }
}

int AudioFileImport::resampledLength (juce::int64 sourceLength, double ratio, int maxFrames) noexcept
{
    if (sourceLength <= 0 || maxFrames <= 0 || ! (ratio > 0.0) || ! std::isfinite (ratio))
        return 0;

    const double frames = std::floor ((double) sourceLength / ratio);
    if (! (frames >= 0.0))
        return 0;
    return frames >= (double) maxFrames ? maxFrames : (int) frames;
}

juce::int64 AudioFileImport::sourceFramesNeeded (juce::int64 sourceLength, double ratio, int outputLength) noexcept
{
    if (outputLength <= 0 || sourceLength <= 0)
        return 0;

    // The last output frame reads the source frame at the integer part of its position and the
    // one after it.
    const double lastPosition = (double) (outputLength - 1) * ratio;
    if (! (lastPosition < (double) sourceLength))
        return sourceLength;
    return juce::jmin (sourceLength, (juce::int64) lastPosition + 2);
}

void AudioFileImport::resampleLinear (const juce::AudioBuffer<float>& source, juce::int64 sourceLength,
                                      double ratio, juce::AudioBuffer<float>& dest) noexcept
{
    const juce::int64 available = juce::jmin (sourceLength, (juce::int64) source.getNumSamples());
    const int channels = juce::jmin (dest.getNumChannels(), source.getNumChannels());

    for (int ch = 0; ch < channels; ++ch)
    {
        const float* in = source.getReadPointer (ch);
        float* out = dest.getWritePointer (ch);

        for (int j = 0; j < dest.getNumSamples(); ++j)
        {
            const double position = (double) j * ratio;
            const auto i = (juce::int64) position;
            const auto fraction = (float) (position - (double) i);
            const float x0 = i < available ? in[i] : 0.0f;
            const float x1 = i + 1 < available ? in[i + 1] : 0.0f;
            out[j] = x0 + (x1 - x0) * fraction;
        }
    }

    for (int ch = channels; ch < dest.getNumChannels(); ++ch)
        dest.clear (ch, 0, dest.getNumSamples());
}

bool AudioFileImport::decode (juce::AudioFormatManager& formats, const juce::File& file,
                              double targetRate, int capacity, Result& result)
{
    if (! file.existsAsFile())
        return false;

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return false;

    const double fileRate = reader->sampleRate;
    const juce::int64 fileLength = reader->lengthInSamples;
    const auto fileChannels = (int) reader->numChannels;

    // JUCE's PCM readers step through a file in chunks of a few kilobytes and cannot get past a
    // frame wider than one chunk, hence the bound on channels and sample width.
    if (! (fileRate > 0.0) || ! std::isfinite (fileRate) || fileLength <= 0
        || fileChannels < 1 || fileChannels > maxChannels || reader->bitsPerSample > 32)
        return false;

    if (endsBeforeItsLength (formats, *reader, file))
        return false;

    const bool resample = targetRate > 0.0 && std::isfinite (targetRate) && fileRate != targetRate;
    const double ratio = resample ? fileRate / targetRate : 1.0;

    // Before the processor knows its rate the loop keeps the file's rate, and 60 seconds of it.
    const int maxFrames = capacity > 0 ? capacity
                                       : (int) (maxLoopSeconds * juce::jmin (fileRate, maxUnpreparedRate));

    const int outputLength = resampledLength (fileLength, ratio, maxFrames);
    if (outputLength <= 0)
        return false;

    const auto framesToRead = (int) (resample ? sourceFramesNeeded (fileLength, ratio, outputLength)
                                              : (juce::int64) outputLength);
    const int channels = juce::jmin (2, fileChannels);

    juce::AudioBuffer<float> decoded (channels, framesToRead);
    if (! reader->read (decoded.getArrayOfWritePointers(), channels, 0, framesToRead))
        return false;

    if (resample)
    {
        juce::AudioBuffer<float> resampled (channels, outputLength);
        resampleLinear (decoded, fileLength, ratio, resampled);
        result.audio = std::move (resampled);
    }
    else
    {
        result.audio = std::move (decoded);
    }

    result.fileRate = fileRate;
    return true;
}

//==============================================================================================
void BrackwaterAudioProcessor::loadAudioFileIntoTrack (int trackIndex, const juce::File& file)
{
    if (trackIndex < 0 || trackIndex >= numTracks)
        return;

    auto& track = tracks[(size_t) trackIndex];
    const double currentRate = getSampleRate();

    AudioFileImport::Result imported;
    if (! AudioFileImport::decode (formatManager, file, currentRate, track.capacity, imported))
        return;

    // Until the host prepares the processor the loop stays at the file's rate; the track keeps
    // that rate as its own so that a preset saved meanwhile writes the audio at its true rate.
    if (! (currentRate > 0.0))
        track.sampleRate = imported.fileRate;

    setTrackLoopBuffer (trackIndex, imported.audio);
}

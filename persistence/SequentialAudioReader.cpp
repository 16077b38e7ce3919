/*
 * Serves an AudioFormatReader's random-access reads from audio decoded only forwards, one piece at
 * a time into pending, as 32-bit floats. Reads ahead of the position discard decoded frames; reads
 * behind it restart decoding from the beginning.
 */
#include "persistence/SequentialAudioReader.h"

SequentialAudioReader::SequentialAudioReader (juce::InputStream* sourceStream, const juce::String& name)
    : juce::AudioFormatReader (sourceStream, name)
{
    // With usesFloatingPointData set, the int buffers handed to readSamples carry float samples.
    usesFloatingPointData = true;
    bitsPerSample = 32;
}

bool SequentialAudioReader::readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                         juce::int64 startSampleInFile, int numSamples)
{
    const auto clearRest = [&]
    {
        for (int ch = 0; ch < numDestChannels; ++ch)
            if (destSamples[ch] != nullptr)
                juce::zeromem (destSamples[ch] + startOffsetInDestBuffer, (size_t) numSamples * sizeof (float));
    };

    if (startSampleInFile < position)
    {
        pieceFrames = pieceUsed = 0;
        position = 0;
        // A failed restart zeroes the request and reports failure.
        ended = ! restart();
        if (ended)
        {
            clearRest();
            return false;
        }
    }

    const int channels = juce::jmin (numDestChannels, (int) numChannels);

    while (numSamples > 0)
    {
        if (ended || startSampleInFile >= lengthInSamples)
            break;

        if (pieceUsed == pieceFrames)
        {
            // Clamped so a wrong count cannot read past pending. A zero-frame piece ends the
            // stream and cuts the length to what was decoded.
            pieceFrames = juce::jlimit (0, pending.getNumSamples(), decodeNextPiece (pending));
            pieceUsed = 0;

            if (pieceFrames == 0)
            {
                ended = true;
                lengthInSamples = juce::jmin (lengthInSamples, position);
                break;
            }
        }

        const int available = pieceFrames - pieceUsed;

        // Example: at position 1000, a request at 1500 with 312 frames left skips all 312,
        // reaching 1312.
        if (startSampleInFile > position)
        {
            const auto skip = (int) juce::jmin ((juce::int64) available, startSampleInFile - position);
            pieceUsed += skip;
            position += skip;
            continue;
        }

        const auto count = (int) juce::jmin ((juce::int64) juce::jmin (available, numSamples),
                                             lengthInSamples - startSampleInFile);

        for (int ch = 0; ch < juce::jmin (channels, pending.getNumChannels()); ++ch)
            if (destSamples[ch] != nullptr)
                std::memcpy (destSamples[ch] + startOffsetInDestBuffer, pending.getReadPointer (ch, pieceUsed),
                             (size_t) count * sizeof (float));

        pieceUsed += count;
        position += count;
        startSampleInFile += count;
        startOffsetInDestBuffer += count;
        numSamples -= count;
    }

    // Offset and count now mark only the unfilled tail, so only it is zeroed.
    clearRest();
    return true;
}

#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <limits>
#include <memory>

// Base of the readers of compressed audio (FLAC, Ogg Vorbis, MP3), whose decoders hand out a
// stream piece by piece from its first frame. Samples are floats.
//
// A compressed stream's header may claim any length, so `lengthInSamples` starts as no more than
// a bound: the length the header gives, or `unknownLength` when it gives none. Once a read
// reaches the end of what the stream really decodes, `lengthInSamples` drops to the frames it
// held, and those beyond read as silence. A caller that reads from the start in order therefore
// learns the true length from `lengthInSamples` after its reads, never decoding past the bound.
// Reading backwards restarts the decode; reading ahead decodes and drops the frames between.
class SequentialAudioReader : public juce::AudioFormatReader
{
public:
    static constexpr juce::int64 unknownLength = std::numeric_limits<juce::int64>::max();

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) final;

protected:
    SequentialAudioReader (juce::InputStream* sourceStream, const juce::String& name);

    // Decodes the next piece of the stream into `piece`, which the call sizes (numChannels
    // channels, at least the frames it returns), and returns its frame count: 0 once the stream
    // has ended or decodes no further.
    virtual int decodeNextPiece (juce::AudioBuffer<float>& piece) = 0;

    // Starts the decode again at the stream's first frame; false when it cannot.
    virtual bool restart() = 0;

private:
    juce::AudioBuffer<float> pending;
    int pieceFrames = 0;
    int pieceUsed = 0;          // frames of `piece` already handed out or skipped
    juce::int64 position = 0;   // stream frame of piece[pieceUsed]
    bool ended = false;
};

// A format read through a SequentialAudioReader: reading only, no writer.
class SequentialAudioFormat : public juce::AudioFormat
{
public:
    using juce::AudioFormat::AudioFormat;

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }

    using juce::AudioFormat::createWriterFor;

protected:
    // A Reader on the stream when its `opened()` says the stream is of the format; otherwise
    // null, with the stream deleted or left to the caller as asked.
    template <typename Reader>
    static juce::AudioFormatReader* openWith (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
    {
        auto reader = std::make_unique<Reader> (sourceStream);
        if (reader->opened())
            return reader.release();

        if (! deleteStreamIfOpeningFails)
            reader->input = nullptr;
        return nullptr;
    }
};


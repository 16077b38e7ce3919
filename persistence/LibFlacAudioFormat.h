#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// Reads FLAC files (".flac") through the system's libFLAC, decoding the stream in order from its
// first frame (see SequentialAudioReader): the length in STREAMINFO only bounds the frames taken,
// and a stream that ends early, or whose frames stop matching its STREAMINFO in channel count or
// sample size, ends there. Samples come out exactly as JUCE's own FLAC reader gives them.
// Reading only; no writer.
class LibFlacAudioFormat : public juce::AudioFormat
{
public:
    LibFlacAudioFormat();

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }

    using juce::AudioFormat::createWriterFor;
};

#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// Reads MP3 files (".mp3") through the system's libmpg123, decoding the stream in order from its
// first frame (see SequentialAudioReader). The length comes from a scan of the frame headers;
// frames that fail to decode end the stream there, as does a change of rate or channel count.
// Samples are libmpg123's 32-bit float output at the file's own rate, every frame included as
// the file holds it (no gapless trimming of the encoder's delay and padding). ID3v2 tags are
// skipped without being parsed. Reading only; no writer.
class Mpg123AudioFormat : public juce::AudioFormat
{
public:
    Mpg123AudioFormat();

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

#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// Reads Ogg Vorbis files (".ogg") through the system's libvorbisfile, decoding the stream in order
// from its first frame (see SequentialAudioReader). The file is read as a stream that cannot
// seek, so opening it looks at nothing but its first pages, and no length is claimed up front:
// the import takes what the stream decodes. A link whose channel count or rate differs from the
// first ends the stream, and a missing page is skipped, as libvorbisfile reports it. Samples come
// out exactly as libvorbisfile decodes them. Reading only; no writer.
class VorbisFileAudioFormat : public juce::AudioFormat
{
public:
    VorbisFileAudioFormat();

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

#pragma once

#include "persistence/SequentialAudioReader.h"

// Reads FLAC files (".flac") through the system's libFLAC, decoding the stream in order from its
// first frame (see SequentialAudioReader): the length in STREAMINFO only bounds the frames taken,
// and a stream that ends early, or whose frames stop matching its STREAMINFO in channel count or
// sample size, ends there. Samples come out exactly as JUCE's own FLAC reader gives them.
class LibFlacAudioFormat : public SequentialAudioFormat
{
public:
    LibFlacAudioFormat();

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
};

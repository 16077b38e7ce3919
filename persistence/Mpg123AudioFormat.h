#pragma once

#include "persistence/SequentialAudioReader.h"

// Reads MP3 files (".mp3") through the system's libmpg123, decoding the stream in order from its
// first frame (see SequentialAudioReader). The length comes from a scan of the frame headers;
// the stream ends early where libmpg123 stops decoding (it passes over damaged frames where it
// finds the next one) or where the rate or channel count changes.
// Samples are libmpg123's 32-bit float output at the file's own rate, every frame included as
// the file holds it (no gapless trimming of the encoder's delay and padding). ID3v2 tags are
// skipped without being parsed.
class Mpg123AudioFormat : public SequentialAudioFormat
{
public:
    Mpg123AudioFormat();

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
};

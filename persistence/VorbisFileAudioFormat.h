#pragma once

#include "persistence/SequentialAudioReader.h"

// Reads Ogg Vorbis files (".ogg") through the system's libvorbisfile, decoding the stream in order
// from its first frame (see SequentialAudioReader). The file is read as a stream that cannot
// seek, so opening it looks at nothing but its first pages, and no length is claimed up front:
// the import takes what the stream decodes. A link whose channel count or rate differs from the
// first ends the stream, and a missing page is skipped, as libvorbisfile reports it. Samples come
// out exactly as libvorbisfile decodes them.
class VorbisFileAudioFormat : public SequentialAudioFormat
{
public:
    VorbisFileAudioFormat();

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
};

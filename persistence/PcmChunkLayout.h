#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The chunks of a WAV or AIFF file as JUCE's reader of that format walks them, found by taking
// the reader's own steps before the reader is given the file.
//
// JUCE's WAV and AIFF readers parse metadata chunks in their constructors (cue points, sampler
// loops, broadcast and instrument data, text lists, XML, markers, comments, ...) and trust every
// count and size in them: a file of a few dozen bytes makes them allocate gigabytes, build
// strings for billions of claimed markers or read through a failed allocation. The import needs
// none of that metadata. So the walk notes where each such chunk begins, and MetadataHidingStream
// later presents it to the reader under the name of one harmless chunk of the same size that the
// reader only reads a fixed few bytes of. Since the walk and the reader take the same steps, the
// reader meets each renamed chunk where the walk found it, passes over it as before, and takes
// the same audio from the same place.
//
// The walk refuses what no real file holds and what would still harm the reader: more than
// `maxChunks` chunks, a WAV format chunk whose rate and byte rate make the reader divide
// INT_MIN by -1 or an extensible one with more channels than the reader has channel types for,
// an RF64 audio size past any file, a chunk to hide whose ID the reader would also take as the
// fields of a format, size or sound chunk too short to hold them.
struct PcmChunkLayout
{
    static constexpr int maxChunks = 4096;

    enum class Outcome
    {
        pcm,        // hand the file to the format's reader with `metadataChunks` hidden
        oggVorbis,  // a WAV file whose format chunk says Ogg Vorbis: JUCE's reader passes these to an Ogg reader
        refused
    };

    Outcome outcome = Outcome::refused;
    juce::String reason;                       // why the file was refused
    juce::int64 audioStart = -1;               // byte at which the reader takes the audio; -1: no audio chunk
    std::vector<juce::int64> metadataChunks;   // offsets of the IDs of the chunks to hide, ascending

    // Walk the file from the stream's current position, which is where it starts. The stream is
    // left anywhere.
    static PcmChunkLayout walkWav (juce::InputStream& in);
    static PcmChunkLayout walkAiff (juce::InputStream& in);

    // The harmless chunk each format's hidden chunks are presented as.
    static constexpr const char* wavStandIn = "acid";
    static constexpr const char* aiffStandIn = "basc";
};

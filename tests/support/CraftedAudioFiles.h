#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <vector>

// WAV and AIFF files assembled chunk by chunk, so that any size, count or order can be made
// wrong, and the 16-bit audio they carry.
namespace crafted_audio
{
    struct Chunk
    {
        juce::String id;                // four characters
        juce::MemoryBlock payload;
        juce::int64 claimedSize = -1;   // the size field; -1: the payload's true size
    };

    // Little-endian bytes of the given values, for chunk payloads.
    struct Bytes
    {
        Bytes& u8 (int v)        { out.writeByte ((char) v); return *this; }
        Bytes& u16 (int v)       { out.writeShort ((short) v); return *this; }
        Bytes& u32 (juce::int64 v) { out.writeInt ((int) (juce::uint32) v); return *this; }
        Bytes& u16be (int v)     { out.writeShortBigEndian ((short) v); return *this; }
        Bytes& u32be (juce::int64 v) { out.writeIntBigEndian ((int) (juce::uint32) v); return *this; }
        Bytes& text (const char* s) { out.write (s, strlen (s)); return *this; }
        Bytes& fill (int count, int v) { for (int i = 0; i < count; ++i) out.writeByte ((char) v); return *this; }
        juce::MemoryBlock block() const { return out.getMemoryBlock(); }
        operator juce::MemoryBlock() const { return block(); }

        juce::MemoryOutputStream out;
    };

    // A deterministic pattern of 16-bit samples, interleaved: frame f of channel c.
    inline int sampleValue (int frame, int channel) noexcept
    {
        return (int) std::lround (20000.0 * std::sin (0.05 * (frame + 1) * (channel + 1)));
    }

    inline juce::MemoryBlock pcm16 (int channels, int frames, bool bigEndian)
    {
        Bytes b;
        for (int f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c)
                bigEndian ? b.u16be (sampleValue (f, c)) : b.u16 (sampleValue (f, c));
        return b;
    }

    inline void writeChunks (juce::MemoryOutputStream& out, const std::vector<Chunk>& chunks, bool bigEndian)
    {
        for (const auto& chunk : chunks)
        {
            out.write (chunk.id.toRawUTF8(), 4);
            const auto size = (int) (juce::uint32) (chunk.claimedSize >= 0 ? chunk.claimedSize : (juce::int64) chunk.payload.getSize());
            bigEndian ? out.writeIntBigEndian (size) : out.writeInt (size);
            out.write (chunk.payload.getData(), chunk.payload.getSize());
            if (chunk.payload.getSize() % 2 != 0)
                out.writeByte (0);
        }
    }

    // A form of the given type holding the chunks: "RIFF" ... "WAVE" (little-endian sizes) or
    // "FORM" ... "AIFF" (big-endian); formSize -1: the true size.
    inline juce::MemoryBlock form (const char* formId, const char* type, const std::vector<Chunk>& chunks,
                                   bool bigEndian, juce::int64 formSize)
    {
        juce::MemoryOutputStream body;
        writeChunks (body, chunks, bigEndian);
        const auto size = (int) (juce::uint32) (formSize >= 0 ? formSize : (juce::int64) body.getDataSize() + 4);
        juce::MemoryOutputStream out;
        out.write (formId, 4);
        bigEndian ? out.writeIntBigEndian (size) : out.writeInt (size);
        out.write (type, 4);
        out << body;
        return out.getMemoryBlock();
    }

    inline juce::MemoryBlock wav (const std::vector<Chunk>& chunks, juce::int64 riffSize = -1)
    {
        return form ("RIFF", "WAVE", chunks, false, riffSize);
    }

    inline juce::MemoryBlock aiff (const std::vector<Chunk>& chunks, juce::int64 formSize = -1)
    {
        return form ("FORM", "AIFF", chunks, true, formSize);
    }

    inline Chunk wavFormat (int channels, int rate, int bits)
    {
        const int blockAlign = channels * bits / 8;
        return { "fmt ", Bytes().u16 (1).u16 (channels).u32 (rate).u32 (rate * blockAlign).u16 (blockAlign).u16 (bits) };
    }

    inline Chunk wavData16 (int channels, int frames) { return { "data", pcm16 (channels, frames, false) }; }

    // COMM with the rate as an 80-bit extended number (whole rates up to 2^31).
    inline Chunk aiffCommon (int channels, juce::int64 frames, int bits, int rate)
    {
        int exponent = 31;
        auto mantissa = (juce::uint32) rate;
        while ((mantissa & 0x80000000u) == 0)
        {
            mantissa <<= 1;
            --exponent;
        }
        return { "COMM", Bytes().u16be (channels).u32be (frames).u16be (bits).u16be (16383 + exponent).u32be (mantissa).u32be (0) };
    }

    inline Chunk aiffSound16 (int channels, int frames)
    {
        Bytes b;
        b.u32be (0).u32be (0);
        const auto samples = pcm16 (channels, frames, true);
        b.out.write (samples.getData(), samples.getSize());
        return { "SSND", b };
    }

    inline bool writeFile (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        return file.replaceWithData (bytes.getData(), bytes.getSize());
    }
}

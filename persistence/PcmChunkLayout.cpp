// The chunk walks mirror those of the WAV and AIFF readers of JUCE 7.0.5 (their constructors in
// juce_WavAudioFormat.cpp and juce_AiffAudioFormat.cpp), step for step: the same stream calls
// in the same order, the same ends, the same reasons to stop.
#include "persistence/PcmChunkLayout.h"

#include <limits>

namespace
{
    // A chunk ID as InputStream::readInt returns its four bytes.
    constexpr int chunkId (const char* name) noexcept
    {
        return (int) ((juce::uint32) (juce::uint8) name[0] | ((juce::uint32) (juce::uint8) name[1] << 8)
                      | ((juce::uint32) (juce::uint8) name[2] << 16) | ((juce::uint32) (juce::uint8) name[3] << 24));
    }

    bool isOneOf (int id, std::initializer_list<const char*> names) noexcept
    {
        for (auto* name : names)
            if (id == chunkId (name))
                return true;
        return false;
    }

    PcmChunkLayout refuse (PcmChunkLayout layout, const juce::String& reason)
    {
        layout.outcome = PcmChunkLayout::Outcome::refused;
        layout.reason = reason;
        layout.metadataChunks.clear();
        return layout;
    }

    const juce::String tooManyChunks = "The file has more than " + juce::String (PcmChunkLayout::maxChunks) + " chunks";

    // The bytes the reader takes as the fields of a format, size or sound chunk. A chunk shorter
    // than its fields has the reader take the next chunk's header as fields; were that chunk
    // hidden, the fields would change, so such a file is refused.
    struct FieldBytes
    {
        void add (juce::int64 start, juce::int64 length) { spans.push_back ({ start, start + length }); }

        PcmChunkLayout check (PcmChunkLayout layout) const
        {
            for (const auto offset : layout.metadataChunks)
                for (const auto& span : spans)
                    if (offset + 4 > span.getStart() && offset < span.getEnd())
                        return refuse (layout, "The file's chunks overlap");
            return layout;
        }

        std::vector<juce::Range<juce::int64>> spans;
    };
}

PcmChunkLayout PcmChunkLayout::walkWav (juce::InputStream& in)
{
    PcmChunkLayout layout;
    juce::uint64 end = 0;
    juce::int64 dataLength = 0;
    bool isRF64 = false;

    const auto firstChunkType = in.readInt();

    if (firstChunkType == chunkId ("RF64"))
    {
        in.skipNextBytes (4);
        isRF64 = true;
    }
    else if (firstChunkType == chunkId ("RIFF"))
    {
        const auto len = (juce::uint64) (juce::uint32) in.readInt();
        end = len + (juce::uint64) in.getPosition();
    }
    else
    {
        return refuse (layout, "Not a WAV file");
    }

    const auto startOfRiffChunk = in.getPosition();

    if (in.readInt() != chunkId ("WAVE"))
        return refuse (layout, "Not a WAV file");

    if (isRF64 && in.readInt() == chunkId ("ds64"))
    {
        const auto length = (juce::uint32) in.readInt();
        if (length < 28)
            return refuse (layout, "The RF64 size chunk is too short");

        const auto chunkEnd = in.getPosition() + length + (length & 1);
        end = (juce::uint64) in.readInt64() + (juce::uint64) startOfRiffChunk;
        dataLength = in.readInt64();
        in.setPosition (chunkEnd);

        // The reader adds this to a stream position; past 2^62 bytes no file is that large.
        if (dataLength > ((juce::int64) 1 << 62))
            return refuse (layout, "The RF64 audio size is larger than any file");
    }

    layout.outcome = Outcome::pcm;
    FieldBytes fields;
    int chunks = 0;

    while ((juce::uint64) in.getPosition() < end && ! in.isExhausted())
    {
        if (++chunks > maxChunks)
            return refuse (layout, tooManyChunks);

        const auto chunkStart = in.getPosition();
        const auto chunkType = in.readInt();
        const auto length = (juce::uint32) in.readInt();
        auto chunkEnd = in.getPosition() + length + (length & 1);

        if (chunkType == chunkId ("fmt "))
        {
            fields.add (in.getPosition(), length >= 40 ? 40 : 16);
            const auto format = (unsigned short) in.readShort();
            const auto channels = in.readShort();
            const auto rate = in.readInt();
            const auto bytesPerSecond = in.readInt();
            in.skipNextBytes (2);
            const auto bits = (unsigned int) (int) in.readShort();

            // The reader divides the byte rate by the rate when the sample size is over 64 bits.
            if (bits > 64 && rate == -1 && bytesPerSecond == std::numeric_limits<int>::min())
                return refuse (layout, "The WAV format chunk is damaged");

            // For an extensible format the reader names every channel beyond its speaker mask
            // with a channel type of its own, and has none past the 128th.
            if (format == 0xfffe && length >= 40 && channels > 128)
                return refuse (layout, "The file has " + juce::String (channels) + " channels");

            if (format == 0x674f || format == 0x6750 || format == 0x6751
                || format == 0x676f || format == 0x6770 || format == 0x6771)
            {
                layout.outcome = Outcome::oggVorbis;
                layout.metadataChunks.clear();
                return layout;
            }
        }
        else if (chunkType == chunkId ("data"))
        {
            if (isRF64 && dataLength > 0)
                chunkEnd = in.getPosition() + dataLength + (dataLength & 1);

            layout.audioStart = in.getPosition();
        }
        else if (isOneOf (chunkType, { "bext", "smpl", "inst", "INST", "cue ", "axml", "iXML", "LIST", "Trkn" }))
        {
            layout.metadataChunks.push_back (chunkStart);
        }
        else if (chunkType == chunkId (wavStandIn))
        {
            // Read as a fixed-size record: harmless as it stands.
        }
        else if (chunkEnd <= in.getPosition())
        {
            break;
        }

        in.setPosition (chunkEnd);
    }

    return fields.check (layout);
}

PcmChunkLayout PcmChunkLayout::walkAiff (juce::InputStream& in)
{
    PcmChunkLayout layout;

    if (in.readInt() != chunkId ("FORM"))
        return refuse (layout, "Not an AIFF file");

    const auto len = in.readIntBigEndian();
    const auto end = in.getPosition() + len;
    const auto nextType = in.readInt();

    if (nextType != chunkId ("AIFF") && nextType != chunkId ("AIFC"))
        return refuse (layout, "Not an AIFF file");

    layout.outcome = Outcome::pcm;
    FieldBytes fields;
    bool hasGotVer = false, hasGotData = false, hasGotType = false;
    int chunks = 0;

    while (in.getPosition() < end)
    {
        if (++chunks > maxChunks)
            return refuse (layout, tooManyChunks);

        const auto chunkStart = in.getPosition();
        const auto type = in.readInt();
        const auto length = (juce::uint32) in.readIntBigEndian();
        const auto chunkEnd = in.getPosition() + length;

        if (type == chunkId ("FVER"))
        {
            fields.add (in.getPosition(), 4);
            hasGotVer = true;
            const auto version = in.readIntBigEndian();
            if (version != 0 && version != (int) 0xa2805140)
                break;
        }
        else if (type == chunkId ("COMM"))
        {
            fields.add (in.getPosition(), length > 18 ? 22 : 18);
            hasGotType = true;
            in.readShortBigEndian();
            in.readIntBigEndian();
            in.readShortBigEndian();

            unsigned char rateBytes[10] {};
            in.read (rateBytes, 10);
            const int byte0 = rateBytes[0];

            if ((byte0 & 0x80) != 0 || byte0 <= 0x3F || byte0 > 0x40 || (byte0 == 0x40 && rateBytes[1] > 0x1C))
                break;

            if (length > 18 && ! isOneOf (in.readInt(), { "NONE", "twos", "sowt", "fl32", "FL32" }))
                break;
        }
        else if (type == chunkId ("SSND"))
        {
            fields.add (in.getPosition(), 4);
            hasGotData = true;
            const auto offset = in.readIntBigEndian();
            layout.audioStart = in.getPosition() + 4 + offset;
        }
        else if (isOneOf (type, { "MARK", "COMT", "INST", "cate" }))
        {
            layout.metadataChunks.push_back (chunkStart);
        }
        else if (type == chunkId (aiffStandIn))
        {
            // Read as a fixed-size record: harmless as it stands.
        }
        else if ((hasGotVer && hasGotData && hasGotType) || chunkEnd < in.getPosition() || in.isExhausted())
        {
            break;
        }

        in.setPosition (chunkEnd + (chunkEnd & 1));
    }

    return fields.check (layout);
}

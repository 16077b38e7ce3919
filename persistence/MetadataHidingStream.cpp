#include "persistence/MetadataHidingStream.h"

#include <algorithm>

MetadataHidingStream::MetadataHidingStream (std::unique_ptr<juce::InputStream> sourceStream,
                                            std::vector<juce::int64> chunkOffsets, const char* standInId)
    : source (std::move (sourceStream)), offsets (std::move (chunkOffsets))
{
    // The lower_bound search in read needs the offsets in ascending order.
    std::sort (offsets.begin(), offsets.end());
    std::copy (standInId, standInId + 4, standIn);
}

int MetadataHidingStream::read (void* destBuffer, int maxBytesToRead)
{
    const auto start = source->getPosition();
    const int count = source->read (destBuffer, maxBytesToRead);
    if (count <= 0 || offsets.empty())
        return count;

    // Every ID whose four bytes overlap [start, start + count).
    auto* dest = static_cast<char*> (destBuffer);
    const auto end = start + count;
    // Starting at start - 3 catches an ID that begins before the read: with an offset of 98 and a
    // read from 100, standIn[2] and standIn[3] go into dest[0] and dest[1].
    for (auto it = std::lower_bound (offsets.begin(), offsets.end(), start - 3); it != offsets.end() && *it < end; ++it)
        for (int i = 0; i < 4; ++i)
            if (const auto at = *it + i; at >= start && at < end)
                dest[at - start] = standIn[i];

    return count;
}

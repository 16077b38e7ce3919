#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

// A file stream that shows the file unchanged except for the chunk IDs at given offsets, which
// read as a stand-in ID (see PcmChunkLayout). Positions, lengths and the end behave exactly as
// the file stream underneath.
class MetadataHidingStream : public juce::InputStream
{
public:
    MetadataHidingStream (std::unique_ptr<juce::InputStream> source, std::vector<juce::int64> chunkOffsets,
                          const char* standInId);

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 newPosition) override { return source->setPosition (newPosition); }
    int read (void* destBuffer, int maxBytesToRead) override;

private:
    std::unique_ptr<juce::InputStream> source;
    std::vector<juce::int64> offsets; // ascending
    char standIn[4];
};

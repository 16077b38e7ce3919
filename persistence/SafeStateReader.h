#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

// Readers for stored trees and XML that look at the bytes before the framework's own readers do.
// Those readers trust their input: a crafted count makes them allocate or loop without end, deep
// nesting exhausts the stack, and a document type declaration lets XML entities expand without
// bound. Data is handed on only when every count fits in the bytes that remain, nesting stays
// shallow, text is valid UTF-8 and the whole is no larger than any real state.
namespace SafeStateReader
{
    // Bounds no state this plug-in writes comes near.
    constexpr juce::int64 maxTreeBytes = 32 * 1024 * 1024;
    constexpr int maxTreeItems = 1000000;   // trees, properties and array elements together
    constexpr int maxNestingDepth = 64;     // trees in trees, arrays in arrays, XML elements
    constexpr juce::int64 maxXmlBytes = 32 * 1024 * 1024;

    // Result of looking at a tree in the framework's stream form.
    struct TreeScan
    {
        bool acceptable = false;    // safe to hand to the framework's reader
        juce::int64 numBytes = 0;   // bytes the framework's reader will consume
    };

    // Looks at the tree starting at data. A tree whose type is empty (a lone zero byte) is
    // acceptable: the framework reads it as an invalid tree of one byte.
    TreeScan scanTree (const void* data, size_t size);

    // Reads a tree at the stream's position. An acceptable tree is read by the framework and the
    // stream left right after it; anything else gives an invalid tree and leaves the stream
    // exhausted, as nothing after damaged data can be trusted.
    juce::ValueTree readTree (juce::InputStream& in);

    // Reads a tree that makes up all of data (invalid when refused).
    juce::ValueTree readTree (const void* data, size_t size);

    // True when XML text may be handed to the framework's parser: no document type declaration,
    // element nesting within maxNestingDepth, size within maxXmlBytes.
    bool isAcceptableXml (const juce::String& text);

    // Parses XML text after that check; null when refused or not well-formed.
    std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text);

    // The framework's packed binary XML (as made by AudioProcessor::copyXmlToBinary), unpacked
    // and parsed with the checks above; null when the data is not of that form.
    std::unique_ptr<juce::XmlElement> xmlFromBinary (const void* data, int sizeInBytes);

    // True when the bytes are valid UTF-8 (zero bytes included).
    bool isValidUtf8 (const void* data, size_t size) noexcept;
}

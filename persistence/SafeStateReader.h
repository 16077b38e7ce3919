#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

// Readers for stored trees and XML that look at the bytes before anything is built from them.
// The framework's own readers trust their input: a crafted count makes them allocate or loop
// without end, deep nesting exhausts the stack, one damaged size leaves them reading the rest of
// a state from the wrong place, and a document type declaration lets XML entities expand
// without bound. Trees are therefore read here, from the framework's stream form, with every
// count and size checked against the bytes actually present.
namespace SafeStateReader
{
    // Limits on the shape of a tree, far above any state this plug-in writes: they keep a
    // crafted tree from exhausting the stack or turning a few bytes into much more memory.
    constexpr int maxTreeItems = 1000000;   // trees, properties and array elements together
    constexpr int maxNestingDepth = 64;     // trees in trees, arrays in arrays, XML elements
    constexpr juce::int64 maxXmlBytes = 32 * 1024 * 1024;

    // What reading a tree gave.
    struct TreeRead
    {
        // False when the bytes cannot be walked as a tree: a count or size runs past the bytes
        // present, a text has no end, or the shape limits are passed. Nothing after such bytes
        // can be located, so the caller should take nothing from the stream.
        bool walked = false;
        // The tree read; invalid when the stream held the empty tree (a lone zero byte).
        juce::ValueTree tree;
        // Bytes the tree takes in the stream.
        juce::int64 numBytes = 0;
        // Damaged properties and empty child trees that were left out; their own sizes kept
        // the walk in step with the stream.
        int numSkipped = 0;
    };

    // Reads the tree at the stream's position. A walked tree leaves the stream right after it;
    // otherwise the stream is put back where it was. Any well-formed tree is taken, whatever
    // bytes its names and texts hold (invalid UTF-8 becomes U+FFFD). A property whose value
    // does not fill exactly the size stored before it, whose name is empty, or whose kind is
    // unknown is left out, and so is an empty child tree; the rest of the tree is read.
    TreeRead readTree (juce::InputStream& in);

    // Reads the tree at the start of data.
    TreeRead readTree (const void* data, size_t size);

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

    // The text of UTF-8 bytes up to the first zero byte, each byte of an invalid sequence
    // becoming U+FFFD.
    juce::String textFromBytes (const void* data, size_t size);
}

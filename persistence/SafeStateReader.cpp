#include "persistence/SafeStateReader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <limits>
#include <vector>

namespace SafeStateReader
{
namespace
{
    //==========================================================================================
    // Walks a tree in the framework's stream form exactly as ValueTree::readFromStream and
    // var::readFromStream will read it, refusing anything they would mishandle.
    class TreeScanner
    {
    public:
        TreeScanner (const juce::uint8* d, size_t n) noexcept : data (d), size (n) {}

        enum class Node { refused, invalid, valid };

        Node scanNode (int depth)
        {
            if (depth > maxNestingDepth || ! countItem())
                return Node::refused;

            size_t typeLength = 0;
            if (! scanString (typeLength))
                return Node::refused;
            if (typeLength == 0)
                return Node::invalid;

            int numProperties = 0;
            if (! readCount (numProperties))
                return Node::refused;

            for (int i = 0; i < numProperties; ++i)
            {
                size_t nameLength = 0;
                if (! countItem() || ! scanString (nameLength) || nameLength == 0 || ! scanVar (depth + 1))
                    return Node::refused;
            }

            int numChildren = 0;
            if (! readCount (numChildren))
                return Node::refused;

            for (int i = 0; i < numChildren; ++i)
            {
                const auto child = scanNode (depth + 1);
                if (child == Node::refused)
                    return Node::refused;
                if (child == Node::invalid)
                    break; // the reader stops this tree's children at an invalid child
            }

            return Node::valid;
        }

        size_t position() const noexcept { return pos; }

    private:
        enum Marker { intMarker = 1, boolTrue, boolFalse, doubleMarker, stringMarker, int64Marker, arrayMarker, binaryMarker };

        size_t remaining() const noexcept { return size - pos; }

        bool countItem() noexcept { return ++items <= maxTreeItems; }

        bool skip (size_t n) noexcept
        {
            if (n > remaining())
                return false;
            pos += n;
            return true;
        }

        // A zero-terminated UTF-8 string; its length excludes the zero.
        bool scanString (size_t& length) noexcept
        {
            const auto* start = data + pos;
            const auto* end = static_cast<const juce::uint8*> (std::memchr (start, 0, remaining()));
            if (end == nullptr)
                return false;

            length = (size_t) (end - start);
            pos += length + 1;
            return isValidUtf8 (start, length);
        }

        // The framework's compressed int, refusing the forms its reader mishandles.
        bool readCompressedInt (int& value) noexcept
        {
            if (remaining() < 1)
                return false;

            const auto sizeByte = data[pos++];
            const int numBytes = sizeByte & 0x7f;
            if (numBytes > 4 || (size_t) numBytes > remaining())
                return false;

            juce::uint32 bits = 0;
            for (int i = 0; i < numBytes; ++i)
                bits |= (juce::uint32) data[pos++] << (8 * i);

            const auto magnitude = (juce::int64) (juce::int32) bits;
            const auto result = (sizeByte & 0x80) != 0 ? -magnitude : magnitude;
            if (result < std::numeric_limits<int>::min() || result > std::numeric_limits<int>::max())
                return false;

            value = (int) result;
            return true;
        }

        // A count of things that each take at least one byte.
        bool readCount (int& count) noexcept
        {
            return readCompressedInt (count) && count >= 0 && (size_t) count <= remaining();
        }

        bool scanVar (int depth)
        {
            if (depth > maxNestingDepth)
                return false;

            int numBytes = 0;
            if (! readCompressedInt (numBytes) || numBytes < 0)
                return false;
            if (numBytes == 0)
                return true;
            if (remaining() < 1)
                return false;

            const auto marker = data[pos++];
            const auto payload = (size_t) numBytes - 1;

            switch (marker)
            {
                case intMarker:     return skip (4);
                case int64Marker:   return skip (8);
                case doubleMarker:  return skip (8);
                case boolTrue:
                case boolFalse:     return true;

                case stringMarker:
                {
                    if (payload > remaining() || ! isValidUtf8 (data + pos, payload))
                        return false;
                    pos += payload;
                    return true;
                }

                case arrayMarker:
                {
                    int count = 0;
                    if (! readCount (count))
                        return false;

                    for (int i = 0; i < count; ++i)
                        if (! countItem() || ! scanVar (depth + 1))
                            return false;
                    return true;
                }

                case binaryMarker:
                default:            return skip (payload);
            }
        }

        const juce::uint8* data;
        size_t size;
        size_t pos = 0;
        int items = 0;
    };

    //==========================================================================================
    // A strict well-formedness check of XML text before the framework's parser sees it. It takes
    // the subset the framework writes: an optional header, elements with quoted attributes,
    // text, comments and CDATA, the five named entities and short numeric ones. Nesting is
    // counted without recursion.
    class XmlChecker
    {
    public:
        XmlChecker (const char* t, size_t n) noexcept : text (t), size (n) {}

        bool check()
        {
            skipSpace();
            if (startsWith ("<?xml"))
            {
                if (! skipPast ("?>"))
                    return false;
            }

            skipSpaceAndComments();

            if (! element())
                return false;

            while (! openTags.empty())
            {
                if (! content())
                    return false;
            }

            return true;
        }

    private:
        bool atEnd() const noexcept { return pos >= size; }
        char peek (size_t ahead = 0) const noexcept { return pos + ahead < size ? text[pos + ahead] : 0; }

        bool startsWith (const char* s) const noexcept
        {
            const auto n = std::strlen (s);
            return size - pos >= n && std::memcmp (text + pos, s, n) == 0;
        }

        bool skipPast (const char* s) noexcept
        {
            const auto n = std::strlen (s);
            for (; pos + n <= size; ++pos)
            {
                if (std::memcmp (text + pos, s, n) == 0)
                {
                    pos += n;
                    return true;
                }
            }
            return false;
        }

        static bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

        static bool isNameChar (char c) noexcept
        {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                   || c == '_' || c == '-' || c == ':' || c == '.';
        }

        void skipSpace() noexcept
        {
            while (! atEnd() && isSpace (peek()))
                ++pos;
        }

        bool skipSpaceAndComments() noexcept
        {
            for (;;)
            {
                skipSpace();
                if (! startsWith ("<!--"))
                    return true;
                pos += 4;
                if (! skipPast ("-->"))
                    return false;
            }
        }

        bool name (std::string& out)
        {
            const auto start = pos;
            while (! atEnd() && isNameChar (peek()))
                ++pos;
            out.assign (text + start, pos - start);
            return pos > start;
        }

        bool entity() noexcept
        {
            ++pos; // '&'
            for (const char* named : { "amp;", "quot;", "apos;", "lt;", "gt;" })
            {
                if (startsWith (named))
                {
                    pos += std::strlen (named);
                    return true;
                }
            }

            if (peek() != '#')
                return false;
            ++pos;

            const bool hex = peek() == 'x' || peek() == 'X';
            if (hex)
                ++pos;

            int digits = 0;
            while (! atEnd() && peek() != ';')
            {
                const char c = peek();
                const bool ok = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) c) >= 0
                                    : (c >= '0' && c <= '9');
                if (! ok || ++digits > (hex ? 6 : 7))
                    return false;
                ++pos;
            }

            if (digits == 0 || atEnd())
                return false;
            ++pos; // ';'
            return true;
        }

        // '<' name attributes ('/>' | '>'); pushes the tag when it stays open.
        bool element()
        {
            if (peek() != '<')
                return false;
            ++pos;

            std::string tag;
            if (! name (tag))
                return false;

            for (;;)
            {
                const bool hadSpace = ! atEnd() && isSpace (peek());
                skipSpace();

                if (peek() == '/' && peek (1) == '>')
                {
                    pos += 2;
                    return true;
                }

                if (peek() == '>')
                {
                    ++pos;
                    if ((int) openTags.size() >= maxNestingDepth)
                        return false;
                    openTags.push_back (std::move (tag));
                    return true;
                }

                std::string attribute;
                if (! hadSpace || ! name (attribute))
                    return false;
                skipSpace();
                if (peek() != '=')
                    return false;
                ++pos;
                skipSpace();

                const char quote = peek();
                if (quote != '"' && quote != '\'')
                    return false;
                ++pos;

                for (;;)
                {
                    if (atEnd())
                        return false;
                    const char c = peek();
                    if (c == quote)
                    {
                        ++pos;
                        break;
                    }
                    if (c == '<')
                        return false;
                    if (c == '&')
                    {
                        if (! entity())
                            return false;
                        continue;
                    }
                    ++pos;
                }
            }
        }

        // One piece of the open element's content: text, an entity, a comment, CDATA, a child
        // element or the closing tag.
        bool content()
        {
            if (atEnd())
                return false;

            const char c = peek();
            if (c == '&')
                return entity();

            if (c != '<')
            {
                ++pos;
                return true;
            }

            if (startsWith ("<!--"))
            {
                pos += 4;
                return skipPast ("-->");
            }

            if (startsWith ("<![CDATA["))
            {
                pos += 9;
                return skipPast ("]]>");
            }

            if (peek (1) == '/')
            {
                pos += 2;
                std::string tag;
                if (! name (tag) || tag != openTags.back())
                    return false;
                skipSpace();
                if (peek() != '>')
                    return false;
                ++pos;
                openTags.pop_back();
                return true;
            }

            return element();
        }

        const char* text;
        size_t size;
        size_t pos = 0;
        std::vector<std::string> openTags;
    };
}

//==============================================================================================
bool isValidUtf8 (const void* data, size_t size) noexcept
{
    const auto* s = static_cast<const juce::uint8*> (data);
    size_t i = 0;

    while (i < size)
    {
        const auto c = s[i];
        int extra = 0;
        juce::uint32 minimum = 0;
        juce::uint32 code = 0;

        if (c < 0x80)               { ++i; continue; }
        else if ((c & 0xe0) == 0xc0) { extra = 1; code = c & 0x1fu; minimum = 0x80; }
        else if ((c & 0xf0) == 0xe0) { extra = 2; code = c & 0x0fu; minimum = 0x800; }
        else if ((c & 0xf8) == 0xf0) { extra = 3; code = c & 0x07u; minimum = 0x10000; }
        else                         return false;

        if ((size_t) extra >= size - i)
            return false;

        for (int k = 1; k <= extra; ++k)
        {
            const auto next = s[i + (size_t) k];
            if ((next & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3fu);
        }

        if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;

        i += (size_t) extra + 1;
    }

    return true;
}

TreeScan scanTree (const void* data, size_t size)
{
    TreeScanner scanner (static_cast<const juce::uint8*> (data), juce::jmin (size, (size_t) maxTreeBytes));
    const auto node = scanner.scanNode (0);

    TreeScan result;
    result.acceptable = node != TreeScanner::Node::refused;
    result.numBytes = (juce::int64) scanner.position();
    return result;
}

juce::ValueTree readTree (const void* data, size_t size)
{
    const auto scan = scanTree (data, size);
    if (! scan.acceptable)
        return {};

    juce::MemoryInputStream in (data, (size_t) scan.numBytes, false);
    return juce::ValueTree::readFromStream (in);
}

juce::ValueTree readTree (juce::InputStream& in)
{
    const auto start = in.getPosition();

    juce::MemoryBlock copy;
    const void* data = nullptr;
    size_t available = 0;

    if (auto* memory = dynamic_cast<juce::MemoryInputStream*> (&in))
    {
        data = static_cast<const char*> (memory->getData()) + start;
        available = memory->getDataSize() - (size_t) start;
    }
    else
    {
        in.readIntoMemoryBlock (copy, maxTreeBytes);
        data = copy.getData();
        available = copy.getSize();
    }

    const auto scan = scanTree (data, available);
    if (! scan.acceptable)
    {
        in.setPosition (start + (juce::int64) available);
        return {};
    }

    juce::MemoryInputStream treeBytes (data, (size_t) scan.numBytes, false);
    auto tree = juce::ValueTree::readFromStream (treeBytes);
    in.setPosition (start + scan.numBytes);
    return tree;
}

bool isAcceptableXml (const juce::String& text)
{
    const auto numBytes = text.getNumBytesAsUTF8();
    if (numBytes == 0 || (juce::int64) numBytes > maxXmlBytes)
        return false;

    return XmlChecker (text.toRawUTF8(), numBytes).check();
}

std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text)
{
    if (! isAcceptableXml (text))
        return {};
    return juce::parseXML (text);
}

std::unique_ptr<juce::XmlElement> xmlFromBinary (const void* data, int sizeInBytes)
{
    // The packed form: a magic number, the text's length, the text and a zero byte.
    constexpr juce::uint32 magicXmlNumber = 0x21324356;

    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magicXmlNumber)
        return {};

    const auto stringLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (stringLength <= 0)
        return {};

    const auto* text = static_cast<const char*> (data) + 8;
    auto length = (size_t) juce::jmin (sizeInBytes - 8, stringLength);
    if ((juce::int64) length > maxXmlBytes)
        return {};

    if (const auto* zero = std::memchr (text, 0, length))
        length = (size_t) (static_cast<const char*> (zero) - text);

    if (! isValidUtf8 (text, length))
        return {};

    return parseXml (juce::String::fromUTF8 (text, (int) length));
}
}

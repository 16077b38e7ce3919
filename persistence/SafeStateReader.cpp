/*
 * Reads the framework's binary tree form and its packed XML without trusting any count or size in
 * them. ByteSource gives TreeBuilder its bytes. Those bytes are either a caller's block as it
 * stands or a stream copied into a growing buffer only as far as each read needs. TreeBuilder
 * walks the tree recursively, fetches every range before touching it, and charges every tree,
 * property and array element to one item budget. The readTree overloads wrap their input in a
 * ByteSource and, for a stream, set its position from how far the walk got. XML text passes
 * XmlChecker, a flat scan with its own stack of open tags, before the framework parser sees it.
 */
#include "persistence/SafeStateReader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <limits>
#include <vector>

namespace SafeStateReader
{
namespace
{
    //==========================================================================================
    // The bytes a tree is read from: a block in memory, or a stream read ahead on demand, so
    // that no more is held than the tree itself takes (plus one read-ahead step).
    class ByteSource
    {
    public:
        // Memory mode: every byte is readable from the start, so fetch only checks bounds and
        // never copies.
        ByteSource (const juce::uint8* d, size_t n) noexcept : data (d), available (n), total (n) {}

        explicit ByteSource (juce::InputStream& in) : stream (&in)
        {
            const auto remaining = in.getNumBytesRemaining();
            // An unknown length (a negative remaining count) is taken as unbounded; the real end
            // is then found when a read comes back short.
            total = remaining >= 0 ? (size_t) remaining : std::numeric_limits<size_t>::max();
        }

        // Makes bytes [0, end) readable; false when the data holds fewer.
        bool fetch (size_t end)
        {
            if (end <= available)
                return true;
            // A block in memory cannot grow, and a known stream length bounds every request.
            if (stream == nullptr || end > total)
                return false;

            // At least what is missing; otherwise steps that double what is held, up to the end.
            const size_t target = juce::jmax (end, juce::jmin (total, juce::jmax ((size_t) 65536, 2 * available)));
            // Example with a 1,000,000-byte stream: asking for 10 bytes first reads 65,536; asking
            // next for 70,000 reads on to 131,072, twice what was held, so many small fetches cost
            // few reads. ensureSize keeps the bytes already held.
            storage.ensureSize (target);

            while (available < target)
            {
                // Each read is capped at 2^30 bytes so the count fits the int that
                // InputStream::read takes.
                const auto step = (int) juce::jmin (target - available, (size_t) 1 << 30);
                const int got = stream->read (static_cast<char*> (storage.getData()) + available, step);
                if (got <= 0)
                    break;
                available += (size_t) got;
            }

            // Taken after every growth, since ensureSize may move the storage; a pointer from at()
            // taken before a fetch must not be used after it.
            data = static_cast<const juce::uint8*> (storage.getData());
            // Lowering total makes every later fetch beyond this point fail at once, without
            // asking the stream again.
            if (available < end)
                total = available; // the stream ended early
            return available >= end;
        }

        // Bytes left from pos on, as far as is known without reading them.
        size_t remainingFrom (size_t pos) const noexcept { return total > pos ? total - pos : 0; }

        // Finds the first zero byte at or after from.
        bool findZero (size_t from, size_t& zeroAt)
        {
            // Scans what is held, then grows the held bytes by one fetch (which reads ahead in the
            // steps above) and scans only the newly added part, until a zero appears or the data
            // runs out.
            for (size_t searched = from;;)
            {
                if (searched < available)
                {
                    if (const auto* zero = std::memchr (data + searched, 0, available - searched))
                    {
                        // The offset is absolute, counted from the start of data.
                        zeroAt = (size_t) (static_cast<const juce::uint8*> (zero) - data);
                        return true;
                    }
                    searched = available;
                }
                if (! fetch (available + 1))
                    return false;
            }
        }

        // Valid only for positions already made readable by fetch.
        const juce::uint8* at (size_t pos) const noexcept { return data + pos; }

    private:
        juce::InputStream* stream = nullptr;
        juce::MemoryBlock storage;
        // Points into the caller's block in memory mode and into storage in stream mode.
        const juce::uint8* data = nullptr;
        size_t available = 0;
        // Upper bound on the bytes the source can give: exact for a block or a stream of known
        // length, lowered when a stream ends early.
        size_t total = 0;
    };

    //==========================================================================================
    // Builds a tree from the framework's stream form (ValueTree::writeToStream, whose
    // properties are var::writeToStream values). Every count is checked against the bytes
    // present; every property value is read within the size stored before it.
    class TreeBuilder
    {
    public:
        explicit TreeBuilder (ByteSource& s) noexcept : source (s) {}

        // unreadable ends the whole read, since nothing after it can be located; empty is a tree
        // whose type is the empty text, stored as a single zero byte.
        enum class Node { unreadable, empty, tree };

        // Reads the type, then the properties in order (each a name, a compressed size and a
        // value), then the children recursively. A damaged value is stepped over by its stored
        // size; only a broken count or size, a text without end or a passed limit ends the walk.
        Node readNode (int depth, juce::ValueTree& out)
        {
            if (depth > maxNestingDepth || ! countItem())
                return Node::unreadable;

            juce::String type;
            if (! readText (type))
                return Node::unreadable;
            if (type.isEmpty())
                return Node::empty;

            juce::ValueTree tree { juce::Identifier (type) };

            int numProperties = 0;
            // A crafted huge count fails here, because readCount bounds it by the bytes left.
            if (! readCount (numProperties))
                return Node::unreadable;

            for (int i = 0; i < numProperties; ++i)
            {
                juce::String name;
                int numBytes = 0;
                // The size is checked against the bytes left before the fetch, so a stream of
                // known length is never asked for more than it holds. The whole value is fetched
                // here, so readValue touches only held bytes.
                if (! countItem() || ! readText (name) || ! readCompressedInt (numBytes) || numBytes < 0
                    || (size_t) numBytes > source.remainingFrom (pos) || ! source.fetch (pos + (size_t) numBytes))
                    return Node::unreadable;

                const size_t end = pos + (size_t) numBytes;
                juce::var value;
                // A property with an empty name is counted as damaged and left out, but its bytes
                // are still stepped over.
                const auto outcome = name.isEmpty() ? Value::damaged : readValue (pos, end, depth + 1, value);
                if (outcome == Value::beyondLimits)
                    return Node::unreadable;

                if (outcome == Value::intact)
                    tree.setProperty (juce::Identifier (name), value, nullptr);
                else
                    ++numSkipped;
                // Moving to the stored end, not to where parsing stopped, keeps the walk in step
                // even after a damaged value.
                pos = end;
            }

            int numChildren = 0;
            if (! readCount (numChildren))
                return Node::unreadable;

            for (int i = 0; i < numChildren; ++i)
            {
                juce::ValueTree child;
                const auto node = readNode (depth + 1, child);
                if (node == Node::unreadable)
                    return Node::unreadable;
                if (node == Node::empty)
                    ++numSkipped; // a writer never stores one: one zero byte, so the walk stays in step
                else
                    tree.appendChild (child, nullptr);
            }

            out = tree;
            return Node::tree;
        }

        size_t position() const noexcept { return pos; }
        int skipped() const noexcept { return numSkipped; }

    private:
        // The kind byte that leads each value, numbered as in the framework's var stream form:
        // intMarker is 1 and undefinedMarker is 9.
        enum Marker { intMarker = 1, boolTrue, boolFalse, doubleMarker, stringMarker, int64Marker, arrayMarker,
                      binaryMarker, undefinedMarker };
        enum class Value { intact, damaged, beyondLimits };

        // One budget for the whole read, shared by trees, properties and array elements; once
        // passed it stays passed.
        bool countItem() noexcept { return ++items <= maxTreeItems; }

        // A zero-terminated text at pos.
        bool readText (juce::String& text)
        {
            size_t zero = 0;
            if (! source.findZero (pos, zero))
                return false;
            // The text leaves out the terminating zero and may hold any bytes; pos moves past the
            // zero.
            text = textFromBytes (source.at (pos), zero - pos);
            pos = zero + 1;
            return true;
        }

        // The framework's compressed int in [from, end), refusing the forms its reader mishandles.
        static bool decodeCompressedInt (const juce::uint8* bytes, size_t& from, size_t end, int& value) noexcept
        {
            if (from >= end)
                return false;

            // The first byte's low seven bits give the count of little-endian bytes that follow,
            // and its top bit a minus sign. Example: 02 2C 01 gives 0x012C = 300 and moves from by
            // 3; 81 05 gives -5; 00 gives 0.
            const auto sizeByte = bytes[from];
            const size_t numBytes = sizeByte & 0x7fu;
            if (numBytes > 4 || numBytes > end - from - 1)
                return false;

            juce::uint32 bits = 0;
            for (size_t i = 0; i < numBytes; ++i)
                bits |= (juce::uint32) bytes[from + 1 + i] << (8 * i);

            // The bytes are read as a signed 32-bit value before the sign applies. For example,
            // sign bit with 00 00 00 80 gives -(-2^31) = 2^31, which does not fit an int and is
            // refused below.
            const auto magnitude = (juce::int64) (juce::int32) bits;
            const auto result = (sizeByte & 0x80) != 0 ? -magnitude : magnitude;
            if (result < std::numeric_limits<int>::min() || result > std::numeric_limits<int>::max())
                return false;

            value = (int) result;
            // from moves only on success.
            from += 1 + numBytes;
            return true;
        }

        bool readCompressedInt (int& value)
        {
            // Fetches the size byte, then exactly the bytes it announces; the decode gets at(0)
            // because it works in absolute offsets.
            if (! source.fetch (pos + 1))
                return false;
            const size_t numBytes = *source.at (pos) & 0x7fu;
            if (numBytes > 4 || ! source.fetch (pos + 1 + numBytes))
                return false;
            return decodeCompressedInt (source.at (0), pos, pos + 1 + numBytes, value);
        }

        // A count of things that each take at least one byte.
        bool readCount (int& count)
        {
            // Each counted item takes at least one byte, so a larger count cannot be right. For a
            // stream of unknown length this bound is loose, and the item budget and failing
            // fetches stop the walk instead.
            return readCompressedInt (count) && count >= 0 && (size_t) count <= source.remainingFrom (pos);
        }

        template <typename T>
        T littleEndian (size_t from) const noexcept
        {
            T value;
            // memcpy, since a value may start at any byte offset.
            std::memcpy (&value, source.at (from), sizeof (T));
            return value; // the framework stores little-endian; this plug-in builds for little-endian hosts
        }

        // One value that fills [from, end) exactly; its bytes are all present.
        Value readValue (size_t from, size_t end, int depth, juce::var& value)
        {
            // Array elements add depth too, so nested arrays count toward the same limit as nested
            // trees.
            if (depth > maxNestingDepth)
                return Value::beyondLimits;
            // A stored size of zero holds no marker and is read as a void value.
            if (from == end)
            {
                value = juce::var();
                return Value::intact;
            }

            const auto marker = *source.at (from);
            const size_t start = from + 1;
            // Each fixed-size kind must fill its stored size exactly: an int stored with size 5 is
            // marker 1 plus four bytes, while the same int stored with size 6 is damaged.
            const size_t payload = end - start;

            switch (marker)
            {
                case intMarker:       if (payload != 4) return Value::damaged; value = littleEndian<juce::int32> (start); return Value::intact;
                case int64Marker:     if (payload != 8) return Value::damaged; value = littleEndian<juce::int64> (start); return Value::intact;
                case doubleMarker:    if (payload != 8) return Value::damaged; value = littleEndian<double> (start); return Value::intact;
                case boolTrue:
                case boolFalse:       if (payload != 0) return Value::damaged; value = (marker == boolTrue); return Value::intact;
                case undefinedMarker: if (payload != 0) return Value::damaged; value = juce::var(); return Value::intact;
                // A stored string carries its terminating zero, which textFromBytes cuts off.
                case stringMarker:    value = textFromBytes (source.at (start), payload); return Value::intact;
                case binaryMarker:    value = juce::MemoryBlock (source.at (start), payload); return Value::intact;

                case arrayMarker:
                {
                    size_t cursor = start;
                    int count = 0;
                    // Array: a compressed count, then for each element a compressed size and that
                    // many bytes. The count cannot pass the bytes left, since each element takes
                    // at least its size byte.
                    if (! decodeCompressedInt (source.at (0), cursor, end, count) || count < 0 || (size_t) count > end - cursor)
                        return Value::damaged;

                    juce::Array<juce::var> elements;
                    for (int i = 0; i < count; ++i)
                    {
                        int numBytes = 0;
                        // An element is charged before it is read, so a long array cannot escape
                        // the item budget.
                        if (! countItem())
                            return Value::beyondLimits;
                        if (! decodeCompressedInt (source.at (0), cursor, end, numBytes) || numBytes < 0
                            || (size_t) numBytes > end - cursor)
                            return Value::damaged;

                        juce::var element;
                        const auto outcome = readValue (cursor, cursor + (size_t) numBytes, depth + 1, element);
                        // A damaged element makes the whole array damaged, so the property is left
                        // out whole, never kept with elements missing.
                        if (outcome != Value::intact)
                            return outcome;
                        elements.add (std::move (element));
                        cursor += (size_t) numBytes;
                    }

                    // Bytes left after the last element mean the count and the size disagree.
                    if (cursor != end)
                        return Value::damaged;
                    value = std::move (elements);
                    return Value::intact;
                }

                default:              return Value::damaged;
            }
        }

        ByteSource& source;
        size_t pos = 0;
        int items = 0;
        int numSkipped = 0;
    };

    TreeRead buildTree (ByteSource& source)
    {
        TreeBuilder builder (source);
        TreeRead result;
        juce::ValueTree tree;
        const auto node = builder.readNode (0, tree);

        // An empty root still counts as walked: the tree stays invalid and numBytes is 1.
        result.walked = node != TreeBuilder::Node::unreadable;
        if (result.walked)
        {
            result.tree = tree;
            result.numBytes = (juce::int64) builder.position();
            result.numSkipped = builder.skipped();
        }
        return result;
    }

    // Length of the valid UTF-8 sequence at s (n bytes available) and its code point; 0 when
    // the bytes there are not one.
    size_t utf8Sequence (const juce::uint8* s, size_t n, juce::uint32& code) noexcept
    {
        const auto c = s[0];
        size_t extra = 0;
        juce::uint32 minimum = 0;

        // The lead byte gives the number of continuation bytes and the smallest code point needing
        // that many. Example: E2 82 AC gives U+20AC in 3 bytes; C0 80 decodes to 0, below 0x80,
        // and is refused as overlong.
        if (c < 0x80)                { code = c; return 1; }
        else if ((c & 0xe0) == 0xc0) { extra = 1; code = c & 0x1fu; minimum = 0x80; }
        else if ((c & 0xf0) == 0xe0) { extra = 2; code = c & 0x0fu; minimum = 0x800; }
        else if ((c & 0xf8) == 0xf0) { extra = 3; code = c & 0x07u; minimum = 0x10000; }
        else                         return 0;

        // The lead byte and extra continuation bytes must all be present; fewer means a cut-off
        // sequence.
        if (extra >= n)
            return 0;

        for (size_t k = 1; k <= extra; ++k)
        {
            if ((s[k] & 0xc0) != 0x80)
                return 0;
            code = (code << 6) | (s[k] & 0x3fu);
        }

        // Code points above U+10FFFF and UTF-16 surrogates are not valid UTF-8.
        if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return 0;
        return extra + 1;
    }

    //==========================================================================================
    // A strict well-formedness check of XML text before the framework's parser sees it. It takes
    // the subset the framework writes: an optional header, elements with quoted attributes,
    // text, comments and CDATA, the five named entities and short numeric ones. Nesting is
    // counted without recursion.
    class XmlChecker
    {
    public:
        XmlChecker (const char* t, size_t n) noexcept : text (t), size (n) {}

        // Accepts optional space and a declaration, space and comments, then one root element.
        // Content is read until every tag opened inside the root is closed, and a self-closing
        // root ends the check at once. A document type declaration never passes: after '<' a name
        // must follow, and '!' is not a name character.
        bool check()
        {
            skipSpace();
            if (startsWith ("<?xml"))
            {
                // Only the declaration's end is checked, not its inside.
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
        // Gives zero past the end, which matches no test below, so lookahead needs no bounds check
        // of its own.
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

        // ASCII only, so a name holding any other character is refused.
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
            // Only these five named entities pass; any other name, such as one a declaration would
            // define, is refused.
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

            // Example: &#x1F600; passes with 5 hex digits; &#12345678; fails at its eighth digit;
            // &#; fails for having none.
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

            // Reaching the end means no ';' came.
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
                // Attributes must be parted from the tag name and from each other by space;
                // hadSpace is taken before skipSpace consumes it.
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
                    // At most maxNestingDepth elements may be open at once; the tag stack stands
                    // in for recursion, so deep nesting costs no stack.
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
                    // A raw '<' inside an attribute value is not well-formed.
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

            // Other text is taken one byte at a time; only '&' and '<' need checks.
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

            // A closing tag must name the innermost open element; space may come before its '>'.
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

            // Any other '<', such as '<!DOCTYPE' or '<?', must start an element, and name()
            // refuses '!' and '?'.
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
    juce::uint32 code = 0;

    for (size_t i = 0; i < size;)
    {
        // A zero byte passes as a one-byte sequence.
        const auto n = utf8Sequence (s + i, size - i, code);
        if (n == 0)
            return false;
        i += n;
    }

    return true;
}

juce::String textFromBytes (const void* data, size_t size)
{
    const auto* s = static_cast<const juce::uint8*> (data);
    // The text stops at the first zero byte.
    if (const auto* zero = std::memchr (s, 0, size))
        size = (size_t) (static_cast<const juce::uint8*> (zero) - s);

    const auto* text = reinterpret_cast<const char*> (s);
    if (isValidUtf8 (s, size))
        return juce::String (juce::CharPointer_UTF8 (text), juce::CharPointer_UTF8 (text + size));

    std::vector<juce::juce_wchar> characters;
    characters.reserve (size + 1);
    for (size_t i = 0; i < size;)
    {
        juce::uint32 code = 0;
        const auto n = utf8Sequence (s + i, size - i, code);
        // Each byte of an invalid sequence becomes one U+FFFD, and the scan resumes at the next
        // byte. Example: 41 C3 28 gives 'A', U+FFFD (C3 lacks its continuation byte), '('.
        characters.push_back (n == 0 ? (juce::juce_wchar) 0xfffd : (juce::juce_wchar) code);
        i += n == 0 ? 1 : n;
    }
    // The cut at the first zero makes this terminator the only zero, since a decoded zero is
    // always refused as overlong.
    characters.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (characters.data()));
}

TreeRead readTree (const void* data, size_t size)
{
    // A null pointer is read as no bytes, so the walk fails with walked false.
    ByteSource source (static_cast<const juce::uint8*> (data), data != nullptr ? size : 0);
    return buildTree (source);
}

TreeRead readTree (juce::InputStream& in)
{
    const auto start = in.getPosition();
    TreeRead result;

    // A memory stream is read in place from its position without a copy; any other stream is read
    // ahead into ByteSource's buffer.
    if (auto* memory = dynamic_cast<juce::MemoryInputStream*> (&in))
    {
        const auto size = memory->getDataSize();
        const auto from = (size_t) juce::jlimit ((juce::int64) 0, (juce::int64) size, start);
        ByteSource source (static_cast<const juce::uint8*> (memory->getData()) + from, size - from);
        result = buildTree (source);
    }
    else
    {
        ByteSource source (in);
        result = buildTree (source);
    }

    // Read-ahead may have gone past the tree, so the position is set from the bytes walked; on
    // failure numBytes is 0 and the stream returns to start.
    in.setPosition (start + result.numBytes);
    return result;
}

bool isAcceptableXml (const juce::String& text)
{
    // The limit is in UTF-8 bytes, the form the checker scans; empty text is refused too.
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

    // The header is eight bytes, magic then length, so at least one byte of text must follow.
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magicXmlNumber)
        return {};

    const auto stringLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (stringLength <= 0)
        return {};

    const auto* text = static_cast<const char*> (data) + 8;
    // The stored length counts only up to the bytes present: 20 bytes with a stored length of 100
    // give 12 bytes of text.
    auto length = (size_t) juce::jmin (sizeInBytes - 8, stringLength);
    if ((juce::int64) length > maxXmlBytes)
        return {};

    if (const auto* zero = std::memchr (text, 0, length))
        length = (size_t) (static_cast<const char*> (zero) - text);

    // Invalid UTF-8 is refused here, not replaced.
    if (! isValidUtf8 (text, length))
        return {};

    return parseXml (juce::String::fromUTF8 (text, (int) length));
}
}

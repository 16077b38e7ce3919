#include "persistence/SafeStateReader.h"
#include "tests/support/StateTestSupport.h"

#include <gtest/gtest.h>

using namespace state_test;

namespace
{
    // Builds tree bytes by hand in the framework's stream form.
    struct TreeBytes
    {
        TreeBytes& str (const char* s) { out.writeString (s); return *this; }
        TreeBytes& count (int n) { out.writeCompressedInt (n); return *this; }
        TreeBytes& byte (int b) { out.writeByte ((char) b); return *this; }
        TreeBytes& raw (const void* d, size_t n) { out.write (d, n); return *this; }
        juce::MemoryBlock block() { return out.getMemoryBlock(); }
        juce::MemoryOutputStream out;
    };

    juce::MemoryBlock header() { return juce::MemoryBlock ("KESTRELIA_DAW_V1", 17); }

    juce::MemoryBlock nestedTrees (int depth)
    {
        TreeBytes t;
        for (int i = 0; i < depth; ++i)
            t.str ("T").count (0).count (1);
        t.str ("T").count (0).count (0);
        return t.block();
    }

    juce::MemoryBlock nestedArrays (int depth)
    {
        TreeBytes t;
        t.str ("T").count (1).str ("p");
        for (int i = 0; i < depth; ++i)
            t.count (2).byte (7).count (1); // a var of two bytes: array marker, one element
        t.count (1).byte (2);                // true
        t.count (0);
        return t.block();
    }
}

TEST (SafeStateReader, RealTreesAreReadWhole)
{
    auto p = makeProcessor();
    makeRecognisableSetting (*p);
    const auto tree = p->createStateTree();
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    const auto size = out.getDataSize();
    out.writeInt (12345); // what follows the tree stays unread

    const auto scan = SafeStateReader::scanTree (out.getData(), out.getDataSize());
    EXPECT_TRUE (scan.acceptable);
    EXPECT_EQ (scan.numBytes, (juce::int64) size);

    juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
    EXPECT_TRUE (SafeStateReader::readTree (in).isEquivalentTo (tree));
    EXPECT_EQ (in.readInt(), 12345);

    // Nesting as deep as the real state's is fine; a lone zero byte is an invalid tree of one.
    EXPECT_TRUE (SafeStateReader::scanTree (nestedTrees (20).getData(), nestedTrees (20).getSize()).acceptable);
    const char zero = 0;
    EXPECT_TRUE (SafeStateReader::scanTree (&zero, 1).acceptable);
    EXPECT_EQ (SafeStateReader::scanTree (&zero, 1).numBytes, 1);
}

TEST (SafeStateReader, CraftedTreesAreRefused)
{
    const juce::MemoryBlock cases[] = {
        TreeBytes().str ("T").count (0).count (0x7fffffff).block(),                        // children
        TreeBytes().str ("T").count (0x7fffffff).block(),                                  // properties
        TreeBytes().str ("T").count (1).str ("p").count (2).byte (7).count (0x7fffffff).block(), // array
        TreeBytes().str ("T").count (1).str ("p").count (0x7ffffff0).byte (8).block(),     // binary
        TreeBytes().str ("T").count (1).str ("p").count (0x7ffffff0).byte (5).block(),     // string
        TreeBytes().str ("T").byte (0x84).byte (0).byte (0).byte (0).byte (0x80).block(),  // -INT_MIN
        TreeBytes().str ("T").byte (0x05).byte (1).byte (0).byte (0).byte (0).byte (0).block(), // 5-byte int
        TreeBytes().str ("T").count (-1).block(),
        TreeBytes().str ("T").count (1).str ("").count (1).byte (2).count (0).block(),     // nameless property
        TreeBytes().raw ("\xff\xfe", 3).count (0).count (0).block(),                       // not UTF-8
        TreeBytes().str ("T").count (0).block(),                                           // truncated
        TreeBytes().raw ("T", 1).block(),                                                  // unterminated
        nestedTrees (100000),
        nestedArrays (100000),
    };

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& data = cases[i];
        EXPECT_FALSE (SafeStateReader::scanTree (data.getData(), data.getSize()).acceptable) << "case " << i;
        EXPECT_FALSE (SafeStateReader::readTree (data.getData(), data.getSize()).isValid()) << i;

        // In a host state, in the tree-alone form and after the header: nothing breaks, and a
        // refused tree leaves the state as it was.
        auto p = makeProcessor();
        setPlain (*p, "DRY_VOL", 0.3f);
        p->setStateInformation (data.getData(), (int) data.getSize());
        juce::MemoryBlock blob = header();
        blob.append (data.getData(), data.getSize());
        p->setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_FLOAT_EQ (plain (*p, "DRY_VOL"), 0.3f) << i;
    }
}

TEST (SafeStateReader, OversizedTreesAreRefused)
{
    juce::MemoryBlock big ((size_t) SafeStateReader::maxTreeBytes + 16, true);
    const auto blob = TreeBytes().str ("KestreliaState").count (1).str ("p").count ((int) big.getSize() + 1).byte (8)
                          .raw (big.getData(), big.getSize()).count (0).block();

    EXPECT_FALSE (SafeStateReader::scanTree (blob.getData(), blob.getSize()).acceptable);
}

TEST (SafeStateReader, XmlChecks)
{
    juce::StringArray deep;
    for (int i = 0; i < 100000; ++i)
        deep.add ("<a>");

    const struct { juce::String text; bool acceptable; } cases[] = {
        { "<Parameters a=\"1\"><PARAM id=\"X\" value=\"0.5\"/><!-- note --><T>text &amp; &#65; &#x42;</T></Parameters>", true },
        { "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Parameters/>", true },
        { "<a><![CDATA[<b><b><b>]]></a>", true },
        { "<Foo/>", true },
        { deep.joinIntoString (""), false },
        { "<!DOCTYPE a [<!ENTITY e \"&e;\">]><a>&e;</a>", false },
        { "<a>&e;</a>", false },
        { "<a>&#x", false },
        { "<a>&#12345678901;</a>", false },
        { "<a b=\"<\"/>", false },
        { "<a><b></a>", false },
        { "<a>", false },
        { "", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (SafeStateReader::isAcceptableXml (c.text), c.acceptable) << c.text.substring (0, 80);

    // The packed form: read back as the framework wrote it; damaged forms give nothing.
    juce::XmlElement root ("Parameters");
    root.createNewChildElement ("PARAM")->setAttribute ("id", "A < B & \"C\"");
    juce::MemoryBlock packed;
    juce::AudioProcessor::copyXmlToBinary (root, packed);
    auto unpacked = SafeStateReader::xmlFromBinary (packed.getData(), (int) packed.getSize());
    ASSERT_NE (unpacked, nullptr);
    EXPECT_TRUE (unpacked->isEquivalentTo (&root, false));

    auto truncated = packed;
    truncated.setSize (packed.getSize() - 10);
    EXPECT_EQ (SafeStateReader::xmlFromBinary (truncated.getData(), (int) truncated.getSize()), nullptr);

    auto badUtf8 = packed;
    static_cast<char*> (badUtf8.getData())[20] = (char) 0xff;
    EXPECT_EQ (SafeStateReader::xmlFromBinary (badUtf8.getData(), (int) badUtf8.getSize()), nullptr);

    juce::MemoryBlock deepPacked;
    deepPacked.append ("VC2!", 4);
    const auto deepText = deep.joinIntoString ("");
    const auto length = (juce::uint32) deepText.getNumBytesAsUTF8();
    deepPacked.append (&length, 4);
    deepPacked.append (deepText.toRawUTF8(), length + 1);
    auto p = makeProcessor();
    setPlain (*p, "DRY_VOL", 0.3f);
    p->setStateInformation (deepPacked.getData(), (int) deepPacked.getSize());
    EXPECT_FLOAT_EQ (plain (*p, "DRY_VOL"), 0.3f);
}

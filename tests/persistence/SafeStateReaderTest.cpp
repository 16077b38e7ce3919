#include "persistence/SafeStateReader.h"
#include "tests/support/StateTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace state_test;

TEST (SafeStateReader, RealTreesAreReadWhole)
{
    auto p = makeProcessor();
    makeRecognisableSetting (*p);
    const auto tree = p->createStateTree();
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    const auto size = out.getDataSize();
    out.writeInt (12345); // what follows the tree stays unread

    const auto read = SafeStateReader::readTree (out.getData(), out.getDataSize());
    EXPECT_TRUE (read.walked);
    EXPECT_EQ (read.numBytes, (juce::int64) size);
    EXPECT_EQ (read.numSkipped, 0);
    EXPECT_TRUE (read.tree.isEquivalentTo (tree));

    // From memory and from a stream that is read ahead as the tree needs it.
    juce::MemoryInputStream memory (out.getData(), out.getDataSize(), false);
    juce::MemoryInputStream source (out.getData(), out.getDataSize(), false);
    juce::BufferedInputStream buffered (source, 100);
    for (juce::InputStream* in : { (juce::InputStream*) &memory, (juce::InputStream*) &buffered })
    {
        EXPECT_TRUE (SafeStateReader::readTree (*in).tree.isEquivalentTo (tree));
        EXPECT_EQ (in->readInt(), 12345);
    }

    // Every kind of value the framework writes comes back as it went in.
    juce::ValueTree kinds ("Kinds");
    kinds.setProperty ("int", 7, nullptr);
    kinds.setProperty ("int64", (juce::int64) 1 << 40, nullptr);
    kinds.setProperty ("double", -0.25, nullptr);
    kinds.setProperty ("true", true, nullptr);
    kinds.setProperty ("false", false, nullptr);
    kinds.setProperty ("text", juce::String (juce::CharPointer_UTF8 ("gr\xc3\xbc\xc3\x9f")), nullptr);
    kinds.setProperty ("binary", juce::MemoryBlock ("\x00\x01\x02", 3), nullptr);
    kinds.setProperty ("array", juce::Array<juce::var> { 1, "two", juce::Array<juce::var> { 3.0 } }, nullptr);
    kinds.setProperty ("void", juce::var(), nullptr);
    kinds.appendChild (juce::ValueTree ("Child"), nullptr);
    juce::MemoryOutputStream kindBytes;
    kinds.writeToStream (kindBytes);
    EXPECT_TRUE (SafeStateReader::readTree (kindBytes.getData(), kindBytes.getDataSize()).tree.isEquivalentTo (kinds));

    // Nesting as deep as the real state's is fine; a lone zero byte is an empty tree of one.
    EXPECT_TRUE (SafeStateReader::readTree (nestedTrees (20).getData(), nestedTrees (20).getSize()).walked);
    const char zero = 0;
    const auto empty = SafeStateReader::readTree (&zero, 1);
    EXPECT_TRUE (empty.walked);
    EXPECT_FALSE (empty.tree.isValid());
    EXPECT_EQ (empty.numBytes, 1);
}

// Unexpected bytes in a name or a text leave the tree well formed: it is read, with the text
// as it stands. A damaged property or an empty child whose sizes keep the walk in step is left
// out, and everything after it is still read.
TEST (SafeStateReader, DamageThatKeepsTheStreamInStepIsPassedOver)
{
    // Each case: the damage inside "T", then a property "after" = 5 and a child "C".
    const auto withDamage = [] (int numProperties, const std::function<void (TreeBytes&)>& damage, int numChildren,
                                bool emptyChildFirst)
    {
        TreeBytes t;
        t.str ("T").count (numProperties);
        damage (t);
        t.str ("after").count (5).byte (1).raw ("\x05\0\0\0", 4);
        t.count (numChildren);
        if (emptyChildFirst)
            t.byte (0);
        t.str ("C").count (0).count (0);
        return t.block();
    };

    const struct { const char* what; juce::MemoryBlock bytes; int skipped; const char* property; } cases[] = {
        { "a name holding 0xff", withDamage (2, [] (TreeBytes& t) { t.raw ("n\xffme", 5).count (1).byte (2); }, 1, false),
          0, "n\xef\xbf\xbdme" },
        { "a text holding 0xfe", withDamage (2, [] (TreeBytes& t) { t.str ("s").count (4).byte (5).raw ("a\xfe", 3); }, 1, false),
          0, "s" },
        { "a type holding 0xff", TreeBytes().raw ("T\xff", 3).count (1).str ("after").count (5).byte (1).raw ("\x05\0\0\0", 4)
                                     .count (1).str ("C").count (0).count (0).block(), 0, nullptr },
        { "a nameless property", withDamage (2, [] (TreeBytes& t) { t.str ("").count (1).byte (2); }, 1, false), 1, nullptr },
        { "an int of the wrong size", withDamage (2, [] (TreeBytes& t) { t.str ("i").count (7).byte (1).raw ("\1\0\0\0\0\0", 6); }, 1, false),
          1, nullptr },
        { "an unknown kind", withDamage (2, [] (TreeBytes& t) { t.str ("k").count (3).byte (0x42).raw ("xy", 2); }, 1, false), 1, nullptr },
        { "an array whose element runs over", withDamage (2, [] (TreeBytes& t) { t.str ("a").count (5).byte (7).count (1).count (9); }, 1, false),
          1, nullptr },
        { "an array with bytes left over", withDamage (2, [] (TreeBytes& t) { t.str ("a").count (7).byte (7).count (1).count (1).byte (2).byte (0); }, 1, false),
          1, nullptr },
        { "an empty child", withDamage (1, [] (TreeBytes&) {}, 2, true), 1, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto read = SafeStateReader::readTree (c.bytes.getData(), c.bytes.getSize());
        ASSERT_TRUE (read.walked);
        EXPECT_EQ (read.numBytes, (juce::int64) c.bytes.getSize());
        EXPECT_EQ (read.numSkipped, c.skipped);
        EXPECT_EQ ((int) read.tree.getProperty ("after"), 5);
        ASSERT_EQ (read.tree.getNumChildren(), 1);
        EXPECT_TRUE (read.tree.getChild (0).hasType ("C"));
        if (c.property != nullptr)
        {
            EXPECT_TRUE (read.tree.hasProperty (juce::String (juce::CharPointer_UTF8 (c.property))));
        }
        EXPECT_EQ (read.tree.getNumProperties(), 1 + (c.property != nullptr ? 1 : 0));
    }

    const auto text = SafeStateReader::readTree (cases[1].bytes.getData(), cases[1].bytes.getSize()).tree.getProperty ("s");
    EXPECT_EQ (text.toString(), juce::String (juce::CharPointer_UTF8 ("a\xef\xbf\xbd")));
}

// Bytes that cannot be walked as a tree: a count or size past the bytes present, a text with
// no end, or nesting or items beyond the limits. Nothing is read, and the stream stays put.
TEST (SafeStateReader, TreesThatCannotBeWalkedAreRefused)
{
    auto cases = unwalkableTrees();
    cases.push_back (TreeBytes().str ("T").count (0).block());                // truncated
    cases.push_back (TreeBytes().str ("T").count (1).str ("p").block());      // truncated in a property
    cases.push_back (TreeBytes().raw ("T", 1).block());                       // unterminated
    cases.push_back (TreeBytes().str ("T").count (1).raw ("p", 1).block());   // unterminated name

    for (const auto& data : cases)
    {
        EXPECT_FALSE (SafeStateReader::readTree (data.getData(), data.getSize()).walked);

        juce::MemoryBlock followed (data);
        followed.append ("\x01\x02\x03\x04", 4);
        juce::MemoryInputStream in (followed, false);
        in.setPosition (0);
        EXPECT_FALSE (SafeStateReader::readTree (in).walked);
        EXPECT_EQ (in.getPosition(), 0);
    }

    TreeBytes many;
    many.str ("T").count (SafeStateReader::maxTreeItems + 1);
    for (int i = 0; i <= SafeStateReader::maxTreeItems; ++i)
        many.str ("p").count (0);
    many.count (0);
    const auto manyBytes = many.block();
    EXPECT_FALSE (SafeStateReader::readTree (manyBytes.getData(), manyBytes.getSize()).walked);
}

// No size is refused for itself: a tree longer than any this plug-in writes is read, from memory
// and from a stream alike.
TEST (SafeStateReader, ALongTreeIsRead)
{
    juce::MemoryBlock big ((size_t) 40 * 1024 * 1024, true);
    static_cast<char*> (big.getData())[big.getSize() - 1] = 9;
    juce::ValueTree tree ("KestreliaState");
    tree.setProperty ("blob", big, nullptr);
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    out.writeInt (77);

    juce::MemoryInputStream source (out.getData(), out.getDataSize(), false);
    juce::BufferedInputStream in (source, 65536);
    const auto read = SafeStateReader::readTree (in);
    ASSERT_TRUE (read.walked);
    EXPECT_EQ (*read.tree.getProperty ("blob").getBinaryData(), big);
    EXPECT_EQ (in.readInt(), 77);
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

// Files crafted to break the format readers, as a user may drop them on a lane or find them in a
// preset's sample folder. Each was seen to hang the import, exhaust memory, crash it or read
// out of bounds before the import guarded the readers.
#include "persistence/AudioFileImport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/CraftedAudioFiles.h"
#include "tests/support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace crafted_audio;
using test_audio::ScratchFolder;

namespace
{
    const juce::AudioBuffer<float>* pendingLoop (BrackwaterAudioProcessor& p, int track)
    {
        auto* pending = p.tracks[(size_t) track].pendingBuffer.load();
        return pending != nullptr ? &pending->buffer : nullptr;
    }

    // Imports `bytes` as a file of the given name into track 0; returns the allocations it made
    // on this thread, or -1 when the import failed.
    long importCounted (BrackwaterAudioProcessor& p, const ScratchFolder& scratch, const juce::String& name,
                        const juce::MemoryBlock& bytes)
    {
        const auto file = scratch[name];
        if (! writeFile (file, bytes))
            return -1;
        AllocationCounter counter;
        const auto result = p.loadAudioFileIntoTrack (0, file);
        return result.wasOk() ? (long) counter.allocations() : -1;
    }

    const juce::int64 fourGigabytes = 0xfffffff0;

    // Sets the granule position of an Ogg file's last page and mends the page's checksum.
    void setLastGranule (juce::MemoryBlock& ogg, juce::int64 granule)
    {
        auto* data = static_cast<juce::uint8*> (ogg.getData());
        size_t page = 0;
        for (size_t i = 0; i + 27 <= ogg.getSize(); ++i)
            if (std::memcmp (data + i, "OggS", 4) == 0)
                page = i;

        for (int i = 0; i < 8; ++i)
            data[page + 6 + (size_t) i] = (juce::uint8) ((juce::uint64) granule >> (8 * i));

        size_t length = 27 + data[page + 26];
        for (int segment = 0; segment < data[page + 26]; ++segment)
            length += data[page + 27 + (size_t) segment];

        std::memset (data + page + 22, 0, 4);
        juce::uint32 crc = 0;
        for (size_t i = page; i < page + length; ++i)
        {
            crc ^= (juce::uint32) data[i] << 24;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
        }
        for (int i = 0; i < 4; ++i)
            data[page + 22 + (size_t) i] = (juce::uint8) (crc >> (8 * i));
    }

    std::vector<Chunk> withChunk (std::vector<Chunk> chunks, Chunk extra, size_t at)
    {
        chunks.insert (chunks.begin() + (std::ptrdiff_t) at, std::move (extra));
        return chunks;
    }
}

//==============================================================================================
// Metadata chunks with counts and sizes no real file has, beside good audio. The readers once
// built strings for every claimed cue point, loop or marker (billions of them, or 65535 markers
// from a few bytes), took sizes as allocations, or recursed through nested XML until the stack
// ran out. Now the import takes the audio as if the chunk were not there, at the cost of a file
// without it.
TEST (CraftedAudioFiles, MetadataChunksOfAnyCountOrSizeReachNoReader)
{
    ScratchFolder scratch;
    ProcessorHarness h (44100.0);
    auto& p = *h.processor;

    const std::vector<Chunk> wavAudio { wavFormat (2, 44100, 16), wavData16 (2, 1000) };
    const std::vector<Chunk> aiffAudio { aiffCommon (2, 1000, 16, 44100), aiffSound16 (2, 1000) };

    juce::String nestedXml;
    for (int i = 0; i < 100000; ++i)
        nestedXml << "<a>";

    struct Case { const char* name; juce::MemoryBlock bytes; const char* plainName; };
    const Case cases[] = {
        { "cue-claims-2^31-points.wav", wav (withChunk (wavAudio, { "cue ", Bytes().u32 (0x7fffffff) }, 2)), "plain.wav" },
        { "smpl-claims-2^31-loops.wav", wav (withChunk (wavAudio, { "smpl", Bytes().fill (28, 0).u32 (0x7fffffff).u32 (0) }, 2)), "plain.wav" },
        { "cue-claims-2^31-points-first.wav", wav (withChunk (wavAudio, { "cue ", Bytes().u32 (0x7fffffff) }, 0)), "plain.wav" },
        { "bext-size-4GB.wav", wav (withChunk (wavAudio, { "bext", Bytes().fill (16, 'b'), fourGigabytes }, 2)), "plain.wav" },
        { "cue-size-4GB.wav", wav (withChunk (wavAudio, { "cue ", Bytes().u32 (1), fourGigabytes }, 2)), "plain.wav" },
        { "inst-size-4GB.wav", wav (withChunk (wavAudio, { "inst", Bytes().fill (7, 1), fourGigabytes }, 2)), "plain.wav" },
        { "label-of-negative-length.wav", wav (withChunk (wavAudio, { "LIST", Bytes().text ("adtl").text ("labl").u32 (2).u32 (7) }, 2)), "plain.wav" },
        { "info-list-of-4GB-items.wav", wav (withChunk (wavAudio, { "LIST", Bytes().text ("INFO").text ("INAM").u32 (fourGigabytes) }, 2)), "plain.wav" },
        { "ixml-nested-100000-deep.wav", wav (withChunk (wavAudio, { "iXML", Bytes().text (nestedXml.toRawUTF8()) }, 2)), "plain.wav" },
        { "acid-of-3-bytes.wav", wav (withChunk (wavAudio, { "acid", Bytes().fill (3, 0xff) }, 1)), "plain.wav" },
        { "empty-bext-before-the-audio.wav", wav (withChunk (wavAudio, { "bext", {} }, 0)), "plain.wav" },
        { "mark-claims-65535-markers.aiff", aiff (withChunk (aiffAudio, { "MARK", Bytes().u16be (0xffff) }, 2)), "plain.aiff" },
        { "comt-claims-65535-notes.aiff", aiff (withChunk (aiffAudio, { "COMT", Bytes().u16be (0xffff) }, 2)), "plain.aiff" },
        { "inst-size-4GB.aiff", aiff (withChunk (aiffAudio, { "INST", Bytes().fill (20, 0), fourGigabytes }, 2)), "plain.aiff" },
        { "cate-size-4GB.aiff", aiff (withChunk (aiffAudio, { "cate", Bytes().fill (8, 'c'), fourGigabytes }, 2)), "plain.aiff" },
        { "mark-before-the-audio.aiff", aiff (withChunk (aiffAudio, { "MARK", Bytes().u16be (0xffff).fill (10, 3) }, 0)), "plain.aiff" },
    };

    for (const auto& plain : { std::make_pair ("plain.wav", wav (wavAudio)), std::make_pair ("plain.aiff", aiff (aiffAudio)) })
        ASSERT_TRUE (writeFile (scratch[plain.first], plain.second));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AllocationCounter plainCounter;
        ASSERT_TRUE (p.loadAudioFileIntoTrack (1, scratch[c.plainName]).wasOk());
        const auto plainCount = (long) plainCounter.allocations();

        const auto allocations = importCounted (p, scratch, c.name, c.bytes);
        ASSERT_GE (allocations, 0) << "refused";
        EXPECT_LT (allocations, plainCount + 200);

        ASSERT_EQ (p.tracks[0].length, 1000);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 1000; ++i)
                ASSERT_EQ (pendingLoop (p, 0)->getSample (ch, i), pendingLoop (p, 1)->getSample (ch, i)) << "frame " << i;
    }
}

//==============================================================================================
// Sizes that readers took as allocation sizes (a 20-byte file asked for 4 GB and, where that
// failed, wrote through a null pointer). In a process whose memory is limited, as a host may
// limit it, every one of these imports must come back.
TEST (CraftedAudioFiles, SizesFromTheFileAreNoAllocationsUnderAMemoryLimit)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer runtimes reserve more address space than a limit would leave";
#else
    ScratchFolder scratch;
    const std::vector<Chunk> audio { wavFormat (2, 44100, 16), wavData16 (2, 100) };
    const std::vector<juce::MemoryBlock> files {
        wav ({ { "bext", {}, 0xffffffff } }),                  // the 20-byte files
        wav ({ { "cue ", {}, 0xffffffff } }),
        wav ({ { "inst", {}, 0xffffffff } }),
        wav ({ { "smpl", {}, 0xffffffff } }),
        wav (withChunk (audio, { "bext", {}, 0xffffffff }, 2)),
        wav (withChunk (audio, { "cue ", {}, 0xfffffff0 }, 2)),
        wav (withChunk (audio, { "axml", {}, 0xfffffff0 }, 2)),
        aiff ({ aiffCommon (2, 100, 16, 44100), aiffSound16 (2, 100), { "INST", {}, 0xffffffff } }),
    };
    for (size_t i = 0; i < files.size(); ++i)
        ASSERT_TRUE (writeFile (scratch["f" + juce::String ((int) i) + (i + 1 < files.size() ? ".wav" : ".aiff")], files[i]));

    juce::AudioFormatManager formats;
    AudioFileImport::registerFormats (formats);

    const pid_t child = fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        // Room for the import itself, not for 4 GB; and no more than a minute.
        long pages = 0;
        if (auto* statm = std::fopen ("/proc/self/statm", "r"))
        {
            if (std::fscanf (statm, "%ld", &pages) != 1)
                pages = 0;
            std::fclose (statm);
        }
        const auto limit = (rlim_t) pages * (rlim_t) sysconf (_SC_PAGESIZE) + ((rlim_t) 512 << 20);
        const rlimit memory { limit, limit };
        if (pages == 0 || setrlimit (RLIMIT_AS, &memory) != 0)
            _exit (2);
        alarm (60);

        for (size_t i = 0; i < files.size(); ++i)
        {
            AudioFileImport::Decoded decoded;
            const auto result = AudioFileImport::decode (formats, scratch["f" + juce::String ((int) i) + (i + 1 < files.size() ? ".wav" : ".aiff")],
                                                         44100.0, 44100 * 60, decoded);
            // The first four hold no audio; the others hold 100 frames.
            const bool expected = i < 4 ? result.failed() : (result.wasOk() && decoded.audio.getNumSamples() == 100);
            if (! expected)
                _exit (3 + (int) i);
        }
        _exit (0);
    }

    int status = 0;
    ASSERT_EQ (waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status)) << "the import died of signal " << (WIFSIGNALED (status) ? WTERMSIG (status) : 0);
    EXPECT_EQ (WEXITSTATUS (status), 0);
#endif
}

//==============================================================================================
// Compressed streams whose headers claim more than the stream holds import what the stream holds;
// the reader once padded a FLAC file's claim with silence up to a full loop.
TEST (CraftedAudioFiles, CompressedStreamsImportWhatTheyHoldNotWhatTheirHeaderClaims)
{
    ScratchFolder scratch;
    ProcessorHarness h (44100.0);
    auto& p = *h.processor;
    const auto signal = test_audio::makeSignal (2, 20000);

    juce::FlacAudioFormat flac;
    ASSERT_TRUE (test_audio::writeAudioFile (flac, scratch["whole.flac"], signal, 44100.0, 24));
    juce::MemoryBlock flacBytes;
    ASSERT_TRUE (scratch["whole.flac"].loadFileAsData (flacBytes));

    // STREAMINFO's total sample count (the low 36 bits of the 8 bytes from offset 18) raised to
    // 60 seconds.
    juce::MemoryBlock claims60s (flacBytes);
    {
        auto* b = static_cast<juce::uint8*> (claims60s.getData());
        juce::uint64 field = 0;
        for (int i = 0; i < 8; ++i)
            field = (field << 8) | b[18 + i];
        field = (field & ~(juce::uint64) 0xfffffffffULL) | (juce::uint64) (60 * 44100);
        for (int i = 7; i >= 0; --i, field >>= 8)
            b[18 + i] = (juce::uint8) (field & 0xff);
    }
    juce::MemoryBlock cutFlac (flacBytes.getData(), flacBytes.getSize() / 2);

    ASSERT_TRUE (writeFile (scratch["claims-60s.flac"], claims60s));
    ASSERT_TRUE (p.loadAudioFileIntoTrack (0, scratch["claims-60s.flac"]).wasOk());
    EXPECT_EQ (p.tracks[0].length, 20000);

    // Cut in the middle: every whole FLAC frame before the cut, nothing after it.
    ASSERT_TRUE (writeFile (scratch["cut.flac"], cutFlac));
    ASSERT_TRUE (p.loadAudioFileIntoTrack (0, scratch["cut.flac"]).wasOk());
    const int kept = p.tracks[0].length;
    EXPECT_GT (kept, 4000);
    EXPECT_LT (kept, 14000);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < kept; ++i)
            ASSERT_NEAR (pendingLoop (p, 0)->getSample (ch, i), signal.getSample (ch, i), 1.0e-6f) << "frame " << i;

    // Ogg Vorbis whose last page claims a minute, and one without its last quarter: what the
    // pages decode to, the same frames as the whole file gives. (The claim is too large to trim
    // the last block to the file's end, so that block comes whole.)
    juce::OggVorbisAudioFormat ogg;
    ASSERT_TRUE (test_audio::writeAudioFile (ogg, scratch["whole.ogg"], signal, 44100.0, 16, 5));
    ASSERT_TRUE (p.loadAudioFileIntoTrack (1, scratch["whole.ogg"]).wasOk());
    ASSERT_EQ (p.tracks[1].length, 20000);
    juce::MemoryBlock oggBytes;
    ASSERT_TRUE (scratch["whole.ogg"].loadFileAsData (oggBytes));

    juce::MemoryBlock claimsAMinute (oggBytes);
    setLastGranule (claimsAMinute, 60 * 44100);
    ASSERT_TRUE (writeFile (scratch["claims-60s.ogg"], claimsAMinute));
    ASSERT_TRUE (p.loadAudioFileIntoTrack (2, scratch["claims-60s.ogg"]).wasOk());
    EXPECT_GE (p.tracks[2].length, 20000);
    EXPECT_LT (p.tracks[2].length, 20000 + 2048);

    ASSERT_TRUE (writeFile (scratch["cut.ogg"], juce::MemoryBlock (oggBytes.getData(), oggBytes.getSize() * 3 / 4)));
    ASSERT_TRUE (p.loadAudioFileIntoTrack (3, scratch["cut.ogg"]).wasOk());
    const int oggKept = p.tracks[3].length;
    EXPECT_GT (oggKept, 4000);
    EXPECT_LT (oggKept, 16000);

    for (int track : { 2, 3 })
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < juce::jmin (20000, p.tracks[(size_t) track].length.get()); ++i)
                ASSERT_EQ (pendingLoop (p, track)->getSample (ch, i), pendingLoop (p, 1)->getSample (ch, i)) << "track " << track << " frame " << i;
}

//==============================================================================================
// Every input that ever broke the import (tests/data/import_crashes, found by hand or by the
// import fuzzers) imports safely: refused, or a loop within the capacity.
TEST (CraftedAudioFiles, EveryFileThatEverBrokeTheImportIsSafeNow)
{
    const auto folder = juce::File (QUINDAREL_TEST_DATA_DIR).getChildFile ("import_crashes");
    const auto files = folder.findChildFiles (juce::File::findFiles, false, "*");
    ASSERT_FALSE (files.isEmpty());

    ProcessorHarness h (44100.0);
    auto& p = *h.processor;
    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        p.loadAudioFileIntoTrack (0, file);
        EXPECT_LE (p.tracks[0].length, p.tracks[0].capacity);
        if (const auto* loop = pendingLoop (p, 0))
        {
            EXPECT_EQ (loop->getNumChannels(), 2);
        }
        p.tracks[0].installPendingBuffer();
        p.releaseRetiredBuffers();
    }
}

/*
 * Checks the project's FLAC and Ogg Vorbis readers against JUCE's own, then checks that the FLAC,
 * Ogg Vorbis and MP3 readers refuse streams that are not their format. In the first test, each
 * file is written with a JUCE format, so both readers see the same bytes. Our reader must then
 * match JUCE's full decode sample for sample across odd-sized reads, reads past the end, and a
 * seek back followed by a seek forward. openWith and readRange are the helpers both tests use to
 * open and read.
 */
#include "persistence/LibFlacAudioFormat.h"
#include "persistence/Mpg123AudioFormat.h"
#include "persistence/VorbisFileAudioFormat.h"
#include "tests/support/AudioFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using test_audio::ScratchFolder;

namespace
{
    std::unique_ptr<juce::AudioFormatReader> openWith (juce::AudioFormat& format, const juce::File& file)
    {
        // The stream is handed over with deleteStreamIfOpeningFails set, so the stream is never
        // leaked whether opening succeeds or fails; a null result means the format refused the
        // file.
        return std::unique_ptr<juce::AudioFormatReader> (format.createReaderFor (file.createInputStream().release(), true));
    }

    // Reads frames [start, start + count) of every channel.
    juce::AudioBuffer<float> readRange (juce::AudioFormatReader& reader, int start, int count)
    {
        // The buffer is sized to the requested count, so a range that runs past the stream's end
        // still gets a full buffer.
        juce::AudioBuffer<float> audio ((int) reader.numChannels, count);
        reader.read (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, count);
        return audio;
    }
}

// Files that JUCE's own FLAC and Ogg Vorbis readers read: ours give the same length, rate,
// channels and samples, bit for bit, whether read in one go, in pieces or out of order.
TEST (CompressedReaders, FlacAndOggVorbisReadExactlyAsJucesReadersDo)
{
    ScratchFolder scratch;
    juce::FlacAudioFormat juceFlac;
    juce::OggVorbisAudioFormat juceOgg;
    LibFlacAudioFormat flac;
    VorbisFileAudioFormat ogg;

    struct Case { const char* name; juce::AudioFormat* writer; juce::AudioFormat* ours; int channels; double rate; int bits; int quality; };
    const Case cases[] = {
        { "stereo-24.flac", &juceFlac, &flac, 2, 44100.0, 24, 0 },
        { "mono-16.flac", &juceFlac, &flac, 1, 22050.0, 16, 0 },
        { "stereo.ogg", &juceOgg, &ogg, 2, 48000.0, 16, 4 },
        { "mono.ogg", &juceOgg, &ogg, 1, 32000.0, 16, 8 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = scratch[c.name];
        // Every case is 30000 frames of the same generated signal, and JUCE's reader of that file
        // serves as the reference decode.
        ASSERT_TRUE (test_audio::writeAudioFile (*c.writer, file, test_audio::makeSignal (c.channels, 30000, 0.002), c.rate, c.bits, c.quality));

        auto theirs = openWith (*c.writer, file);
        auto mine = openWith (*c.ours, file);
        ASSERT_NE (theirs, nullptr);
        ASSERT_NE (mine, nullptr);
        EXPECT_EQ (mine->sampleRate, theirs->sampleRate);
        EXPECT_EQ (mine->numChannels, theirs->numChannels);

        const auto expected = readRange (*theirs, 0, (int) theirs->lengthInSamples);
        const int length = expected.getNumSamples();

        // In pieces of odd sizes, in order: the stream's end is found, and the length with it.
        juce::AudioBuffer<float> pieces (c.channels, length + 5000);
        // Reading 5000 frames beyond the reference length makes the last pieces cross the stream's
        // end, which is where our reader must discover its length.
        for (int done = 0; done < length + 5000;)
        {
            // Piece sizes run from 1 to 6007 and are capped by what remains: done 0 gives 1, done
            // 1 gives 1 + 1912 = 1913, and done 1914 gives 1306.
            const int count = juce::jmin (length + 5000 - done, 1 + (done * 7919) % 6007);
            auto part = readRange (*mine, done, count);
            for (int ch = 0; ch < c.channels; ++ch)
                pieces.copyFrom (ch, done, part, ch, 0, count);
            done += count;
        }
        EXPECT_EQ (mine->lengthInSamples, length);

        // Backwards and forwards again.
        const auto tail = readRange (*mine, length - 7000, 7000);
        const auto head = readRange (*mine, 100, 3000);

        for (int ch = 0; ch < c.channels; ++ch)
        {
            for (int i = 0; i < length; ++i)
                ASSERT_EQ (pieces.getSample (ch, i), expected.getSample (ch, i)) << "frame " << i;
            // Frames past the end must read as exact silence, not as leftover or extrapolated
            // samples.
            EXPECT_EQ (pieces.getMagnitude (ch, length, 5000), 0.0f);
            for (int i = 0; i < 7000; ++i)
                ASSERT_EQ (tail.getSample (ch, i), expected.getSample (ch, length - 7000 + i)) << "tail frame " << i;
            for (int i = 0; i < 3000; ++i)
                ASSERT_EQ (head.getSample (ch, i), expected.getSample (ch, 100 + i)) << "head frame " << i;
        }
    }
}

// Nothing but the stream's own bytes: a text file, an empty one, a lone header.
TEST (CompressedReaders, FilesThatAreNotTheirFormatOpenNoReader)
{
    LibFlacAudioFormat flac;
    VorbisFileAudioFormat ogg;
    Mpg123AudioFormat mp3;
    // The format signatures appear inside the text but not at its start.
    const juce::String text ("These are words, not audio. ID3 fLaC OggS \xff\xfb and so on.");

    for (auto* format : std::initializer_list<juce::AudioFormat*> { &flac, &ogg, &mp3 })
    {
        SCOPED_TRACE (format->getFormatName());
        for (const auto& bytes : { juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()), juce::MemoryBlock(),
                                   juce::MemoryBlock ("fLaC\0\0\0\x22", 8), juce::MemoryBlock ("OggS\0\x02", 6) })
        {
            // The memory stream does not copy the block, so the block must outlive the reader;
            // this holds here because the reader is destroyed within the same iteration.
            std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (new juce::MemoryInputStream (bytes.getData(), bytes.getSize(), false), true));
            EXPECT_EQ (reader, nullptr);
        }
    }
}

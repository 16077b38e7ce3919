/*
 * Tests the import of audio files into a processor's tracks through loadAudioFileIntoTrack and
 * preset loading. The tests cover the registered formats and MP3, resampling to the processor's
 * rate, cutting to the track capacity, and keeping only two channels. They also check that
 * unreadable files, bad indices and files that are not regular files are refused, that truncated
 * files keep a silent tail, and that randomly damaged files never break the import. Each test
 * writes its files into a ScratchFolder and imports them into a processor, usually one built
 * through ProcessorHarness at a given rate. A successful import publishes a pending buffer on the
 * track, which pendingLoop reads. installPendingBuffer moves that buffer into activeBuffer, which
 * gives the refusal tests an installed loop to compare against.
 */
#include "persistence/AudioFileImport.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/CraftedAudioFiles.h"
#include "tests/support/PipeWatchdog.h"
#include "tests/support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <tuple>

#include <sys/stat.h>
#include <unistd.h>

using test_audio::makeSignal;
using test_audio::ScratchFolder;
using test_audio::writeWav;
using test_pipes::opensNoPipe;

namespace
{
    // Returns the audio of the loop an import has published but that has not yet been installed,
    // or null when no loop is pending.
    const juce::AudioBuffer<float>* pendingLoop (BrackwaterAudioProcessor& p, int track)
    {
        // pendingBuffer is atomic, so this takes a single load of the pointer rather than reading
        // the field twice.
        auto* pending = p.tracks[(size_t) track].pendingBuffer.load();
        return pending != nullptr ? &pending->buffer : nullptr;
    }

    // A WAV file built byte by byte, so that every header field can be made wrong.
    struct WavBytes
    {
        // Each field below goes into the header unchecked, so a test can set any single field to a
        // value that no real writer would produce.
        int channels = 2;
        int sampleRate = 44100;
        int bitsPerSample = 16;
        int frames = 1000;
        // Lets the data chunk's size field disagree with the bytes that follow it, as in the 4 GB
        // claim further down.
        juce::int64 claimedDataBytes = -1; // -1: the real size
        // Writes fewer sample bytes than the header declares, which models a file that was cut
        // short.
        int framesPresent = -1;            // -1: all of them

        juce::MemoryBlock make() const
        {
            // With the defaults this is 2 × 16 / 8 = 4 bytes, so the data chunk holds 4000 bytes
            // and the RIFF size is 36 + 4000. Integer division gives odd widths: 12 bits on two
            // channels gives 3 bytes, and zero channels gives 0.
            const int bytesPerFrame = channels * bitsPerSample / 8;
            const auto dataBytes = (juce::int64) frames * bytesPerFrame;
            const auto presentBytes = framesPresent < 0 ? dataBytes : (juce::int64) framesPresent * bytesPerFrame;

            juce::MemoryOutputStream out;
            out.write ("RIFF", 4);
            out.writeInt ((int) (36 + dataBytes));
            out.write ("WAVEfmt ", 8);
            // The canonical 16-byte PCM format chunk, with format tag 1. The byte rate and block
            // align that follow are derived from the same fields, so only the fields a case
            // changes are wrong.
            out.writeInt (16);
            out.writeShort (1);
            out.writeShort ((short) channels);
            out.writeInt (sampleRate);
            out.writeInt (sampleRate * bytesPerFrame);
            out.writeShort ((short) bytesPerFrame);
            out.writeShort ((short) bitsPerSample);
            out.write ("data", 4);
            out.writeInt ((int) (claimedDataBytes < 0 ? dataBytes : claimedDataBytes));
            for (juce::int64 i = 0; i < presentBytes; ++i)
                out.writeByte ((char) ((i * 37) & 0x7f));
            return out.getMemoryBlock();
        }
    };

    // Writes `signal` as a 24-bit WAV at fileRate and imports it into a track of the processor;
    // returns the published loop.
    const juce::AudioBuffer<float>* importWav (BrackwaterAudioProcessor& p, const ScratchFolder& scratch,
                                               const juce::AudioBuffer<float>& signal, double fileRate, int track)
    {
        const auto file = scratch["import.wav"];
        // A file that could not be written shows up as a null loop, so callers only need to assert
        // non-null.
        if (! writeWav (file, signal, fileRate))
            return nullptr;
        // The import's result is ignored here. A failed import leaves nothing pending, so the null
        // return covers that case.
        p.loadAudioFileIntoTrack (track, file);
        return pendingLoop (p, track);
    }

    // Only the first two channels are compared, because the loop always has two. The expected
    // channel is taken modulo its count, so a mono source is compared against both loop channels.
    void expectChannelsClose (const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& expected,
                              int frames, float tolerance)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            float worst = 0.0f;
            for (int i = 0; i < frames; ++i)
                worst = juce::jmax (worst, std::abs (actual.getSample (ch, i) - expected.getSample (ch % expected.getNumChannels(), i)));
            EXPECT_LE (worst, tolerance) << "channel " << ch;
        }
    }
}

//==============================================================================================
// Real files of every format the processor registers, at the processor's own rate.
TEST (AudioFileImport, ImportsEveryRegisteredFormatAtTheCurrentRate)
{
    ScratchFolder scratch;
    ProcessorHarness h (44100.0);
    auto& p = *h.processor;
    const auto signal = makeSignal (2, 5000);

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;

    struct Case { juce::AudioFormat* format; const char* name; int bits; float tolerance; };
    const Case cases[] = {
        { &wav, "a.wav", 24, 1.0e-6f },
        { &aiff, "a.aiff", 24, 1.0e-6f },
        { &flac, "a.flac", 24, 1.0e-6f },
        { &ogg, "a.ogg", 16, 0.05f },
    };

    // Each format goes to its own track, so no case replaces the loop the previous one published.
    int track = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = scratch[c.name];
        // Lossless formats are written at 24 bits and must match almost exactly. Ogg is lossy and
        // is only held to 0.05.
        ASSERT_TRUE (test_audio::writeAudioFile (*c.format, file, signal, 44100.0, c.bits, c.format == &ogg ? 8 : 0));

        p.loadAudioFileIntoTrack (track, file);

        const auto* loop = pendingLoop (p, track);
        ASSERT_NE (loop, nullptr);
        EXPECT_EQ (p.tracks[(size_t) track].length, 5000);
        EXPECT_EQ (p.tracks[(size_t) track].playState, 3);
        EXPECT_EQ (p.tracks[(size_t) track].playPosition, 0.0);
        // The published buffer is sized to the track's capacity, not to the file's length.
        EXPECT_EQ (loop->getNumSamples(), p.tracks[(size_t) track].capacity);
        expectChannelsClose (*loop, signal, 5000, c.tolerance);
        ++track;
    }

    // Each import replaced a pending buffer or started one, and the timer must run to release
    // those buffers.
    EXPECT_TRUE (p.isTimerRunning()); // the replaced buffers get released
}

// MP3 files of both MPEG versions: the loop holds every frame of the file (the encoder's delay
// and the padding of its last frame included) and follows the source within the coding error.
TEST (AudioFileImport, ImportsMp3FilesMadeWithLame)
{
    // The MP3 files are made by the lame command line encoder, so the test is skipped where the
    // shell cannot find it.
    if (std::system ("command -v lame > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "lame is not installed";

    struct Case { const char* what; int channels; double rate; const char* options; int samplesPerFrame; };
    const Case cases[] = {
        { "MPEG-1, stereo, 192 kbit/s", 2, 44100.0, "-b 192", 1152 },
        { "MPEG-1, stereo, variable rate", 2, 48000.0, "-V 2", 1152 },
        { "MPEG-2, mono, 64 kbit/s", 1, 22050.0, "-b 64", 576 },
    };

    ScratchFolder scratch;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // One second of audio at the case's rate.
        const int frames = (int) c.rate;
        const auto signal = makeSignal (c.channels, frames, 220.0 / c.rate);
        const auto source = scratch["source.wav"];
        const auto mp3 = scratch["a.mp3"];
        // Removes the previous case's output so that a failed encode cannot leave an old file in
        // place.
        mp3.deleteFile();
        ASSERT_TRUE (writeWav (source, signal, c.rate, 16));
        const auto command = juce::String ("lame --quiet ") + c.options + " \"" + source.getFullPathName() + "\" \""
                             + mp3.getFullPathName() + "\"";
        ASSERT_EQ (std::system (command.toRawUTF8()), 0);

        ProcessorHarness h (c.rate);
        auto& p = *h.processor;
        ASSERT_TRUE (p.loadAudioFileIntoTrack (2, mp3).wasOk());
        const auto* loop = pendingLoop (p, 2);
        ASSERT_NE (loop, nullptr);

        const int length = p.tracks[2].length;
        // The encoder adds delay and padding but never drops audio. At 44100 Hz the length must
        // therefore lie between 44100 and 44100 + 3 × 1152 = 47556.
        EXPECT_GE (length, frames);
        EXPECT_LE (length, frames + 3 * c.samplesPerFrame);

        // The best alignment with the source, within the first frames.
        double best = 1.0e9;
        // Tries every offset up to three MPEG frames and keeps the smallest RMS error, so the
        // encoder's delay does not count as error.
        for (int delay = 0; delay < 3 * c.samplesPerFrame; ++delay)
        {
            double sum = 0.0;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 2000; i < frames - 2000; i += 5)
                    sum += juce::square ((double) loop->getSample (ch, i + delay) - signal.getSample (ch % c.channels, i));
            // RMS over 2 × ((frames − 4000) / 5) terms. At 44100 frames that is 2 × 8020 = 16040.
            best = juce::jmin (best, std::sqrt (sum / (2.0 * ((frames - 4000) / 5))));
        }
        EXPECT_LT (best, 0.05);
    }
}

//==============================================================================================
TEST (AudioFileImport, A48kFileOf96000FramesBecomes88200FramesAt44k1)
{
    ScratchFolder scratch;
    ProcessorHarness h (44100.0);
    const auto signal = makeSignal (2, 96000);
    const auto* loop = importWav (*h.processor, scratch, signal, 48000.0, 0);
    ASSERT_NE (loop, nullptr);
    // 96000 × 44100 / 48000 = 88200 frames.
    EXPECT_EQ (h.processor->tracks[0].length, 88200);

    // Output frame j reads position j * 48000 / 44100 of the file, linearly interpolated.
    const double ratio = 48000.0 / 44100.0;
    // Checks the first and last frames and a few in between. For j = 7 the position is 7.619, so
    // the frame mixes file frames 7 and 8 with weight 0.619.
    for (int j : { 0, 1, 7, 1000, 44100, 88199 })
    {
        const double position = j * ratio;
        const int i = (int) position;
        const auto f = (float) (position - i);
        for (int ch = 0; ch < 2; ++ch)
        {
            const float x0 = signal.getSample (ch, i);
            // A read past the last file frame interpolates toward silence.
            const float x1 = i + 1 < 96000 ? signal.getSample (ch, i + 1) : 0.0f;
            EXPECT_NEAR (loop->getSample (ch, j), x0 + (x1 - x0) * f, 2.0e-6f) << "frame " << j;
        }
    }
}

TEST (AudioFileImport, A22050HzMonoFileGivesTwiceTheFramesOnBothChannels)
{
    ScratchFolder scratch;
    ProcessorHarness h (44100.0);
    const auto signal = makeSignal (1, 3000);
    const auto* loop = importWav (*h.processor, scratch, signal, 22050.0, 5);
    ASSERT_NE (loop, nullptr);
    // Doubling the rate doubles the frames: 3000 become 6000.
    ASSERT_EQ (h.processor->tracks[5].length, 6000);

    for (int j = 0; j < 6000; ++j)
    {
        // The mono file is copied bit for bit onto both channels.
        ASSERT_EQ (loop->getSample (0, j), loop->getSample (1, j)) << "frame " << j;
        const int n = j / 2;
        const float x0 = signal.getSample (0, n);
        const float x1 = n + 1 < 3000 ? signal.getSample (0, n + 1) : 0.0f;
        // Even frames land exactly on file frames, and odd frames fall halfway between two file
        // frames. For example, j = 5 gives 0.5 × (x[2] + x[3]).
        const float expected = j % 2 == 0 ? x0 : 0.5f * (x0 + x1);
        ASSERT_NEAR (loop->getSample (0, j), expected, 2.0e-6f) << "frame " << j;
    }

    // The last frame lies halfway between the file's last frame and silence.
    EXPECT_NEAR (loop->getSample (0, 5999), 0.5f * signal.getSample (0, 2999), 2.0e-6f);
}

TEST (AudioFileImport, FilesLongerThanTheCapacityAreCut)
{
    ScratchFolder scratch;
    ProcessorHarness h (22050.0);
    auto& p = *h.processor;
    const int capacity = p.tracks[0].capacity;
    // The capacity is 60 seconds at the processor's rate: 1,323,000 frames here.
    ASSERT_EQ (capacity, 60 * 22050);

    // 16-bit files keep them small; the loop must match the file's own values.
    constexpr float sixteenBitStep = 1.0f / 32768.0f;

    // Same rate: the first 60 seconds.
    const auto longSignal = makeSignal (2, 22050 * 61, 0.001);
    ASSERT_TRUE (writeWav (scratch["long.wav"], longSignal, 22050.0, 16));
    p.loadAudioFileIntoTrack (0, scratch["long.wav"]);
    ASSERT_NE (pendingLoop (p, 0), nullptr);
    EXPECT_EQ (p.tracks[0].length, capacity);
    // The file is 16-bit, so the tolerance is one quantisation step.
    expectChannelsClose (*pendingLoop (p, 0), longSignal, capacity, sixteenBitStep);

    // Resampled: only the frames the capacity needs are decoded, with the same result as
    // resampling the whole file; output frame j is file frame 2j.
    const auto fastSignal = makeSignal (2, 44100 * 62, 0.0005);
    ASSERT_TRUE (writeWav (scratch["fast.wav"], fastSignal, 44100.0, 16));
    p.loadAudioFileIntoTrack (1, scratch["fast.wav"]);
    ASSERT_NE (pendingLoop (p, 1), nullptr);
    EXPECT_EQ (p.tracks[1].length, capacity);
    // Even the last frame, capacity − 1, reads file frame 2,645,998, inside the 2,734,200-frame
    // file.
    for (int j : { 0, 1, 600000, capacity - 1 })
        EXPECT_NEAR (pendingLoop (p, 1)->getSample (1, j), fastSignal.getSample (1, 2 * j), sixteenBitStep);
}

TEST (AudioFileImport, BeforePreparationTheLoopKeepsTheFilesFramesAndRate)
{
    ScratchFolder scratch;
    ASSERT_TRUE (writeWav (scratch["a.wav"], makeSignal (2, 1234), 48000.0));
    ASSERT_TRUE (writeWav (scratch["long.wav"], makeSignal (1, 8000 * 61), 8000.0, 16));

    // A processor that was never prepared, unlike those built through ProcessorHarness.
    BrackwaterAudioProcessor p;
    p.loadAudioFileIntoTrack (3, scratch["a.wav"]);
    ASSERT_NE (pendingLoop (p, 3), nullptr);
    EXPECT_EQ (p.tracks[3].length, 1234);
    EXPECT_EQ (pendingLoop (p, 3)->getNumSamples(), 1234);
    // Without a processor rate, the track takes the file's rate and does no resampling.
    EXPECT_EQ (p.tracks[3].getSampleRate(), 48000.0);

    // 60 seconds at the file's own rate.
    p.loadAudioFileIntoTrack (4, scratch["long.wav"]);
    // The capacity then follows the file's rate: 8000 × 60 = 480,000 frames of the 61-second file.
    EXPECT_EQ (p.tracks[4].length, 8000 * 60);
}

TEST (AudioFileImport, OfMoreThanTwoChannelsOnlyTheFirstTwoAreUsed)
{
    ScratchFolder scratch;
    ProcessorHarness h (44100.0);
    const auto signal = makeSignal (4, 2000);
    const auto* loop = importWav (*h.processor, scratch, signal, 44100.0, 0);
    ASSERT_NE (loop, nullptr);
    EXPECT_EQ (h.processor->tracks[0].length, 2000);
    // expectChannelsClose looks only at channels 0 and 1, so channels 2 and 3 of the file must
    // simply be dropped.
    expectChannelsClose (*loop, signal, 2000, 1.0e-6f);
}

//==============================================================================================
// Nothing the import is given may change a track unless it is a readable audio file, whatever
// its header claims.
TEST (AudioFileImport, UnreadableFilesAndBadIndicesChangeNothing)
{
    ScratchFolder scratch;
    const auto good = scratch["good.wav"];
    ASSERT_TRUE (writeWav (good, makeSignal (2, 4000), 44100.0));
    juce::MemoryBlock goodBytes;
    ASSERT_TRUE (good.loadFileAsData (goodBytes));

    scratch["text.wav"].replaceWithText ("This is not audio, whatever its name says.\n");
    scratch["empty.wav"].create();
    scratch["folder.wav"].createDirectory();

    const auto writeBytes = [&] (const char* name, const void* data, size_t size)
    {
        auto file = scratch[name];
        file.deleteFile();
        file.appendData (data, size);
    };
    // Only the first 30 bytes of a valid WAV: part of a header and no audio.
    writeBytes ("header-only.wav", goodBytes.getData(), 30);

    auto flacSignal = makeSignal (2, 20000);
    juce::FlacAudioFormat flac;
    ASSERT_TRUE (test_audio::writeAudioFile (flac, scratch["full.flac"], flacSignal, 44100.0, 24));
    juce::MemoryBlock flacBytes;
    ASSERT_TRUE (scratch["full.flac"].loadFileAsData (flacBytes));
    // The first 20 bytes of a FLAC file, cut inside its header.
    writeBytes ("header-only.flac", flacBytes.getData(), 20);

    juce::MemoryBlock garbage (goodBytes);
    // Overwrites bytes 12 to 43, everything after the 12-byte RIFF/WAVE tag up into the header
    // fields, with a fixed pattern.
    for (size_t i = 12; i < 44; ++i)
        static_cast<char*> (garbage.getData())[i] = (char) (0xa5 ^ (int) i);
    writeBytes ("garbage.wav", garbage.getData(), garbage.getSize());

    struct Corrupt { const char* name; WavBytes wav; };
    std::vector<Corrupt> corrupt;
    corrupt.push_back ({ "rate0.wav", {} });
    corrupt.back().wav.sampleRate = 0;
    corrupt.push_back ({ "channels0.wav", {} });
    corrupt.back().wav.channels = 0;
    corrupt.push_back ({ "many-channels.wav", {} });
    corrupt.back().wav.channels = 3000; // frames wider than the reader's chunk
    corrupt.push_back ({ "no-frames.wav", {} });
    corrupt.back().wav.frames = 0;
    corrupt.push_back ({ "holds-no-frame.wav", {} }); // cut right after its header
    corrupt.back().wav.framesPresent = 0;
    corrupt.push_back ({ "12-bit.wav", {} });          // a size the reader does not decode: it
    corrupt.back().wav.bitsPerSample = 12;             // would leave the buffer as it was
    corrupt.push_back ({ "20-bit.wav", {} });
    corrupt.back().wav.bitsPerSample = 20;
    for (const auto& c : corrupt)
    {
        const auto bytes = c.wav.make();
        writeBytes (c.name, bytes.getData(), bytes.getSize());
    }
    // A crafted AIFF whose common chunk declares 12 bits per sample.
    ASSERT_TRUE (crafted_audio::writeFile (scratch["12-bit.aiff"], crafted_audio::aiff ({ crafted_audio::aiffCommon (2, 1000, 12, 44100),
                                                                                        crafted_audio::aiffSound16 (2, 1000) })));

    // A format chunk too short for its fields, so that the reader takes the next chunk's ID as
    // its sample size, and that chunk is one the import hides from the reader.
    auto shortFormat = crafted_audio::wavFormat (2, 44100, 16);
    // A PCM format chunk needs 16 bytes. At 14 bytes, the last field, bits per sample, falls
    // outside the chunk.
    shortFormat.payload.setSize (14);
    ASSERT_TRUE (crafted_audio::writeFile (scratch["format-runs-into-a-list.wav"],
                                           crafted_audio::wav ({ shortFormat, { "LIST", crafted_audio::Bytes().text ("INFO") },
                                                                 crafted_audio::wavData16 (2, 1000) })));

    ProcessorHarness h (44100.0);
    auto& p = *h.processor;
    p.loadAudioFileIntoTrack (0, good);
    // Gives track 0 an installed loop of 4000 frames, so each refusal can be checked against it.
    ASSERT_TRUE (p.tracks[0].installPendingBuffer());
    auto* installed = p.tracks[0].activeBuffer.load();

    // A refused import must leave track 0's installed buffer and length as they were, publish
    // nothing pending on any track, and leave tracks 1 to 7 empty.
    const auto expectUnchanged = [&] (const juce::String& what)
    {
        SCOPED_TRACE (what);
        EXPECT_EQ (p.tracks[0].pendingBuffer.load(), nullptr);
        EXPECT_EQ (p.tracks[0].activeBuffer.load(), installed);
        EXPECT_EQ (p.tracks[0].length, 4000);
        for (size_t t = 1; t < 8; ++t)
        {
            EXPECT_EQ (p.tracks[t].pendingBuffer.load(), nullptr);
            EXPECT_EQ (p.tracks[t].length, 0);
        }
    };

    for (auto name : { "text.wav", "empty.wav", "folder.wav", "header-only.wav", "header-only.flac",
                       "garbage.wav", "does-not-exist.wav", "12-bit.aiff", "format-runs-into-a-list.wav" })
    {
        // Each refusal is reported through a failed Result, not only through an unchanged track.
        EXPECT_TRUE (p.loadAudioFileIntoTrack (0, scratch[name]).failed()) << name;
        expectUnchanged (name);
    }

    for (const auto& c : corrupt)
    {
        EXPECT_TRUE (p.loadAudioFileIntoTrack (0, scratch[c.name]).failed()) << c.name;
        expectUnchanged (c.name);
    }

    // Indices outside 0 to 7, including the extremes of int, must be refused before any track is
    // touched.
    for (int index : { 8, -1, 1000, std::numeric_limits<int>::min() })
    {
        EXPECT_TRUE (p.loadAudioFileIntoTrack (index, good).failed());
        expectUnchanged ("track index " + juce::String (index));
    }
}

//==============================================================================================
// Only regular files are opened: a named pipe would keep the message thread waiting for a writer
// and a device may never end, so they are refused, like a folder named like audio, as a file that
// cannot be opened, without being opened. A link to a regular file imports as the file does.
TEST (AudioFileImport, OnlyRegularFilesAreOpened)
{
    ScratchFolder scratch;
    const auto good = scratch["good.wav"];
    ASSERT_TRUE (writeWav (good, makeSignal (2, 4000), 44100.0));

    const auto path = [&] (const char* name) { return scratch[name].getFullPathName().toStdString(); };
    // Named pipes. Opening one for reading would block until a writer appears.
    ASSERT_EQ (mkfifo (path ("pipe.wav").c_str(), 0600), 0);
    ASSERT_EQ (mkfifo (path ("pipe.flac").c_str(), 0600), 0);
    ASSERT_TRUE (scratch["folder.aiff"].createDirectory());
    // Links to character devices: /dev/zero never ends, and /dev/null is empty.
    ASSERT_EQ (symlink ("/dev/zero", path ("zero.wav").c_str()), 0);
    ASSERT_EQ (symlink ("/dev/null", path ("null.mp3").c_str()), 0);
    // A link whose target is a pipe must be refused like the pipe itself.
    ASSERT_EQ (symlink (path ("pipe.wav").c_str(), path ("link-to-pipe.aif").c_str()), 0);
    ASSERT_EQ (symlink (path ("good.wav").c_str(), path ("link.wav").c_str()), 0);
    // The pipes handed to opensNoPipe along with each load.
    const std::vector<juce::File> pipes { scratch["pipe.wav"], scratch["pipe.flac"] };

    ProcessorHarness h (44100.0);
    auto& p = *h.processor;
    p.loadAudioFileIntoTrack (0, good);
    ASSERT_TRUE (p.tracks[0].installPendingBuffer());
    auto* installed = p.tracks[0].activeBuffer.load();

    for (auto name : { "pipe.wav", "pipe.flac", "folder.aiff", "zero.wav", "null.mp3", "link-to-pipe.aif" })
    {
        SCOPED_TRACE (name);
        // Starts as ok, so a load that never set the result would fail the message check.
        auto result = juce::Result::ok();
        EXPECT_TRUE (opensNoPipe ([&] { result = p.loadAudioFileIntoTrack (0, scratch[name]); }, pipes));
        // Every kind of non-regular file gets the same cannot-open message.
        EXPECT_EQ (result.getErrorMessage(), juce::String (AudioFileImport::cannotOpenMessage));
        EXPECT_EQ (p.tracks[0].pendingBuffer.load(), nullptr);
        EXPECT_EQ (p.tracks[0].activeBuffer.load(), installed);
        EXPECT_EQ (p.tracks[0].length, 4000);
    }

    // A link to a regular file is followed and imports like the file itself.
    EXPECT_TRUE (p.loadAudioFileIntoTrack (1, scratch["link.wav"]).wasOk());
    ASSERT_NE (pendingLoop (p, 1), nullptr);
    EXPECT_EQ (p.tracks[1].length, 4000);
}

// A preset whose sample file has become a pipe or a device loads as with a sample file that
// cannot be read: the track keeps the silent loop of its stored length.
TEST (AudioFileImport, APresetWhoseSampleFileIsNoRegularFileLoadsWithoutIt)
{
    ScratchFolder scratch;
    const auto preset = scratch["Odd.kestrel"];
    {
        ProcessorHarness saving (48000.0);
        // Saving writes the loop as Track_1.wav into the preset's _Samples folder, which the next
        // assertions rely on.
        saving.processor->setTrackLoopBuffer (0, makeSignal (2, 6000));
        ASSERT_TRUE (saving.processor->tracks[0].installPendingBuffer());
        saving.processor->savePresetFile (preset);
    }
    const auto sample = scratch["Odd_Samples"].getChildFile ("Track_1.wav");
    ASSERT_TRUE (sample.existsAsFile());
    const auto samplePath = sample.getFullPathName().toStdString();

    // Replaces the saved sample first with a named pipe, then with a link to /dev/zero.
    const std::function<bool()> replacements[] = {
        [&] { return mkfifo (samplePath.c_str(), 0600) == 0; },
        [&] { return symlink ("/dev/zero", samplePath.c_str()) == 0; },
    };

    for (size_t i = 0; i < std::size (replacements); ++i)
    {
        SCOPED_TRACE (i == 0 ? "pipe" : "device");
        // The old file has to go first, because mkfifo and symlink both fail on an existing path.
        ASSERT_TRUE (sample.deleteFile());
        ASSERT_TRUE (replacements[i]());

        ProcessorHarness loading (48000.0);
        auto& p = *loading.processor;
        bool loaded = false;
        // Loading the preset must not open the pipe, and the load as a whole still succeeds.
        ASSERT_TRUE (opensNoPipe ([&] { loaded = p.loadPresetFile (preset); }, { sample }));
        EXPECT_TRUE (loaded);

        const auto* loop = pendingLoop (p, 0);
        ASSERT_NE (loop, nullptr);
        EXPECT_EQ (p.tracks[0].length, 6000);
        // The track keeps the stored length of 6000 frames but with silence in place of the
        // sample.
        EXPECT_EQ (loop->getMagnitude (0, loop->getNumSamples()), 0.0f);
    }
}

// A preset file that is itself a pipe is refused at once, and the tracks keep their loops.
TEST (AudioFileImport, APresetFileThatIsAPipeIsRefused)
{
    ScratchFolder scratch;
    const auto preset = scratch["Pipe.kestrel"];
    ASSERT_EQ (mkfifo (preset.getFullPathName().toRawUTF8(), 0600), 0);

    ProcessorHarness h (48000.0);
    auto& p = *h.processor;
    p.setTrackLoopBuffer (0, makeSignal (2, 6000));
    ASSERT_TRUE (p.tracks[0].installPendingBuffer());

    // Starts as true, so a false afterwards shows that the call itself refused the pipe.
    bool loaded = true;
    ASSERT_TRUE (opensNoPipe ([&] { loaded = p.loadPresetFile (preset); }, { preset }));
    EXPECT_FALSE (loaded);
    // The refused preset leaves track 0's loop installed and publishes nothing new.
    EXPECT_EQ (p.tracks[0].length, 6000);
    EXPECT_EQ (p.tracks[0].pendingBuffer.load(), nullptr);
}

//==============================================================================================
// A WAV or AIFF file cut short keeps the length its header gives: the frames it holds, then
// silence. Resampled or not, every loop frame that reads only frames the file holds is what the
// whole file gives, and every one that reads only frames past the cut is 0.
TEST (AudioFileImport, AWavOrAiffCutShortKeepsItsLengthWithASilentTail)
{
    ScratchFolder scratch;
    ProcessorHarness h (44100.0);
    auto& p = *h.processor;
    const auto signal = makeSignal (2, 8000);

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    // framesKept is how many whole frames of audio stay in the cut file. bytesOfNextFrame adds a
    // partial frame after them.
    struct Case { const char* name; juce::AudioFormat* format; int bits; double fileRate; int framesKept; int bytesOfNextFrame; };
    const Case cases[] = {
        { "16-bit.wav", &wav, 16, 44100.0, 4000, 0 },
        { "24-bit-cut-inside-a-frame.wav", &wav, 24, 44100.0, 2500, 4 },
        { "16-bit.aiff", &aiff, 16, 44100.0, 5000, 0 },
        { "upsampled.wav", &wav, 24, 22050.0, 3000, 0 },
        { "downsampled.aiff", &aiff, 16, 48000.0, 3500, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto whole = scratch[juce::String ("whole-") + c.name];
        ASSERT_TRUE (test_audio::writeAudioFile (*c.format, whole, signal, c.fileRate, c.bits));
        // Imports the uncut file first, so its loop is the reference the cut file is compared
        // against.
        ASSERT_TRUE (p.loadAudioFileIntoTrack (0, whole).wasOk());
        const int length = p.tracks[0].length;
        // A copy, because the next import replaces the pending buffer this points to.
        juce::AudioBuffer<float> expected (*pendingLoop (p, 0));

        // The audio is the last thing in the files the writers make.
        juce::MemoryBlock bytes;
        ASSERT_TRUE (whole.loadFileAsData (bytes));
        // Stereo frame size: 4 bytes at 16 bits and 6 bytes at 24 bits.
        const int bytesPerFrame = 2 * c.bits / 8;
        // The audio is known to fill the end of the file, so it starts 8000 frames before the end.
        const auto audioStart = bytes.getSize() - (size_t) (8000 * bytesPerFrame);
        // For the 24-bit case cut inside a frame, this keeps 2500 × 6 + 4 = 15004 bytes of audio,
        // which ends mid-frame.
        bytes.setSize (audioStart + (size_t) (c.framesKept * bytesPerFrame + c.bytesOfNextFrame));
        const auto cut = scratch[c.name];
        ASSERT_TRUE (cut.replaceWithData (bytes.getData(), bytes.getSize()));

        ASSERT_TRUE (p.loadAudioFileIntoTrack (0, cut).wasOk());
        const auto* loop = pendingLoop (p, 0);
        ASSERT_NE (loop, nullptr);
        ASSERT_EQ (p.tracks[0].length, length);

        const double ratio = c.fileRate / 44100.0;
        int held = 0, silent = 0;
        for (int j = 0; j < length; ++j)
        {
            // The file frame that output frame j starts from. At 22050 Hz the ratio is 0.5, so j =
            // 5998 gives i = 2999.
            const auto i = (int) ((double) j * ratio);
            for (int ch = 0; ch < 2; ++ch)
            {
                // A frame whose two source frames both survive must equal the uncut result. The
                // frame whose neighbour falls past the cut, i = framesKept − 1, is not checked
                // either way. For the upsampled case, frames up to 5997 are held, 5998 and 5999
                // are unchecked, and frames from 6000 on are silent.
                if (i + 1 < c.framesKept)
                {
                    ASSERT_EQ (loop->getSample (ch, j), expected.getSample (ch, j)) << "frame " << j;
                }
                else if (i >= c.framesKept)
                {
                    ASSERT_EQ (loop->getSample (ch, j), 0.0f) << "frame " << j;
                }
            }
            // Counting both regions shows that each case really has held frames and silent frames.
            held += i + 1 < c.framesKept ? 1 : 0;
            silent += i >= c.framesKept ? 1 : 0;
        }
        EXPECT_GT (held, 0);
        EXPECT_GT (silent, 0);
    }

    // A header that claims 4 GB over 1000 frames: a loop of the whole capacity, the 1000 frames
    // and silence.
    WavBytes claims;
    // Claims 0xfffffff0 bytes of data after a header for 1000 actual frames.
    claims.claimedDataBytes = 0xfffffff0;
    WavBytes plain;
    ASSERT_TRUE (crafted_audio::writeFile (scratch["claims-4GB.wav"], claims.make()));
    ASSERT_TRUE (crafted_audio::writeFile (scratch["plain.wav"], plain.make()));
    // The same file with an honest header, loaded on track 1 as the reference for the first 1000
    // frames.
    ASSERT_TRUE (p.loadAudioFileIntoTrack (1, scratch["plain.wav"]).wasOk());
    ASSERT_TRUE (p.loadAudioFileIntoTrack (0, scratch["claims-4GB.wav"]).wasOk());
    // The claimed length exceeds the capacity, so the loop is cut to the capacity rather than
    // refused.
    ASSERT_EQ (p.tracks[0].length, p.tracks[0].capacity);
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ (pendingLoop (p, 0)->getSample (ch, i), pendingLoop (p, 1)->getSample (ch, i));
        // Every frame after the 1000 real ones is silent.
        EXPECT_EQ (pendingLoop (p, 0)->getMagnitude (ch, 1000, p.tracks[0].capacity - 1000), 0.0f);
    }
}

// A preset whose Track_1.wav lost its end keeps its loop length and the audio that is left.
TEST (AudioFileImport, APresetWhoseSampleFileWasCutShortKeepsTheAudioThatExists)
{
    ScratchFolder scratch;
    const auto signal = makeSignal (2, 48000);
    const auto preset = scratch["Cut.kestrel"];
    {
        ProcessorHarness saving (48000.0);
        saving.processor->setTrackLoopBuffer (0, signal);
        ASSERT_TRUE (saving.processor->tracks[0].installPendingBuffer());
        saving.processor->savePresetFile (preset);
    }

    const auto sample = scratch["Cut_Samples"].getChildFile ("Track_1.wav");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (sample.loadFileAsData (bytes));
    // 24-bit stereo is 6 bytes per frame, so removing 108,000 bytes removes 18,000 frames and
    // leaves 30,000.
    bytes.setSize (bytes.getSize() - (size_t) (18000 * 6)); // 24-bit stereo: 18000 frames gone
    ASSERT_TRUE (sample.replaceWithData (bytes.getData(), bytes.getSize()));

    ProcessorHarness loading (48000.0);
    auto& p = *loading.processor;
    p.loadPresetFile (preset);
    const auto* loop = pendingLoop (p, 0);
    ASSERT_NE (loop, nullptr);
    ASSERT_EQ (p.tracks[0].length, 48000);
    // The tolerance is one 24-bit step, 2^-23.
    expectChannelsClose (*loop, signal, 30000, 1.0f / 8388608.0f);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (loop->getMagnitude (ch, 30000, 18000), 0.0f);
}

//==============================================================================================
// Damaged files of every format: bytes overwritten at random places or the file cut short. The
// import may take what it can decode or refuse the file, but never crash, hang, or make a loop
// beyond the capacity.
TEST (AudioFileImport, DamagedFilesOfEveryFormatNeverBreakTheImport)
{
    ScratchFolder scratch;
    const auto signal = makeSignal (2, 3000);

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    std::vector<juce::File> originals;
    // The same 3000-frame stereo signal in each format at 22050 Hz, which matches the harness
    // rate.
    for (auto [format, name, bits] : { std::tuple<juce::AudioFormat*, const char*, int> { &wav, "a.wav", 24 },
                                       { &aiff, "a.aiff", 16 }, { &flac, "a.flac", 16 }, { &ogg, "a.ogg", 16 } })
    {
        ASSERT_TRUE (test_audio::writeAudioFile (*format, scratch[name], signal, 22050.0, bits));
        originals.push_back (scratch[name]);
    }

    // MP3 joins the set only when lame is installed and the encode succeeds.
    if (std::system ("command -v lame > /dev/null 2>&1") == 0)
    {
        const auto command = "lame --quiet \"" + scratch["a.wav"].getFullPathName() + "\" \"" + scratch["a.mp3"].getFullPathName() + "\"";
        if (std::system (command.toRawUTF8()) == 0)
            originals.push_back (scratch["a.mp3"]);
    }

    ProcessorHarness h (22050.0);
    auto& p = *h.processor;
    const int capacity = p.tracks[0].capacity;
    // A fixed seed, so every run damages the files in the same way.
    juce::Random random (20261212);

    for (const auto& original : originals)
    {
        SCOPED_TRACE (original.getFileName());
        juce::MemoryBlock bytes;
        ASSERT_TRUE (original.loadFileAsData (bytes));
        const auto damaged = scratch["damaged" + original.getFileExtension()];

        for (int round = 0; round < 150; ++round)
        {
            juce::MemoryBlock copy (bytes);
            auto* data = static_cast<unsigned char*> (copy.getData());
            const int size = (int) copy.getSize();

            // Every third round truncates the file to a random size from 0 up to one byte short of
            // the whole.
            if (round % 3 == 2)
            {
                copy.setSize ((size_t) random.nextInt (size));
            }
            else
            {
                // Mostly in the header, where the claims are.
                for (int k = 1 + random.nextInt (6); --k >= 0;)
                    data[random.nextInt (juce::jmin (size, round % 3 == 0 ? 128 : size))] = (unsigned char) random.nextInt (256);
            }

            damaged.replaceWithData (copy.getData(), copy.getSize());
            p.loadAudioFileIntoTrack (0, damaged);

            // Whatever the damaged header claims, the length never exceeds the capacity.
            ASSERT_LE (p.tracks[0].length, capacity) << "round " << round;
            if (const auto* loop = pendingLoop (p, 0))
            {
                // Any loop that is published is stereo, even if the file's channel count was
                // damaged.
                ASSERT_EQ (loop->getNumChannels(), 2);
            }
            // Installs whatever the round published and calls releaseRetiredBuffers, so that
            // buffers do not pile up over the 150 rounds.
            p.tracks[0].installPendingBuffer();
            p.releaseRetiredBuffers();
        }
    }
}

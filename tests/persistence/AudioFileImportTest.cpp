#include "persistence/AudioFileImport.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <tuple>

using test_audio::makeSignal;
using test_audio::ScratchFolder;
using test_audio::writeWav;

namespace
{
    const juce::AudioBuffer<float>* pendingLoop (BrackwaterAudioProcessor& p, int track)
    {
        auto* pending = p.tracks[(size_t) track].pendingBuffer.load();
        return pending != nullptr ? &pending->buffer : nullptr;
    }

    // A WAV file built byte by byte, so that every header field can be made wrong.
    struct WavBytes
    {
        int channels = 2;
        int sampleRate = 44100;
        int bitsPerSample = 16;
        int frames = 1000;
        juce::int64 claimedDataBytes = -1; // -1: the real size
        int framesPresent = -1;            // -1: all of them

        juce::MemoryBlock make() const
        {
            const int bytesPerFrame = channels * bitsPerSample / 8;
            const auto dataBytes = (juce::int64) frames * bytesPerFrame;
            const auto presentBytes = framesPresent < 0 ? dataBytes : (juce::int64) framesPresent * bytesPerFrame;

            juce::MemoryOutputStream out;
            out.write ("RIFF", 4);
            out.writeInt ((int) (36 + dataBytes));
            out.write ("WAVEfmt ", 8);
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
        if (! writeWav (file, signal, fileRate))
            return nullptr;
        p.loadAudioFileIntoTrack (track, file);
        return pendingLoop (p, track);
    }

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

    int track = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = scratch[c.name];
        ASSERT_TRUE (test_audio::writeAudioFile (*c.format, file, signal, 44100.0, c.bits, c.format == &ogg ? 8 : 0));

        p.loadAudioFileIntoTrack (track, file);

        const auto* loop = pendingLoop (p, track);
        ASSERT_NE (loop, nullptr);
        EXPECT_EQ (p.tracks[(size_t) track].length, 5000);
        EXPECT_EQ (p.tracks[(size_t) track].playState, 3);
        EXPECT_EQ (p.tracks[(size_t) track].playPosition, 0.0);
        EXPECT_EQ (loop->getNumSamples(), p.tracks[(size_t) track].capacity);
        expectChannelsClose (*loop, signal, 5000, c.tolerance);
        ++track;
    }

    EXPECT_TRUE (p.isTimerRunning()); // the replaced buffers get released
}

TEST (AudioFileImport, ImportsAnMp3MadeWithLame)
{
    if (std::system ("command -v lame > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "lame is not installed";

    ScratchFolder scratch;
    const auto source = scratch["source.wav"];
    const auto mp3 = scratch["a.mp3"];
    ASSERT_TRUE (writeWav (source, makeSignal (2, 44100, 440.0 / 44100.0), 44100.0, 16));

    const auto command = "lame --quiet -b 192 \"" + source.getFullPathName() + "\" \"" + mp3.getFullPathName() + "\"";
    ASSERT_EQ (std::system (command.toRawUTF8()), 0);
    ASSERT_TRUE (mp3.existsAsFile());

    ProcessorHarness h (44100.0);
    auto& p = *h.processor;
    p.loadAudioFileIntoTrack (2, mp3);

    const auto* loop = pendingLoop (p, 2);
    ASSERT_NE (loop, nullptr);
    const int length = p.tracks[2].length;
    // The encoder adds its delay and pads the last frame (1152 samples per frame).
    EXPECT_GE (length, 44100);
    EXPECT_LE (length, 44100 + 3 * 1152);
    EXPECT_GT (loop->getRMSLevel (0, 0, length), 0.3f);
    EXPECT_GT (loop->getRMSLevel (1, 0, length), 0.3f);
}

//==============================================================================================
TEST (AudioFileImport, A48kFileOf96000FramesBecomes88199FramesAt44k1)
{
    ScratchFolder scratch;
    ProcessorHarness h (44100.0);
    const auto signal = makeSignal (2, 96000);
    const auto* loop = importWav (*h.processor, scratch, signal, 48000.0, 0);
    ASSERT_NE (loop, nullptr);
    EXPECT_EQ (h.processor->tracks[0].length, 88199);

    // Output frame j reads position j * 48000 / 44100 of the file, linearly interpolated.
    const double ratio = 48000.0 / 44100.0;
    for (int j : { 0, 1, 7, 1000, 44100, 88198 })
    {
        const double position = j * ratio;
        const int i = (int) position;
        const auto f = (float) (position - i);
        for (int ch = 0; ch < 2; ++ch)
        {
            const float x0 = signal.getSample (ch, i);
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
    ASSERT_EQ (h.processor->tracks[5].length, 6000);

    for (int j = 0; j < 6000; ++j)
    {
        ASSERT_EQ (loop->getSample (0, j), loop->getSample (1, j)) << "frame " << j;
        const int n = j / 2;
        const float x0 = signal.getSample (0, n);
        const float x1 = n + 1 < 3000 ? signal.getSample (0, n + 1) : 0.0f;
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
    ASSERT_EQ (capacity, 60 * 22050);

    // 16-bit files keep them small; the loop must match the file's own values.
    constexpr float sixteenBitStep = 1.0f / 32768.0f;

    // Same rate: the first 60 seconds.
    const auto longSignal = makeSignal (2, 22050 * 61, 0.001);
    ASSERT_TRUE (writeWav (scratch["long.wav"], longSignal, 22050.0, 16));
    p.loadAudioFileIntoTrack (0, scratch["long.wav"]);
    ASSERT_NE (pendingLoop (p, 0), nullptr);
    EXPECT_EQ (p.tracks[0].length, capacity);
    expectChannelsClose (*pendingLoop (p, 0), longSignal, capacity, sixteenBitStep);

    // Resampled: only the frames the capacity needs are decoded, with the same result as
    // resampling the whole file; output frame j is file frame 2j.
    const auto fastSignal = makeSignal (2, 44100 * 62, 0.0005);
    ASSERT_TRUE (writeWav (scratch["fast.wav"], fastSignal, 44100.0, 16));
    p.loadAudioFileIntoTrack (1, scratch["fast.wav"]);
    ASSERT_NE (pendingLoop (p, 1), nullptr);
    EXPECT_EQ (p.tracks[1].length, capacity);
    for (int j : { 0, 1, 600000, capacity - 1 })
        EXPECT_NEAR (pendingLoop (p, 1)->getSample (1, j), fastSignal.getSample (1, 2 * j), sixteenBitStep);
}

TEST (AudioFileImport, BeforePreparationTheLoopKeepsTheFilesFramesAndRate)
{
    ScratchFolder scratch;
    ASSERT_TRUE (writeWav (scratch["a.wav"], makeSignal (2, 1234), 48000.0));
    ASSERT_TRUE (writeWav (scratch["long.wav"], makeSignal (1, 8000 * 61), 8000.0, 16));

    BrackwaterAudioProcessor p;
    p.loadAudioFileIntoTrack (3, scratch["a.wav"]);
    ASSERT_NE (pendingLoop (p, 3), nullptr);
    EXPECT_EQ (p.tracks[3].length, 1234);
    EXPECT_EQ (pendingLoop (p, 3)->getNumSamples(), 1234);
    EXPECT_EQ (p.tracks[3].getSampleRate(), 48000.0);

    // 60 seconds at the file's own rate.
    p.loadAudioFileIntoTrack (4, scratch["long.wav"]);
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
    writeBytes ("header-only.wav", goodBytes.getData(), 30);
    writeBytes ("cut.wav", goodBytes.getData(), goodBytes.getSize() / 2);

    auto flacSignal = makeSignal (2, 20000);
    juce::FlacAudioFormat flac;
    ASSERT_TRUE (test_audio::writeAudioFile (flac, scratch["full.flac"], flacSignal, 44100.0, 24));
    juce::MemoryBlock flacBytes;
    ASSERT_TRUE (scratch["full.flac"].loadFileAsData (flacBytes));
    writeBytes ("header-only.flac", flacBytes.getData(), 20);

    juce::MemoryBlock garbage (goodBytes);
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
    corrupt.push_back ({ "claims-4GB.wav", {} });
    corrupt.back().wav.claimedDataBytes = 0xfffffff0;
    corrupt.push_back ({ "missing-half.wav", {} });
    corrupt.back().wav.framesPresent = 500;
    corrupt.push_back ({ "missing-one-frame.wav", {} });
    corrupt.back().wav.framesPresent = 999;
    for (const auto& c : corrupt)
    {
        const auto bytes = c.wav.make();
        writeBytes (c.name, bytes.getData(), bytes.getSize());
    }

    ProcessorHarness h (44100.0);
    auto& p = *h.processor;
    p.loadAudioFileIntoTrack (0, good);
    ASSERT_TRUE (p.tracks[0].installPendingBuffer());
    auto* installed = p.tracks[0].activeBuffer.load();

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

    for (auto name : { "text.wav", "empty.wav", "folder.wav", "header-only.wav", "cut.wav", "header-only.flac",
                       "garbage.wav", "does-not-exist.wav" })
    {
        p.loadAudioFileIntoTrack (0, scratch[name]);
        expectUnchanged (name);
    }

    for (const auto& c : corrupt)
    {
        p.loadAudioFileIntoTrack (0, scratch[c.name]);
        expectUnchanged (c.name);
    }

    for (int index : { 8, -1, 1000, std::numeric_limits<int>::min() })
    {
        p.loadAudioFileIntoTrack (index, good);
        expectUnchanged ("track index " + juce::String (index));
    }
}

//==============================================================================================
// The import decodes only a prefix of a long file; that must give what the whole file gives.
TEST (AudioFileImport, ResamplingAPrefixMatchesResamplingTheWholeSource)
{
    const auto source = makeSignal (2, 10000, 0.003);

    for (double ratio : { 48000.0 / 44100.0, 0.5, 2.0, 44100.0 / 96000.0, 3.7 })
    {
        SCOPED_TRACE (ratio);
        const int wholeLength = AudioFileImport::resampledLength (10000, ratio, std::numeric_limits<int>::max());
        EXPECT_EQ (wholeLength, (int) std::floor (10000.0 / ratio));

        juce::AudioBuffer<float> whole (2, wholeLength);
        AudioFileImport::resampleLinear (source, 10000, ratio, whole);

        for (int maxFrames : { 1, 2, 777, wholeLength - 1, wholeLength, wholeLength + 5 })
        {
            const int length = AudioFileImport::resampledLength (10000, ratio, maxFrames);
            EXPECT_EQ (length, juce::jmin (maxFrames, wholeLength));

            const auto needed = AudioFileImport::sourceFramesNeeded (10000, ratio, length);
            EXPECT_LE (needed, 10000);
            juce::AudioBuffer<float> prefix (2, (int) needed);
            for (int ch = 0; ch < 2; ++ch)
                prefix.copyFrom (ch, 0, source, ch, 0, (int) needed);

            juce::AudioBuffer<float> cut (2, length);
            AudioFileImport::resampleLinear (prefix, 10000, ratio, cut);
            for (int ch = 0; ch < 2; ++ch)
                for (int j = 0; j < length; ++j)
                    ASSERT_EQ (cut.getSample (ch, j), whole.getSample (ch, j)) << "max " << maxFrames << " frame " << j;
        }
    }

    EXPECT_EQ (AudioFileImport::resampledLength (96000, 48000.0 / 44100.0, 1 << 30), 88199);
    EXPECT_EQ (AudioFileImport::resampledLength (100, 1.0e300, 1000), 0);
    EXPECT_EQ (AudioFileImport::resampledLength (100, 1.0e-300, 1000), 1000);
    EXPECT_EQ (AudioFileImport::resampledLength (100, std::numeric_limits<double>::quiet_NaN(), 1000), 0);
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
    for (auto [format, name, bits] : { std::tuple<juce::AudioFormat*, const char*, int> { &wav, "a.wav", 24 },
                                       { &aiff, "a.aiff", 16 }, { &flac, "a.flac", 16 }, { &ogg, "a.ogg", 16 } })
    {
        ASSERT_TRUE (test_audio::writeAudioFile (*format, scratch[name], signal, 22050.0, bits));
        originals.push_back (scratch[name]);
    }

    if (std::system ("command -v lame > /dev/null 2>&1") == 0)
    {
        const auto command = "lame --quiet \"" + scratch["a.wav"].getFullPathName() + "\" \"" + scratch["a.mp3"].getFullPathName() + "\"";
        if (std::system (command.toRawUTF8()) == 0)
            originals.push_back (scratch["a.mp3"]);
    }

    ProcessorHarness h (22050.0);
    auto& p = *h.processor;
    const int capacity = p.tracks[0].capacity;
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

            ASSERT_LE (p.tracks[0].length, capacity) << "round " << round;
            if (const auto* loop = pendingLoop (p, 0))
            {
                ASSERT_EQ (loop->getNumChannels(), 2);
            }
            p.tracks[0].installPendingBuffer();
            p.releaseRetiredBuffers();
        }
    }
}

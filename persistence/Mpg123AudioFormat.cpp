/*
 * Decodes MP3 streams to float samples by giving libmpg123 the JUCE input stream through read and
 * seek callbacks, so the library pulls bytes as it decodes. The constructor configures the
 * decoder, checks the first format, scans for the length and rewinds. The SequentialAudioReader
 * base then gets audio through decodeNextPiece and goes back to the start through restart. Every
 * position the library sees counts from where the stream stood when the reader was made.
 */
#include "persistence/Mpg123AudioFormat.h"

#include <mpg123.h>

namespace
{
    const char* const mp3FormatName = "MP3 file";

    class Mpg123Reader final : public SequentialAudioReader
    {
    public:
        explicit Mpg123Reader (juce::InputStream* in)
            : SequentialAudioReader (in, mp3FormatName),
              streamStart (in->getPosition())
        {
            handle = mpg123_new (nullptr, nullptr);
            // With no handle, isOpen stays false, so opened() reports the failure.
            if (handle == nullptr)
                return;

            // Quiet (nothing on the console), ID3v2 tags skipped unparsed, and no gapless
            // trimming: the decode holds every frame of the file.
            mpg123_param (handle, MPG123_FLAGS, MPG123_QUIET | MPG123_SKIP_ID3V2, 0.0);

            // Float output at the file's own rate and channel count, whatever they are.
            mpg123_format_none (handle);
            const long* rates = nullptr;
            size_t numRates = 0;
            // Enabling float output at every rate the library lists, mono or stereo, lets the
            // first frame's own format through unconverted.
            mpg123_rates (&rates, &numRates);
            for (size_t i = 0; i < numRates; ++i)
                mpg123_format (handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

            // open() rewinds the input to streamStart before the library takes it, so the
            // callbacks' offsets start at zero.
            if (mpg123_replace_reader_handle (handle, readCallback, seekCallback, nullptr) != MPG123_OK
                || ! open())
                return;

            long rate = 0;
            int channels = 0, encoding = 0;
            if (mpg123_getformat (handle, &rate, &channels, &encoding) != MPG123_OK
                || encoding != MPG123_ENC_FLOAT_32 || rate <= 0 || channels < 1 || channels > 2)
                return;

            sampleRate = (double) rate;
            numChannels = (unsigned int) channels;
            // Kept so that decodeNextPiece can end the stream when a later frame changes the rate.
            firstRate = rate;

            // The length is what a scan of the frame headers finds; the stream may end sooner.
            if (mpg123_scan (handle) != MPG123_OK)
                return;
            const auto length = mpg123_length (handle);
            // A negative length (the library's error value) becomes unknownLength. A length of 0
            // leaves the reader unopened. The seek undoes the scan's movement through the stream.
            lengthInSamples = length > 0 ? (juce::int64) length : unknownLength;
            isOpen = length != 0 && mpg123_seek (handle, 0, SEEK_SET) == 0;
        }

        ~Mpg123Reader() override
        {
            if (handle != nullptr)
                mpg123_delete (handle);
        }

        bool opened() const noexcept { return isOpen; }

    private:
        bool open()
        {
            return input->setPosition (streamStart) && mpg123_open_handle (handle, this) == MPG123_OK;
        }

        int decodeNextPiece (juce::AudioBuffer<float>& piece) override
        {
            const int channels = (int) numChannels;
            // Four frames of 1152 samples per read; the buffer holds them for two channels.
            constexpr int maxFrames = 1152 * 4;
            float interleaved[maxFrames * 2];

            // A read that brings neither audio nor an end is tried again, a bounded number of
            // times.
            for (int attempts = 0; attempts < 256; ++attempts)
            {
                size_t bytes = 0;
                const int status = mpg123_read (handle, interleaved, sizeof (float) * (size_t) (maxFrames * channels), &bytes);

                if (status == MPG123_NEW_FORMAT)
                {
                    long rate = 0;
                    int newChannels = 0, encoding = 0;
                    if (mpg123_getformat (handle, &rate, &newChannels, &encoding) != MPG123_OK
                        || rate != firstRate || newChannels != channels || encoding != MPG123_ENC_FLOAT_32)
                        return 0;
                    continue;
                }

                // Bytes become frames by the size of one interleaved frame: 9216 bytes of stereo
                // give 9216 / 8 = 1152.
                const auto frames = (int) (bytes / (sizeof (float) * (size_t) channels));
                if (frames > 0)
                {
                    // The piece only grows, keeping its memory, so the caller must go by the
                    // returned count rather than its size.
                    piece.setSize (channels, juce::jmax (frames, piece.getNumSamples()), false, false, true);
                    for (int ch = 0; ch < channels; ++ch)
                    {
                        float* out = piece.getWritePointer (ch);
                        for (int i = 0; i < frames; ++i)
                            out[i] = interleaved[i * channels + ch];
                    }
                    return frames;
                }

                // The end of the stream or an error returns 0. A successful read with no bytes
                // loops for another attempt.
                if (status != MPG123_OK)
                    return 0;
            }

            return 0;
        }

        bool restart() override
        {
            return mpg123_seek (handle, 0, SEEK_SET) == 0;
        }

        static mpg123_ssize_t readCallback (void* self, void* buffer, size_t count)
        {
            // Capped at 1 MiB so the count fits the int that InputStream::read takes.
            const auto wanted = (int) juce::jmin (count, (size_t) (1 << 20));
            return (mpg123_ssize_t) static_cast<Mpg123Reader*> (self)->input->read (buffer, wanted);
        }

        static off_t seekCallback (void* self, off_t offset, int whence)
        {
            auto& in = *static_cast<Mpg123Reader*> (self)->input;
            const auto start = static_cast<Mpg123Reader*> (self)->streamStart;
            // Offsets are relative to streamStart. With streamStart 100 and the input at 600,
            // SEEK_CUR with offset 50 gives 550, so the input moves to 650 and 550 is returned.
            juce::int64 target = offset;
            if (whence == SEEK_CUR)
                target += in.getPosition() - start;
            else if (whence == SEEK_END)
                target += in.getTotalLength() - start;
            else if (whence != SEEK_SET)
                return -1;

            if (target < 0 || ! in.setPosition (start + target))
                return -1;
            return (off_t) target;
        }

        const juce::int64 streamStart;
        mpg123_handle* handle = nullptr;
        long firstRate = 0;
        bool isOpen = false;
    };
}

Mpg123AudioFormat::Mpg123AudioFormat() : SequentialAudioFormat (mp3FormatName, ".mp3") {}

juce::AudioFormatReader* Mpg123AudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    return openWith<Mpg123Reader> (sourceStream, deleteStreamIfOpeningFails);
}

/*
 * Adapts libvorbisfile to SequentialAudioReader by feeding it the juce::InputStream through a read
 * callback alone, so the decoder never seeks or asks for a position. The constructor opens the
 * decoder and takes the channel count and rate from the stream's first pages. decodeNextPiece then
 * hands out float blocks until the stream ends or a link changes shape. restart rewinds the input
 * to where it stood when the reader was built and opens the decoder again. openWith decides
 * whether the reader is kept or dropped.
 */
#include "persistence/VorbisFileAudioFormat.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

namespace
{
    const char* const oggFormatName = "Ogg-Vorbis file";

    class VorbisFileReader final : public SequentialAudioReader
    {
    public:
        // The stream position is recorded before anything is read, so restart can come back to
        // exactly this point.
        explicit VorbisFileReader (juce::InputStream* in)
            : SequentialAudioReader (in, oggFormatName),
              streamStart (in->getPosition())
        {
            if (! open())
                return;

            const auto* info = ov_info (&file, -1);
            // The channel count and rate come from the current link when opening. A negative
            // channel count becomes 0, which opened() rejects.
            numChannels = (unsigned int) juce::jmax (0, info->channels);
            sampleRate = (double) info->rate;
            // Vorbis gives no trustworthy length for a stream that cannot seek, so the base class
            // learns the length from the end of decoding.
            lengthInSamples = unknownLength;
        }

        ~VorbisFileReader() override
        {
            if (isOpen)
                ov_clear (&file);
        }

        bool opened() const noexcept { return isOpen && sampleRate > 0.0 && numChannels > 0; }

    private:
        bool open()
        {
            // No seek or tell callback: the file is read once, in order.
            const ov_callbacks callbacks { readCallback, nullptr, nullptr, nullptr };
            isOpen = ov_open_callbacks (input, &file, nullptr, 0, callbacks) == 0;
            return isOpen;
        }

        int decodeNextPiece (juce::AudioBuffer<float>& piece) override
        {
            for (;;)
            {
                float** pcm = nullptr;
                int link = 0;
                // Asks for at most 4096 frames; pcm then points at libvorbisfile's own per-channel
                // buffers, valid only until the next call.
                const long frames = ov_read_float (&file, &pcm, 4096, &link);

                if (frames == OV_HOLE)
                    continue;
                // Zero marks the end of the stream and any other negative value is an error; both
                // end the stream for the base class.
                if (frames <= 0)
                    return 0;

                const auto* info = ov_info (&file, -1);
                // A later link with a different channel count or rate ends the stream rather than
                // mixing shapes into one buffer.
                if (info == nullptr || info->channels != (int) numChannels || (double) info->rate != sampleRate)
                    return 0;

                // The buffer grows as needed and is never shrunk, with reallocation avoided, so
                // repeated pieces reuse its storage.
                piece.setSize ((int) numChannels, juce::jmax ((int) frames, piece.getNumSamples()), false, false, true);
                for (int ch = 0; ch < (int) numChannels; ++ch)
                    piece.copyFrom (ch, 0, pcm[ch], (int) frames);
                return (int) frames;
            }
        }

        bool restart() override
        {
            // The old decoder is cleared before the rewind. If setPosition fails, isOpen stays
            // false and restart reports failure.
            if (isOpen)
                ov_clear (&file);
            isOpen = false;
            return input->setPosition (streamStart) && open();
        }

        // Returns whole items only, so 10 bytes read with an item size of 4 report 2 items. Each
        // request is capped at 1 MiB to fit read's int length, and a negative read result becomes
        // 0.
        static size_t readCallback (void* buffer, size_t size, size_t count, void* source)
        {
            if (size == 0)
                return 0;
            const auto wanted = (int) juce::jmin (size * count, (size_t) (1 << 20));
            return (size_t) juce::jmax (0, static_cast<juce::InputStream*> (source)->read (buffer, wanted)) / size;
        }

        const juce::int64 streamStart;
        OggVorbis_File file {};
        bool isOpen = false;
    };
}

VorbisFileAudioFormat::VorbisFileAudioFormat() : SequentialAudioFormat (oggFormatName, ".ogg") {}

juce::AudioFormatReader* VorbisFileAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    // openWith keeps the reader if opened() holds; otherwise it deletes the stream or hands it
    // back, as deleteStreamIfOpeningFails says.
    return openWith<VorbisFileReader> (sourceStream, deleteStreamIfOpeningFails);
}

/*
 * Reads FLAC through libFLAC's stream decoder as a SequentialAudioReader. The constructor runs the
 * decoder over the metadata and takes rate, channels and sample size from the first STREAMINFO
 * block; opened() reports whether these describe a usable stream. Each decodeNextPiece call points
 * target at its buffer and steps the decoder until one frame is written: the decoder pulls bytes
 * from the reader's input through readCallback and hands frames to useFrame through writeCallback.
 * restart rewinds the input to where the reader began and resets the decoder.
 */
#include "persistence/LibFlacAudioFormat.h"

#include <FLAC/stream_decoder.h>

namespace
{
    const char* const flacFormatName = "FLAC file";

    class LibFlacReader final : public SequentialAudioReader
    {
    public:
        explicit LibFlacReader (juce::InputStream* in)
            : SequentialAudioReader (in, flacFormatName),
              streamStart (in->getPosition()),
              decoder (FLAC__stream_decoder_new())
        {
            // Forward only: without seek, tell and length callbacks the decoder never jumps
            // around the file on the word of a seek table or a header.
            if (decoder == nullptr
                || FLAC__stream_decoder_init_stream (decoder, readCallback, nullptr, nullptr, nullptr, nullptr,
                                                     writeCallback, metadataCallback, errorCallback, this)
                       != FLAC__STREAM_DECODER_INIT_STATUS_OK)
                return;

            // The metadata callback fills streamInfo during this call; a stream with no STREAMINFO
            // leaves hasStreamInfo false and the reader unopened.
            FLAC__stream_decoder_process_until_end_of_metadata (decoder);

            if (! hasStreamInfo)
                return;

            sampleRate = streamInfo.sample_rate;
            numChannels = streamInfo.channels;
            bitsPerSample = streamInfo.bits_per_sample;
            // A total of 0 in STREAMINFO means the length is unknown.
            lengthInSamples = streamInfo.total_samples > 0 ? (juce::int64) streamInfo.total_samples : unknownLength;
        }

        ~LibFlacReader() override
        {
            if (decoder != nullptr)
                FLAC__stream_decoder_delete (decoder);
        }

        bool opened() const noexcept
        {
            // A size of 1 to 32 bits keeps the shift in useFrame between 0 and 31, where shifting
            // a 32-bit value is defined.
            return hasStreamInfo && sampleRate > 0.0 && numChannels > 0
                   && streamInfo.bits_per_sample >= 1 && streamInfo.bits_per_sample <= 32;
        }

    private:
        int decodeNextPiece (juce::AudioBuffer<float>& piece) override
        {
            target = &piece;
            framesWritten = 0;

            // One step may read metadata or skip a damaged frame without writing anything, so
            // stepping goes on until a frame arrives or decoding stops.
            while (framesWritten == 0 && ! stopped)
            {
                const auto state = FLAC__stream_decoder_get_state (decoder);
                // Every state after END_OF_STREAM is an error or an uninitialised decoder.
                if (state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED
                    || state > FLAC__STREAM_DECODER_END_OF_STREAM)
                    break;

                if (! FLAC__stream_decoder_process_single (decoder))
                    break;
            }

            target = nullptr;
            // 0 tells the caller the stream has ended or was stopped.
            return framesWritten;
        }

        bool restart() override
        {
            stopped = false;
            // Metadata is read again, but streamInfo keeps its first value because the metadata
            // callback takes STREAMINFO only once.
            return input->setPosition (streamStart)
                   && FLAC__stream_decoder_reset (decoder)
                   && FLAC__stream_decoder_process_until_end_of_metadata (decoder);
        }

        // A frame that does not match STREAMINFO ends the stream; the others are scaled as JUCE's
        // reader scales them: shifted up to 32 bits, then divided by 0x7fffffff.
        FLAC__StreamDecoderWriteStatus useFrame (const FLAC__Frame& frame, const FLAC__int32* const* buffer)
        {
            const auto blockSize = (int) frame.header.blocksize;

            // Once stopped, every later frame is refused as well until restart clears the flag.
            if (target == nullptr || stopped || frame.header.channels != streamInfo.channels
                || frame.header.bits_per_sample != streamInfo.bits_per_sample)
            {
                stopped = true;
                return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
            }

            // For 16-bit audio the shift is 16: sample 0x4000 becomes 0x40000000, which the scale
            // turns into about 0.5.
            const auto shift = 32u - streamInfo.bits_per_sample;
            constexpr float scale = 1.0f / (float) 0x7fffffff;
            // The buffer only grows, reusing its memory when large enough; samples past blockSize
            // are stale, and framesWritten says how many count.
            target->setSize ((int) numChannels, juce::jmax (blockSize, target->getNumSamples()), false, false, true);

            for (int ch = 0; ch < (int) numChannels; ++ch)
            {
                const FLAC__int32* in = buffer[ch];
                float* out = target->getWritePointer (ch);
                for (int i = 0; i < blockSize; ++i)
                    out[i] = (float) (juce::int32) ((juce::uint32) in[i] << shift) * scale;
            }

            framesWritten = blockSize;
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }

        static FLAC__StreamDecoderReadStatus readCallback (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client)
        {
            auto& self = *static_cast<LibFlacReader*> (client);
            // Requests are capped at 1 MiB so the count fits the int that InputStream::read takes.
            const auto wanted = (int) juce::jmin (*bytes, (size_t) (1 << 20));
            const int got = wanted > 0 ? self.input->read (buffer, wanted) : 0;
            *bytes = (size_t) juce::jmax (0, got);
            // A read that yields no bytes, at the end or on failure, is reported as end of stream.
            return got > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
        }

        static FLAC__StreamDecoderWriteStatus writeCallback (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                             const FLAC__int32* const buffer[], void* client)
        {
            return static_cast<LibFlacReader*> (client)->useFrame (*frame, buffer);
        }

        static void metadataCallback (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client)
        {
            auto& self = *static_cast<LibFlacReader*> (client);
            if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO && ! self.hasStreamInfo)
            {
                self.streamInfo = metadata->data.stream_info;
                self.hasStreamInfo = true;
            }
        }

        // Lost sync and damaged frames: the decoder skips to the next frame it can read.
        static void errorCallback (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

        const juce::int64 streamStart;
        FLAC__StreamDecoder* decoder = nullptr;
        FLAC__StreamMetadata_StreamInfo streamInfo {};
        bool hasStreamInfo = false;
        // Set by a refused frame and cleared only by restart.
        bool stopped = false;
        juce::AudioBuffer<float>* target = nullptr;
        int framesWritten = 0;
    };
}

LibFlacAudioFormat::LibFlacAudioFormat() : SequentialAudioFormat (flacFormatName, ".flac") {}

juce::AudioFormatReader* LibFlacAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    return openWith<LibFlacReader> (sourceStream, deleteStreamIfOpeningFails);
}

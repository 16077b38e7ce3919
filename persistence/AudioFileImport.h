#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <limits>
#include <memory>

// Turns an audio file into loop audio: decodes at most the frames a loop can hold, keeps at most
// two channels and brings the audio to the processor's rate by linear interpolation
// (LinearResampler). Message thread only; every buffer lives only during the call.
//
// A file is untrusted input, and the format readers trust it, so the import checks what they
// would act on first:
// - WAV and AIFF files reach JUCE's readers with their metadata chunks hidden (PcmChunkLayout,
//   MetadataHidingStream); a file whose chunks no real file has is refused.
// - FLAC, Ogg Vorbis and MP3 are read by readers of our own over the system's libraries
//   (LibFlacAudioFormat, VorbisFileAudioFormat, Mpg123AudioFormat), which decode the stream in
//   order and take what it really holds: the length in a header only bounds it.
// - Only a regular file (or a link to one) is opened: a named pipe, a device or a folder named
//   like audio is refused as a file that cannot be opened, found out without opening it (opening
//   a pipe waits for a writer, and reading a device may never end).
// - A rate that is not a positive finite number, no channels or more than `maxChannels`, more
//   than 32 bits per sample, or a WAV or AIFF sample size other than 8, 16, 24 or 32 bits is
//   refused before anything is allocated for the audio, as is a file that holds no frame.
// A WAV or AIFF file cut short keeps the length its header gives, the missing tail read as
// silence, as long as it holds at least one whole frame.
// The audio is decoded in blocks and resampled as it arrives, so what is held is the loop that
// results and one block of the file.
struct AudioFileImport
{
    static constexpr int maxChannels = 64;
    static constexpr double maxLoopSeconds = 60.0;

    // The largest file rate whose 60 seconds a loop keeps before the processor knows its rate.
    static constexpr double maxUnpreparedRate = 192000.0;

    // Why a file that exists cannot be imported when it cannot be opened, or is no regular file.
    static constexpr const char* cannotOpenMessage = "The file cannot be opened";

    // Whether `file` is a regular file, following links, found without opening it.
    static bool isRegularFile (const juce::File& file);

    struct Decoded
    {
        juce::AudioBuffer<float> audio; // one or two channels
        double fileRate = 0.0;          // the rate the file was made at
    };

    // An opened file: its reader, and the frames of it that the file holds, beyond which the
    // reader gives silence up to its lengthInSamples (WAV and AIFF cut short; for the other
    // formats the reader itself finds where its stream ends).
    struct OpenedFile
    {
        std::unique_ptr<juce::AudioFormatReader> reader;
        juce::int64 framesHeld = std::numeric_limits<juce::int64>::max();
        juce::String error;  // why no reader, when there is none
    };

    // Registers the formats the import reads: WAV (the default format), AIFF, FLAC, Ogg Vorbis and
    // MP3.
    static void registerFormats (juce::AudioFormatManager& formats);

    // A reader for `file` from the first registered format that takes its extension and opens it,
    // with the checks above (a format whose reader fails them gives way to the next that takes
    // the extension). Anything but a regular file is refused before a format sees it.
    static OpenedFile open (juce::AudioFormatManager& formats, const juce::File& file);

    // Decodes `file`. With targetRate above 0 and different from the file's rate the audio is
    // resampled to targetRate; otherwise it keeps the file's rate. At most `capacity` frames are
    // made; a capacity of 0 (not known yet) stands for 60 seconds at the file's own rate.
    // Fails, leaving `decoded` as it was, when no format opens the file, it is refused or it
    // holds no audio.
    static juce::Result decode (juce::AudioFormatManager& formats, const juce::File& file,
                                double targetRate, int capacity, Decoded& decoded);
};

#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// Turns an audio file into loop audio: decodes at most the frames a loop can hold, keeps at most
// two channels and brings the audio to the processor's rate by linear interpolation. Message
// thread only; every buffer lives only during the call.
//
// A file header can claim any channel count, rate and length, and the readers trust it, so the
// decoder checks the claims before it allocates anything: a rate or length that is not a
// positive finite number, no channels, more than `maxChannels` channels or more than 32 bits per
// sample are refused, as is an uncompressed file whose audio data ends before the length its
// header gives.
struct AudioFileImport
{
    static constexpr int maxChannels = 64;
    static constexpr double maxLoopSeconds = 60.0;

    // The largest file rate whose 60 seconds a loop keeps before the processor knows its rate.
    static constexpr double maxUnpreparedRate = 192000.0;

    struct Result
    {
        juce::AudioBuffer<float> audio; // one or two channels
        double fileRate = 0.0;          // the rate the file was made at
    };

    // Decodes `file`. With targetRate above 0 and different from the file's rate the audio is
    // resampled to targetRate; otherwise it keeps the file's rate. At most `capacity` frames are
    // made; a capacity of 0 (not known yet) stands for 60 seconds at the file's own rate.
    // Returns false, leaving `result` as it was, when no format opens the file or it is refused.
    static bool decode (juce::AudioFormatManager& formats, const juce::File& file,
                        double targetRate, int capacity, Result& result);

    // Frames that resampling sourceLength frames by ratio (source rate / target rate) gives:
    // the integer part of sourceLength / ratio, bounded by maxFrames.
    static int resampledLength (juce::int64 sourceLength, double ratio, int maxFrames) noexcept;

    // Source frames that the first `outputLength` output frames read (interpolation included),
    // bounded by sourceLength.
    static juce::int64 sourceFramesNeeded (juce::int64 sourceLength, double ratio, int outputLength) noexcept;

    // Linear interpolation without any filtering: output frame j reads position j * ratio of the
    // source; frames at or beyond sourceLength read as 0. `source` may hold only the frames
    // `sourceFramesNeeded` asks for. Fills every frame of dest, whose channel count must not
    // exceed the source's.
    static void resampleLinear (const juce::AudioBuffer<float>& source, juce::int64 sourceLength,
                                double ratio, juce::AudioBuffer<float>& dest) noexcept;
};

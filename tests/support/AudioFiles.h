#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

// Test helpers that write real audio files with JUCE's writers, and a scratch folder that
// removes itself.
namespace test_audio
{
    // A deterministic signal: each channel a different sine mixed with a slow ramp, inside ±0.9.
    inline juce::AudioBuffer<float> makeSignal (int channels, int frames, double cyclesPerFrame = 0.01)
    {
        juce::AudioBuffer<float> buffer (channels, frames);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < frames; ++i)
                buffer.setSample (ch, i, (float) (0.6 * std::sin (juce::MathConstants<double>::twoPi * cyclesPerFrame * (ch + 1) * i)
                                                  + 0.3 * ((i % 1000) / 1000.0 - 0.5) * (ch % 2 == 0 ? 1.0 : -1.0)));
        return buffer;
    }

    // Writes `audio` with `format` at the given rate and bit depth. An existing file is removed
    // first, since JUCE's file stream would append to it.
    inline bool writeAudioFile (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& audio,
                                double sampleRate, int bitsPerSample, int qualityIndex = 0)
    {
        file.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        if (! stream->openedOk())
            return false;

        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), sampleRate,
                                                                                 (unsigned int) audio.getNumChannels(),
                                                                                 bitsPerSample, {}, qualityIndex));
        if (writer == nullptr)
            return false;
        stream.release(); // the writer owns it now
        return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    inline bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample = 24)
    {
        juce::WavAudioFormat wav;
        return writeAudioFile (wav, file, audio, sampleRate, bitsPerSample);
    }

    // Reads a whole file back (all channels), or an empty buffer when no basic format opens it.
    inline juce::AudioBuffer<float> readAudioFile (const juce::File& file, double* sampleRate = nullptr, int* bitsPerSample = nullptr)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        if (reader == nullptr)
            return {};

        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (audio.getArrayOfWritePointers(), audio.getNumChannels(), 0, audio.getNumSamples());
        if (sampleRate != nullptr)
            *sampleRate = reader->sampleRate;
        if (bitsPerSample != nullptr)
            *bitsPerSample = (int) reader->bitsPerSample;
        return audio;
    }

    // A folder under the system's temporary folder, deleted with everything in it at the end.
    struct ScratchFolder
    {
        ScratchFolder() : folder (juce::File::createTempFile ("quindarel-test"))
        {
            folder.createDirectory();
        }

        ~ScratchFolder() { folder.deleteRecursively(); }

        juce::File operator[] (const juce::String& name) const { return folder.getChildFile (name); }

        juce::File folder;
    };
}

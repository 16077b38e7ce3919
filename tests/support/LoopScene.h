#pragma once

#include "engine/BrackwaterAudioProcessor.h"

#include <cmath>

// A processor in use, for the editor's tests, screenshots and benchmark: prepared at 48 kHz,
// with loops of different lengths and shapes playing on its first tracks, and input arriving
// in pulses so that the input monitor has something to show.
namespace loop_scene
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    inline void prepare (BrackwaterAudioProcessor& p)
    {
        p.setRateAndBufferSizeDetails (sampleRate, blockSize);
        p.prepareToPlay (sampleRate, blockSize);
    }

    // Loops of 2 to 5.5 seconds on tracks 0 .. tracks - 1: a few beats of a decaying tone each,
    // so that every waveform ring has a shape of its own.
    inline void startLoops (BrackwaterAudioProcessor& p, int tracks)
    {
        p.numActiveTracks = tracks;

        for (int t = 0; t < tracks; ++t)
        {
            const int n = (int) (sampleRate * (2.0 + 0.5 * t));
            const int beats = 3 + t % 4;
            juce::AudioBuffer<float> loop (2, n);

            for (int i = 0; i < n; ++i)
            {
                const double phase = (double) i * beats / n;
                const double beat = phase - std::floor (phase);
                const auto value = (float) (0.9 * std::exp (-4.0 * beat) * std::sin (juce::MathConstants<double>::twoPi * 2.0 * (t + 1) * phase));
                loop.setSample (0, i, value);
                loop.setSample (1, i, value);
            }
            p.tracks[(size_t) t].setLoopBuffer (loop);
        }
    }

    inline void setParameter (BrackwaterAudioProcessor& p, const juce::String& id, float plainValue)
    {
        if (auto* parameter = p.apvts.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    // A processor in full use: loops on `tracks` tracks, slices on track 6 and custom markers on
    // track 7, knobs modulated all over the window by LFOs that run, three stored snapshots with
    // a morph pair, and a sidechain threshold below the top.
    inline void bringToLife (BrackwaterAudioProcessor& p, int tracks)
    {
        prepare (p);
        startLoops (p, tracks);
        setParameter (p, "SLICE_DIV_6", 3.0f);
        setParameter (p, "SLICE_DIV_7", 7.0f);
        for (float marker : { 0.0f, 0.25f, 0.6f })
            p.tracks[6].addSliceMarker (marker);
        setParameter (p, "SC_THRESH", 0.7f);

        const char* master[] = { "REVERB", "MASTER_FILT", "MASTER_PITCH", "DRY_VOL", "MASTER_FLUTTER" };
        for (int i = 0; i < 5; ++i)
            p.setModulationDepth (master[i], i, i % 2 == 0 ? 0.3f : -0.3f);
        for (int t = 1; t <= tracks; ++t)
        {
            p.setModulationDepth ("FILT_" + juce::String (t), t - 1, 0.4f);
            p.setModulationDepth ("PAN_" + juce::String (t), (t + 2) % 8, -0.5f);
        }
        for (int lfo = 1; lfo <= 8; ++lfo)
            if (auto* rate = p.apvts.getParameter ("LFO" + juce::String (lfo) + "_RATE"))
                rate->setValueNotifyingHost (0.3f);

        for (int slot : { 0, 1, 4 })
            p.storeSnapshot (slot);
        p.morphSlotA = 1;
        p.morphSlotB = 4;
    }

    // `blocks` blocks of input in pulses of 4 per second through the processor.
    inline void run (BrackwaterAudioProcessor& p, int blocks)
    {
        const int channels = juce::jmax (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;
        static juce::int64 sample = 0;

        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            for (int i = 0; i < blockSize; ++i, ++sample)
            {
                const double t = (double) sample / sampleRate;
                const double pulse = t * 4.0 - std::floor (t * 4.0);
                const auto value = (float) (0.6 * std::exp (-6.0 * pulse) * std::sin (juce::MathConstants<double>::twoPi * 220.0 * t));
                buffer.setSample (0, i, value);
                buffer.setSample (1, i, value);
            }
            p.processBlock (buffer, midi);
        }
    }
}

#pragma once

// The block road scenarios of the benchmarks (bench/BlockRoadBench.cpp), shared with the tests
// that measure something over the same setting.
#include "engine/BrackwaterAudioProcessor.h"

namespace block_road_scenarios
{
    inline void set (BrackwaterAudioProcessor& p, const juce::String& id, float plainValue)
    {
        auto* parameter = p.apvts.getParameter (id);
        jassert (parameter != nullptr);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    // Gives each of the first `count` tracks its own loop of `seconds` of soft noise, playing.
    inline void giveLoops (BrackwaterAudioProcessor& p, int count, double seconds)
    {
        p.numActiveTracks = count;
        const int length = (int) (seconds * 48000.0);
        juce::Random random (17);
        juce::AudioBuffer<float> loop (2, length);
        for (int k = 0; k < count; ++k)
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                float y = 0.0f;
                for (int i = 0; i < length; ++i)
                    loop.setSample (ch, i, y = 0.7f * y + 0.3f * (random.nextFloat() - 0.5f));
            }
            p.setTrackLoopBuffer (k, loop);
        }
    }

    // Four tracks playing 8-second loops, every setting at its default.
    inline void typical (BrackwaterAudioProcessor& p)
    {
        giveLoops (p, 4, 8.0);
    }

    // Eight tracks playing with every track stage engaged (the motion stages, which exclude one
    // another, spread over the tracks), eight LFOs each sweeping a track filter, the shimmer room,
    // delay, flutter, tube, texture, the ducker keyed by a track and the morph engine on two tracks.
    inline void fullLoad (BrackwaterAudioProcessor& p)
    {
        giveLoops (p, 8, 8.0);

        for (int k = 0; k < 8; ++k)
        {
            const juce::String n (k + 1);
            set (p, "PITCH_QUANT_" + n, 0.0f);
            set (p, "PITCH_" + n, 1.07f);
            set (p, "FILT_" + n, 0.35f);
            set (p, "RES_" + n, 0.4f);
            set (p, "FLUX_" + n, 0.5f);
            set (p, "AURA_" + n, 0.5f);
            set (p, "DIST_TYPE_" + n, 1.0f + (float) (k % 3));
            set (p, "DIST_AMOUNT_" + n, 0.5f);
            set (p, "SLICE_DIV_" + n, 3.0f);
            set (p, "SLICE_DECAY_" + n, 0.8f);
            set (p, "WIDTH_" + n, 0.8f);
            set (p, "PAN_" + n, k % 2 == 0 ? -0.3f : 0.3f);
            set (p, "SEND_" + n, 0.4f);
            set (p, "DELAY_SEND_" + n, 0.3f);

            switch (k / 2)
            {
                case 0: set (p, "STUTTER_" + n, 1.0f); set (p, "STUTTER_SPREAD_" + n, 0.5f); break;
                case 1: set (p, "STRETCH_" + n, 1.5f); break;
                case 2: set (p, "DIVIDER_" + n, 3.0f); set (p, "DIVIDER_SMOOTH_" + n, 0.5f); break;
                default: set (p, "REV_" + n, 1.0f); break;
            }

            const juce::String lfo ("LFO" + n);
            set (p, lfo + "_RATE", 0.5f + 0.7f * (float) k);
            set (p, lfo + "_SHAPE", (float) (k % 4));
            p.setModulationDepth ("FILT_" + n, k, 0.3f);
        }

        set (p, "MORPH_ASSIGN_1", 1.0f);
        set (p, "MORPH_ASSIGN_2", 2.0f);
        set (p, "MORPH_ENABLE", 1.0f);
        set (p, "MORPH_BALANCE", 0.5f);
        set (p, "MORPH_BLUR", 0.3f);

        p.setReverbType (3);
        set (p, "REVERB", 0.6f);
        set (p, "DELAY_MIX", 0.4f);
        set (p, "MASTER_FLUTTER", 0.5f);
        set (p, "MASTER_TUBE", 0.5f);
        set (p, "MASTER_FILT", 0.35f);
        set (p, "MASTER_RES", 0.3f);
        set (p, "TEXTURE_TYPE", (float) TextureGenerator::tapeHiss);
        set (p, "TEXTURE_AMOUNT", 0.3f);
        set (p, "SC_FEED_8", 1.0f);
        set (p, "SC_THRESH", 0.1f);
        set (p, "SC_DEPTH", 0.7f);
    }

    // The input of every block: a fresh 512 samples of noise on both channels.
    struct NoiseInput
    {
        juce::Random random { 1 };

        void fill (juce::AudioBuffer<float>& buffer)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);
        }
    };
}

#pragma once

#include "engine/BrackwaterAudioProcessor.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

// Helpers of the saved-state tests: processors whose tracks hold short buffers, a recognisable
// setting to save, and loops installed as the audio thread would install them.
namespace state_test
{
    // The processor itself is not prepared; its tracks are, at a rate that gives them a
    // capacity of 60000 samples.
    inline std::unique_ptr<BrackwaterAudioProcessor> makeProcessor()
    {
        auto p = std::make_unique<BrackwaterAudioProcessor>();
        for (int t = 0; t < BrackwaterAudioProcessor::numTracks; ++t)
            p->tracks[(size_t) t].prepare (1000.0, t);
        return p;
    }

    inline void setPlain (BrackwaterAudioProcessor& p, const juce::String& id, float plainValue)
    {
        auto* parameter = p.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    inline float plain (const BrackwaterAudioProcessor& p, const juce::String& id)
    {
        return p.apvts.getRawParameterValue (id)->load();
    }

    inline float loopSample (int track, int channel, int i)
    {
        return (float) (track + 1) * 0.01f + (channel == 0 ? 0.4f : -0.3f) * std::sin (0.003f * (float) i * (float) (track + 1));
    }

    // Publishes a loop of n samples into a track and installs it, as the render would.
    inline void installLoop (BrackwaterAudioProcessor& p, int track, int n)
    {
        juce::AudioBuffer<float> loop (2, n);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                loop.setSample (ch, i, loopSample (track, ch, i));
        p.tracks[(size_t) track].setLoopBuffer (loop);
        p.tracks[(size_t) track].installPendingBuffer();
        p.releaseRetiredBuffers();
        p.releaseRetiredBuffers();
    }

    // Installs every loop the processor's tracks have waiting.
    inline void installPending (BrackwaterAudioProcessor& p)
    {
        for (auto& track : p.tracks)
            track.installPendingBuffer();
        p.releaseRetiredBuffers();
        p.releaseRetiredBuffers();
    }

    // A setting that touches every part of the state tree.
    inline void makeRecognisableSetting (BrackwaterAudioProcessor& p)
    {
        setPlain (p, "DRY_VOL", 0.37f);
        setPlain (p, "PITCH_2", 1.5f);
        setPlain (p, "SLICE_DIV_3", 3.0f);
        setPlain (p, "REV_1", 1.0f);
        setPlain (p, "VOL_8", 0.25f);

        p.setModulationDepth ("MASTER_FILT", 2, 0.5f);
        p.setModulationDepth ("PAN_4", 7, -0.25f);
        p.setModulationDepth ("DRY_VOL", 0, 0.0011f);
        p.setModulationDepth ("FILT_1", 1, 0.001f); // does not count

        auto& slot = p.snapshots[3];
        slot.state = p.apvts.copyState();
        slot.modulation["FILT_2"][4] = 0.75f;
        slot.modulation["ZZZ_UNKNOWN"][1] = 0.5f;
        slot.tracks[1].sliceDiv = 2;
        slot.tracks[1].slicePattern = { 3, 1, 2, 0 };
        slot.tracks[1].stutter = { 0.1f, 0.2f, 0.3f, 0.4f };
        slot.tracks[1].reverse = { 0.0f, 1.0f, 0.0f, 1.0f };
        slot.tracks[1].transients = { 0.25f, 0.5f };
        slot.isValid = true;

        for (int i = 0; i < 64; ++i)
            p.lfos[5].setTableEntry (i, (float) i / 64.0f - 0.5f);

        p.randomizeGroups[1] = false;
        p.randomizeGroups[6] = false;
    }

    inline juce::MemoryBlock saveState (BrackwaterAudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    inline void loadState (BrackwaterAudioProcessor& p, const juce::MemoryBlock& block)
    {
        p.setStateInformation (block.getData(), (int) block.getSize());
    }

    // The offset of the first occurrence of a byte pattern in a block (the block's size when
    // there is none).
    inline size_t offsetOf (const juce::MemoryBlock& block, const void* pattern, size_t length)
    {
        const auto* bytes = static_cast<const char*> (block.getData());
        for (size_t i = 0; i + length <= block.getSize(); ++i)
            if (std::memcmp (bytes + i, pattern, length) == 0)
                return i;
        return block.getSize();
    }

    //==========================================================================================
    // Tree bytes built by hand in the framework's stream form.
    struct TreeBytes
    {
        TreeBytes& str (const char* s) { out.writeString (s); return *this; }
        TreeBytes& count (int n) { out.writeCompressedInt (n); return *this; }
        TreeBytes& byte (int b) { out.writeByte ((char) b); return *this; }
        TreeBytes& raw (const void* d, size_t n) { out.write (d, n); return *this; }
        juce::MemoryBlock block() { return out.getMemoryBlock(); }
        juce::MemoryOutputStream out;
    };

    inline juce::MemoryBlock nestedTrees (int depth)
    {
        TreeBytes t;
        for (int i = 0; i < depth; ++i)
            t.str ("T").count (0).count (1);
        t.str ("T").count (0).count (0);
        return t.block();
    }

    // A tree whose one property is an array in an array ... depth times, around `true`.
    inline juce::MemoryBlock nestedArrays (int depth)
    {
        juce::MemoryBlock value ("\x02", 1);
        for (int i = 0; i < depth; ++i)
        {
            juce::MemoryOutputStream wrapped;
            wrapped.writeByte (7);
            wrapped.writeCompressedInt (1);
            wrapped.writeCompressedInt ((int) value.getSize());
            wrapped.write (value.getData(), value.getSize());
            value = wrapped.getMemoryBlock();
        }

        TreeBytes t;
        t.str ("T").count (1).str ("p").count ((int) value.getSize()).raw (value.getData(), value.getSize()).count (0);
        return t.block();
    }

    // Bytes that cannot be walked as a tree, whatever follows them: counts and sizes past any
    // bytes present, forms of numbers the framework's reader mishandles, nesting too deep.
    inline std::vector<juce::MemoryBlock> unwalkableTrees()
    {
        return {
            TreeBytes().str ("T").count (0).count (0x7fffffff).block(),                       // children
            TreeBytes().str ("T").count (0x7fffffff).block(),                                 // properties
            TreeBytes().str ("T").count (1).str ("p").count (0x7ffffff0).byte (8).block(),    // binary
            TreeBytes().str ("T").count (1).str ("p").count (0x7ffffff0).byte (5).block(),    // string
            TreeBytes().str ("T").count (1).str ("p").count (-3).byte (5).block(),            // negative size
            TreeBytes().str ("T").byte (0x84).byte (0).byte (0).byte (0).byte (0x80).block(), // -INT_MIN
            TreeBytes().str ("T").byte (0x05).byte (1).byte (0).byte (0).byte (0).byte (0).block(), // 5-byte int
            TreeBytes().str ("T").count (-1).block(),
            nestedTrees (100000),
            nestedArrays (200),
        };
    }
}

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

// Saves a preset file and its sample folder as one change.
//
// The preset and every sample file are first written to temporaries beside the preset: a hidden
// file and a hidden folder with short names of their own (so a name that fits the file system
// never fails for a prefix added to it). Only when all of them are complete do they move into
// place: the old preset aside and the new one in its place, then every entry of the old sample
// folder that the save does not write into the new folder (moved as it is and never opened:
// files, folders, links, pipes and devices alike), the old sample folder aside and the new one in
// its place, and last the old ones are removed. A failure at any step moves back what the steps
// before it moved, so the preset, its sample folder and the folder around them are left as they
// were, and the result names what failed.
class PresetWriter
{
public:
    // Opens a new file for writing. Every file the writer makes is opened through it, so that a
    // test can hand out streams that fail as a full disk does.
    using StreamOpener = std::function<std::unique_ptr<juce::FileOutputStream> (const juce::File&)>;

    // One active track: `numFrames` frames of the first two channels of `audio` at `sampleRate`.
    // No audio or no frames: the track is empty and the folder keeps no file of it.
    struct TrackLoop
    {
        const juce::AudioBuffer<float>* audio = nullptr;
        int numFrames = 0;
        double sampleRate = 44100.0;
    };

    explicit PresetWriter (StreamOpener opener = {});

    // Writes `presetData` as the whole content of `presetFile` and, in its sample folder, the
    // 24-bit stereo WAV file "Track_N.wav" of every non-empty loop (N = position in `loops` + 1).
    // Afterwards the folder holds no file of an empty loop; everything else it held (the files
    // of tracks beyond the active ones, say) stays as it was.
    juce::Result save (const juce::File& presetFile, const juce::MemoryBlock& presetData,
                       const std::vector<TrackLoop>& loops) const;

private:
    juce::Result writeData (const juce::File& file, const juce::MemoryBlock& data) const;
    juce::Result writeWav (const juce::File& file, const TrackLoop& loop) const;

    StreamOpener openStream;
};

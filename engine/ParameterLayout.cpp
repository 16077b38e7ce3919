/*
 * Builds the processor's parameter layout: global settings, snapshot recall triggers, momentary
 * buttons, a block per LFO and a block per track, added in that order. Small helpers wrap the JUCE
 * float, bool, int and choice parameter constructors so that every parameter gets a ParameterID
 * with version hint 0. The repeated groups build their IDs and display names from a prefix and a
 * 1-based number, so the processor can find a parameter such as "PAN_3" or "LFO2_RATE" by string.
 * Nothing here holds state; createParameterLayout only returns the filled layout.
 */
#include "engine/BrackwaterAudioProcessor.h"

#include <cmath>
#include <memory>

namespace
{
    using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

    // A plain range that snaps to steps of 0.01 with no skew; for example, linear (0.0f, 1.0f)
    // offers the 101 values 0.00 to 1.00.
    juce::NormalisableRange<float> linear (float min, float max)
    {
        return { min, max, 0.01f };
    }

    // Sets the skew so that 1.0 sits at mid-travel of the control, which suits speed ratios where
    // 1 means unchanged. JUCE requires 1.0 to lie strictly between min and max. An interval of 0
    // leaves the value continuous.
    juce::NormalisableRange<float> skewCentreOne (float min, float max, float interval)
    {
        juce::NormalisableRange<float> range { min, max, interval };
        range.setSkewForCentre (1.0f);
        return range;
    }

    // Step 0.001 and skew 0.3, not symmetric: a skew below 1 gives the small values more of the
    // control's travel, which suits fade times measured in fractions of a second.
    juce::NormalisableRange<float> fineSkewed (float min, float max)
    {
        return { min, max, 0.001f, 0.3f, false };
    }

    // The range is taken by value, so each parameter keeps its own copy. The id must be unique
    // within the whole layout, because the processor looks parameters up by it.
    void addFloat (Layout& layout, const juce::String& id, const juce::String& name,
                   juce::NormalisableRange<float> range, float defaultValue)
    {
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 0 }, name, range, defaultValue));
    }

    void addBool (Layout& layout, const juce::String& id, const juce::String& name, bool defaultValue)
    {
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 0 }, name, defaultValue));
    }

    // min and max are both inclusive, and the default must lie inside them.
    void addInt (Layout& layout, const juce::String& id, const juce::String& name, int min, int max, int defaultValue)
    {
        layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { id, 0 }, name, min, max, defaultValue));
    }

    // defaultIndex is a position in items, so reordering items changes what an existing default or
    // saved index selects.
    void addChoice (Layout& layout, const juce::String& id, const juce::String& name,
                    const juce::StringArray& items, int defaultIndex)
    {
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 0 }, name, items, defaultIndex));
    }

    // One of each; the defaults are the state of a fresh instance.
    void addGlobals (Layout& layout)
    {
        addFloat (layout, "DRY_VOL", "Dry Input Vol", linear (0.0f, 1.0f), 1.0f);
        addFloat (layout, "REVERB", "Reverb", linear (0.0f, 1.0f), 0.0f);
        addFloat (layout, "MASTER_FILT", "Master Filter", linear (0.0f, 1.0f), 0.5f);
        addFloat (layout, "MASTER_RES", "Master Res", linear (0.0f, 1.0f), 0.0f);
        addFloat (layout, "MASTER_TUBE", "Tube Warmth", linear (0.0f, 1.0f), 0.0f);
        addFloat (layout, "DELAY_TIME", "Delay Time", linear (0.0f, 1.0f), 0.25f);
        addFloat (layout, "DELAY_FDBK", "Delay Fdbk", linear (0.0f, 1.0f), 0.3f);
        addFloat (layout, "DELAY_MIX", "Delay Mix", linear (0.0f, 1.0f), 0.0f);
        addFloat (layout, "DELAY_TYPE", "Delay Type", linear (1.0f, 4.0f), 1.0f);
        // The same 0.25 to 4 ratio range as each track's PITCH, with 1 at mid-travel.
        // masterPitchRatio clamps the modulated value to this same range before it optionally
        // quantises it to semitones.
        addFloat (layout, "MASTER_PITCH", "Master Pitch", skewCentreOne (0.25f, 4.0f, 0.01f), 1.0f);
        addBool (layout, "MASTER_PITCH_QUANT", "Quantize", true);
        addBool (layout, "MASTER_STOP", "Stop All", false);
        addBool (layout, "SYNC", "Sync", false);
        addFloat (layout, "REC_THRESH", "Rec Thresh", linear (0.0f, 0.5f), 0.0f);
        addFloat (layout, "SYNC_MODE", "Sync Mode", linear (1.0f, 7.0f), 1.0f);
        addFloat (layout, "MASTER_STOP_TIME", "Stop Time", linear (0.0f, 2.0f), 0.5f);
        addFloat (layout, "MASTER_FLUTTER", "Flutter Depth", linear (0.0f, 1.0f), 0.0f);
        addFloat (layout, "MASTER_FLUTTER_RATE", "Flutter Rate", linear (0.0f, 1.0f), 0.3f);
        addFloat (layout, "SC_THRESH", "SC Threshold", linear (0.0f, 1.0f), 1.0f);
        addFloat (layout, "SC_DEPTH", "SC Depth", linear (0.0f, 1.0f), 0.0f);
        addFloat (layout, "SC_RELEASE", "SC Release", linear (0.05f, 2.0f), 0.2f);
        addInt (layout, "TEXTURE_TYPE", "Texture Type", 1, 9, 1);
        addFloat (layout, "TEXTURE_AMOUNT", "Texture Amount", linear (0.0f, 1.0f), 0.0f);
        addFloat (layout, "TEXTURE_PITCH", "Texture Pitch", linear (0.5f, 2.0f), 1.0f);
        // A fade that may be 0. PLAY_FADE below starts at 0.001, so declicking can never be
        // switched fully off.
        addFloat (layout, "REC_FADE", "Rec Fade", fineSkewed (0.0f, 0.5f), 0.001f);
        addFloat (layout, "PLAY_FADE", "Declick", fineSkewed (0.001f, 0.1f), 0.005f);
        addBool (layout, "MASTER_RESAMPLE", "Resample Mode", false);
        addFloat (layout, "MORPH_BALANCE", "Morph Balance", linear (0.0f, 1.0f), 0.0f);
        addFloat (layout, "MORPH_BLUR", "Morph Blur", linear (0.0f, 0.95f), 0.0f);
        addFloat (layout, "MORPH_CONTRAST", "Morph Contrast", linear (0.5f, 3.0f), 1.0f);
        addBool (layout, "MORPH_ENABLE", "Morph Engine Enable", false);
        // processBlockPiece rounds this to an index: 1 is Chromatic (it transposes by the last
        // note relative to 48 and gates on held keys), and 2 is Trigger (it gives each track its
        // own note from its table).
        addChoice (layout, "MIDI_MODE", "MIDI Mode", { "Off", "Chromatic", "Trigger" }, 0);
        addFloat (layout, "SNAPSHOT_GLIDE", "Glide Time", linear (0.0f, 5.0f), 0.0f);
        addFloat (layout, "SNAPSHOT_MORPH", "Snap Morph", linear (0.0f, 1.0f), 0.0f);
    }

    // IDs run SNAP_TRIG_1 to SNAP_TRIG_numSnapshots; with a count of 0, none are added.
    void addSnapshotTriggers (Layout& layout)
    {
        for (int n = 1; n <= BrackwaterAudioProcessor::numSnapshots; ++n)
            addBool (layout, "SNAP_TRIG_" + juce::String (n), "Recall Snapshot " + juce::String (n), false);
    }

    // Buttons that default to off; their IDs are fixed strings, not numbered.
    void addMomentaryTriggers (Layout& layout)
    {
        addBool (layout, "RETRO_4BAR", "Retro Grab 4 Bars", false);
        addBool (layout, "RETRO_2BAR", "Retro Grab 2 Bars", false);
        addBool (layout, "RETRO_1BAR", "Retro Grab 1 Bar", false);
        addBool (layout, "RETRO_HALF", "Retro Grab 1/2 Bar", false);
        addBool (layout, "RETRO_QUARTER", "Retro Grab 1/4 Bar", false);
        addBool (layout, "NAV_PREV", "Nav Prev Track", false);
        addBool (layout, "NAV_NEXT", "Nav Next Track", false);
        addBool (layout, "RND_ALL", "Randomize All", false);
        addBool (layout, "MASTER_HARM_TRIG", "Harmonize Trigger", false);
    }

    // Each LFO gets six parameters under the prefix "LFO<n>", for example LFO1_RATE and
    // LFO1_SHAPE.
    void addLfos (Layout& layout)
    {
        for (int n = 1; n <= BrackwaterAudioProcessor::numLfos; ++n)
        {
            const juce::String id ("LFO" + juce::String (n));
            const juce::String name ("LFO " + juce::String (n));

            // The rate runs continuously from 0.01 to 100 (interval 0), with the default of 1 at
            // mid-travel.
            addFloat (layout, id + "_RATE", name + " Rate", skewCentreOne (0.01f, 100.0f, 0.0f), 1.0f);
            addBool (layout, id + "_SYNC", name + " Sync", false);
            // Default index 4 is "1/4".
            addChoice (layout, id + "_DIV", name + " Div",
                       { "4/1", "2/1", "1/1", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64" }, 4);
            addChoice (layout, id + "_SHAPE", name + " Shape",
                       { "Sine", "Tri", "Saw", "Square", "Random", "RampUp", "RampDown" }, 0);
            addFloat (layout, id + "_DEPTH", name + " Depth", linear (0.0f, 1.0f), 1.0f);
            addBool (layout, id + "_DRAW", name + " Draw", false);
        }
    }

    // Each track gets the same set of parameters, suffixed by its 1-based number, for example
    // TRIG_1 and VOL_1.
    void addTracks (Layout& layout)
    {
        for (int t = 1; t <= BrackwaterAudioProcessor::numTracks; ++t)
        {
            const juce::String n (t);

            // processBlockPiece steps a track's record cycle on any change of this value, not only
            // on a press to true, while CLEAR_ acts only on a rising edge.
            addBool (layout, "TRIG_" + n, "Record " + n, false);
            addBool (layout, "REV_" + n, "Reverse " + n, false);
            addBool (layout, "STOP_" + n, "Stop " + n, false);
            addBool (layout, "STUTTER_" + n, "Stutter " + n, false);
            // Quantise defaults to on, matching the master's MASTER_PITCH_QUANT.
            addBool (layout, "PITCH_QUANT_" + n, "Quant " + n, true);
            addBool (layout, "CLEAR_" + n, "Clear " + n, false);
            addBool (layout, "HARM_" + n, "Harmonize Select " + n, false);
            addFloat (layout, "PAN_" + n, "Pan " + n, linear (-1.0f, 1.0f), 0.0f);
            addFloat (layout, "WIDTH_" + n, "Width " + n, linear (0.0f, 1.0f), 0.5f);
            addFloat (layout, "VOL_" + n, "Vol " + n, linear (0.0f, 1.0f), 1.0f);
            addFloat (layout, "PITCH_" + n, "Pitch " + n, skewCentreOne (0.25f, 4.0f, 0.01f), 1.0f);
            addFloat (layout, "FILT_" + n, "Filter " + n, linear (0.0f, 1.0f), 0.5f);
            addFloat (layout, "RES_" + n, "Res " + n, linear (0.0f, 1.0f), 0.0f);
            addFloat (layout, "STRETCH_" + n, "Stretch " + n, linear (0.25f, 4.0f), 1.0f);
            addFloat (layout, "SEND_" + n, "Rev Send " + n, linear (0.0f, 1.0f), 0.0f);
            addFloat (layout, "DELAY_SEND_" + n, "Dly Send " + n, linear (0.0f, 1.0f), 0.0f);
            addFloat (layout, "STOP_TIME_" + n, "Stop Time " + n, linear (0.0f, 2.0f), 0.5f);
            addFloat (layout, "STUTTER_RATE_" + n, "Stutter Rate " + n, linear (0.0f, 1.0f), 0.5f);
            addFloat (layout, "STUTTER_POS_" + n, "Stutter Pos " + n, linear (0.0f, 1.0f), 0.0f);
            addFloat (layout, "STUTTER_SIZE_" + n, "Size " + n, linear (0.01f, 0.5f), 0.1f);
            addFloat (layout, "STUTTER_SPREAD_" + n, "Spread " + n, linear (0.0f, 1.0f), 0.0f);
            addFloat (layout, "FLUX_" + n, "Flux " + n, linear (0.0f, 1.0f), 0.0f);
            addFloat (layout, "AURA_" + n, "Aura " + n, linear (0.0f, 1.0f), 0.0f);
            // Integer settings with inclusive ranges. makeTrackBlockParameters adds LFO modulation
            // to DIVIDER, scaled by 6, and clamps the sum back to 0 to 6.
            addInt (layout, "SLICE_DIV_" + n, "Slice Div " + n, 0, 7, 0);
            addFloat (layout, "SLICE_DECAY_" + n, "Slice Decay " + n, linear (0.01f, 1.0f), 1.0f);
            addFloat (layout, "SLICE_SHIFT_" + n, "Slice Shift " + n, linear (-0.5f, 0.5f), 0.0f);
            addInt (layout, "DIVIDER_" + n, "Divider " + n, 0, 6, 0);
            addFloat (layout, "DIVIDER_SMOOTH_" + n, "Divider Smooth " + n, linear (0.0f, 1.0f), 1.0f);
            addChoice (layout, "DIST_TYPE_" + n, "Dist Type " + n, { "Off", "Crunch", "Fold", "Bitcrush" }, 0);
            addFloat (layout, "DIST_AMOUNT_" + n, "Dist Amount " + n, linear (0.0f, 1.0f), 0.0f);
            addBool (layout, "MUTE_" + n, "Mute " + n, false);
            addBool (layout, "SOLO_" + n, "Solo " + n, false);
            addBool (layout, "SC_FEED_" + n, "SC Feed " + n, false);
            // Default index 0 is "Direct"; the other entries name the two morph buses.
            addChoice (layout, "MORPH_ASSIGN_" + n, "Morph Assign " + n, { "Direct", "Bus A", "Bus B" }, 0);
            addBool (layout, "RND_TRK_" + n, "Randomize Track " + n, false);
        }
    }
}

// The order of these calls fixes each parameter's index in the processor's parameter list, so
// inserting parameters before existing ones shifts every later index. Adding parameters at the end
// leaves the existing indices as they are.
juce::AudioProcessorValueTreeState::ParameterLayout BrackwaterAudioProcessor::createParameterLayout()
{
    Layout layout;
    addGlobals (layout);
    addSnapshotTriggers (layout);
    addMomentaryTriggers (layout);
    addLfos (layout);
    addTracks (layout);
    return layout;
}

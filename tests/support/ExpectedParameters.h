/*
 * Builds, in host order, the list of every parameter the plug-in should expose, and maps each
 * entry's default to the 0..1 value a host would report. Four helpers each fill a Parameter for
 * one kind. The order of the list matters: host_plugin::parameter takes an ID's position here as
 * its index into the loaded plug-in's parameter array, so entries must be appended in the
 * plug-in's own order. Global entries come first, then snapshot triggers, momentary buttons, eight
 * LFO groups and eight track groups.
 */
#pragma once

// The parameter table, written out independently of the plug-in's code: position,
// ID, kind, range, default, display name and choice items of all 379 parameters.

#include <juce_core/juce_core.h>
#include <vector>

namespace expected_parameters
{
    // Chooses how normalisedDefault maps the default: booleans pass through, integers and choices
    // scale linearly, and floating values go through their Scale.
    enum class Kind { floating, boolean, integer, choice };
    // Each non-linear scale stands for a skew exponent in normalisedDefault. skewCentreOne puts
    // plain 1 at the middle of the range, lfoRate does the same for the 0.01..100 rate range, and
    // fineSkew uses a fixed 0.3.
    enum class Scale { linear, skewCentreOne, lfoRate, fineSkew };

    // The helpers below fill this by brace initialisation in field order, so reordering or
    // inserting fields would shift their values without any error.
    struct Parameter
    {
        juce::String id;
        Kind kind;
        float min = 0.0f, max = 1.0f;
        float defaultValue = 0.0f;   // plain value; the index for a choice
        juce::String name;
        juce::StringArray choices;
        Scale scale = Scale::linear;
    };

    // Takes plain C strings, so callers that build an ID at run time pass empty strings and set id
    // and name afterwards.
    inline Parameter flt (const char* id, float mn, float mx, float def, const char* name, Scale s = Scale::linear)
    {
        return { id, Kind::floating, mn, mx, def, name, {}, s };
    }
    inline Parameter bln (const juce::String& id, bool def, const juce::String& name)
    {
        return { id, Kind::boolean, 0.0f, 1.0f, def ? 1.0f : 0.0f, name, {}, Scale::linear };
    }
    inline Parameter itg (const juce::String& id, int mn, int mx, int def, const juce::String& name)
    {
        return { id, Kind::integer, (float) mn, (float) mx, (float) def, name, {}, Scale::linear };
    }
    // The range is the item indices, 0 to items.size() - 1, so a default index of 4 among nine
    // items sits at the middle of the range.
    inline Parameter chc (const juce::String& id, juce::StringArray items, int def, const juce::String& name)
    {
        return { id, Kind::choice, 0.0f, (float) (items.size() - 1), (float) def, name, items, Scale::linear };
    }

    inline std::vector<Parameter> all()
    {
        // Global parameters in host order; each number is a plain value in that parameter's own
        // range.
        std::vector<Parameter> p {
            flt ("DRY_VOL", 0, 1, 1, "Dry Input Vol"),
            flt ("REVERB", 0, 1, 0, "Reverb"),
            flt ("MASTER_FILT", 0, 1, 0.5f, "Master Filter"),
            flt ("MASTER_RES", 0, 1, 0, "Master Res"),
            flt ("MASTER_TUBE", 0, 1, 0, "Tube Warmth"),
            flt ("DELAY_TIME", 0, 1, 0.25f, "Delay Time"),
            flt ("DELAY_FDBK", 0, 1, 0.3f, "Delay Fdbk"),
            flt ("DELAY_MIX", 0, 1, 0, "Delay Mix"),
            flt ("DELAY_TYPE", 1, 4, 1, "Delay Type"),
            flt ("MASTER_PITCH", 0.25f, 4, 1, "Master Pitch", Scale::skewCentreOne),
            bln ("MASTER_PITCH_QUANT", true, "Quantize"),
            bln ("MASTER_STOP", false, "Stop All"),
            bln ("SYNC", false, "Sync"),
            flt ("REC_THRESH", 0, 0.5f, 0, "Rec Thresh"),
            flt ("SYNC_MODE", 1, 7, 1, "Sync Mode"),
            flt ("MASTER_STOP_TIME", 0, 2, 0.5f, "Stop Time"),
            flt ("MASTER_FLUTTER", 0, 1, 0, "Flutter Depth"),
            flt ("MASTER_FLUTTER_RATE", 0, 1, 0.3f, "Flutter Rate"),
            flt ("SC_THRESH", 0, 1, 1, "SC Threshold"),
            flt ("SC_DEPTH", 0, 1, 0, "SC Depth"),
            flt ("SC_RELEASE", 0.05f, 2, 0.2f, "SC Release"),
            itg ("TEXTURE_TYPE", 1, 9, 1, "Texture Type"),
            flt ("TEXTURE_AMOUNT", 0, 1, 0, "Texture Amount"),
            flt ("TEXTURE_PITCH", 0.5f, 2, 1, "Texture Pitch"),
            flt ("REC_FADE", 0, 0.5f, 0.001f, "Rec Fade", Scale::fineSkew),
            flt ("PLAY_FADE", 0.001f, 0.1f, 0.005f, "Declick", Scale::fineSkew),
            bln ("MASTER_RESAMPLE", false, "Resample Mode"),
            flt ("MORPH_BALANCE", 0, 1, 0, "Morph Balance"),
            flt ("MORPH_BLUR", 0, 0.95f, 0, "Morph Blur"),
            flt ("MORPH_CONTRAST", 0.5f, 3, 1, "Morph Contrast"),
            bln ("MORPH_ENABLE", false, "Morph Engine Enable"),
            chc ("MIDI_MODE", { "Off", "Chromatic", "Trigger" }, 0, "MIDI Mode"),
            flt ("SNAPSHOT_GLIDE", 0, 5, 0, "Glide Time"),
            flt ("SNAPSHOT_MORPH", 0, 1, 0, "Snap Morph"),
        };

        // SNAP_TRIG_1 .. SNAP_TRIG_8, all off by default.
        for (int n = 1; n <= 8; ++n)
            p.push_back (bln ("SNAP_TRIG_" + juce::String (n), false, "Recall Snapshot " + juce::String (n)));

        // Pairs of ID and display name for buttons that default to off; the array order is their
        // host order.
        const char* momentary[][2] = { { "RETRO_4BAR", "Retro Grab 4 Bars" }, { "RETRO_2BAR", "Retro Grab 2 Bars" },
                                       { "RETRO_1BAR", "Retro Grab 1 Bar" }, { "RETRO_HALF", "Retro Grab 1/2 Bar" },
                                       { "RETRO_QUARTER", "Retro Grab 1/4 Bar" }, { "NAV_PREV", "Nav Prev Track" },
                                       { "NAV_NEXT", "Nav Next Track" }, { "RND_ALL", "Randomize All" },
                                       { "MASTER_HARM_TRIG", "Harmonize Trigger" } };
        for (auto& m : momentary)
            p.push_back (bln (m[0], false, m[1]));

        // Each LFO adds six parameters in a fixed order: rate, sync, division, shape, depth, draw.
        for (int n = 1; n <= 8; ++n)
        {
            const juce::String id ("LFO" + juce::String (n)), name ("LFO " + juce::String (n));
            // Built with empty strings because flt takes C strings while the ID here is a
            // juce::String; the real ID and name are set on the next lines.
            auto rate = flt ("", 0.01f, 100, 1, "", Scale::lfoRate);
            rate.id = id + "_RATE";
            rate.name = name + " Rate";
            p.push_back (rate);
            p.push_back (bln (id + "_SYNC", false, name + " Sync"));
            p.push_back (chc (id + "_DIV", { "4/1", "2/1", "1/1", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64" }, 4, name + " Div"));
            p.push_back (chc (id + "_SHAPE", { "Sine", "Tri", "Saw", "Square", "Random", "RampUp", "RampDown" }, 0, name + " Shape"));
            auto depth = flt ("", 0, 1, 1, "");
            depth.id = id + "_DEPTH";
            depth.name = name + " Depth";
            p.push_back (depth);
            p.push_back (bln (id + "_DRAW", false, name + " Draw"));
        }

        // Tracks follow one another, so every parameter of track 1 comes before any of track 2,
        // each with the track number as suffix.
        for (int t = 1; t <= 8; ++t)
        {
            const juce::String n (t);
            // Appends the track number to both prefixes. For example, "PAN_" and "Pan " give PAN_3
            // and "Pan 3" on track 3. The lambda captures n by reference and is called only within
            // this iteration.
            auto f = [&] (const char* prefix, float mn, float mx, float def, const char* namePrefix, Scale s = Scale::linear)
            {
                auto q = flt ("", mn, mx, def, "", s);
                q.id = prefix + n;
                q.name = namePrefix + n;
                return q;
            };
            // The track toggles come first and default to off, except PITCH_QUANT_n, which
            // defaults to on like MASTER_PITCH_QUANT.
            p.push_back (bln ("TRIG_" + n, false, "Record " + n));
            p.push_back (bln ("REV_" + n, false, "Reverse " + n));
            p.push_back (bln ("STOP_" + n, false, "Stop " + n));
            p.push_back (bln ("STUTTER_" + n, false, "Stutter " + n));
            p.push_back (bln ("PITCH_QUANT_" + n, true, "Quant " + n));
            p.push_back (bln ("CLEAR_" + n, false, "Clear " + n));
            p.push_back (bln ("HARM_" + n, false, "Harmonize Select " + n));
            p.push_back (f ("PAN_", -1, 1, 0, "Pan "));
            p.push_back (f ("WIDTH_", 0, 1, 0.5f, "Width "));
            p.push_back (f ("VOL_", 0, 1, 1, "Vol "));
            p.push_back (f ("PITCH_", 0.25f, 4, 1, "Pitch ", Scale::skewCentreOne));
            p.push_back (f ("FILT_", 0, 1, 0.5f, "Filter "));
            p.push_back (f ("RES_", 0, 1, 0, "Res "));
            p.push_back (f ("STRETCH_", 0.25f, 4, 1, "Stretch "));
            p.push_back (f ("SEND_", 0, 1, 0, "Rev Send "));
            p.push_back (f ("DELAY_SEND_", 0, 1, 0, "Dly Send "));
            p.push_back (f ("STOP_TIME_", 0, 2, 0.5f, "Stop Time "));
            p.push_back (f ("STUTTER_RATE_", 0, 1, 0.5f, "Stutter Rate "));
            p.push_back (f ("STUTTER_POS_", 0, 1, 0, "Stutter Pos "));
            p.push_back (f ("STUTTER_SIZE_", 0.01f, 0.5f, 0.1f, "Size "));
            p.push_back (f ("STUTTER_SPREAD_", 0, 1, 0, "Spread "));
            p.push_back (f ("FLUX_", 0, 1, 0, "Flux "));
            p.push_back (f ("AURA_", 0, 1, 0, "Aura "));
            // Integer-stepped, so it goes through itg rather than f and builds its own suffixed
            // strings.
            p.push_back (itg ("SLICE_DIV_" + n, 0, 7, 0, "Slice Div " + n));
            p.push_back (f ("SLICE_DECAY_", 0.01f, 1, 1, "Slice Decay "));
            p.push_back (f ("SLICE_SHIFT_", -0.5f, 0.5f, 0, "Slice Shift "));
            p.push_back (itg ("DIVIDER_" + n, 0, 6, 0, "Divider " + n));
            p.push_back (f ("DIVIDER_SMOOTH_", 0, 1, 1, "Divider Smooth "));
            p.push_back (chc ("DIST_TYPE_" + n, { "Off", "Crunch", "Fold", "Bitcrush" }, 0, "Dist Type " + n));
            p.push_back (f ("DIST_AMOUNT_", 0, 1, 0, "Dist Amount "));
            p.push_back (bln ("MUTE_" + n, false, "Mute " + n));
            p.push_back (bln ("SOLO_" + n, false, "Solo " + n));
            p.push_back (bln ("SC_FEED_" + n, false, "SC Feed " + n));
            p.push_back (chc ("MORPH_ASSIGN_" + n, { "Direct", "Bus A", "Bus B" }, 0, "Morph Assign " + n));
            p.push_back (bln ("RND_TRK_" + n, false, "Randomize Track " + n));
        }

        // Returned by value and rebuilt on every call; host_plugin::parameter builds it again for
        // each lookup.
        return p;
    }

    // The normalised default a host sees, computed from the range in the parameter table alone.
    inline float normalisedDefault (const Parameter& p)
    {
        switch (p.kind)
        {
            // A boolean's default is already 0 or 1.
            case Kind::boolean: return p.defaultValue;
            case Kind::integer:
            // Linear over the range: TEXTURE_TYPE (1..9, default 1) gives 0, and an LFO division
            // (0..8, default 4) gives 0.5.
            case Kind::choice:  return (p.defaultValue - p.min) / (p.max - p.min);
            case Kind::floating: break;
        }

        // Floating values use the proportion raised to the skew, so a skew of 1 leaves them
        // linear: MASTER_FILT's 0.5 of 0..1 stays 0.5.
        double skew = 1.0;
        // For MASTER_PITCH (0.25..4), (1 - 0.25) / 3.75 = 0.2, so skew = ln 0.5 / ln 0.2 ≈ 0.431
        // and the default 1 gives 0.2^0.431 = 0.5. The lfoRate ratio 0.99 / 99.99 is the
        // proportion of a rate of 1 within 0.01..100, so that default also lands on 0.5.
        if (p.scale == Scale::skewCentreOne)
            skew = std::log (0.5) / std::log ((1.0 - p.min) / (p.max - p.min));
        else if (p.scale == Scale::lfoRate)
            skew = std::log (0.5) / std::log (0.99 / 99.99);
        else if (p.scale == Scale::fineSkew)
            skew = 0.3;

        // Computed in double. With fineSkew, REC_FADE's 0.001 in 0..0.5 gives a proportion of
        // 0.002, and 0.002^0.3 ≈ 0.155. PLAY_FADE's 0.005 in 0.001..0.1 gives about 0.040, which
        // becomes about 0.38.
        const double proportion = (p.defaultValue - p.min) / (double) (p.max - p.min);
        return (float) std::pow (proportion, skew);
    }
}

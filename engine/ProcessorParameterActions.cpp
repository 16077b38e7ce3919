/*
 * Turns momentary and command parameters into work. The listener decodes which trigger was
 * pressed, sets it back to 0 at once and queues a request in `deferredWork`. `serveDeferredWork`,
 * called from the processor's timer, takes every waiting request, resets its trigger once more and
 * runs the matching work item. The bulk actions randomise tracks, retune tracks to a random chord
 * from `harmonyChords`, or recall and morph snapshots, and then repaint the editor. Their
 * parameter writes go through `setParameterOverGlide`, so a parameter written here is taken out of
 * a running snapshot glide.
 */
#include "engine/BrackwaterAudioProcessor.h"

#include <cmath>
#include <vector>

//==============================================================================================
// The momentary and command parameters, and the bulk parameter actions they trigger.

namespace
{
    // Latency in samples reported to the host while MORPH_ENABLE is on; 0 otherwise, see
    // morphLatencySamples.
    constexpr int morphEngineLatency = 1024;

    // Entries of `randomizeGroups`, in order.
    enum RandomizeGroup { pitch, filter, pan, reverse, stutter, slice, ambient, distortion };

    bool isPressed (float value) noexcept
    {
        // Anything above the midpoint counts as a press; exactly 0.5 counts as released.
        return value > 0.5f;
    }

    // The number after `prefix` when the rest of the ID is a plain decimal number in 1..max,
    // else 0. Reads the characters in place: the listener may run on the audio thread.
    int numberAfterPrefix (const juce::String& id, const char* prefix, int max) noexcept
    {
        // Compares the prefix character by character; an ID shorter than the prefix meets its
        // terminating 0 and fails the comparison, giving 0.
        auto c = id.getCharPointer();
        for (const char* p = prefix; *p != 0; ++p, ++c)
            if (*c != (juce::juce_wchar) *p)
                return 0;

        int number = 0, digits = 0;
        for (; ! c.isEmpty(); ++c)
        {
            const auto ch = *c;
            // Signs, spaces and a third digit all reject the ID, which also keeps `number` small.
            // For example "SNAP_TRIG_07" gives 7 when max is at least 7, while "SNAP_TRIG_100" and
            // a bare "SNAP_TRIG_" give 0.
            if (ch < '0' || ch > '9' || ++digits > 2)
                return 0;
            number = number * 10 + (int) (ch - '0');
        }

        // 0 doubles as "no match", which is why valid numbers start at 1.
        return digits > 0 && number >= 1 && number <= max ? number : 0;
    }

    struct RetroButton
    {
        const char* id;
        float bars;
    };

    // Loop lengths in bars for the retro grab buttons; a press stores the matching `bars` in
    // retroRequestBars.
    constexpr RetroButton retroButtons[] { { "RETRO_4BAR", 4.0f }, { "RETRO_2BAR", 2.0f }, { "RETRO_1BAR", 1.0f },
                                           { "RETRO_HALF", 0.5f }, { "RETRO_QUARTER", 0.25f } };

    // Pitch ratio in normalised form on the track pitch range (0.25 to 4, 1 at the centre).
    float normalisedPitchRatio (double ratio)
    {
        // Linear place of the ratio in 0.25..4, clamped; ratio 1 gives 0.75 / 3.75 = 0.2.
        const double proportion = juce::jlimit (0.0, 1.0, (ratio - 0.25) / 3.75);
        // The exponent log 0.5 / log 0.2 bends 0.2 onto 0.5, so unison sits at the centre. Ratio
        // 0.25 maps to 0, ratio 4 to 1, and ratio 2 to about 0.47^0.43 ≈ 0.72.
        return (float) std::pow (proportion, std::log (0.5) / std::log (0.2));
    }
}

// Each entry holds how many of its intervals are used, then those intervals in semitones above the
// root. harmonizeTracks cycles through them when more tracks are chosen than there are intervals.
const std::array<BrackwaterAudioProcessor::HarmonyChord, 24> BrackwaterAudioProcessor::harmonyChords {{
    { 3, { 0, 4, 7 } },          { 3, { 0, 3, 7 } },          { 3, { 0, 4, 8 } },
    { 3, { 0, 3, 6 } },          { 3, { 0, 2, 7 } },          { 3, { 0, 5, 7 } },
    { 4, { 0, 4, 7, 11 } },      { 4, { 0, 3, 7, 10 } },      { 4, { 0, 4, 7, 10 } },
    { 4, { 0, 3, 7, 11 } },      { 4, { 0, 3, 6, 10 } },      { 4, { 0, 3, 6, 9 } },
    { 4, { 0, 4, 7, 14 } },      { 4, { 0, 3, 7, 14 } },      { 5, { 0, 4, 7, 11, 14 } },
    { 5, { 0, 3, 7, 10, 14 } },  { 4, { 0, 2, 7, 11 } },      { 3, { 0, 5, 10 } },
    { 3, { 0, 7, 14 } },         { 4, { 0, 7, 12, 19 } },     { 4, { 0, 5, 12, 17 } },
    { 4, { 0, 2, 4, 7 } },       { 4, { 0, 1, 5, 7 } },       { 4, { 0, 2, 3, 7 } },
}};

//==============================================================================================
void BrackwaterAudioProcessor::setNormalisedParameter (const juce::String& parameterID, float normalisedValue)
{
    // An unknown ID is ignored. The write notifies the host and listeners, so it can re-enter
    // parameterChanged.
    if (auto* parameter = apvts.getParameter (parameterID))
        parameter->setValueNotifyingHost (normalisedValue);
}

float BrackwaterAudioProcessor::getNormalisedParameter (const juce::String& parameterID) const
{
    if (auto* parameter = apvts.getParameter (parameterID))
        return parameter->getValue();
    // A missing parameter reads as 0.
    return 0.0f;
}

//==============================================================================================
// The listener runs on whatever thread changed the parameter, often the host's audio thread, so
// it only writes atomics: the selection, a retro grab, and the requests of `deferredWork`, which
// the processor's timer carries out on the message thread. It resets a pressed trigger through
// the parameter object at once, as a host's own parameter change does.
void BrackwaterAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    using Kind = DeferredWork::Kind;
    const bool pressed = isPressed (newValue);

    // JUCE's own test for the message thread takes a mutex, so the thread is compared with the
    // one the timer last ran on.
    const bool onMessageThread = juce::Thread::getCurrentThreadId() == messageThreadId.load (std::memory_order_relaxed);

    // Queues one request. `index` carries a 0-based slot or track and `value` the morph position.
    const auto requestWork = [this, onMessageThread] (Kind kind, int index = 0, float value = 0.0f)
    {
        deferredWork.request (kind, index, value);

        // Requests from the audio thread find the timer running while the processor is
        // prepared; one from the message thread makes sure of it.
        if (onMessageThread)
            startProcessorTimer();
    };

    if (parameterID.startsWith ("SNAP_TRIG_"))
    {
        // Releases and IDs outside 1..numSnapshots give 0 and are ignored. The trigger number is
        // 1-based, while the request carries the 0-based slot.
        const int number = pressed ? numberAfterPrefix (parameterID, "SNAP_TRIG_", numSnapshots) : 0;
        if (number == 0)
            return;

        // This write re-enters the listener with 0, and that call stops at the check above because
        // it is not a press.
        setNormalisedParameter (parameterID, 0.0f);
        requestWork (Kind::recallSnapshot, number - 1);
        return;
    }

    if (parameterID == "SNAPSHOT_MORPH")
    {
        // Every move of the morph control is queued with its raw position, press or not.
        requestWork (Kind::morphSnapshots, 0, newValue);
        return;
    }

    if (parameterID == "MORPH_ENABLE")
    {
        // The host hears of a latency change only from the message thread.
        if (onMessageThread)
            updateMorphLatency();
        else
            requestWork (Kind::updateLatency);
        return;
    }

    if (parameterID == "NAV_PREV" || parameterID == "NAV_NEXT")
    {
        const int active = numActiveTracks.load();
        // With no active tracks there is nothing to step through, and the modulo below would
        // divide by zero.
        if (! pressed || active < 1)
            return;

        // Stepping by active - 1 modulo active is one step back without a negative remainder. With
        // 4 active tracks and track 0 selected, NAV_PREV gives (0 + 3) % 4 = 3.
        const int step = parameterID == "NAV_NEXT" ? 1 : active - 1;
        // A negative selection counts as track 0 before the step.
        selectedTrack = (juce::jmax (0, selectedTrack.load()) + step) % active;
        return;
    }

    if (parameterID == "RND_ALL" || parameterID == "MASTER_HARM_TRIG")
    {
        if (pressed)
        {
            // Set back before queueing, like the snapshot triggers, so the next press is seen as a
            // new change.
            setNormalisedParameter (parameterID, 0.0f);
            requestWork (parameterID == "RND_ALL" ? Kind::randomizeAll : Kind::harmonize);
        }
        return;
    }

    if (parameterID.startsWith ("RND_TRK_"))
    {
        const int number = pressed ? numberAfterPrefix (parameterID, "RND_TRK_", numTracks) : 0;
        if (number == 0)
            return;

        setNormalisedParameter (parameterID, 0.0f);
        requestWork (Kind::randomizeTrack, number - 1);
        return;
    }

    // Only the retro buttons are left, and they act only on a press.
    if (! pressed)
        return;

    for (const auto& button : retroButtons)
    {
        if (parameterID == button.id)
        {
            // The listener only records the length in the atomic; nothing else is done here.
            retroRequestBars = button.bars;
            return;
        }
    }
}

int BrackwaterAudioProcessor::morphLatencySamples() const noexcept
{
    return morphEnableParam->load() > 0.5f ? morphEngineLatency : 0;
}

void BrackwaterAudioProcessor::updateMorphLatency()
{
    // The host is told only when the latency actually changes.
    if (const int latency = morphLatencySamples(); latency != getLatencySamples())
        setLatencySamples (latency);
}

void BrackwaterAudioProcessor::serveDeferredWork()
{
    std::array<DeferredWork::Request, DeferredWork::numSlots> requests;
    // `takeAll` copies the waiting requests into `requests` and returns how many there are, at
    // most numSlots.
    const int count = deferredWork.takeAll (requests);

    // A trigger set back to 0 inside the listener may have been reset while the host was still
    // delivering its own change, in which case the host never heard of it: it is set back once
    // more from here.
    const auto resetTrigger = [this] (const juce::String& triggerID) { setNormalisedParameter (triggerID, 0.0f); };

    for (int i = 0; i < count; ++i)
    {
        const auto& r = requests[(size_t) i];
        switch (r.kind)
        {
            case DeferredWork::Kind::recallSnapshot:
                // The trigger ID is rebuilt from the 0-based index, so slot 0 resets
                // "SNAP_TRIG_1".
                resetTrigger ("SNAP_TRIG_" + juce::String (r.index + 1));
                recallSnapshotWorkItem (r.index);
                break;
            case DeferredWork::Kind::morphSnapshots:
                morphSnapshotsWorkItem (r.value);
                break;
            case DeferredWork::Kind::updateLatency:
                updateMorphLatency();
                break;
            case DeferredWork::Kind::randomizeAll:
                resetTrigger ("RND_ALL");
                randomizeAllWorkItem();
                break;
            case DeferredWork::Kind::harmonize:
                resetTrigger ("MASTER_HARM_TRIG");
                harmonizeWorkItem();
                break;
            case DeferredWork::Kind::randomizeTrack:
                resetTrigger ("RND_TRK_" + juce::String (r.index + 1));
                randomizeTrackWorkItem (r.index);
                break;
        }
    }
}

//==============================================================================================
void BrackwaterAudioProcessor::recallSnapshotWorkItem (int slot)
{
    recallSnapshot (slot);
}

void BrackwaterAudioProcessor::morphSnapshotsWorkItem (float position)
{
    morphSnapshots (position);
}

void BrackwaterAudioProcessor::randomizeAllWorkItem()
{
    // Runs over every track up to numTracks, active or not.
    for (int t = 0; t < numTracks; ++t)
    {
        randomizeTrack (t);

        // With the slice division the track was just given.
        if (randomizeGroups[slice])
            randomizeSlicePattern (t);
    }

    repaintActiveEditor();
}

void BrackwaterAudioProcessor::randomizeTrackWorkItem (int trackIndex)
{
    randomizeTrack (trackIndex);
    repaintActiveEditor();
}

void BrackwaterAudioProcessor::harmonizeWorkItem()
{
    harmonizeTracks();
    repaintActiveEditor();
}

void BrackwaterAudioProcessor::repaintActiveEditor()
{
    if (auto* editor = getActiveEditor())
        editor->repaint();
}

//==============================================================================================
void BrackwaterAudioProcessor::randomizeTrack (int trackIndex)
{
    // Out-of-range indices do nothing, since the IDs below are built from the index.
    if (trackIndex < 0 || trackIndex >= numTracks)
        return;

    juce::Random random;
    const juce::String number (trackIndex + 1);
    const auto set = [this, &number] (const char* prefix, float normalised)
    {
        setParameterOverGlide (prefix + number, normalised);
    };
    const auto draw = [&random] { return random.nextFloat(); };

    // DIVIDER_ goes back to 0 on every randomise, whichever groups are on.
    set ("DIVIDER_", 0.0f);

    if (randomizeGroups[pitch])
    {
        set ("PITCH_", draw());
        // Stretch is drawn in 0.25..2 and normalised as if on a 0.25..4 range, so it only reaches
        // 0 to about 0.47 of the parameter.
        const float stretch = 0.25f + 1.75f * draw();
        set ("STRETCH_", (stretch - 0.25f) / 3.75f);
    }

    if (randomizeGroups[filter])
    {
        set ("FILT_", draw());
        // Resonance stays in the lower 70% of its range.
        set ("RES_", 0.7f * draw());
    }

    if (randomizeGroups[pan])
    {
        set ("PAN_", draw());
        set ("WIDTH_", draw());
    }

    if (randomizeGroups[reverse])
        set ("REV_", draw() > 0.8f ? 1.0f : 0.0f);

    if (randomizeGroups[stutter])
    {
        set ("STUTTER_", draw() > 0.8f ? 1.0f : 0.0f);
        // Stutter rate stays in the lowest 40%, and the size below in 0.01..0.5.
        set ("STUTTER_RATE_", 0.4f * draw());
        set ("STUTTER_POS_", draw());
        set ("STUTTER_SIZE_", 0.01f + 0.49f * draw());
        set ("STUTTER_SPREAD_", draw());
    }

    if (randomizeGroups[distortion])
    {
        // There are four types (0..3) spread evenly over 0..1, so type 2 gives 0.667. Type 3 gets
        // at most half the amount.
        const int type = random.nextInt (4);
        set ("DIST_TYPE_", (float) type / 3.0f);
        const float amount = draw();
        set ("DIST_AMOUNT_", type == 3 ? amount * 0.5f : amount);
    }

    if (randomizeGroups[ambient])
    {
        set ("FLUX_", draw());
        set ("AURA_", 0.8f * draw());
    }
}

void BrackwaterAudioProcessor::harmonizeTracks()
{
    juce::Random random;
    // A random chord from the table and a root of 0..18 semitones.
    const auto& chord = harmonyChords[(size_t) random.nextInt ((int) harmonyChords.size())];
    const int root = random.nextInt (19);

    // Clamped, so a stray count cannot index past `trackParams`.
    const int active = juce::jlimit (0, numTracks, numActiveTracks.load());
    std::vector<int> selection;
    // Tracks whose HARM switch is on; if none is on, every active track is retuned.
    for (int t = 0; t < active; ++t)
        if (trackParams[(size_t) t].harm->load() > 0.5f)
            selection.push_back (t);

    if (selection.empty())
        for (int t = 0; t < active; ++t)
            selection.push_back (t);

    // A Fisher–Yates shuffle, so which track receives which interval is random.
    for (int i = (int) selection.size() - 1; i >= 1; --i)
        std::swap (selection[(size_t) i], selection[(size_t) random.nextInt (i + 1)]);

    for (size_t k = 0; k < selection.size(); ++k)
    {
        // Intervals wrap. A 3-interval chord over 5 chosen tracks hands out intervals 0, 1, 2, 0,
        // 1 of the chord in shuffled track order.
        const int interval = chord.intervals[k % (size_t) chord.numIntervals];

        int octave = 0;
        // Up an octave 20% of the time, and down an octave on 10% of the rest, about 8% overall.
        if (random.nextFloat() > 0.8f)
            octave = 12;
        else if (random.nextFloat() < 0.1f)
            octave = -12;

        // The shift in semitones is octave + root + interval - 7, so roots span -7..11. Root 7
        // with interval 4 and no octave gives 2^(4/12) ≈ 1.26.
        const double ratio = std::pow (2.0, (double) (octave + root + interval - 7) / 12.0);
        const juce::String number (selection[k] + 1);
        setParameterOverGlide ("PITCH_" + number, normalisedPitchRatio (ratio));
        // Pitch quantising is switched on for every retuned track.
        setParameterOverGlide ("PITCH_QUANT_" + number, 1.0f);
    }
}

void BrackwaterAudioProcessor::resetTrackParameters (int trackIndex)
{
    // Out-of-range indices do nothing, as in randomizeTrack.
    if (trackIndex < 0 || trackIndex >= numTracks)
        return;

    struct Reset
    {
        const char* prefix;
        float normalised;
    };

    // Fixed reset values, not the parameters' defaults.
    static constexpr Reset resets[] {
        { "PITCH_", 0.5f },        { "FILT_", 0.5f },        { "REV_", 0.0f },          { "STRETCH_", 0.2f },
        { "STOP_", 0.0f },         { "STUTTER_", 0.0f },     { "PAN_", 0.5f },          { "WIDTH_", 0.5f },
        { "VOL_", 0.8f },          { "SEND_", 0.0f },        { "DELAY_SEND_", 0.0f },   { "STUTTER_SIZE_", 0.1f },
        { "STUTTER_SPREAD_", 0.0f }, { "FLUX_", 0.0f },      { "AURA_", 0.0f },         { "SLICE_DIV_", 0.0f },
        { "SLICE_DECAY_", 1.0f },  { "SLICE_SHIFT_", 0.5f }, { "DIST_TYPE_", 0.0f },    { "DIST_AMOUNT_", 0.0f },
        { "DIVIDER_", 0.0f },      { "DIVIDER_SMOOTH_", 1.0f }, { "MUTE_", 0.0f },      { "SOLO_", 0.0f },
    };

    const juce::String number (trackIndex + 1);
    for (const auto& reset : resets)
        setParameterOverGlide (reset.prefix + number, reset.normalised);

    // The slices are reset after the parameters, including SLICE_DIV_, are back at their reset
    // values.
    tracks[(size_t) trackIndex].resetSlices();
}

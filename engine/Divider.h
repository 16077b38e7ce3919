#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The loop divider of a track: "DIVIDER_" n > 0 cuts the loop into 2^n equal segments and keeps
// the play head looping inside the segment that held it when the divider (or the loop length)
// changed; "DIVIDER_SMOOTH_" fades each pass in and out at the segment edges; switching the
// divider off dips the track for 10 ms so the loop can restart from its start.
//
// Use from the track:
//   - block hand-over:      setDivider (divider, length, playPosition); dividerSmooth = value;
//   - block start:          beginBlock (length);
//   - per sample, motion:   dividerGainValue = isActive (length) ? fadeGain (readPosition) : 1;
//   - per sample, restart:  if (stepRestartGain()) -> restart the loop (unless the host leads);
//   - play-head advance:    position = advance (position, step, reverse) while active;
//   - host phase lock:      target = mapIntoSegment (target, length) while active;
//   - clear request:        clearRelease().
struct Divider
{
    int divider = 0;                      // exponent 0..6; 0 is off
    float dividerSmooth = 0.0f;           // edge-fade amount; 1 = 50 ms
    double dividerSegmentStart = 0.0;     // samples
    double dividerSegmentLength = 0.0;    // samples; 0 while off
    bool dividerRelease = false;          // just switched off: dip and restart
    int lastDividerLength = 0;            // loop length the segment was computed for
    float restartGain = 1.0f;             // 0..1 dip around a release
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> dividerGain;   // edge fade
    double sampleRate = 44100.0;

    // Sample rate; the edge-fade gain at 1 with a 10 ms ramp; no release pending, restart gain 1
    // and no segment length remembered.
    void prepare (double newSampleRate);

    // Block hand-over of the divider exponent for a loop of `length` samples with the head at
    // `playPosition`. A new exponent or loop length picks the segment holding the head; switching
    // to 0 with a loop present requests the restart dip.
    void setDivider (int newDivider, int length, double playPosition) noexcept;

    bool isActive (int length) const noexcept { return divider > 0 && length > 0; }

    // Block start: with the divider on and no edge fade asked for, the fade gain sits at 1.
    void beginBlock (int length) noexcept;

    // Edge-fade gain of one sample read at `readPosition` (call while the divider is active).
    float fadeGain (double readPosition) noexcept;

    // Play head moved by `step` (backwards when `reverse`) and kept inside the segment.
    double advance (double position, double step, bool reverse) const noexcept;

    // A host-locked target position folded into the segment.
    double mapIntoSegment (double target, int length) const noexcept;

    // One sample of the 10 ms restart dip. Returns true on the sample where the dip reaches 0:
    // the caller then restarts the loop (from its start, or its end when reversed) unless the
    // host leads the position.
    bool stepRestartGain() noexcept;

    // Clear request: no dip pending and full gain.
    void clearRelease() noexcept
    {
        restartGain = 1.0f;
        dividerRelease = false;
    }
};

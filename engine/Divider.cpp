/*
 * Holds the loop divider's segment, its edge fade and its restart dip. setDivider places the
 * segment at each block hand-over. fadeGain, advance and mapIntoSegment then read that segment per
 * sample. stepRestartGain runs the dip that setDivider arms when the divider is switched off.
 */
#include "engine/Divider.h"

#include "engine/DspHelpers.h"

#include <algorithm>
#include <cmath>

void Divider::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    restartGain = 1.0f;
    dividerGain.reset (newSampleRate, 0.01);
    dividerGain.setCurrentAndTargetValue (1.0f);
    dividerRelease = false;
    lastDividerLength = 0;
}

void Divider::setDivider (int newDivider, int length, double playPosition) noexcept
{
    if (newDivider > 0 && length > 0)
    {
        dividerRelease = false;
        if (newDivider != divider || length != lastDividerLength)
        {
            // For n = 2 and a length of 48000 there are 4 segments of 12000 samples. A head at
            // 30000 gives k = 2, so the segment starts at 24000. A head outside the loop falls
            // back to segment 0.
            const int segments = 1 << std::min (newDivider, 30);
            dividerSegmentLength = (double) length / (double) segments;
            const int k = (int) (playPosition / dividerSegmentLength);
            dividerSegmentStart = (k >= 0 && k < segments ? k : 0) * dividerSegmentLength;
        }
    }
    else
    {
        // The dip is armed only on a switch from on to off while a loop exists.
        if (divider > 0 && newDivider == 0 && length > 0)
            dividerRelease = true;
        dividerSegmentLength = 0.0;
    }

    divider = newDivider;
    lastDividerLength = length;
}

void Divider::beginBlock (int length) noexcept
{
    // Without an edge fade the smoother is snapped to 1, so no earlier ramp carries into the
    // block.
    if (isActive (length) && dividerSmooth <= 0.001f)
        dividerGain.setCurrentAndTargetValue (1.0f);
}

float Divider::fadeGain (double readPosition) noexcept
{
    if (dividerSmooth <= 0.001f)
        return 1.0f;

    // Smooth 1 at 48 kHz asks for 2400 samples, capped at half the segment. A fade of one sample
    // or less counts as none.
    const double fade = std::min (dividerSegmentLength * 0.5, (double) dividerSmooth * sampleRate * 0.05);
    if (fade <= 1.0)
        return 1.0f;

    const double fromStart = std::max (0.0, readPosition - dividerSegmentStart);
    const double toEnd = std::max (0.0, dividerSegmentStart + dividerSegmentLength - readPosition);
    // For a fade of 2400, a read 1200 samples past the segment start gives 0.5 × 1 = 0.5.
    const double g = std::min (1.0, fromStart / fade) * std::min (1.0, toEnd / fade);

    dividerGain.setTargetValue ((float) g);
    return dividerGain.getNextValue();
}

double Divider::advance (double position, double step, bool reverse) const noexcept
{
    if (dividerSegmentLength <= 1.0e-4)
        return position;

    position = dividerSegmentStart
             + remainderOf ((reverse ? position - step : position + step) - dividerSegmentStart, dividerSegmentLength);
    // remainderOf leaves a negative value above -length as it is. For example, reversing from
    // 24000 by 1 in a segment starting at 24000 gives -1, which then wraps to 35999.
    if (position < dividerSegmentStart)
        position += dividerSegmentLength;
    return position;
}

double Divider::mapIntoSegment (double target, int length) const noexcept
{
    if (dividerSegmentLength <= 0.001 || length < 1)
        return target;

    // The target is folded into the loop first and then into the segment. With a loop of 48000, a
    // segment of 12000 at 24000 and a target of 5000, t becomes 29000 and the result is 29000.
    double t = std::fmod (target - dividerSegmentStart, (double) length);
    if (t < 0.0)
        t += (double) length;
    return dividerSegmentStart + std::fmod (t, dividerSegmentLength);
}

bool Divider::stepRestartGain() noexcept
{
    // At 48 kHz each step is 1/480, so the dip lasts 10 ms.
    const float step = (float) (1.0 / (sampleRate * 0.01));

    if (dividerRelease)
    {
        restartGain -= step;
        if (restartGain <= 0.0f)
        {
            restartGain = 0.0f;
            dividerRelease = false;
            // Clearing the release makes the following samples climb back to 1 through the branch
            // below.
            return true;
        }
        return false;
    }

    if (restartGain < 1.0f)
        restartGain = std::min (1.0f, restartGain + step);
    return false;
}

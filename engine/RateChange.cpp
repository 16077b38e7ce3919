#include "engine/RateChange.h"

#include <cmath>

namespace
{
    bool isRate (double rate) noexcept { return rate > 0.0 && std::isfinite (rate); }

    // Whole rates small enough that any product with a length of int frames fits an int64.
    bool isWholeRate (double rate) noexcept { return rate <= 4294967296.0 && rate == std::floor (rate); }
}

RateChange::RateChange (double fromRate, double toRate) noexcept
{
    if (isRate (fromRate) && isRate (toRate))
    {
        from = fromRate;
        to = toRate;
    }
}

int RateChange::length (juce::int64 frames, int limit) const noexcept
{
    limit = juce::jmax (0, limit);
    if (frames <= 0)
        return 0;
    if (! changesRate())
        return (int) juce::jmin (frames, (juce::int64) limit);

    // frames × to / from, rounded to the nearest frame. Whole rates: in integers, exactly.
    if (isWholeRate (from) && isWholeRate (to))
    {
        const auto num = (juce::int64) to;
        const auto den = (juce::int64) from;
        if (frames <= std::numeric_limits<juce::int64>::max() / num)
        {
            const juce::int64 product = frames * num;
            juce::int64 quotient = product / den;
            if (product % den >= den - product % den)
                ++quotient;
            return (int) juce::jmin (quotient, (juce::int64) limit);
        }
    }

    // Other rates, or lengths past any loop's: in the widest floating type, which holds the
    // product of any length and any finite rate.
    const long double exact = (long double) frames * (long double) to / (long double) from;
    const long double rounded = std::floor (exact + 0.5L);
    if (! (rounded >= 0.0L))
        return 0;
    return rounded >= (long double) limit ? limit : (int) rounded;
}

double RateChange::position (double frames) const noexcept
{
    return changesRate() ? frames * to / from : frames;
}

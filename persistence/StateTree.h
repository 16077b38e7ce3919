#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Conversions the state readers share.
namespace StateTreeValues
{
    // Each element of an array var as double, then float; a non-finite number becomes 0. Not an
    // array: an empty list. At most maxEntries are taken.
    std::vector<float> varArrayToFloats (const juce::var& v, size_t maxEntries);

    // The same for whole numbers.
    std::vector<int> varArrayToInts (const juce::var& v, size_t maxEntries);

    // A stored whole number: a double outside the int range saturates and NaN reads as 0, where
    // the framework's own conversion would be undefined.
    int toInt (const juce::var& v) noexcept;

    // A stored depth or table value: non-finite numbers read as 0.
    float finiteOrZero (double value) noexcept;
}

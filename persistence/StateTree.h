#pragma once

#include <juce_data_structures/juce_data_structures.h>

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

    // A copy of a stored parameter state without the entries whose "value" is not a finite
    // number, so that a snapshot holding one treats that parameter as not stored.
    juce::ValueTree withFiniteValuesOnly (const juce::ValueTree& parameterState);

    // A stored depth or table value: non-finite numbers read as 0.
    float finiteOrZero (double value) noexcept;
}

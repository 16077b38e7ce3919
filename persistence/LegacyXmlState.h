#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Lists in the older XML state: numbers separated by commas, without brackets or quotes. Empty
// text gives an empty list; a piece that is not a number reads as 0. At most maxEntries are
// taken.
std::vector<float> parseFloatList (const juce::String& text, size_t maxEntries = 64);
std::vector<int> parseIntList (const juce::String& text, size_t maxEntries = 64);

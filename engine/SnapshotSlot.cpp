/*
 * readParameterValues walks the children of a parameter tree. It keeps, for each non-empty id,
 * only the first child's value. storedValues applies it to the slot's stored tree.
 */
#include "engine/SnapshotSlot.h"

#include <set>

std::map<juce::String, float> readParameterValues (const juce::ValueTree& parameterState)
{
    static const juce::Identifier idProperty ("id"), valueProperty ("value");

    std::map<juce::String, float> values;
    std::set<juce::String> seen;

    for (const auto& child : parameterState)
    {
        const auto id = child.getProperty (idProperty).toString();
        // An id is marked as seen even when its child has no value, so later duplicates still
        // count for nothing.
        if (id.isEmpty() || ! seen.insert (id).second)
            continue;

        if (const auto* value = child.getPropertyPointer (valueProperty))
            values.emplace (id, (float) *value);
    }

    return values;
}

std::map<juce::String, float> SnapshotSlot::storedValues() const
{
    return readParameterValues (state);
}

// The older XML state: the parameter tree in XML form with the modulation matrix, the LFO tables,
// the snapshots and the randomise configuration as extra children. Read only.
#include "engine/BrackwaterAudioProcessor.h"
#include "persistence/LegacyXmlState.h"
#include "persistence/StateTree.h"

#include <cmath>

namespace
{
    // Per-step slice lists (pattern, stutter, decay, pan, width, reverse) keep at most one entry
    // per step; any longer list in the file is cut.
    constexpr size_t maxSliceEntries = (size_t) SliceState::numSteps;

    // Attribute names of the randomise groups, read in this order into randomizeGroups[0] to [7].
    const char* const randomizeGroupAttributes[8] { "pitch", "filter", "pan", "reverse",
                                                    "stutter", "slice", "ambient", "distortion" };

    bool isIndex (int i, int count) noexcept { return i >= 0 && i < count; }

    // Whole numbers in attributes; the framework's text conversion wraps out-of-range text
    // instead of failing, so no number read here is ever undefined.
    int intAttribute (const juce::XmlElement& e, const char* name, int fallback = 0)
    {
        // Only a missing attribute takes the fallback; text that is present but not a number reads
        // as 0.
        return e.hasAttribute (name) ? e.getStringAttribute (name).getIntValue() : fallback;
    }

    float floatAttribute (const juce::XmlElement& e, const char* name)
    {
        // A missing attribute is empty text and so reads as 0, as does text that is not a number.
        return StateTreeValues::finiteOrZero (e.getStringAttribute (name).getDoubleValue());
    }

    template <typename T, typename Convert>
    std::vector<T> parseList (const juce::String& text, size_t maxEntries, Convert convert)
    {
        std::vector<T> values;
        // Returning here keeps empty text from being split into one empty piece, which would read
        // as a single 0.
        if (text.isEmpty())
            return values;

        juce::StringArray pieces;
        pieces.addTokens (text, ",", "");
        // Pieces past maxEntries are dropped: 100 values with a limit of 64 keep the first 64, in
        // order.
        const auto n = juce::jmin ((size_t) pieces.size(), maxEntries);
        values.reserve (n);
        for (size_t i = 0; i < n; ++i)
            values.push_back (convert (pieces[(int) i]));
        return values;
    }
}

std::vector<float> parseFloatList (const juce::String& text, size_t maxEntries)
{
    return parseList<float> (text, maxEntries, [] (const juce::String& piece)
    {
        return StateTreeValues::finiteOrZero (piece.getDoubleValue());
    });
}

std::vector<int> parseIntList (const juce::String& text, size_t maxEntries)
{
    return parseList<int> (text, maxEntries, [] (const juce::String& piece) { return piece.getIntValue(); });
}

//==============================================================================================
void BrackwaterAudioProcessor::loadLegacyXmlState (const juce::XmlElement& root, LegacyXmlForm form)
{
    {
        // The matrix is emptied under the lock whether or not the state has a MODULATION_MATRIX,
        // so a state without one leaves no modulation.
        const juce::ScopedLock lock (modulationLock);

        for (auto& row : modulationMatrix)
            row.clear();

        if (const auto* matrix = root.getChildByName ("MODULATION_MATRIX"))
            for (const auto* link : matrix->getChildIterator())
                setModulationDepth (link->getStringAttribute ("param"), intAttribute (*link, "lfo"),
                                    floatAttribute (*link, "depth"));
    }

    if (const auto* tables = root.getChildByName ("LFO_TABLES"))
    {
        for (const auto* entry : tables->getChildIterator())
        {
            const int k = intAttribute (*entry, "index");
            // An entry without an index reads as 0 and so fills LFO 0; indices outside 0 to
            // numLfos - 1 are passed over.
            if (! isIndex (k, numLfos))
                continue;

            auto& lfo = lfos[(size_t) k];
            // A shorter table sets only its first entries; the rest of that LFO's table keeps what
            // it held.
            const auto values = parseFloatList (entry->getStringAttribute ("table"), (size_t) LfoState::tableSize);
            for (size_t i = 0; i < values.size(); ++i)
                lfo.setTableEntry ((int) i, values[i]);
            // Set after the entries with release order, even for a table that held no numbers.
            lfo.tableInitialized.store (true, std::memory_order_release);
        }
    }

    if (const auto* stored = root.getChildByName ("SNAPSHOTS"))
    {
        const juce::ScopedLock lock (snapshotLock);

        // All slots are cleared only when a SNAPSHOTS child exists; a slot becomes valid again
        // only through an entry whose index is in range.
        for (auto& slot : snapshots)
            slot.isValid = false;

        for (const auto* entry : stored->getChildIterator())
        {
            const int index = intAttribute (*entry, "index");
            if (! isIndex (index, numSnapshots))
                continue;

            auto& slot = snapshots[(size_t) index];

            if (const auto* state = entry->getChildByName (apvts.state.getType().toString()))
                slot.state = StateTreeValues::withFiniteValuesOnly (juce::ValueTree::fromXml (*state));

            // Modulation is rebuilt from the MODS child alone, so for a repeated index the last
            // entry's links win.
            slot.modulation.clear();
            if (const auto* mods = entry->getChildByName ("MODS"))
            {
                for (const auto* link : mods->getChildIterator())
                {
                    const int lfo = intAttribute (*link, "i");
                    // Links are keyed by parameter name and LFO number; an LFO number out of range
                    // drops the link.
                    if (isIndex (lfo, ModulationRow::numLfos))
                        slot.modulation[link->getStringAttribute ("p")][lfo] = floatAttribute (*link, "d");
                }
            }

            if (const auto* trackData = entry->getChildByName ("TRACK_DATA"))
            {
                for (const auto* track : trackData->getChildIterator())
                {
                    const int t = intAttribute (*track, "index");
                    if (! isIndex (t, numTracks))
                        continue;

                    SliceData data;
                    // The division is clamped, so 12 reads as 7 and -3 as 0.
                    data.sliceDiv = juce::jlimit (0, 7, intAttribute (*track, "sliceDiv"));
                    data.slicePattern = parseIntList (track->getStringAttribute ("slicePattern"), maxSliceEntries);
                    data.transients = parseFloatList (track->getStringAttribute ("transients"), (size_t) SliceState::maxMarkers);
                    data.stutter = parseFloatList (track->getStringAttribute ("stutter"), maxSliceEntries);
                    data.decay = parseFloatList (track->getStringAttribute ("decay"), maxSliceEntries);
                    data.pan = parseFloatList (track->getStringAttribute ("pan"), maxSliceEntries);
                    data.width = parseFloatList (track->getStringAttribute ("width"), maxSliceEntries);
                    data.reverse = parseFloatList (track->getStringAttribute ("reverse"), maxSliceEntries);
                    // A track listed twice keeps only its last data, since the whole SliceData is
                    // replaced.
                    slot.tracks[(size_t) t] = std::move (data);
                }
            }

            slot.isValid = true;
        }
    }

    if (form == LegacyXmlForm::host)
    {
        // A group missing from RND_CONFIG is switched on; with no RND_CONFIG the groups keep their
        // current settings.
        if (const auto* config = root.getChildByName ("RND_CONFIG"))
            for (int g = 0; g < 8; ++g)
                randomizeGroups[g] = config->getBoolAttribute (randomizeGroupAttributes[g], true);

        if (root.hasAttribute ("presetFolder"))
            restoreStoredPresetFolder (root.getStringAttribute ("presetFolder"));
    }

    // The parameter state is replaced last, from the whole root turned into a tree.
    replaceParameterState (juce::ValueTree::fromXml (root), StoredToggles::restore);
}

// The state tree "KestreliaState": parameters, modulation links, snapshot slots, drawn LFO tables
// and the configuration, built from the live state and applied to it.
#include "engine/BrackwaterAudioProcessor.h"
#include "persistence/StateTree.h"

#include <cmath>
#include <limits>
#include <type_traits>

namespace
{
    namespace ids
    {
        // Node type names of the stored tree; the loader finds each part by these exact strings,
        // so renaming one leaves that part of already saved trees unread.
        const juce::Identifier root ("KestreliaState"), modulation ("Modulation"), link ("Link"),
            snapshots ("Snapshots"), snap ("Snap"), tracks ("Tracks"), track ("Track"), lfoTables ("LFOTables"),
            lfo ("LFO"), config ("Config");

        // Property names within those nodes, looked up by the same strings on load.
        const juce::Identifier param ("param"), lfoIndex ("lfo"), depth ("depth"), index ("index"),
            sliceDiv ("sliceDiv"), slicePattern ("slicePattern"), transients ("transients"), stutter ("stutter"),
            decay ("decay"), pan ("pan"), width ("width"), reverse ("reverse"), table ("table"),
            guiTheme ("guiTheme"), presetFolder ("presetFolder"), loopSampleRate ("loopSampleRate");
    }

    // Config property names, indexed the same way as randomizeGroups in both createStateTree and
    // loadStateFromTree, so their order must match that array.
    const char* const randomizeGroupNames[8] { "rndPitch", "rndFilter", "rndPan", "rndReverse",
                                               "rndStutter", "rndSlice", "rndAmbient", "rndDistortion" };

    // Cap on the per-slice arrays read back; transients use SliceState::maxMarkers instead.
    constexpr size_t maxSliceEntries = (size_t) SliceState::numSteps;

    // Valid LFO slots are 0 to ModulationRow::numLfos - 1; links outside that range are dropped on
    // both load paths.
    bool isLfoIndex (int i) noexcept { return i >= 0 && i < ModulationRow::numLfos; }

    juce::ValueTree makeLink (const juce::String& param, int lfo, float depth)
    {
        // The depth is stored widened to double and read back through finiteOrZero.
        juce::ValueTree link (ids::link);
        link.setProperty (ids::param, param, nullptr);
        link.setProperty (ids::lfoIndex, lfo, nullptr);
        link.setProperty (ids::depth, (double) depth, nullptr);
        return link;
    }

    // For example, a vector<float> {0.5f} becomes a var array holding the double 0.5, and a
    // vector<int> keeps its ints.
    template <typename T>
    juce::var toVar (const std::vector<T>& values)
    {
        // Floats are stored widened to double, whole numbers as ints.
        using Stored = std::conditional_t<std::is_floating_point_v<T>, double, T>;

        juce::Array<juce::var> list;
        list.ensureStorageAllocated ((int) values.size());
        for (auto v : values)
            list.add ((Stored) v);
        return list;
    }

    // A non-array var gives an empty vector, and a longer list is cut to its first maxEntries
    // elements; for example, 20 stored entries with maxEntries 16 give 16 values, each passed
    // through convert.
    template <typename T, typename Convert>
    std::vector<T> fromVarArray (const juce::var& v, size_t maxEntries, Convert convert)
    {
        std::vector<T> values;
        if (const auto* list = v.getArray())
        {
            const auto n = juce::jmin ((size_t) list->size(), maxEntries);
            values.reserve (n);
            for (size_t i = 0; i < n; ++i)
                values.push_back (convert (list->getReference ((int) i)));
        }
        return values;
    }

    juce::ValueTree makeTrack (int index, const SliceData& data)
    {
        // The index lets the loader place the track, so the order of Track children does not
        // matter.
        juce::ValueTree track (ids::track);
        track.setProperty (ids::index, index, nullptr);
        track.setProperty (ids::sliceDiv, data.sliceDiv, nullptr);
        track.setProperty (ids::slicePattern, toVar (data.slicePattern), nullptr);
        track.setProperty (ids::transients, toVar (data.transients), nullptr);
        track.setProperty (ids::stutter, toVar (data.stutter), nullptr);
        track.setProperty (ids::decay, toVar (data.decay), nullptr);
        track.setProperty (ids::pan, toVar (data.pan), nullptr);
        track.setProperty (ids::width, toVar (data.width), nullptr);
        track.setProperty (ids::reverse, toVar (data.reverse), nullptr);
        return track;
    }

    SliceData readTrack (const juce::ValueTree& track)
    {
        using namespace StateTreeValues;

        SliceData data;
        // An out-of-range division saturates: a stored 12 reads as 7 and -3 reads as 0.
        data.sliceDiv = juce::jlimit (0, 7, toInt (track.getProperty (ids::sliceDiv)));
        data.slicePattern = varArrayToInts (track.getProperty (ids::slicePattern), maxSliceEntries);
        data.transients = varArrayToFloats (track.getProperty (ids::transients), (size_t) SliceState::maxMarkers);
        data.stutter = varArrayToFloats (track.getProperty (ids::stutter), maxSliceEntries);
        data.decay = varArrayToFloats (track.getProperty (ids::decay), maxSliceEntries);
        data.pan = varArrayToFloats (track.getProperty (ids::pan), maxSliceEntries);
        data.width = varArrayToFloats (track.getProperty (ids::width), maxSliceEntries);
        data.reverse = varArrayToFloats (track.getProperty (ids::reverse), maxSliceEntries);
        return data;
    }

    // Builds a snapshot's links from a Modulation node. The parameter name is kept as stored,
    // without a check against the matrix, and a repeated name and LFO pair keeps the depth of its
    // last occurrence.
    SnapshotSlot::ModulationLinks readSlotLinks (const juce::ValueTree& modulation)
    {
        SnapshotSlot::ModulationLinks links;
        for (const auto& link : modulation)
        {
            const int lfo = StateTreeValues::toInt (link.getProperty (ids::lfoIndex));
            if (isLfoIndex (lfo))
                links[link.getProperty (ids::param).toString()][lfo]
                    = StateTreeValues::finiteOrZero (link.getProperty (ids::depth));
        }
        return links;
    }
}

//==============================================================================================
namespace StateTreeValues
{
    // A double is tested for NaN and then clamped before the cast, so 3e9 reads as INT_MAX. Any
    // other var type goes through the var's own int conversion.
    int toInt (const juce::var& v) noexcept
    {
        if (v.isDouble())
        {
            const double d = v;
            if (std::isnan (d))
                return 0;
            return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), d);
        }
        return (int) v;
    }

    float finiteOrZero (double value) noexcept
    {
        // The clamp keeps the double-to-float cast within float's range, so 1e300 becomes the
        // largest float. Infinities and NaN are then replaced by 0 through the isfinite test on
        // the original value.
        const auto f = (float) juce::jlimit ((double) -std::numeric_limits<float>::max(),
                                             (double) std::numeric_limits<float>::max(), value);
        return std::isfinite (value) ? f : 0.0f;
    }

    // Works on a deep copy, so the caller's tree is untouched. Children with no "value" property
    // are kept.
    juce::ValueTree withFiniteValuesOnly (const juce::ValueTree& parameterState)
    {
        static const juce::Identifier value ("value");

        auto copy = parameterState.createCopy();
        // Walks from the last child down, so removing child i never shifts the children still to
        // be visited.
        for (int i = copy.getNumChildren(); --i >= 0;)
            if (const auto* stored = copy.getChild (i).getPropertyPointer (value); stored != nullptr && ! std::isfinite ((float) *stored))
                copy.removeChild (i, nullptr);
        return copy;
    }

    std::vector<float> varArrayToFloats (const juce::var& v, size_t maxEntries)
    {
        return fromVarArray<float> (v, maxEntries, [] (const juce::var& e) { return finiteOrZero ((double) e); });
    }

    std::vector<int> varArrayToInts (const juce::var& v, size_t maxEntries)
    {
        return fromVarArray<int> (v, maxEntries, [] (const juce::var& e) { return toInt (e); });
    }
}

//==============================================================================================
void BrackwaterAudioProcessor::restoreStoredPresetFolder (const juce::String& path)
{
    // A relative path is ignored, and so is one that is not absolute for any other reason, leaving
    // the current folder as it is.
    if (juce::File::isAbsolutePath (path))
        setPresetFolder (juce::File (path));
}

//==============================================================================================
juce::ValueTree BrackwaterAudioProcessor::createStateTree()
{
    // Children go in a fixed order: parameters, Modulation, Snapshots, LFOTables, Config. The
    // loader looks each one up by name, not by position.
    juce::ValueTree root (ids::root);

    // The rate the loops that go with the tree were made at, so that a load at another rate
    // brings them to its own. Left out while no track knows it.
    if (const double rate = getLoopSampleRate(); rate > 0.0)
        root.setProperty (ids::loopSampleRate, rate, nullptr);

    // The parameter child carries apvts.state's type, and that type is what loadStateFromTree
    // searches for.
    root.appendChild (apvts.copyState(), nullptr);

    // Links in matrix row order, so that the same state always gives the same bytes.
    std::vector<const juce::String*> rowIds (modulationMatrix.size(), nullptr);
    for (const auto& [id, row] : paramRowIndex)
        if (row >= 0 && (size_t) row < rowIds.size())
            rowIds[(size_t) row] = &id;

    juce::ValueTree modulation (ids::modulation);
    {
        // Depths are read under modulationLock, so no other holder of that lock changes the matrix
        // while it is being written out.
        const juce::ScopedLock lock (modulationLock);

        for (size_t row = 0; row < rowIds.size(); ++row)
        {
            if (rowIds[row] == nullptr)
                continue;

            for (int i = 0; i < ModulationRow::numLfos; ++i)
            {
                const float depth = modulationMatrix[row].getDepth (i);
                // Depths rejected by depthCounts are not written; on load the rows are cleared
                // first, so a missing depth comes back in its cleared state.
                if (depthCounts (depth))
                    modulation.appendChild (makeLink (*rowIds[row], i, depth), nullptr);
            }
        }
    }
    root.appendChild (modulation, nullptr);

    juce::ValueTree snapshotsTree (ids::snapshots);
    {
        const juce::ScopedLock lock (snapshotLock);

        for (int i = 0; i < numSnapshots; ++i)
        {
            const auto& slot = snapshots[(size_t) i];
            // Slots that are not valid are left out, and the loader marks every slot it does not
            // find as not valid.
            if (! slot.isValid)
                continue;

            juce::ValueTree snap (ids::snap);
            snap.setProperty (ids::index, i, nullptr);

            // A slot without a parameter state gets no child, and on load that reads back as an
            // empty ValueTree.
            if (slot.state.isValid())
                snap.appendChild (slot.state.createCopy(), nullptr);

            juce::ValueTree links (ids::modulation);
            for (const auto& [param, depths] : slot.modulation)
                for (const auto& [lfo, depth] : depths)
                    links.appendChild (makeLink (param, lfo, depth), nullptr);
            snap.appendChild (links, nullptr);

            juce::ValueTree tracksTree (ids::tracks);
            // Every track of the slot is written, numTracks in all, each carrying its index.
            for (int t = 0; t < numTracks; ++t)
                tracksTree.appendChild (makeTrack (t, slot.tracks[(size_t) t]), nullptr);
            snap.appendChild (tracksTree, nullptr);

            snapshotsTree.appendChild (snap, nullptr);
        }
    }
    root.appendChild (snapshotsTree, nullptr);

    juce::ValueTree tables (ids::lfoTables);
    // Each LFO's full drawn table is written, LfoState::tableSize entries stored as doubles.
    for (int k = 0; k < numLfos; ++k)
    {
        juce::Array<juce::var> table;
        for (int i = 0; i < LfoState::tableSize; ++i)
            table.add ((double) lfos[(size_t) k].getTableEntry (i));

        juce::ValueTree lfo (ids::lfo);
        lfo.setProperty (ids::index, k, nullptr);
        lfo.setProperty (ids::table, table, nullptr);
        tables.appendChild (lfo, nullptr);
    }
    root.appendChild (tables, nullptr);

    juce::ValueTree config (ids::config);
    for (int g = 0; g < 8; ++g)
        config.setProperty (randomizeGroupNames[g], randomizeGroups[g], nullptr);
    config.setProperty (ids::guiTheme, themeIndex.get(), nullptr);
    // The folder is stored only if it exists when the state is saved.
    if (presetFolder.exists())
        config.setProperty (ids::presetFolder, presetFolder.getFullPathName(), nullptr);
    root.appendChild (config, nullptr);

    return root;
}

//==============================================================================================
void BrackwaterAudioProcessor::loadStateFromTree (const juce::ValueTree& tree, bool restorePresetFolder)
{
    using namespace StateTreeValues;

    // An invalid tree changes nothing at all, not even stateLoaded.
    if (! tree.isValid())
        return;

    const auto parameters = tree.getChildWithName (apvts.state.getType());
    // With no parameter child, the current parameter values stay as they are.
    if (parameters.isValid())
        replaceParameterState (parameters, StoredToggles::restore);

    {
        const juce::ScopedLock lock (modulationLock);

        // Every row is cleared before the stored links are applied, so the tree replaces the
        // matrix rather than merging into it. A tree with no Modulation child leaves every row
        // cleared.
        for (auto& row : modulationMatrix)
            row.clear();

        for (const auto& link : tree.getChildWithName (ids::modulation))
        {
            const int row = getModulationRow (link.getProperty (ids::param).toString());
            const int lfo = toInt (link.getProperty (ids::lfoIndex));
            // The row is range-checked as well as the LFO, so links for parameters unknown to this
            // matrix are skipped.
            if (row >= 0 && (size_t) row < modulationMatrix.size() && isLfoIndex (lfo))
                modulationMatrix[(size_t) row].setDepth (lfo, finiteOrZero (link.getProperty (ids::depth)));
        }
    }

    // Unlike the matrix, the snapshots are replaced only when the tree has a Snapshots node;
    // otherwise every slot keeps its current contents.
    if (const auto snapshotsTree = tree.getChildWithName (ids::snapshots); snapshotsTree.isValid())
    {
        const juce::ScopedLock lock (snapshotLock);

        // Every slot becomes not valid first. Only slots listed in the tree are marked valid
        // again, and the others keep their old data but count as empty.
        for (auto& slot : snapshots)
            slot.isValid = false;

        for (const auto& snap : snapshotsTree)
        {
            const int index = toInt (snap.getProperty (ids::index));
            // Indices outside the slot range are skipped; if an index repeats, the later Snap
            // overwrites the earlier one.
            if (index < 0 || index >= numSnapshots)
                continue;

            auto& slot = snapshots[(size_t) index];
            slot.isValid = true;

            const auto state = snap.getChildWithName (apvts.state.getType());
            // Parameter entries whose value is not finite are removed, so the snapshot treats
            // those parameters as not stored.
            slot.state = state.isValid() ? withFiniteValuesOnly (state) : juce::ValueTree();
            slot.modulation = readSlotLinks (snap.getChildWithName (ids::modulation));

            // Tracks missing from the stored Snap keep whatever the reused slot held for them
            // before.
            for (const auto& track : snap.getChildWithName (ids::tracks))
            {
                const int t = toInt (track.getProperty (ids::index));
                if (t >= 0 && t < numTracks)
                    slot.tracks[(size_t) t] = readTrack (track);
            }
        }
    }

    for (const auto& lfo : tree.getChildWithName (ids::lfoTables))
    {
        const int k = toInt (lfo.getProperty (ids::index));
        const auto* table = lfo.getProperty (ids::table).getArray();
        if (k < 0 || k >= numLfos || table == nullptr)
            continue;

        auto& state = lfos[(size_t) k];
        // Only the stored entries are written. For example, a stored table of 10 entries sets
        // entries 0 to 9, and every later entry keeps its current value.
        const int n = juce::jmin (LfoState::tableSize, table->size());
        for (int i = 0; i < n; ++i)
            state.setTableEntry (i, finiteOrZero (table->getReference (i)));
        // The release store comes after every entry has been written, so a reader that loads the
        // flag with acquire also sees the new entries.
        state.tableInitialized.store (true, std::memory_order_release);
    }

    if (const auto config = tree.getChildWithName (ids::config); config.isValid())
    {
        for (int g = 0; g < 8; ++g)
            randomizeGroups[g] = (bool) config.getProperty (randomizeGroupNames[g], true);

        if (restorePresetFolder && config.hasProperty (ids::presetFolder))
            restoreStoredPresetFolder (config.getProperty (ids::presetFolder).toString());
    }

    // Set only after every part present in the tree has been applied.
    stateLoaded = true;
}

// Only numeric properties count; a missing one, a string, or a rate that
// LoopTrack::isStoredRateUsable rejects gives 0, which means the rate is unknown.
double BrackwaterAudioProcessor::getStoredLoopSampleRate (const juce::ValueTree& tree)
{
    const auto& stored = tree.getProperty (ids::loopSampleRate);
    const double rate = stored.isDouble() || stored.isInt() || stored.isInt64() ? (double) stored : 0.0;
    return LoopTrack::isStoredRateUsable (rate) ? rate : 0.0;
}

// The active count is at least 4 and at most numTracks, while the returned count is only clamped
// to 0..numTracks. For example, a stored 2 makes 4 tracks active and returns 2, a stored -1 makes
// 4 active and returns 0, and a count above numTracks gives numTracks for both.
int BrackwaterAudioProcessor::applyStoredTrackCount (int storedCount)
{
    setActiveTrackCount (storedCount > numTracks ? numTracks : juce::jmax (4, storedCount));
    return juce::jlimit (0, numTracks, storedCount);
}

void BrackwaterAudioProcessor::resetTracksFrom (int firstTrack)
{
    // A negative start is treated as 0. Each track from there to the last one is asked to clear
    // and has its slices and parameters reset.
    for (int t = juce::jmax (0, firstTrack); t < numTracks; ++t)
    {
        requestClearTrack (t);
        tracks[(size_t) t].resetSlices();
        resetTrackParameters (t);
    }
}

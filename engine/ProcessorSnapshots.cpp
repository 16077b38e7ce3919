#include "engine/BrackwaterAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <set>

//==============================================================================================
// Snapshots: store, recall (at once or gliding on the 30 Hz timer) and morph.

namespace
{
    const juce::Identifier idProperty ("id"), valueProperty ("value");
    const juce::Identifier parameterChildType ("PARAM");

    constexpr float valueTolerance = 0.0001f;
    constexpr double glideTicksPerSecond = 30.0;
    constexpr float immediateGlideBelow = 0.01f;

    bool isSnapshotTrigger (const juce::String& id)
    {
        return id.startsWith ("SNAP_TRIG_");
    }

    // Parameters a recall and a morph leave alone: the glide time, the MIDI mode, and the
    // momentary toggles (snapshot triggers, record triggers, clear buttons), whose values mean
    // nothing by themselves. A slot still stores them, so stored settings stay as they were.
    bool keptByRecall (const juce::String& id)
    {
        return id == "SNAPSHOT_GLIDE" || id == "MIDI_MODE" || isSnapshotTrigger (id) || ToggleRestores::isToggle (id);
    }

    // Every float of the parameter set: not discrete and with the framework's default step count.
    bool isContinuous (const juce::RangedAudioParameter& parameter)
    {
        return ! parameter.isDiscrete()
               && parameter.getNumSteps() == juce::AudioProcessor::getDefaultNumParameterSteps();
    }

    juce::String snapshotTriggerId (int slot)
    {
        return "SNAP_TRIG_" + juce::String (slot + 1);
    }
}

//==============================================================================================
void BrackwaterAudioProcessor::storeSnapshot (int slot)
{
    if (slot < 0 || slot >= numSnapshots)
        return;

    SnapshotSlot stored;
    stored.state = apvts.copyState();

    for (const char* id : { "SNAPSHOT_MORPH", "MIDI_MODE" })
    {
        const auto child = stored.state.getChildWithProperty (idProperty, id);
        if (child.isValid())
            stored.state.removeChild (child, nullptr);
    }

    {
        const juce::ScopedLock lock (modulationLock);

        for (const auto& [id, row] : paramRowIndex)
        {
            if (row < 0 || (size_t) row >= modulationMatrix.size())
                continue;

            for (int i = 0; i < ModulationRow::numLfos; ++i)
            {
                const float depth = modulationMatrix[(size_t) row].getDepth (i);
                if (depthCounts (depth))
                    stored.modulation[id][i] = depth;
            }
        }
    }

    for (int t = 0; t < numTracks; ++t)
        stored.tracks[(size_t) t] = tracks[(size_t) t].getSliceData();

    stored.isValid = true;

    const juce::ScopedLock lock (snapshotLock);
    snapshots[(size_t) slot] = std::move (stored);
}

//==============================================================================================
void BrackwaterAudioProcessor::recallSnapshot (int slot)
{
    if (slot < 0 || slot >= numSnapshots)
        return;

    // Work on a copy, so that a state save or load on the host's thread never waits for the
    // parameter writes below.
    SnapshotSlot recalled;
    {
        const juce::ScopedLock lock (snapshotLock);
        if (! snapshots[(size_t) slot].isValid)
            return;
        recalled = snapshots[(size_t) slot];
    }

    {
        const juce::ScopedLock lock (modulationLock);

        for (auto& row : modulationMatrix)
            row.clear();

        for (const auto& [id, links] : recalled.modulation)
        {
            const int row = getModulationRow (id);
            if (row < 0 || (size_t) row >= modulationMatrix.size())
                continue;

            for (const auto& [lfoIndex, depth] : links)
                if (lfoIndex >= 0 && lfoIndex < ModulationRow::numLfos)
                    modulationMatrix[(size_t) row].setDepth (lfoIndex, depth);
        }
    }

    for (int t = 0; t < numTracks; ++t)
        tracks[(size_t) t].setSliceData (recalled.tracks[(size_t) t]);

    const float glideSeconds = snapshotGlide->load();

    if (glideSeconds < immediateGlideBelow)
    {
        for (int n = 0; n < numSnapshots; ++n)
            apvts.removeParameterListener (snapshotTriggerId (n), this);

        const float keptGlide = getNormalisedParameter ("SNAPSHOT_GLIDE");
        const float keptMidiMode = getNormalisedParameter ("MIDI_MODE");
        float keptTriggers[numSnapshots] {};
        for (int n = 0; n < numSnapshots; ++n)
            keptTriggers[n] = getNormalisedParameter (snapshotTriggerId (n));

        replaceParameterState (recalled.state, StoredToggles::keep);

        setNormalisedParameter ("SNAPSHOT_MORPH", 0.0f);
        setNormalisedParameter ("SNAPSHOT_GLIDE", keptGlide);
        setNormalisedParameter ("MIDI_MODE", keptMidiMode);
        for (int n = 0; n < numSnapshots; ++n)
            setNormalisedParameter (snapshotTriggerId (n), keptTriggers[n]);

        for (int n = 0; n < numSnapshots; ++n)
            apvts.addParameterListener (snapshotTriggerId (n), this);

        stateLoaded = true;
        return;
    }

    // Gliding: switch-like parameters jump now, the floats move on the timer.
    const auto storedValues = recalled.storedValues();
    std::vector<GlideTarget> targets;

    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        const auto& id = ranged->paramID;
        if (keptByRecall (id))
            continue;

        const auto stored = storedValues.find (id);
        if (stored == storedValues.end())
            continue;

        const float target = ranged->getNormalisableRange().convertTo0to1 (stored->second);
        const float current = ranged->getValue();
        if (std::abs (current - target) <= valueTolerance)
            continue;

        if (isContinuous (*ranged))
        {
            targets.push_back ({ ranged, current, target });
        }
        else
        {
            ranged->setValueNotifyingHost (target);
            stateLoaded = true;
        }
    }

    {
        const juce::ScopedLock lock (snapshotLock);
        glideSlot = slot;
        glideStep = 1.0 / ((double) glideSeconds * glideTicksPerSecond);
        glideProgress = 0.0;
        glideTargets = std::move (targets);
        glideActive = true;
    }

    startTimerHz ((int) glideTicksPerSecond);
}

void BrackwaterAudioProcessor::endGlide()
{
    const juce::ScopedLock lock (snapshotLock);
    glideActive = false;
    glideTargets.clear();
    ++glideRevision;
}

void BrackwaterAudioProcessor::setParameterOverGlide (const juce::String& parameterID, float normalisedValue)
{
    auto* parameter = apvts.getParameter (parameterID);
    if (parameter == nullptr)
        return;

    {
        const juce::ScopedLock lock (snapshotLock);
        const auto gliding = std::find_if (glideTargets.begin(), glideTargets.end(),
                                           [parameter] (const GlideTarget& entry) { return entry.parameter == parameter; });
        if (gliding != glideTargets.end())
        {
            glideTargets.erase (gliding);
            ++glideRevision;
        }
    }

    parameter->setValueNotifyingHost (normalisedValue);
}

//==============================================================================================
void BrackwaterAudioProcessor::replaceParameterState (const juce::ValueTree& newState, StoredToggles storedToggles)
{
    // The whole setting is replaced: a glide left running would pull it back towards its slot.
    endGlide();

    // Rebuilt under the parameter tree's own type, so that a stored tree of another type can
    // never leave the parameters unreachable for later loads. An empty tree replaces nothing:
    // every parameter keeps its value.
    juce::ValueTree filled (apvts.state.getType());
    if (newState.isValid())
        filled.copyPropertiesAndChildrenFrom (newState, nullptr);
    std::set<juce::String> present;

    // The record triggers and clear buttons go through the tree at the values they hold; a load
    // restores its stored values afterwards, so that a turnover it makes is known not to be a press.
    std::vector<ToggleValue> toggles;

    for (int i = 0; i < filled.getNumChildren();)
    {
        auto child = filled.getChild (i);
        const auto id = child.getProperty (idProperty).toString();

        if (apvts.getParameter (id) != nullptr)
        {
            // The framework applies every child in turn, so a later duplicate would win.
            if (! present.insert (id).second)
            {
                filled.removeChild (i, nullptr);
                continue;
            }

            // A missing or non-finite value would reach the audio thread as a default or a NaN.
            const auto* stored = child.getPropertyPointer (valueProperty);
            const bool usable = stored != nullptr && std::isfinite ((float) *stored);

            if (ToggleRestores::isToggle (id))
            {
                if (usable && storedToggles == StoredToggles::restore)
                {
                    auto* parameter = apvts.getParameter (id);
                    toggles.push_back ({ parameter, parameter->convertTo0to1 ((float) *stored) });
                }
                child.setProperty (valueProperty, apvts.getRawParameterValue (id)->load(), nullptr);
            }
            else if (! usable)
            {
                child.setProperty (valueProperty, apvts.getRawParameterValue (id)->load(), nullptr);
            }
        }

        ++i;
    }

    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr || present.count (ranged->paramID) != 0)
            continue;

        juce::ValueTree child (parameterChildType);
        child.setProperty (idProperty, ranged->paramID, nullptr);
        child.setProperty (valueProperty, apvts.getRawParameterValue (ranged->paramID)->load(), nullptr);
        filled.appendChild (child, nullptr);
    }

    apvts.replaceState (filled);

    restoreToggleValues (toggles);

    // The tree leaves alone a parameter whose stored value is the one it already holds, but a
    // host may have left that parameter between two steps of its range (a toggle set to 0.3
    // plays as off, yet the host reads 0.3 back). Each parameter is put on the step it holds,
    // so the host reads exactly what was stored.
    for (auto* parameter : getParameters())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            const float held = ranged->convertTo0to1 (apvts.getRawParameterValue (ranged->paramID)->load());
            if (std::abs (ranged->getValue() - held) > valueTolerance * 0.01f)
                ranged->setValueNotifyingHost (held);
        }
    }
}

void BrackwaterAudioProcessor::restoreToggleValues (const std::vector<ToggleValue>& values)
{
    if (values.empty())
        return;

    ToggleRestores::Scope restore (toggleRestores);
    for (const auto& [parameter, normalised] : values)
    {
        const int toggle = ToggleRestores::toggleIndex (parameter->paramID);
        if (toggle < 0)
            continue;

        const bool wasOn = apvts.getRawParameterValue (parameter->paramID)->load() > 0.5f;
        if (wasOn != (parameter->convertFrom0to1 (normalised) > 0.5f))
            restore.turningOver (toggle);
        parameter->setValueNotifyingHost (normalised);
    }
}

//==============================================================================================
void BrackwaterAudioProcessor::timerCallback()
{
    messageThreadId.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);

    // Loop buffers the audio thread replaced are let go here, on the message thread.
    const bool buffersWaiting = releaseRetiredBuffers();

    // The glide's step and the waiting requests run whole, never beside a host's state load or
    // save: a load that started first has ended the glide and dropped the requests by the time
    // they get here.
    const juce::ScopedLock setting (settingLock);

    struct Write
    {
        juce::RangedAudioParameter* parameter;
        float value;
    };
    std::vector<Write> writes;
    bool glideRunning = false;
    std::uint32_t revision = 0;

    {
        const juce::ScopedLock lock (snapshotLock);
        revision = glideRevision.load();

        if (glideActive)
        {
            glideProgress += glideStep;
            const bool finished = glideProgress >= 1.0;

            if (finished)
            {
                glideProgress = 1.0;
                glideActive = false;
            }

            glideRunning = ! finished;
            writes.reserve (glideTargets.size());

            for (const auto& entry : glideTargets)
                writes.push_back ({ entry.parameter,
                                    finished ? entry.target
                                             : entry.start + (entry.target - entry.start) * (float) glideProgress });
        }
    }

    for (size_t i = 0; i < writes.size(); ++i)
    {
        // A load on another thread may have ended the glide meanwhile, or a paste or randomise
        // taken parameters out of it: what they wrote stays.
        if (glideRevision.load() != revision)
        {
            const juce::ScopedLock lock (snapshotLock);
            revision = glideRevision.load();
            const auto stillGliding = [this] (const Write& write)
            {
                return std::any_of (glideTargets.begin(), glideTargets.end(),
                                    [&write] (const GlideTarget& entry) { return entry.parameter == write.parameter; });
            };
            writes.erase (std::remove_if (writes.begin() + (std::ptrdiff_t) i, writes.end(),
                                          [&] (const Write& write) { return ! stillGliding (write); }),
                          writes.end());
            if (i >= writes.size())
                break;
        }

        writes[i].parameter->setValueNotifyingHost (writes[i].value);
    }

    // After the glide's step, so that a glide a request starts takes its first step at the next
    // tick.
    serveDeferredWork();

    if (! glideRunning && ! glideActive.load() && ! buffersWaiting && ! deferredWork.hasWaiting()
        && ! servingAudioThread.load())
        stopTimer();
}

//==============================================================================================
void BrackwaterAudioProcessor::morphSnapshots (float position)
{
    const int slotA = morphSlotA.load(), slotB = morphSlotB.load();
    if (slotA < 0 || slotA >= numSnapshots || slotB < 0 || slotB >= numSnapshots)
        return;

    SnapshotSlot a, b;
    {
        const juce::ScopedLock lock (snapshotLock);
        if (! snapshots[(size_t) slotA].isValid || ! snapshots[(size_t) slotB].isValid)
            return;
        a = snapshots[(size_t) slotA];
        b = snapshots[(size_t) slotB];
    }

    const float x = position;
    const bool takeB = x >= 0.5f;
    const auto valuesA = a.storedValues(), valuesB = b.storedValues();

    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        const auto& id = ranged->paramID;
        if (id == "SNAPSHOT_MORPH" || keptByRecall (id))
            continue;

        const float current = ranged->getValue();
        const auto storedA = valuesA.find (id), storedB = valuesB.find (id);
        const float valueA = storedA != valuesA.end() ? ranged->convertTo0to1 (storedA->second) : current;
        const float valueB = storedB != valuesB.end() ? ranged->convertTo0to1 (storedB->second) : current;

        const bool blends = ! ranged->isDiscrete() && ranged->getNumSteps() >= 128;
        const float blended = blends ? valueA + (valueB - valueA) * x : (takeB ? valueB : valueA);

        if (std::abs (current - blended) > valueTolerance)
            ranged->setValueNotifyingHost (blended);
    }

    const auto depthOf = [] (const SnapshotSlot& slot, const juce::String& id, int lfoIndex)
    {
        const auto links = slot.modulation.find (id);
        if (links == slot.modulation.end())
            return 0.0f;
        const auto link = links->second.find (lfoIndex);
        return link != links->second.end() ? link->second : 0.0f;
    };

    {
        const juce::ScopedLock lock (modulationLock);

        for (const auto& [id, row] : paramRowIndex)
        {
            if (row < 0 || (size_t) row >= modulationMatrix.size())
                continue;

            auto& cells = modulationMatrix[(size_t) row];

            for (int i = 0; i < ModulationRow::numLfos; ++i)
            {
                const float depthA = depthOf (a, id, i), depthB = depthOf (b, id, i);
                const float depth = depthA + (depthB - depthA) * x;
                if (std::abs (cells.getDepth (i) - depth) > modulationThreshold)
                    cells.setDepth (i, depth);
            }
        }
    }

    const auto& slices = takeB ? b.tracks : a.tracks;
    for (int t = 0; t < numTracks; ++t)
        tracks[(size_t) t].setSliceData (slices[(size_t) t]);
}

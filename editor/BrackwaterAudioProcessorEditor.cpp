#include "editor/BrackwaterAudioProcessorEditor.h"

#include "editor/ThemePalette.h"
#include "engine/BrackwaterAudioProcessor.h"

#include <BinaryData.h>

#include <cmath>

namespace
{
    constexpr float scaleSteps[] = { 0.75f, 1.0f, 1.25f, 1.5f };

    // A stored scale that is not within 0.01 of one of the four steps becomes 125 %.
    float correctedGuiScale (float scale)
    {
        for (auto step : scaleSteps)
            if (std::abs (scale - step) <= 0.01f)
                return scale;
        return 1.25f;
    }
}

std::array<juce::Component*, BrackwaterAudioProcessorEditor::controlsPerTrack> BrackwaterAudioProcessorEditor::TrackControls::all()
{
    return { &ghostButton, &clearButton, &initButton, &randomButton, &reverseButton, &muteButton, &soloButton,
             &sidechainFeedButton, &volumeFader, &pitchKnob, &stretchKnob, &filterKnob, &resonanceKnob, &sendKnob,
             &delaySendKnob, &widthKnob, &panKnob, &fluxKnob, &auraKnob, &distortionTypeBox, &distortionAmountKnob,
             &stopTimeKnob, &dividerKnob, &dividerSmoothKnob, &stutterRateKnob, &stutterPositionKnob,
             &stutterSizeKnob, &stutterSpreadKnob, &stopToggle, &stutterToggle, &semitoneToggle, &harmonyToggle,
             &sliceDivisionBox, &sliceDecayKnob, &sliceShiftKnob, &editButton, &randomPatternButton,
             &randomSlicesButton, &morphAssignBox, &randomRowsButton };
}

//==============================================================================================
BrackwaterAudioProcessorEditor::BrackwaterAudioProcessorEditor (BrackwaterAudioProcessor& p)
    : juce::AudioProcessorEditor (&p),
      audioProcessor (p),
      modernLook (p),
      sidechainMeter (p),
      dragExportButton (p),
      modulationOverlay (p),
      sliceEditor (p),
      randomizeOverlay (p),
      initOverlay ([this] { initializePluginState(); }),
      tubeVisualizer (p)
{
    for (int i = 0; i < numLfos; ++i)
        lfoPanels[(size_t) i] = std::make_unique<LfoPanel> (p, i);
    for (int i = 0; i < numSnapshots; ++i)
        snapshotButtons[(size_t) i] = std::make_unique<SnapshotButton> (p, i);

    // Theme, and a scale that is one of the four steps, also in the processor that saves it.
    editorThemeIndex = audioProcessor.themeIndex;
    applyThemeByIndex (editorThemeIndex);
    audioProcessor.guiScale = correctedGuiScale (audioProcessor.guiScale);

    backgroundImage = juce::ImageCache::getFromMemory (BinaryData::DadezeRodu_png, BinaryData::DadezeRodu_pngSize);
    logoImage = juce::ImageCache::getFromMemory (BinaryData::logo_png, BinaryData::logo_pngSize);

    setLookAndFeel (&modernLook);

    // Sizing: a fixed aspect ratio within limits; the host may resize from here on, and the
    // corner resizer follows once the host has settled the window.
    setResizable (false, false);
    getConstrainer()->setFixedAspectRatio ((double) designWidth / (double) designHeight);
    setResizeLimits (500, 400, 4000, 3000);
    setScaleFactor (audioProcessor.guiScale);
    setSize (designWidth, designHeight);

    juce::Timer::callAfterDelay (200, [safeThis = juce::Component::SafePointer<BrackwaterAudioProcessorEditor> (this)]
    {
        if (safeThis != nullptr)
            safeThis->setResizable (true, true);
    });

    activeTrackCount = audioProcessor.numActiveTracks.load();

    // Overlays first, hidden, so that every later child lies above them until one is shown.
    addChildComponent (modulationOverlay);
    modulationOverlay.rootComponent = this;
    addChildComponent (sliceEditor);
    sliceEditor.onClose = [this] { sliceEditor.setVisible (false); };
    addChildComponent (initOverlay);
    addChildComponent (randomizeOverlay);
    installModulationHandlers();

    createMasterControls();
    createLfoTabs();
    createHeaderControls();

    for (int t = 0; t < numTracks; ++t)
    {
        createTrackControls (t);
        trigParameters[(size_t) t] = audioProcessor.apvts.getParameter ("TRIG_" + juce::String (t + 1));
    }

    for (int i = 0; i < lanePoints; ++i)
    {
        const float a = (float) i / 400.0f * 6.2831855f - 1.5707964f;
        unitCircle[(size_t) i] = { std::cos (a), std::sin (a) };
    }

    updateTrackVisibility();
    syncModeBox.setEnabled (syncToggle.getToggleState());
    startTimerHz (60);
    resized();
}

BrackwaterAudioProcessorEditor::~BrackwaterAudioProcessorEditor()
{
    setLookAndFeel (nullptr);
    stopTimer();
}

//==============================================================================================
void BrackwaterAudioProcessorEditor::timerCallback()
{
    // The wrapper may have set the host's scale after construction; the editor's own scale
    // step wins, once, as soon as the editor sits in a window.
    if (! initialSizeApplied && getPeer() != nullptr)
    {
        initialSizeApplied = true;
        setScaleFactor (audioProcessor.guiScale);
        setSize (designWidth, designHeight);
    }

    const int count = audioProcessor.numActiveTracks.load();
    if (count != activeTrackCount)
    {
        activeTrackCount = count;
        updateTrackVisibility();
        resized();
        repaint();
    }

    syncModeBox.setEnabled (syncToggle.getToggleState());

    for (int i = 0; i < numTracks; ++i)
    {
        if (auto* trig = trigParameters[(size_t) i])
        {
            const bool on = trig->getValue() > 0.5f;
            auto& ghost = trackControls[(size_t) i].ghostButton;
            if (ghost.getToggleState() != on)
                ghost.setToggleState (on, juce::dontSendNotification);
        }
    }

    // The input monitor, the lanes, the faders' meters, the rings of modulated knobs, the
    // snapshot buttons and the tube, each where its picture changed (EditorRepaints.cpp).
    repaintChangedParts (count);

    if (modView)
    {
        // Of the LFO panel only its curve and play line move; its controls repaint themselves.
        if (juce::isPositiveAndBelow (selectedLfo, numLfos))
        {
            auto& panel = *lfoPanels[(size_t) selectedLfo];
            panel.repaint (panel.getDrawingArea().expanded (1));
        }
        if (modulationOverlay.isVisible())
            modulationOverlay.repaint();
        if (sliceEditor.isVisible())
            sliceEditor.repaint();
    }
}

void BrackwaterAudioProcessorEditor::updateTrackVisibility()
{
    const int count = audioProcessor.numActiveTracks.load();

    for (int i = 0; i < numTracks; ++i)
        for (auto* control : trackControls[(size_t) i].all())
            control->setVisible (i < count);

    // A slice editor left on a track that is no longer active would show and edit a hidden
    // track: it closes.
    if (sliceEditor.isVisible() && sliceEditor.getTrackIndex() >= count)
        sliceEditor.setVisible (false);
}

void BrackwaterAudioProcessorEditor::switchTheme (int newThemeIndex)
{
    editorThemeIndex = newThemeIndex;
    audioProcessor.themeIndex = newThemeIndex;
    audioProcessor.saveUserSettings();
    applyThemeByIndex (newThemeIndex);

    for (auto& overview : cachedOverviews)
        overview.clear();

    repaint();
}

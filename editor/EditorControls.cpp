// Creating, naming and binding the editor's controls. The component names are what the look and
// feel, the timer, the right-click menus and the overlays look controls up by.
#include "editor/BrackwaterAudioProcessorEditor.h"

#include "editor/ControlParameter.h"

#include "engine/BrackwaterAudioProcessor.h"

#include <cmath>

namespace
{
    // Sets the style and removes the value text box for each slider made here.
    void setSliderStyle (juce::Slider& slider, juce::Slider::SliderStyle style)
    {
        slider.setSliderStyle (style);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    }

    // Sets name, caption and toggling in one call; an empty name leaves the button with no name.
    void makeButton (juce::Button& button, const juce::String& name, const juce::String& text, bool clickingToggles)
    {
        button.setName (name);
        button.setButtonText (text);
        button.setClickingTogglesState (clickingToggles);
    }

    // Items are added with IDs from 1 in this order, and the combo box attachment binds by item
    // position, so each list must follow its parameter's choices in order.
    const juce::StringArray delayTypeItems { "Digital", "Tape", "PingPong", "Ghost" };
    const juce::StringArray syncModeItems { "Free", "1/4 Bar", "1/2 Bar", "1 Bar", "2 Bars", "4 Bars", "Auto (Quant End)" };
    const juce::StringArray textureTypeItems { "OFF", "VINYL DUST", "TAPE HISS", "BROKEN MOTOR", "ABYSS (DRONE)",
                                               "8-BIT", "RAIN", "RADIO", "MECHANICAL" };
    const juce::StringArray distortionTypeItems { "OFF", "CRUNCH", "FOLD", "BITCRUSH" };
    const juce::StringArray sliceDivisionItems { "OFF", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64", "MANUAL" };
    const juce::StringArray morphAssignItems { "Dir", "A", "B" };

    // Caption of the reverb type button; any type other than 0, 1 or 2 reads as "SHIM".
    juce::String reverbTypeText (int type)
    {
        switch (type)
        {
            case 0: return "ROOM";
            case 1: return "HALL";
            case 2: return "CATH";
            default: return "SHIM";
        }
    }
}

//==============================================================================================
void BrackwaterAudioProcessorEditor::bindSlider (juce::Slider& slider, const juce::String& paramID)
{
    // Each attachment keeps the control and its parameter in step both ways for as long as it is
    // kept in the list.
    sliderAttachments.push_back (std::make_unique<SliderAttachment> (audioProcessor.apvts, paramID, slider));
}

void BrackwaterAudioProcessorEditor::bindButton (juce::Button& button, const juce::String& paramID)
{
    buttonAttachments.push_back (std::make_unique<ButtonAttachment> (audioProcessor.apvts, paramID, button));
}

void BrackwaterAudioProcessorEditor::bindComboBox (juce::ComboBox& box, const juce::String& paramID)
{
    comboBoxAttachments.push_back (std::make_unique<ComboBoxAttachment> (audioProcessor.apvts, paramID, box));
}

void BrackwaterAudioProcessorEditor::setupKnob (juce::Slider& slider, juce::String paramID)
{
    // The name is the parameter ID, which controlParameterID then returns for this knob.
    slider.setName (paramID);
    setSliderStyle (slider, juce::Slider::RotaryHorizontalVerticalDrag);
    addAndMakeVisible (slider);
    // The editor receives the knob's own mouse events, not those of its children.
    slider.addMouseListener (this, false);
    bindSlider (slider, paramID);
}

//==============================================================================================
void BrackwaterAudioProcessorEditor::createMasterControls()
{
    // Each pair names a knob and the parameter ID it is named after and bound to.
    for (auto [knob, id] : { std::pair { &reverbKnob, "REVERB" }, { &masterFilterKnob, "MASTER_FILT" },
                             { &masterResonanceKnob, "MASTER_RES" }, { &masterPitchKnob, "MASTER_PITCH" },
                             { &masterStopTimeKnob, "MASTER_STOP_TIME" }, { &masterFlutterKnob, "MASTER_FLUTTER" },
                             { &masterFlutterRateKnob, "MASTER_FLUTTER_RATE" }, { &sidechainDepthKnob, "SC_DEPTH" },
                             { &sidechainReleaseKnob, "SC_RELEASE" }, { &recordThresholdKnob, "REC_THRESH" },
                             { &recordFadeKnob, "REC_FADE" }, { &playFadeKnob, "PLAY_FADE" },
                             { &dryVolumeKnob, "DRY_VOL" } })
        setupKnob (*knob, id);

    // The resample button toggles on click and is given no name here.
    resampleButton.setClickingTogglesState (true);
    addAndMakeVisible (resampleButton);
    bindButton (resampleButton, "MASTER_RESAMPLE");

    // The tube knob is named for the look and feel's caption, not after its parameter; the
    // modulation menus, the assignment overlay and its ring take it for "MASTER_TUBE".
    tubeKnob.setName ("TUBE_DRIVE");
    setControlParameterID (tubeKnob, "MASTER_TUBE");
    setSliderStyle (tubeKnob, juce::Slider::RotaryHorizontalVerticalDrag);
    addAndMakeVisible (tubeKnob);
    tubeKnob.addMouseListener (this, false);
    // Bound by hand to "MASTER_TUBE", since setupKnob would bind it by its caption name.
    bindSlider (tubeKnob, "MASTER_TUBE");

    addAndMakeVisible (tubeVisualizer);

    setupKnob (delayTimeKnob, "DELAY_TIME");
    setupKnob (delayFeedbackKnob, "DELAY_FDBK");
    setupKnob (delayMixKnob, "DELAY_MIX");

    // Item ID 0 means nothing selected in a ComboBox, so the IDs start at 1.
    delayTypeBox.addItemList (delayTypeItems, 1);
    addAndMakeVisible (delayTypeBox);
    bindComboBox (delayTypeBox, "DELAY_TYPE");

    syncModeBox.addItemList (syncModeItems, 1);
    addAndMakeVisible (syncModeBox);
    bindComboBox (syncModeBox, "SYNC_MODE");

    addAndMakeVisible (sidechainMeter);
    addAndMakeVisible (dragExportButton);

    textureTypeBox.addItemList (textureTypeItems, 1);
    addAndMakeVisible (textureTypeBox);
    bindComboBox (textureTypeBox, "TEXTURE_TYPE");

    setupKnob (textureAmountKnob, "TEXTURE_AMOUNT");
    setupKnob (texturePitchKnob, "TEXTURE_PITCH");

    makeButton (masterSemitoneToggle, {}, "Semi", true);
    // The editor repaints on each click so its own painting follows the new semitone state at
    // once.
    masterSemitoneToggle.onClick = [this] { repaint(); };
    addAndMakeVisible (masterSemitoneToggle);
    bindButton (masterSemitoneToggle, "MASTER_PITCH_QUANT");

    // The morph knobs do not report their mouse to the editor.
    for (auto [knob, id] : { std::pair { &morphBalanceKnob, "MORPH_BALANCE" }, { &morphBlurKnob, "MORPH_BLUR" },
                             { &morphContrastKnob, "MORPH_CONTRAST" } })
    {
        // Named and bound like setupKnob's knobs, so controlParameterID still finds them by name.
        knob->setName (id);
        setSliderStyle (*knob, juce::Slider::RotaryHorizontalVerticalDrag);
        addAndMakeVisible (*knob);
        bindSlider (*knob, id);
    }

    // Each tuple gives a toggle, its caption and the parameter it is bound to; these toggles get
    // no name.
    for (auto [toggle, text, id] : { std::tuple { &morphOnToggle, "ON", "MORPH_ENABLE" },
                                     { &masterStopToggle, "STOP", "MASTER_STOP" }, { &syncToggle, "SYNC", "SYNC" } })
    {
        makeButton (*toggle, {}, text, true);
        addAndMakeVisible (*toggle);
        bindButton (*toggle, id);
    }

    // These four are momentary: a click does not toggle them.
    makeButton (masterHarmonyButton, {}, "HARM", false);
    makeButton (randomAllButton, {}, "RND ALL", false);
    // The caption starts from the processor's current type; stepReverbType changes it only on a
    // click.
    makeButton (reverbTypeButton, {}, reverbTypeText (audioProcessor.reverbType.load()), false);
    makeButton (undoRedoButton, {}, "UNDO / REDO", false);
    for (auto* button : { &masterHarmonyButton, &randomAllButton, &reverbTypeButton, &undoRedoButton })
        addAndMakeVisible (*button);

    // Harmonise and randomise are momentary parameters: the processor acts on the press and sets
    // them back to 0 itself.
    masterHarmonyButton.onClick = [this] { setParameterValue ("MASTER_HARM_TRIG", 1.0f); };
    randomAllButton.onClick = [this] { setParameterValue ("RND_ALL", 1.0f); };
    reverbTypeButton.onClick = [this] { stepReverbType(); };
    undoRedoButton.onClick = [this]
    {
        // The processor is only asked to undo or redo; the repaint shows the editor again straight
        // away.
        audioProcessor.requestUndoRedo();
        repaint();
    };

    // The snapshot buttons are held by pointer and are only made visible here.
    for (auto& button : snapshotButtons)
        addAndMakeVisible (*button);

    // The glide and morph bars are horizontal sliders named after and bound to their parameters.
    for (auto [bar, id] : { std::pair { &snapshotGlideBar, "SNAPSHOT_GLIDE" }, { &snapshotMorphBar, "SNAPSHOT_MORPH" } })
    {
        bar->setName (id);
        setSliderStyle (*bar, juce::Slider::LinearHorizontal);
        addAndMakeVisible (*bar);
        bindSlider (*bar, id);
    }
}

void BrackwaterAudioProcessorEditor::createLfoTabs()
{
    for (int i = 0; i < numLfos; ++i)
    {
        auto& panel = *lfoPanels[(size_t) i];
        // The panel builds its own controls before it is added hidden.
        panel.setupControls();
        addChildComponent (panel);

        auto& tab = lfoTabButtons[(size_t) i];
        // The tab's caption is the LFO's number counted from 1.
        makeButton (tab, {}, juce::String (i + 1), true);
        // Sharing radio group 999 makes the tabs exclusive: turning one on turns the others off.
        tab.setRadioGroupId (999);
        // i is captured by value, so each tab selects its own LFO.
        tab.onClick = [this, i] { selectLfo (i); };
        addChildComponent (tab);
    }

    // The first tab is shown down without a notification, so selectLfo does not run here.
    lfoTabButtons[0].setToggleState (true, juce::dontSendNotification);
}

void BrackwaterAudioProcessorEditor::selectLfo (int lfoIndex)
{
    selectedLfo = lfoIndex;
    // The overlay keeps its own copy of the selection, so both are set before the layout and
    // painting are redone.
    modulationOverlay.selectedLfo = lfoIndex;
    resized();
    repaint();
}

void BrackwaterAudioProcessorEditor::createHeaderControls()
{
    monModButton.setButtonText ("MON / MOD");
    monModButton.setClickingTogglesState (true);
    monModButton.onClick = [this]
    {
        // modView follows the toggle, and resized lays the editor out again for the chosen view.
        modView = monModButton.getToggleState();
        resized();
        repaint();
    };
    addAndMakeVisible (monModButton);

    presetBox.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (presetBox);
    addAndMakeVisible (presetPreviousButton);
    addAndMakeVisible (presetNextButton);
    presetBox.onChange = [this] { presetBoxChanged(); };
    presetPreviousButton.onClick = [this] { stepPreset (false); };
    presetNextButton.onClick = [this] { stepPreset (true); };

    navPreviousButton.setButtonText ("<");
    navNextButton.setButtonText (">");
    addAndMakeVisible (navPreviousButton);
    addAndMakeVisible (navNextButton);

    // Track navigation follows the button itself: its parameter is 1 while the button is held
    // down and 0 otherwise, and the processor steps the selection on the press.
    // They count as clicked on the press: a click released before the button was painted down
    // is otherwise shown down once more after the release, which would read as a second press.
    for (auto* button : { &navPreviousButton, &navNextButton })
    {
        button->setTriggeredOnMouseDown (true);
        // onStateChange runs on every press and release, so the parameter follows the button's
        // down state; the button is captured by pointer so one lambda serves both.
        button->onStateChange = [this, button] { followNavigationButton (*button); };
    }

    // Fills the preset box from the processor's list before the file and track buttons are made.
    refreshPresetList();

    makeButton (fileButton, {}, "FILE", false);
    fileButton.onClick = [this] { showFileMenu(); };
    makeButton (addTrackButton, {}, "+ TRACK", false);
    addAndMakeVisible (fileButton);
    addAndMakeVisible (addTrackButton);

    addTrackButton.onClick = [this] { addTrack(); };
}

void BrackwaterAudioProcessorEditor::refreshPresetList()
{
    // dontSendNotification keeps clearing and reselecting from calling presetBoxChanged.
    presetBox.clear (juce::dontSendNotification);

    if (audioProcessor.presetFiles.isEmpty())
    {
        // With no presets the box stays empty and only shows this text.
        presetBox.setTextWhenNothingSelected ("No Presets Found");
        return;
    }

    presetBox.setTextWhenNothingSelected ("Select Preset...");
    for (int i = 0; i < audioProcessor.presetFiles.size(); ++i)
        presetBox.addItem (audioProcessor.presetFiles.getReference (i).getFileNameWithoutExtension(), i + 1);

    // An index of -1 gives ID 0, which leaves nothing selected and shows the placeholder.
    presetBox.setSelectedId (audioProcessor.currentPresetIndex + 1, juce::dontSendNotification);
}

//==============================================================================================
void BrackwaterAudioProcessorEditor::createTrackControls (int trackIndex)
{
    auto& t = trackControls[(size_t) trackIndex];
    // n is the track number counted from 1, so track 0's IDs end in "1", as in "PITCH_1".
    const juce::String n (trackIndex + 1);

    // Every per-track control is added hidden; updateTrackVisibility shows the active tracks'.
    const auto addHidden = [this] (juce::Component& c) { addChildComponent (c); };
    // Every knob of the track strip takes part in the ctrl-drag across tracks.
    const auto knob = [this, &n] (juce::Slider& slider, const juce::String& prefix)
    {
        setupKnob (slider, prefix + n);
        // setupKnob makes the knob visible, so it is hidden again straight away.
        slider.setVisible (false);
        // The linked drag is given the prefix without the track number.
        attachLinkedDrag (slider, prefix);
    };
    // addHidden is captured by reference, as it lives in this call's scope only.
    const auto box = [this, &n, &addHidden] (juce::ComboBox& comboBox, const juce::StringArray& items, const juce::String& prefix)
    {
        comboBox.addItemList (items, 1);
        comboBox.setJustificationType (juce::Justification::centred);
        addHidden (comboBox);
        bindComboBox (comboBox, prefix + n);
    };

    // The ghost button lies over the lane's state button; its toggle state only mirrors "TRIG_".
    makeButton (t.ghostButton, "GHOST_" + n, {}, false);
    // Drawn almost fully transparent so the lane's button beneath shows through while this one
    // takes the clicks.
    t.ghostButton.setAlpha (0.01f);
    addHidden (t.ghostButton);
    t.ghostButton.addMouseListener (this, false);   // its right-click is the lane's (the lane menu)
    t.ghostButton.onClick = [this, trackIndex] { pressLaneButton (trackIndex); };

    makeButton (t.clearButton, {}, "CLR", false);
    makeButton (t.initButton, {}, "INIT", false);
    makeButton (t.randomButton, {}, "RND", false);
    for (auto* button : { &t.clearButton, &t.initButton, &t.randomButton })
        addHidden (*button);

    t.clearButton.onClick = [this, trackIndex]
    {
        // The clear is only requested of the processor, and the repaint shows the editor straight
        // away.
        audioProcessor.requestClearTrack (trackIndex);
        repaint();
    };
    t.initButton.onClick = [this, trackIndex]
    {
        audioProcessor.resetTrackParameters (trackIndex);
        repaint();
    };
    // Sets the track's randomise parameter to 1.
    t.randomButton.onClick = [this, n] { setParameterValue ("RND_TRK_" + n, 1.0f); };

    // juce::String ("REV") makes the tuple's second element a String, so the later rows' names
    // such as "MUTE_" + n fit; every track's reverse button is named "REV", while the others carry
    // the track number.
    for (auto [button, name, text, id] : { std::tuple { &t.reverseButton, juce::String ("REV"), "REV", "REV_" + n },
                                           { &t.muteButton, "MUTE_" + n, "M", "MUTE_" + n },
                                           { &t.soloButton, "SOLO_" + n, "S", "SOLO_" + n },
                                           { &t.sidechainFeedButton, "SC_FEED_" + n, "SC", "SC_FEED_" + n } })
    {
        makeButton (*button, name, text, true);
        addHidden (*button);
        bindButton (*button, id);
    }

    // The fader is set up by hand as a vertical slider with no editor mouse listener, yet takes
    // part in the linked drag under "VOL_".
    t.volumeFader.setName ("VOL_" + n);
    setSliderStyle (t.volumeFader, juce::Slider::LinearVertical);
    addHidden (t.volumeFader);
    bindSlider (t.volumeFader, "VOL_" + n);
    attachLinkedDrag (t.volumeFader, "VOL_");

    knob (t.pitchKnob, "PITCH_");
    knob (t.stretchKnob, "STRETCH_");
    knob (t.filterKnob, "FILT_");
    knob (t.resonanceKnob, "RES_");
    knob (t.sendKnob, "SEND_");
    knob (t.delaySendKnob, "DELAY_SEND_");
    knob (t.widthKnob, "WIDTH_");
    knob (t.panKnob, "PAN_");
    knob (t.fluxKnob, "FLUX_");
    knob (t.auraKnob, "AURA_");

    // The distortion type box is made among the knobs, hidden and bound to "DIST_TYPE_" plus n.
    box (t.distortionTypeBox, distortionTypeItems, "DIST_TYPE_");

    knob (t.distortionAmountKnob, "DIST_AMOUNT_");
    knob (t.stopTimeKnob, "STOP_TIME_");
    knob (t.dividerKnob, "DIVIDER_");
    knob (t.dividerSmoothKnob, "DIVIDER_SMOOTH_");
    knob (t.stutterRateKnob, "STUTTER_RATE_");
    knob (t.stutterPositionKnob, "STUTTER_POS_");
    knob (t.stutterSizeKnob, "STUTTER_SIZE_");
    knob (t.stutterSpreadKnob, "STUTTER_SPREAD_");

    // Each tuple gives a toggle, its caption and the parameter ID it is bound to.
    for (auto [toggle, text, id] : { std::tuple { &t.stopToggle, "STOP", "STOP_" + n },
                                     { &t.stutterToggle, "STUTTER", "STUTTER_" + n },
                                     { &t.semitoneToggle, "Semi", "PITCH_QUANT_" + n },
                                     { &t.harmonyToggle, "HARM", "HARM_" + n } })
    {
        makeButton (*toggle, {}, text, true);
        addHidden (*toggle);
        bindButton (*toggle, id);
    }
    // Only the semitone toggle repaints the editor on click.
    t.semitoneToggle.onClick = [this] { repaint(); };

    box (t.sliceDivisionBox, sliceDivisionItems, "SLICE_DIV_");

    knob (t.sliceDecayKnob, "SLICE_DECAY_");
    knob (t.sliceShiftKnob, "SLICE_SHIFT_");

    makeButton (t.editButton, {}, "EDIT", false);
    makeButton (t.randomPatternButton, {}, "R.PAT", false);
    makeButton (t.randomSlicesButton, {}, "R.SLC", false);
    for (auto* button : { &t.editButton, &t.randomPatternButton, &t.randomSlicesButton })
        addHidden (*button);

    // Opens the slice editor on this track.
    t.editButton.onClick = [this, trackIndex] { sliceEditor.openForTrack (trackIndex); };
    t.randomPatternButton.onClick = [this, trackIndex]
    {
        audioProcessor.randomizeSlicePattern (trackIndex);
        repaint();
    };
    t.randomSlicesButton.onClick = [this, trackIndex]
    {
        // Calls the track's own marker randomiser directly on the track object.
        audioProcessor.tracks[(size_t) trackIndex].randomizeSliceMarkers();
        repaint();
    };

    box (t.morphAssignBox, morphAssignItems, "MORPH_ASSIGN_");

    makeButton (t.randomRowsButton, {}, "R.AUTO", false);
    addHidden (t.randomRowsButton);
    t.randomRowsButton.onClick = [this, trackIndex]
    {
        // Asks the processor to randomise this track's slice rows, then repaints.
        audioProcessor.randomizeSliceRows (trackIndex);
        repaint();
    };
}

//==============================================================================================
// Commands of the header, master and track buttons.

void BrackwaterAudioProcessorEditor::setParameterValue (const juce::String& paramID, float normalisedValue)
{
    // An unknown ID does nothing; the value is normalised and sent to the host without a begin or
    // end gesture.
    if (auto* parameter = audioProcessor.apvts.getParameter (paramID))
        parameter->setValueNotifyingHost (normalisedValue);
}

void BrackwaterAudioProcessorEditor::pressLaneButton (int trackIndex)
{
    // The first click on a lane selects its track; on the selected track every click flips the
    // record trigger, which moves the track's record cycle on by one step.
    if (audioProcessor.selectedTrack.load() == trackIndex)
    {
        // A null entry does nothing; otherwise the value flips about the midpoint, above 0.5 going
        // to 0 and anything else to 1.
        if (auto* trigger = trigParameters[(size_t) trackIndex])
            trigger->setValueNotifyingHost (trigger->getValue() > 0.5f ? 0.0f : 1.0f);
    }
    else
    {
        // The first click on another lane only selects it and leaves its trigger alone.
        audioProcessor.selectedTrack = trackIndex;
    }

    repaint();
}

void BrackwaterAudioProcessorEditor::followNavigationButton (juce::Button& button)
{
    // The parameter is found by the button's name; with no parameter of that name nothing happens.
    auto* parameter = audioProcessor.apvts.getParameter (button.getName());
    if (parameter == nullptr)
        return;

    const float target = button.isDown() ? 1.0f : 0.0f;
    // The value is written only when it differs from the target by more than 0.1, so repeated
    // state changes while the button stays up or stays down send nothing.
    if (std::abs (parameter->getValue() - target) > 0.1f)
        parameter->setValueNotifyingHost (target);
}

void BrackwaterAudioProcessorEditor::stepReverbType()
{
    // Each editor steps its own processor's room; the type is not a parameter.
    const int next = ((audioProcessor.reverbType.load() + 1) % 4 + 4) % 4;
    // The caption is set before the processor is told, from the same computed value.
    reverbTypeButton.setButtonText (reverbTypeText (next));
    audioProcessor.setReverbType (next);
}

void BrackwaterAudioProcessorEditor::addTrack()
{
    // The audio thread may raise the count too (a retro grab into a later track), so the step
    // is made only on the value it replaces and never past eight.
    auto& count = audioProcessor.numActiveTracks;
    int current = count.load();
    // On failure compare_exchange_weak reloads current, so the loop retries on the newer count and
    // stops once it reaches numTracks; a count of 3 becomes 4, or, if the audio thread already
    // made it 4, becomes 5.
    while (current < numTracks && ! count.compare_exchange_weak (current, current + 1))
    {
    }

    // The track's controls are shown before the layout and painting are redone.
    updateTrackVisibility();
    resized();
    repaint();
}

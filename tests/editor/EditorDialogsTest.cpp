// The randomise and initialise dialogs: where they sit, what their switches and buttons do, and
// the reset of the whole plug-in that "INITIALIZE" confirms.
#include "editor/ThemePalette.h"
#include "tests/editor/EditorTestRig.h"
#include "tests/editor/ScreenshotFiles.h"
#include "tests/support/SliceCompare.h"

namespace
{
    const char* const groupNames[] = { "Pitch", "Filter", "Pan", "Reverse", "Stutter / Granular", "Slice Pattern",
                                       "Ambient (Flux/Aura)", "Distortion" };

    void runBlock (BrackwaterAudioProcessor& p, int n = 512)
    {
        juce::AudioBuffer<float> buffer (juce::jmax (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), n);
        buffer.clear();
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
    }

    // Gives every track a loop of its own, installed by a block as the audio thread installs it.
    void giveEveryTrackALoop (BrackwaterAudioProcessor& p)
    {
        for (int t = 0; t < BrackwaterAudioProcessor::numTracks; ++t)
        {
            juce::AudioBuffer<float> loop (2, 2400 + 100 * t);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < loop.getNumSamples(); ++i)
                    loop.setSample (ch, i, 0.3f * std::sin (0.01f * (float) (i * (t + 1))));
            p.setTrackLoopBuffer (t, loop);
        }
        runBlock (p);
    }

    // Moves everything the reset must undo away from its initial state: every parameter but the
    // momentary commands (which would post work of their own), slices (when asked), modulation,
    // snapshots, drawn LFO shapes and the chosen preset.
    void moveEverythingAway (BrackwaterAudioProcessor& p, bool slices)
    {
        for (auto* parameter : p.getParameters())
        {
            const auto id = dynamic_cast<juce::RangedAudioParameter&> (*parameter).paramID;
            if (id.startsWith ("SNAP_TRIG_") || id.startsWith ("RETRO_") || id.startsWith ("RND_") || id == "MASTER_HARM_TRIG")
                continue;
            parameter->setValueNotifyingHost (parameter->getDefaultValue() < 0.5f ? 1.0f : 0.0f);
        }

        for (int t = 0; slices && t < BrackwaterAudioProcessor::numTracks; ++t)
            giveDistinctSlices (p.tracks[(size_t) t], t);

        p.setModulationDepth ("REVERB", 2, 0.4f);
        p.setModulationDepth ("PAN_3", 7, -0.25f);
        p.setModulationDepth ("LFO8_RATE", 0, 0.5f);

        p.storeSnapshot (0);
        p.storeSnapshot (7);

        for (auto& lfo : p.lfos)
            for (int i = 0; i < LfoState::tableSize; ++i)
                lfo.setTableEntry (i, 0.5f);

        p.currentPresetIndex = 2;
    }

    // `expected` holds the parameter values to find: the defaults, or what a load makes of them.
    void expectInitialised (BrackwaterAudioProcessor& p, const char* where, BrackwaterAudioProcessor& expected)
    {
        SCOPED_TRACE (where);

        const auto& parameters = p.getParameters();
        ASSERT_EQ (parameters.size(), 379);
        for (int i = 0; i < parameters.size(); ++i)
            EXPECT_NEAR (parameters[i]->getValue(), expected.getParameters()[i]->getValue(), 1.0e-6f)
                << dynamic_cast<juce::RangedAudioParameter&> (*parameters[i]).paramID;

        EXPECT_EQ (p.numActiveTracks.load(), 4);

        const SliceState resetSlices;
        for (int t = 0; t < 4; ++t)
        {
            EXPECT_EQ (p.tracks[(size_t) t].length, 0) << "track " << t;
            EXPECT_EQ (p.tracks[(size_t) t].playState, 0) << "track " << t;
        }
        for (int t = 0; t < 8; ++t)
            EXPECT_TRUE (sameSlices (p.tracks[(size_t) t].sliceEdit, resetSlices)) << "track " << t;

        for (int s = 0; s < BrackwaterAudioProcessor::numSnapshots; ++s)
            EXPECT_FALSE (p.snapshots[(size_t) s].isValid) << "slot " << s;

        for (size_t k = 0; k < p.lfos.size(); ++k)
            for (int i = 0; i < LfoState::tableSize; ++i)
                ASSERT_EQ (p.lfos[k].getTableEntry (i), 0.0f) << "LFO " << k << " entry " << i;

        for (size_t row = 0; row < p.modulationMatrix.size(); ++row)
            for (int i = 0; i < ModulationRow::numLfos; ++i)
                ASSERT_EQ (p.getModulationDepth ((int) row, i), 0.0f) << "row " << row << " LFO " << i;
    }
}

//==============================================================================================
// At the design size: the initialise box spans x 515 to 835 and y 380 to 560 with its buttons
// at (535, 490) and (715, 490); the randomise panel is the middle third across and the middle
// half down, its switches in rows of 25 on a 30 pitch below the 40-point title.
TEST (EditorDialogs, BothDialogsCoverTheEditorWithTheirPanelsInTheMiddle)
{
    EditorRig rig;
    auto& e = *rig.editor;

    EXPECT_FALSE (e.initOverlay.isVisible());
    EXPECT_FALSE (e.randomizeOverlay.isVisible());
    EXPECT_EQ (e.initOverlay.getBounds(), juce::Rectangle<int> (0, 0, 1350, 940));
    EXPECT_EQ (e.randomizeOverlay.getBounds(), juce::Rectangle<int> (0, 0, 1350, 940));

    EXPECT_EQ (InitOverlay::boxFor (1350, 940), juce::Rectangle<int> (515, 380, 320, 180));
    EXPECT_EQ (e.initOverlay.cancelButton.getBounds(), juce::Rectangle<int> (535, 490, 100, 40));
    EXPECT_EQ (e.initOverlay.confirmButton.getBounds(), juce::Rectangle<int> (715, 490, 100, 40));
    EXPECT_EQ (e.initOverlay.cancelButton.getButtonText(), "CANCEL");
    EXPECT_EQ (e.initOverlay.confirmButton.getButtonText(), "INITIALIZE");

    EXPECT_EQ (RandomizeConfigOverlay::panelFor (1350, 940), juce::Rectangle<int> (450, 235, 450, 470));
    EXPECT_EQ (e.randomizeOverlay.closeButton.getBounds(), juce::Rectangle<int> (490, 665, 370, 30));
    EXPECT_EQ (e.randomizeOverlay.closeButton.getButtonText(), "CLOSE");
    ASSERT_EQ (e.randomizeOverlay.toggles.size(), 8);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (e.randomizeOverlay.toggles[i]->getBounds(), juce::Rectangle<int> (470, 275 + 30 * i, 410, 25)) << i;
        EXPECT_EQ (e.randomizeOverlay.toggles[i]->getButtonText(), groupNames[i]);
    }

    // Shown from the FILE menu, each lies above every other child.
    e.showInitDialog();
    EXPECT_TRUE (e.initOverlay.isVisible());
    EXPECT_EQ (e.getComponentAt (720, 500), &e.initOverlay.confirmButton);
    EXPECT_EQ (e.getComponentAt (30, 150), &e.initOverlay);
    rig.click (e.initOverlay.cancelButton);

    e.showRandomizeConfig();
    EXPECT_TRUE (e.randomizeOverlay.isVisible());
    EXPECT_EQ (e.getComponentAt (30, 150), &e.randomizeOverlay);
    rig.click (e.randomizeOverlay.closeButton);
    EXPECT_FALSE (e.randomizeOverlay.isVisible());
}

// On small editors the panel shrinks with the overlay; a row that no longer fits gets what is
// left of the space above the button row, or nothing, and widths never go below 0.
TEST (EditorDialogs, RandomiseRowsShrinkToWhatIsLeft)
{
    BrackwaterAudioProcessor processor;
    RandomizeConfigOverlay overlay (processor);

    struct Case
    {
        int width, height;
        juce::Rectangle<int> close;
        juce::Rectangle<int> rows[3];   // the first three switches; the others as the third
    };

    const Case cases[] = {
        { 300, 300, { 140, 185, 20, 30 }, { { 120, 115, 60, 25 }, { 120, 145, 60, 25 }, { 120, 175, 60, 0 } } },
        { 200, 400, { 106, 260, 0, 30 }, { { 86, 140, 28, 25 }, { 86, 170, 28, 25 }, { 86, 200, 28, 25 } } },
        { 100, 100, { 73, 35, 0, 30 }, { { 53, 65, 0, 0 }, { 53, 65, 0, 0 }, { 53, 65, 0, 0 } } },
    };

    for (const auto& c : cases)
    {
        overlay.setSize (c.width, c.height);
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        EXPECT_EQ (overlay.closeButton.getBounds(), c.close);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (overlay.toggles[i]->getBounds(), c.rows[i]) << i;
    }

    // At 300 x 300 the space for rows is 60: two rows and a gap fit, the rest get nothing.
    overlay.setSize (300, 300);
    for (int i = 3; i < 8; ++i)
        EXPECT_EQ (overlay.toggles[i]->getHeight(), 0) << i;
}

//==============================================================================================
TEST (EditorDialogs, EachRandomiseSwitchWritesItsOwnGroup)
{
    EditorRig rig;
    auto& e = *rig.editor;
    auto& groups = rig.processor.randomizeGroups;
    e.showRandomizeConfig();

    for (int i = 0; i < 8; ++i)
    {
        auto& toggle = *e.randomizeOverlay.toggles[i];
        EXPECT_TRUE (toggle.getToggleState()) << groupNames[i];

        rig.click (toggle);
        for (int g = 0; g < 8; ++g)
            EXPECT_EQ (groups[g], g != i) << "after unticking " << groupNames[i] << ", group " << g;

        rig.click (toggle);
        for (int g = 0; g < 8; ++g)
            EXPECT_TRUE (groups[g]) << "after ticking " << groupNames[i] << " again, group " << g;
    }
}

// A state loaded while the dialog was closed shows its own switches at the next opening.
TEST (EditorDialogs, OpeningTheRandomiseDialogShowsTheSwitchesOfTheLoadedState)
{
    EditorRig rig;
    auto& e = *rig.editor;

    e.showRandomizeConfig();
    rig.click (*e.randomizeOverlay.toggles[0]);
    rig.click (e.randomizeOverlay.closeButton);
    ASSERT_FALSE (rig.processor.randomizeGroups[0]);

    juce::MemoryBlock state;
    {
        BrackwaterAudioProcessor other;
        const bool stored[8] = { true, false, true, true, false, false, true, false };
        std::copy (std::begin (stored), std::end (stored), std::begin (other.randomizeGroups));
        other.getStateInformation (state);
    }
    rig.processor.setStateInformation (state.getData(), (int) state.getSize());

    e.showRandomizeConfig();
    const bool expected[8] = { true, false, true, true, false, false, true, false };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (e.randomizeOverlay.toggles[i]->getToggleState(), expected[i]) << groupNames[i];
}

// With "Pan" unticked, randomising a track leaves its pan and width alone and still draws the
// other groups.
TEST (EditorDialogs, UntickingPanKeepsPanAndWidthOutOfTheRandomiser)
{
    EditorRig rig;
    auto& e = *rig.editor;
    rig.hostSets ("PAN_1", -0.3f);
    rig.hostSets ("WIDTH_1", 0.7f);

    e.showRandomizeConfig();
    rig.click (*e.randomizeOverlay.toggles[2]);

    const float filterBefore = rig.plainValue ("FILT_1");
    bool filterMoved = false;
    for (int i = 0; i < 10; ++i)
    {
        rig.processor.randomizeTrack (0);
        EXPECT_FLOAT_EQ (rig.plainValue ("PAN_1"), -0.3f);
        EXPECT_FLOAT_EQ (rig.plainValue ("WIDTH_1"), 0.7f);
        filterMoved = filterMoved || rig.plainValue ("FILT_1") != filterBefore;
    }
    EXPECT_TRUE (filterMoved);
}

//==============================================================================================
// "CANCEL" and an "INITIALIZE" without an action only hide the dialog; while it shows, clicks
// meant for the controls below it go nowhere.
TEST (EditorDialogs, TheInitialiseDialogSwallowsClicksAndCancelChangesNothing)
{
    EditorRig rig;
    auto& e = *rig.editor;
    rig.hostSets ("VOL_2", 0.3f);

    e.showInitDialog();
    rig.click (e, e.trackControls[0].muteButton.getBounds().getCentre());
    rig.click (e, e.masterStopToggle.getBounds().getCentre());
    EXPECT_EQ (rig.plainValue ("MUTE_1"), 0.0f);
    EXPECT_EQ (rig.plainValue ("MASTER_STOP"), 0.0f);

    rig.click (e.initOverlay.cancelButton);
    EXPECT_FALSE (e.initOverlay.isVisible());
    EXPECT_FLOAT_EQ (rig.plainValue ("VOL_2"), 0.3f);

    // Once hidden, the controls take their clicks again.
    rig.click (e, e.trackControls[0].muteButton.getBounds().getCentre());
    EXPECT_EQ (rig.plainValue ("MUTE_1"), 1.0f);

    InitOverlay bare (nullptr);
    bare.setSize (1350, 940);
    bare.setVisible (true);
    bare.confirmButton.triggerClick();
    message_loop::deliverWaiting();   // a triggered click arrives as a message
    EXPECT_FALSE (bare.isVisible());
}

// Six tracks with loops and everything moved away from its start; "INITIALIZE" brings it all
// back. What a saved state carries is checked in a second processor that was moved away as well
// before it loaded that state.
TEST (EditorDialogs, InitialiseResetsTheWholePluginAsASavedStateShows)
{
    EditorRig rig (6);
    auto& e = *rig.editor;
    auto& p = rig.processor;
    p.prepareToPlay (48000.0, 512);
    giveEveryTrackALoop (p);
    for (int t = 0; t < 6; ++t)
        ASSERT_GT (p.tracks[(size_t) t].length, 0) << t;

    moveEverythingAway (p, true);
    p.randomizeGroups[2] = false;
    p.randomizeGroups[6] = false;
    p.setReverbType (3);
    e.refreshPresetList();

    e.showInitDialog();
    rig.click (e.initOverlay.confirmButton);
    EXPECT_FALSE (e.initOverlay.isVisible());

    runBlock (p);
    BrackwaterAudioProcessor defaults;
    expectInitialised (p, "live", defaults);

    // Untouched: the randomise switches and the reverb type; no preset is chosen.
    EXPECT_FALSE (p.randomizeGroups[2]);
    EXPECT_FALSE (p.randomizeGroups[6]);
    EXPECT_TRUE (p.randomizeGroups[0]);
    EXPECT_EQ (p.reverbType.load(), 3);
    EXPECT_EQ (p.currentPresetIndex, -1);
    EXPECT_EQ (e.presetBox.getSelectedId(), 0);

    // The editor lays out and shows four columns at once.
    EXPECT_EQ (e.trackColumnAreas[0].getWidth(), 337);
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ (e.trackControls[(size_t) t].volumeFader.isVisible(), t < 4) << t;

    // Tracks 5 and 6 were cleared too: they come back empty when they are active again.
    p.numActiveTracks = 6;
    runBlock (p);
    for (int t = 4; t < 6; ++t)
        EXPECT_EQ (p.tracks[(size_t) t].length, 0) << t;
    p.numActiveTracks = 4;

    juce::MemoryBlock state;
    p.getStateInformation (state);

    // A stored track record carries only the slice steps in use, so the loading processor keeps
    // its plain slice pattern here; its parameters, loops, snapshots, shapes and links are moved.
    BrackwaterAudioProcessor loaded;
    loaded.prepareToPlay (48000.0, 512);
    loaded.numActiveTracks = 8;
    giveEveryTrackALoop (loaded);
    moveEverythingAway (loaded, false);
    loaded.setStateInformation (state.getData(), (int) state.getSize());
    runBlock (loaded);

    // A load gives the tracks beyond the stored four the track reset values.
    BrackwaterAudioProcessor defaultsAsLoaded;
    defaultsAsLoaded.resetTracksFrom (4);
    expectInitialised (loaded, "loaded", defaultsAsLoaded);
    EXPECT_FALSE (loaded.randomizeGroups[2]);
    EXPECT_FALSE (loaded.randomizeGroups[6]);

    // The flat LFO shapes stay flat when the host prepares the processor again.
    p.prepareToPlay (44100.0, 256);
    for (auto& lfo : p.lfos)
        EXPECT_EQ (lfo.getTableEntry (16), 0.0f);
}

// A glide that runs when "INITIALIZE" is pressed ends there: its later ticks move nothing.
TEST (EditorDialogs, InitialiseStopsARunningSnapshotGlide)
{
    EditorRig rig;
    auto& e = *rig.editor;
    auto& p = rig.processor;

    rig.hostSets ("VOL_1", 0.2f);
    rig.hostSets ("FILT_2", 0.9f);
    p.storeSnapshot (0);
    rig.hostSets ("VOL_1", 0.6f);
    rig.hostSets ("FILT_2", 0.1f);
    rig.hostSets ("SNAPSHOT_GLIDE", 2.0f);

    p.recallSnapshot (0);
    ASSERT_TRUE (p.glideActive.load());
    for (int tick = 0; tick < 10; ++tick)
        p.timerCallback();
    ASSERT_LT (rig.plainValue ("VOL_1"), 0.6f);
    ASSERT_GT (rig.plainValue ("FILT_2"), 0.1f);

    e.showInitDialog();
    rig.click (e.initOverlay.confirmButton);

    EXPECT_FALSE (p.glideActive.load());
    EXPECT_TRUE (p.glideTargets.empty());

    // Well past the end of the two-second glide.
    for (int tick = 0; tick < 90; ++tick)
        p.timerCallback();

    for (const char* id : { "VOL_1", "FILT_2", "SNAPSHOT_GLIDE" })
    {
        auto& parameter = rig.parameter (id);
        EXPECT_FLOAT_EQ (parameter.getValue(), parameter.getDefaultValue()) << id;
    }
    EXPECT_FALSE (p.isTimerRunning());
}

// "INITIALIZE" puts every record trigger back to off and clears every track, but a click on a
// track's state button in the same block, before or after it, still starts a take on the
// emptied track: the reset of the trigger is not a press, and the clear comes first.
TEST (EditorDialogs, AStateButtonClickInTheBlockOfAnInitialiseStartsATake)
{
    for (const bool clickFirst : { true, false })
    {
        SCOPED_TRACE (clickFirst ? "click before the initialise" : "click after the initialise");
        EditorRig rig;
        auto& e = *rig.editor;
        auto& p = rig.processor;
        p.prepareToPlay (48000.0, 512);
        giveEveryTrackALoop (p);

        // Track 1 overdubs, so its trigger is on when the reset puts it off.
        p.selectedTrack = 0;
        const auto clickStateButton = [&] { rig.click (e.trackControls[0].ghostButton); };
        clickStateButton();
        runBlock (p);
        ASSERT_EQ (p.tracks[0].playState, 4);
        ASSERT_GT (rig.plainValue ("TRIG_1"), 0.5f);

        if (clickFirst)
            clickStateButton();
        e.showInitDialog();
        rig.click (e.initOverlay.confirmButton);
        if (! clickFirst)
            clickStateButton();
        runBlock (p);

        EXPECT_EQ (p.tracks[0].playState, 2) << "the click started no take";
        for (int t = 1; t < 4; ++t)
            EXPECT_EQ (p.tracks[(size_t) t].playState, 0) << t;
    }
}

//==============================================================================================
// Pictures of both dialogs over the window, in every theme, for people to look at.
TEST (EditorDialogs, WriteScreenshotsOfBothDialogs)
{
    const char* themeNames[] = { "classic-blue", "dark-industrial", "solid" };

    for (int theme = 0; theme < 3; ++theme)
    {
        EditorRig rig;
        rig.close();
        rig.processor.themeIndex = theme;
        rig.processor.randomizeGroups[2] = false;
        rig.processor.randomizeGroups[5] = false;
        rig.open();
        auto& e = *rig.editor;

        const auto write = [&] (const juce::String& name)
        {
            screenshots::writePng (rig.snapshot(), juce::String (themeNames[theme]) + "-dialog-" + name, 10000);
        };

        e.showRandomizeConfig();
        write ("randomize");
        rig.click (e.randomizeOverlay.closeButton);

        e.showInitDialog();
        write ("initialize");
    }
}

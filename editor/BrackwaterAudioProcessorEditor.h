#pragma once

#include "editor/DevicePicture.h"
#include "editor/DragExportButton.h"
#include "editor/InitOverlay.h"
#include "editor/LeftClickButton.h"
#include "editor/LfoPanel.h"
#include "editor/ModulationRings.h"
#include "editor/ModulationInteractionOverlay.h"
#include "editor/MyModernLook.h"
#include "editor/OwnedPopups.h"
#include "editor/RandomizeConfigOverlay.h"
#include "editor/SidechainMeter.h"
#include "editor/SliceEditorOverlay.h"
#include "editor/SnapshotButton.h"
#include "editor/TubeVisualizer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <map>
#include <memory>
#include <vector>

class BrackwaterAudioProcessor;

// The plug-in's window. It borrows the processor and owns everything it shows: its look and
// feel, the two embedded images, the panels and overlays, every control with the attachment
// that binds it, and the rectangles and caches its layout and painting share. It runs on the
// message thread only, learns of changes it did not make by polling in its 60 Hz timer, takes
// no lock and reads what the audio thread writes through atomics.
//
// The class is split over several files by concern: this header and
// BrackwaterAudioProcessorEditor.cpp (members, construction, timer, destruction),
// EditorControls.cpp (creating and binding the controls), EditorLayout.cpp (resized),
// EditorPainting.cpp (paint and paintOverChildren), EditorFileDrop.cpp (files dropped on
// the lanes) and EditorInitialize.cpp (the randomise and initialise dialogs and the reset).
class BrackwaterAudioProcessorEditor : public juce::AudioProcessorEditor,
                                       public juce::Timer,
                                       public juce::FileDragAndDropTarget
{
public:
    static constexpr int designWidth = 1350;
    static constexpr int designHeight = 940;
    static constexpr int numTracks = 8;
    static constexpr int numLfos = 8;
    static constexpr int numSnapshots = 8;
    static constexpr int controlsPerTrack = 40;
    static constexpr int lanePoints = 400;

    explicit BrackwaterAudioProcessorEditor (BrackwaterAudioProcessor&);
    ~BrackwaterAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    // Files dropped on a lane load into it (EditorFileDrop.cpp). A drag is refused while the
    // slice editor or a dialog covers the lanes, and a drop that meets one loads nothing.
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // Shows the per-track controls of the active tracks and hides the others, and closes the
    // slice editor when its track is not among them. Neither lays out nor repaints; the callers do.
    void updateTrackVisibility();

    // Switches the colour theme (0 "Classic Blue", 1 "Dark Industrial", 2 "Solid"): stores it in
    // the processor and the user settings, applies it, drops the cached lane pictures so that
    // they are drawn again in the new colours, and repaints.
    void switchTheme (int newThemeIndex);

    //==========================================================================================
    // The FILE menu and preset browsing (EditorFileMenu.cpp).

    // The four file choosers the menu opens; every one starts in the user's music folder.
    enum class FileChooserKind
    {
        loadPreset,    // "Load", a "*.kestrel" file to open
        savePreset,    // "Save", a "*.kestrel" file to write (an existing one is replaced)
        exportMix,     // "Export", a "*.wav" file to write (an existing one is replaced)
        presetFolder   // "Select Preset Folder", a folder
    };

    // Opens the FILE menu under the FILE button; the chosen item goes to handleFileMenuResult.
    void showFileMenu();

    // Runs the action of a FILE menu item; 0 (the menu dismissed) and unknown ids do nothing.
    void handleFileMenuResult (int itemId);

    // Opens a file chooser of this kind; its result goes to fileChosen.
    void launchFileChooser (FileChooserKind kind);

    // What a file chooser returned: loads, saves or exports the file or takes the folder. An
    // empty path (the chooser was cancelled) does nothing. A save or export gets the extension
    // ".kestrel" or ".wav" in place of any other. A load that fails, a save or export that
    // writes no file, are told to the musician in a message box; nothing else changes then.
    void fileChosen (FileChooserKind kind, const juce::File& chosen);

    // The preset box's change action: loads the preset picked in it.
    void presetBoxChanged();

    // The preset "<" and ">" buttons: the previous or next preset of the folder, wrapping.
    void stepPreset (bool forward);

    // The About box.
    void showAboutBox();

    // Refills the preset box from the processor's preset list without change notifications.
    void refreshPresetList();

    // Modulation assignment (EditorModulation.cpp). The result of the "Assign LFO to " menu of the
    // knob standing for the parameter `controlName` (the knob's name, as a rule; the tube knob
    // stands for "MASTER_TUBE"): items 1 to 8 select that LFO, show it in the MOD view and set its
    // depth on the parameter to 0.5; item 9 clears the parameter's modulation; anything else
    // does nothing.
    void handleAssignMenuResult (int itemId, const juce::String& controlName);

    // The randomise and initialise dialogs (EditorInitialize.cpp). Showing one makes it visible
    // over everything else and gives it the keyboard focus; each hides itself with its buttons.
    void showRandomizeConfig();
    void showInitDialog();

    // Resets the whole plug-in, as the initialise dialog's "INITIALIZE" confirms: a running
    // snapshot glide stops, every parameter goes to its default, all eight tracks are cleared
    // with their slice patterns, four tracks are active, no preset is chosen, and the modulation,
    // the snapshot slots and the drawn LFO shapes are wiped. The randomise switches, theme, scale,
    // reverb type and preset folder stay as they are.
    void initializePluginState();

    //==========================================================================================
    // Painting (EditorPainting.cpp).

    // Where track `trackIndex`'s lane lies: its centre and the radius R of its whole circle.
    // The waveform ring runs from 0.5 R to 0.9 R, the state button has radius 0.3 R, and a loop
    // position f lies at 2 pi f clockwise from 12 o'clock.
    struct LaneGeometry
    {
        juce::Point<int> centre;
        float radius = 0.0f;

        // The point at radius `rho` for position fraction `f`.
        juce::Point<float> pointAt (float f, float rho) const noexcept;
    };
    LaneGeometry getLaneGeometry (int trackIndex) const noexcept;

    // Compares each active track's overview, slice division, slice order and markers (and
    // whether it holds a loop, and the generation of its audio) with what the lane picture was
    // drawn from, and draws the picture again when any of them changed. A NaN in an overview
    // always counts as a change.
    void updateWaveformCache();

    // The timer's repaints (EditorRepaints.cpp): the input monitor, the lanes, the faders'
    // meters, the rings of modulated knobs, the snapshot buttons and the tube, each only where
    // what it shows has changed since the last tick. `activeCount` is the tick's track count.
    void repaintChangedParts (int activeCount);

    // The palette's 22 colours, in the order ThemePalette declares them.
    static std::array<juce::uint32, 22> paletteColours();

    //==========================================================================================
    // Commands and gestures: the button commands are wired in EditorControls.cpp, the mouse
    // handlers, the right-click menus and the ctrl-drag across tracks live in EditorGestures.cpp.

    // The editor's own clicks (retro grabs on the input monitor, lane selection, seeking and
    // the lane menu), the right-clicks of the knobs that report to it (the LFO menu) and those
    // of the ghost buttons over the lanes' state buttons (the lane menu).
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

    // The right-click menus: "Assign LFO to " on a knob, copy and paste on a lane.
    juce::PopupMenu createAssignMenu (const juce::String& controlName);
    juce::PopupMenu createLaneMenu();

    // What the lane menu's items do: 1 copies the track, 2 pastes onto it; anything else nothing.
    void handleLaneMenuResult (int itemId, int trackIndex);

    // Makes a slider of a per-track family move the family's parameter of every track when it
    // is dragged with ctrl held: baseID followed by 1 to 8, each by the same change, clamped.
    void attachLinkedDrag (juce::Slider& slider, const juce::String& baseID);

    // The lane under a point of the lane strip, as the mouse handlers find it: the first active
    // lane whose centre lies within its radius of the point; lane -1 when there is none.
    struct LaneHit
    {
        int lane = -1;
        juce::Point<float> centre;
        float radius = 0.0f;
        float distance = 0.0f;
    };
    LaneHit findLaneAt (juce::Point<float> position) const;

    //==========================================================================================
    // The 40 controls of one track, in the order they are created.
    struct TrackControls
    {
        LeftClickTextButton ghostButton, clearButton, initButton, randomButton;
        LeftClickTextButton reverseButton, muteButton, soloButton, sidechainFeedButton;
        juce::Slider volumeFader;
        juce::Slider pitchKnob, stretchKnob, filterKnob, resonanceKnob, sendKnob, delaySendKnob, widthKnob,
                     panKnob, fluxKnob, auraKnob;
        juce::ComboBox distortionTypeBox;
        juce::Slider distortionAmountKnob, stopTimeKnob, dividerKnob, dividerSmoothKnob,
                     stutterRateKnob, stutterPositionKnob, stutterSizeKnob, stutterSpreadKnob;
        LeftClickToggleButton stopToggle, stutterToggle, semitoneToggle, harmonyToggle;
        juce::ComboBox sliceDivisionBox;
        juce::Slider sliceDecayKnob, sliceShiftKnob;
        LeftClickTextButton editButton, randomPatternButton, randomSlicesButton;
        juce::ComboBox morphAssignBox;
        LeftClickTextButton randomRowsButton;

        // All 40 in the order of creation.
        std::array<juce::Component*, controlsPerTrack> all();
    };

    // What a ctrl-drag across tracks needs while it runs; inactive and empty when none does:
    // the dragged slider and its parameter, that parameter's normalised value when the drag
    // began, and the family's eight parameters with their values when it began.
    struct LinkedDragState
    {
        bool active = false;
        juce::Slider* slider = nullptr;
        juce::RangedAudioParameter* parameter = nullptr;
        float startValue = 0.0f;
        std::array<juce::RangedAudioParameter*, numTracks> parameters {};
        std::array<float, numTracks> startValues {};
    };

    //==========================================================================================
    // Members. The look and feel is declared before every child so that it outlives them, and
    // the attachments after every control so that each is released before the control it binds.
    LinkedDragState linkedDrag;

    juce::Rectangle<int> monitorArea;
    juce::Rectangle<int> laneStripArea;
    std::array<juce::Rectangle<int>, numTracks> trackColumnAreas;
    juce::Image laneCacheImage;
    std::array<std::vector<float>, numTracks> cachedOverviews;
    std::array<int, numTracks> cachedSliceDivs {};
    std::array<std::vector<int>, numTracks> cachedSliceOrders;
    std::array<std::vector<float>, numTracks> cachedMarkers;
    std::array<juce::Point<float>, lanePoints> unitCircle;  // from 12 o'clock, clockwise on screen
    std::vector<float> overviewScratch;

    BrackwaterAudioProcessor& audioProcessor;
    MyModernLook modernLook;
    SidechainMeter sidechainMeter;
    juce::Image logoImage;
    DragExportButton dragExportButton;
    ModulationInteractionOverlay modulationOverlay;
    SliceEditorOverlay sliceEditor;
    RandomizeConfigOverlay randomizeOverlay;
    InitOverlay initOverlay;
    int selectedLfo = 0;
    std::array<std::unique_ptr<LfoPanel>, numLfos> lfoPanels;
    std::array<LeftClickTextButton, numLfos> lfoTabButtons;
    std::array<std::unique_ptr<SnapshotButton>, numSnapshots> snapshotButtons;

    // Master and header controls.
    juce::Slider reverbKnob, masterFilterKnob, masterResonanceKnob, masterPitchKnob, masterStopTimeKnob,
                 masterFlutterKnob, masterFlutterRateKnob, sidechainDepthKnob, sidechainReleaseKnob,
                 recordThresholdKnob, recordFadeKnob, playFadeKnob, dryVolumeKnob;
    LeftClickTextButton resampleButton { "RESAMPLE" };
    juce::Slider tubeKnob;
    TubeVisualizer tubeVisualizer;
    juce::Slider delayTimeKnob, delayFeedbackKnob, delayMixKnob;
    juce::ComboBox delayTypeBox, syncModeBox, textureTypeBox;
    juce::Slider textureAmountKnob, texturePitchKnob;
    LeftClickToggleButton masterSemitoneToggle;
    juce::Slider morphBalanceKnob, morphBlurKnob, morphContrastKnob;
    LeftClickToggleButton morphOnToggle, masterStopToggle, syncToggle;
    LeftClickTextButton masterHarmonyButton, randomAllButton, reverbTypeButton, undoRedoButton;
    juce::Slider snapshotGlideBar, snapshotMorphBar;
    LeftClickTextButton monModButton { "MON_MOD" };
    juce::ComboBox presetBox;
    LeftClickTextButton presetPreviousButton { "<" }, presetNextButton { ">" };
    LeftClickTextButton navPreviousButton { "NAV_PREV" }, navNextButton { "NAV_NEXT" };
    LeftClickTextButton fileButton, addTrackButton;

    std::array<TrackControls, numTracks> trackControls;

    juce::Image backgroundImage;
    bool modView = false;
    std::array<juce::RangedAudioParameter*, numTracks> trigParameters {};

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    std::vector<std::unique_ptr<SliderAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<ButtonAttachment>> buttonAttachments;
    std::vector<std::unique_ptr<ComboBoxAttachment>> comboBoxAttachments;

    int activeTrackCount = 4;
    int editorThemeIndex = 0;
    bool initialSizeApplied = false;

private:
    // Construction helpers (EditorControls.cpp).
    void setupKnob (juce::Slider& slider, juce::String paramID);
    void createMasterControls();
    void createLfoTabs();
    void createHeaderControls();
    void createTrackControls (int trackIndex);
    void bindSlider (juce::Slider&, const juce::String& paramID);
    void bindButton (juce::Button&, const juce::String& paramID);
    void bindComboBox (juce::ComboBox&, const juce::String& paramID);
    void selectLfo (int lfoIndex);

    // Button commands (EditorControls.cpp).
    void setParameterValue (const juce::String& paramID, float normalisedValue);
    void pressLaneButton (int trackIndex);
    void followNavigationButton (juce::Button&);
    void stepReverbType();
    void addTrack();

    // Gestures (EditorGestures.cpp).
    bool requestRetroGrabAt (juce::Point<int> position);
    bool isGhostButton (const juce::Component* component) const;

    // File drops (EditorFileDrop.cpp): whether the slice editor or a dialog, which hide what lies
    // under them, covers any of `area`.
    bool overlayCovers (juce::Rectangle<int> area) const;
    void seekLaneTo (const LaneHit& hit, juce::Point<float> position);
    void beginLinkedDrag (juce::Slider& slider, const juce::String& baseID);
    void applyLinkedDrag (juce::Slider& slider);
    void endLinkedDrag();

    // Modulation assignment helpers (EditorModulation.cpp): the overlay's two callbacks and the
    // MAP buttons' click handlers, installed once by the constructor.
    void installModulationHandlers();
    void mapButtonClicked (int lfoIndex);
    void toggleModulationDepth (juce::Slider& slider);
    void closeModulationOverlay();
    void showLfoTab (int lfoIndex);

    // FILE menu helpers (EditorFileMenu.cpp): the menu with its ticks as the editor stands, the
    // actions of the chooser results, and the message box that tells of a failed file action.
    juce::PopupMenu createFileMenu();
    void loadChosenPreset (const juce::File& file);
    void saveChosenPreset (const juce::File& chosen);
    void exportChosenMix (const juce::File& chosen);
    void chooseScale (float scale);
    void showFileProblem (const juce::String& title, const juce::String& message);

    // Layout helpers (EditorLayout.cpp).
    void layoutHeader (juce::Rectangle<int>& area);
    void layoutModView();
    void layoutTrackColumn (int trackIndex, juce::Rectangle<int> column, juce::Rectangle<int> buttonRow);
    void layoutMasterRow (juce::Rectangle<int> master);

    // Painting helpers (EditorPainting.cpp).
    void updateFacePictures (float pixelScale);
    void drawFace (juce::Graphics&);
    void drawBackground (juce::Graphics&);
    void drawTopSection (juce::Graphics&);
    void drawMonitorOverlay (juce::Graphics&);
    void drawHeaderCell (juce::Graphics&, float xOffset, float width, const juce::String& caption, float alpha);
    void drawColumnBackgrounds (juce::Graphics&);
    void drawMasterRow (juce::Graphics&);
    void drawTrackBoxes (juce::Graphics&);
    void drawSectionBox (juce::Graphics&, int x, int width, const juce::String& caption, bool alternate);
    void paintLevelHistory (juce::Graphics&);
    void paintLaneCache (juce::Graphics&);
    void paintLanes (juce::Graphics&);
    void drawLaneRings (juce::Graphics&);
    int paintedTrackCount() const noexcept;

    // The parts of the face that change only with the size, pixel scale, theme, track count or
    // view, kept at the screen's pixel scale: everything under the live parts, and the input
    // monitor's borders, outline and logo, which lie over its level bars. `faceKey` holds what
    // they were drawn for.
    DevicePicture facePicture, monitorOverlayPicture;
    std::vector<juce::uint32> faceKey, faceKeyScratch;

    // The background at the window's pixel size and the logo reduced towards the size it is
    // drawn at, each made again when that size changes.
    juce::Image scaledBackground, scaledLogo;

    // Repaint helpers (EditorRepaints.cpp) and what the timer last had painted, part by part.
    void cacheKnobPictures();
    void repaintInputMonitorIfChanged();
    void repaintLanesIfChanged();
    void repaintFaderMetersIfChanged (int activeCount);
    void repaintRingsIfChanged();
    void repaintSnapshotButtonsIfChanged();

    struct LaneShown
    {
        int playState = -1;
        bool hasLoop = false, selected = false, mouseOver = false;
        float hand = -1.0f;   // the hand's position; -1 without a hand

        bool sameButHand (const LaneShown& other) const noexcept;
        bool operator== (const LaneShown& other) const noexcept { return sameButHand (other) && hand == other.hand; }
    };
    LaneShown laneShown (int trackIndex) const;
    juce::Rectangle<int> handBounds (int trackIndex, float hand) const;
    juce::Rectangle<int> laneBounds (int trackIndex) const;
    // What a paint of a lane drew, when the timer had not asked for it (the audio thread had
    // moved the track on since the tick): the timer's next repaint of the lane takes its area in.
    void noteLaneDrawn (int trackIndex, const LaneShown& drawn);

    struct PaintedParts
    {
        bool knobsCached = false;
        std::array<juce::uint32, 22> palette {};
        int historyWriteIndex = -1;
        double historyBpm = 0.0, historySpan = 0.0;
        int laneCacheRedraws = 0;
        std::array<LaneShown, numTracks> lanes {};
        std::array<juce::Rectangle<int>, numTracks> lanesDrawnElsewhere {};   // see noteLaneDrawn
        std::array<float, numTracks> faderLevels {};
        std::map<const juce::Component*, ModulationRing> rings;
        std::array<int, numSnapshots> snapshots {};
        float tubeGlow = -1.0f;
    };
    PaintedParts painted;
    ModulationRingFinder ringFinder { audioProcessor };
    int laneCacheRedraws = 0;   // how often updateWaveformCache has drawn the lane picture

    // Whether each lane picture was drawn for a track holding a loop and for which generation
    // of its audio (LoopTrack::getAudioGeneration), and the frame's copy of the input level
    // history.
    std::array<bool, numTracks> cachedHasLoop {};
    std::array<juce::uint32, numTracks> cachedGenerations {};
    std::vector<float> levelScratch;

    // The menus, message boxes and file chooser this editor has open. Declared last, so that
    // they close before anything their actions use goes.
    OwnedPopups popups { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrackwaterAudioProcessorEditor)
};

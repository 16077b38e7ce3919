// Every control the editor builds, as the design lists it: its component name, its text, the
// parameter it is bound to and where it sits in a 1350 x 940 editor with four tracks. The
// binding is found the way a musician finds it: the control is moved and the one parameter that
// changed is the one it is bound to; the host moves that parameter and the control follows.
#include "tests/editor/EditorTestRig.h"

#include <functional>
#include <vector>

using Editor = BrackwaterAudioProcessorEditor;
using Rect = juce::Rectangle<int>;

namespace
{
    // Track numbers start at 1, so track 1 is trackControls[0].
    Editor::TrackControls& track (Editor& e, int number) { return e.trackControls[(size_t) number - 1]; }

    // One control of the design. In the per-track table '#' in a name or a parameter ID stands
    // for the track number and the rectangle is track 1's (each further column is 337 to the
    // right). A null name or text is not checked (widgets that name themselves, the preset box).
    struct ControlRow
    {
        // Finds the control in an editor, given the track number; master rows ignore that number.
        std::function<juce::Component& (Editor&, int track)> component;
        // An empty string requires an empty component name, while null skips the check.
        const char* name;
        const char* text;
        const char* parameter;   // "" when the control is bound to none
        // Expected bounds in editor coordinates at scale 1.0.
        Rect bounds;
    };

// Capture-less lambdas, so each table row holds its own accessor; MASTER drops the track argument.
#define MASTER(expr) [] (Editor& e, int) -> juce::Component& { return expr; }
#define TRACK(member) [] (Editor& e, int n) -> juce::Component& { return track (e, n).member; }

    // Each row is checked in turn on the same editor and processor, so values moved for earlier
    // rows stay moved for later ones.
    const std::vector<ControlRow>& masterTable()
    {
        static const std::vector<ControlRow> rows {
            { MASTER (e.reverbKnob), "REVERB", nullptr, "REVERB", { 658, 878, 48, 48 } },
            { MASTER (e.masterFilterKnob), "MASTER_FILT", nullptr, "MASTER_FILT", { 248, 878, 48, 48 } },
            { MASTER (e.masterResonanceKnob), "MASTER_RES", nullptr, "MASTER_RES", { 294, 878, 48, 48 } },
            { MASTER (e.masterPitchKnob), "MASTER_PITCH", nullptr, "MASTER_PITCH", { 758, 878, 48, 48 } },
            { MASTER (e.masterStopTimeKnob), "MASTER_STOP_TIME", nullptr, "MASTER_STOP_TIME", { 856, 878, 48, 48 } },
            { MASTER (e.masterFlutterKnob), "MASTER_FLUTTER", nullptr, "MASTER_FLUTTER", { 558, 878, 48, 48 } },
            { MASTER (e.masterFlutterRateKnob), "MASTER_FLUTTER_RATE", nullptr, "MASTER_FLUTTER_RATE", { 604, 878, 48, 48 } },
            { MASTER (e.sidechainDepthKnob), "SC_DEPTH", nullptr, "SC_DEPTH", { 144, 878, 48, 48 } },
            { MASTER (e.sidechainReleaseKnob), "SC_RELEASE", nullptr, "SC_RELEASE", { 192, 878, 48, 48 } },
            { MASTER (e.recordThresholdKnob), "REC_THRESH", nullptr, "REC_THRESH", { 1295, 38, 40, 40 } },
            { MASTER (e.recordFadeKnob), "REC_FADE", nullptr, "REC_FADE", { 1255, 38, 40, 40 } },
            { MASTER (e.playFadeKnob), "PLAY_FADE", nullptr, "PLAY_FADE", { 1215, 38, 40, 40 } },
            { MASTER (e.dryVolumeKnob), "DRY_VOL", nullptr, "DRY_VOL", { 1307, 0, 41, 30 } },
            { MASTER (e.resampleButton), "RESAMPLE", "RESAMPLE", "MASTER_RESAMPLE", { 980, 5, 80, 20 } },
            { MASTER (e.tubeKnob), "TUBE_DRIVE", nullptr, "MASTER_TUBE", { 381, 878, 48, 48 } },
            { MASTER (e.tubeVisualizer), nullptr, nullptr, "", { 349, 873, 30, 58 } },
            { MASTER (e.delayTimeKnob), "DELAY_TIME", nullptr, "DELAY_TIME", { 436, 891, 40, 40 } },
            { MASTER (e.delayFeedbackKnob), "DELAY_FDBK", nullptr, "DELAY_FDBK", { 474, 891, 40, 40 } },
            { MASTER (e.delayMixKnob), "DELAY_MIX", nullptr, "DELAY_MIX", { 513, 891, 40, 40 } },
            { MASTER (e.delayTypeBox), "", nullptr, "DELAY_TYPE", { 437, 869, 116, 18 } },
            { MASTER (e.syncModeBox), "", nullptr, "SYNC_MODE", { 1130, 5, 70, 20 } },
            { MASTER (e.sidechainMeter), nullptr, nullptr, "", { 119, 873, 25, 58 } },
            { MASTER (e.dragExportButton), nullptr, nullptr, "", { 232, 2, 66, 26 } },
            { MASTER (e.textureTypeBox), "", nullptr, "TEXTURE_TYPE", { 9, 869, 102, 20 } },
            { MASTER (e.textureAmountKnob), "TEXTURE_AMOUNT", nullptr, "TEXTURE_AMOUNT", { 10, 888, 48, 48 } },
            { MASTER (e.texturePitchKnob), "TEXTURE_PITCH", nullptr, "TEXTURE_PITCH", { 61, 888, 48, 48 } },
            { MASTER (e.masterSemitoneToggle), "", "Semi", "MASTER_PITCH_QUANT", { 807, 879, 42, 46 } },
            { MASTER (e.morphBalanceKnob), "MORPH_BALANCE", nullptr, "MORPH_BALANCE", { 952, 878, 48, 48 } },
            { MASTER (e.morphBlurKnob), "MORPH_BLUR", nullptr, "MORPH_BLUR", { 1006, 878, 48, 48 } },
            { MASTER (e.morphContrastKnob), "MORPH_CONTRAST", nullptr, "MORPH_CONTRAST", { 1060, 878, 48, 48 } },
            { MASTER (e.morphOnToggle), "", "ON", "MORPH_ENABLE", { 1081, 856, 30, 12 } },
            { MASTER (e.masterStopToggle), "", "STOP", "MASTER_STOP", { 902, 879, 37, 46 } },
            { MASTER (e.syncToggle), "", "SYNC", "SYNC", { 1070, 5, 50, 20 } },
            { MASTER (e.masterHarmonyButton), "", "HARM", "", { 1210, 860, 50, 70 } },
            { MASTER (e.randomAllButton), "", "RND ALL", "", { 372, 2, 66, 26 } },
            { MASTER (e.reverbTypeButton), "", "HALL", "", { 707, 879, 42, 46 } },   // a new processor's room
            { MASTER (e.undoRedoButton), "", "UNDO / REDO", "", { 1210, 5, 90, 20 } },
            { MASTER (*e.snapshotButtons[0]), nullptr, nullptr, "", { 445, 4, 42, 22 } },
            { MASTER (*e.snapshotButtons[1]), nullptr, nullptr, "", { 491, 4, 42, 22 } },
            { MASTER (*e.snapshotButtons[2]), nullptr, nullptr, "", { 537, 4, 42, 22 } },
            { MASTER (*e.snapshotButtons[3]), nullptr, nullptr, "", { 583, 4, 42, 22 } },
            { MASTER (*e.snapshotButtons[4]), nullptr, nullptr, "", { 629, 4, 42, 22 } },
            { MASTER (*e.snapshotButtons[5]), nullptr, nullptr, "", { 675, 4, 42, 22 } },
            { MASTER (*e.snapshotButtons[6]), nullptr, nullptr, "", { 721, 4, 42, 22 } },
            { MASTER (*e.snapshotButtons[7]), nullptr, nullptr, "", { 767, 4, 42, 22 } },
            { MASTER (e.snapshotGlideBar), "SNAPSHOT_GLIDE", nullptr, "SNAPSHOT_GLIDE", { 915, 4, 46, 22 } },
            { MASTER (e.snapshotMorphBar), "SNAPSHOT_MORPH", nullptr, "SNAPSHOT_MORPH", { 815, 4, 96, 22 } },
            { MASTER (e.monModButton), "MON_MOD", "MON / MOD", "", { 302, 2, 66, 26 } },
            { MASTER (e.presetBox), "", nullptr, "", { 72, 2, 136, 26 } },
            { MASTER (e.presetPreviousButton), "<", "<", "", { 52, 2, 16, 26 } },
            { MASTER (e.presetNextButton), ">", ">", "", { 212, 2, 16, 26 } },
            { MASTER (e.navPreviousButton), "NAV_PREV", "<", "", { 0, 164, 24, 116 } },
            { MASTER (e.navNextButton), "NAV_NEXT", ">", "", { 1326, 164, 24, 116 } },
            { MASTER (e.fileButton), "", "FILE", "", { 2, 2, 46, 26 } },
            { MASTER (e.addTrackButton), "", "+ TRACK", "", { 1270, 860, 70, 70 } },
        };
        return rows;
    }

    // The 40 controls of a track, in the order they are created.
    const std::vector<ControlRow>& trackTable()
    {
        // The reverse button's name has no '#', so every track's reverse button is expected to
        // carry the same name "REV".
        static const std::vector<ControlRow> rows {
            { TRACK (ghostButton), "GHOST_#", "", "", { 153, 207, 30, 30 } },
            { TRACK (clearButton), "", "CLR", "", { 267, 141, 67, 21 } },
            { TRACK (initButton), "", "INIT", "", { 8, 288, 89, 24 } },
            { TRACK (randomButton), "", "RND", "", { 99, 288, 89, 24 } },
            { TRACK (reverseButton), "REV", "REV", "REV_#", { 201, 141, 64, 21 } },
            { TRACK (muteButton), "MUTE_#", "M", "MUTE_#", { 3, 141, 64, 21 } },
            { TRACK (soloButton), "SOLO_#", "S", "SOLO_#", { 69, 141, 64, 21 } },
            { TRACK (sidechainFeedButton), "SC_FEED_#", "SC", "SC_FEED_#", { 135, 141, 64, 21 } },
            { TRACK (volumeFader), "VOL_#", nullptr, "VOL_#", { 283, 287, 49, 558 } },
            { TRACK (pitchKnob), "PITCH_#", nullptr, "PITCH_#", { 27, 367, 109, 46 } },
            { TRACK (stretchKnob), "STRETCH_#", nullptr, "STRETCH_#", { 136, 367, 110, 46 } },
            { TRACK (filterKnob), "FILT_#", nullptr, "FILT_#", { 7, 467, 137, 46 } },
            { TRACK (resonanceKnob), "RES_#", nullptr, "RES_#", { 144, 467, 137, 46 } },
            { TRACK (sendKnob), "SEND_#", nullptr, "SEND_#", { 7, 567, 137, 46 } },
            { TRACK (delaySendKnob), "DELAY_SEND_#", nullptr, "DELAY_SEND_#", { 144, 567, 137, 46 } },
            { TRACK (widthKnob), "WIDTH_#", nullptr, "WIDTH_#", { 144, 317, 137, 46 } },
            { TRACK (panKnob), "PAN_#", nullptr, "PAN_#", { 7, 317, 137, 46 } },
            { TRACK (fluxKnob), "FLUX_#", nullptr, "FLUX_#", { 7, 517, 137, 46 } },
            { TRACK (auraKnob), "AURA_#", nullptr, "AURA_#", { 144, 517, 137, 46 } },
            { TRACK (distortionTypeBox), "", nullptr, "DIST_TYPE_#", { 9, 427, 133, 26 } },
            { TRACK (distortionAmountKnob), "DIST_AMOUNT_#", nullptr, "DIST_AMOUNT_#", { 144, 417, 137, 46 } },
            { TRACK (stopTimeKnob), "STOP_TIME_#", nullptr, "STOP_TIME_#", { 163, 617, 78, 46 } },
            { TRACK (dividerKnob), "DIVIDER_#", nullptr, "DIVIDER_#", { 7, 617, 78, 46 } },
            { TRACK (dividerSmoothKnob), "DIVIDER_SMOOTH_#", nullptr, "DIVIDER_SMOOTH_#", { 85, 617, 78, 46 } },
            { TRACK (stutterRateKnob), "STUTTER_RATE_#", nullptr, "STUTTER_RATE_#", { 7, 667, 117, 46 } },
            { TRACK (stutterPositionKnob), "STUTTER_POS_#", nullptr, "STUTTER_POS_#", { 7, 717, 117, 46 } },
            { TRACK (stutterSizeKnob), "STUTTER_SIZE_#", nullptr, "STUTTER_SIZE_#", { 124, 667, 117, 46 } },
            { TRACK (stutterSpreadKnob), "STUTTER_SPREAD_#", nullptr, "STUTTER_SPREAD_#", { 124, 717, 117, 46 } },
            { TRACK (stopToggle), "", "STOP", "STOP_#", { 241, 617, 40, 20 } },
            { TRACK (stutterToggle), "", "STUTTER", "STUTTER_#", { 241, 667, 40, 20 } },
            { TRACK (semitoneToggle), "", "Semi", "PITCH_QUANT_#", { 246, 377, 35, 26 } },
            { TRACK (harmonyToggle), "", "HARM", "HARM_#", { 9, 369, 16, 42 } },
            { TRACK (sliceDivisionBox), "", nullptr, "SLICE_DIV_#", { 9, 775, 86, 24 } },
            { TRACK (sliceDecayKnob), "SLICE_DECAY_#", nullptr, "SLICE_DECAY_#", { 97, 767, 90, 40 } },
            { TRACK (sliceShiftKnob), "SLICE_SHIFT_#", nullptr, "SLICE_SHIFT_#", { 187, 767, 94, 40 } },
            { TRACK (editButton), "", "EDIT", "", { 9, 815, 64, 20 } },
            { TRACK (randomPatternButton), "", "R.PAT", "", { 77, 815, 64, 20 } },
            { TRACK (randomSlicesButton), "", "R.SLC", "", { 145, 815, 64, 20 } },
            { TRACK (morphAssignBox), "", nullptr, "MORPH_ASSIGN_#", { 190, 288, 90, 24 } },
            { TRACK (randomRowsButton), "", "R.AUTO", "", { 213, 815, 66, 20 } },
        };
        return rows;
    }

#undef MASTER
#undef TRACK

    // Replaces every '#'; for example, "VOL_#" for track 3 gives "VOL_3".
    juce::String forTrack (const char* pattern, int n) { return juce::String (pattern).replace ("#", juce::String (n)); }

    // Every parameter's normalised value, in the processor's order.
    std::vector<float> parameterValues (BrackwaterAudioProcessor& p)
    {
        std::vector<float> values;
        for (auto* parameter : p.getParameters())
            values.push_back (parameter->getValue());
        return values;
    }

    // The IDs of the parameters whose value differs between two readings.
    juce::StringArray changedParameters (BrackwaterAudioProcessor& p, const std::vector<float>& before)
    {
        juce::StringArray changed;
        const auto& parameters = p.getParameters();
        // Relies on the parameter list having the same order and size as when before was taken.
        // Every parameter is treated as a RangedAudioParameter, and the reference dynamic_cast
        // throws for any that is not.
        for (int i = 0; i < parameters.size(); ++i)
            if (parameters[i]->getValue() != before[(size_t) i])
                changed.add (dynamic_cast<juce::RangedAudioParameter&> (*parameters[i]).paramID);
        return changed;
    }

    // Moves a control as its user would, to a value away from where it stands.
    void moveControl (juce::Component& c)
    {
        // A slider below the middle of its travel goes to 0.8 of it, otherwise to 0.2, so it
        // always moves at least 0.3 of its length; for example, from 0.6 it goes to 0.2.
        // Components that are not sliders, buttons or combo boxes are not moved.
        if (auto* slider = dynamic_cast<juce::Slider*> (&c))
        {
            const double at = slider->valueToProportionOfLength (slider->getValue());
            slider->setValue (slider->proportionOfLengthToValue (at < 0.5 ? 0.8 : 0.2), juce::sendNotificationSync);
        }
        else if (auto* button = dynamic_cast<juce::Button*> (&c))
        {
            button->setToggleState (! button->getToggleState(), juce::sendNotificationSync);
        }
        else if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
        {
            // Item 0 jumps to the last item and any other item jumps to item 0; a box with a
            // single item does not change.
            box->setSelectedItemIndex (box->getSelectedItemIndex() == 0 ? box->getNumItems() - 1 : 0, juce::sendNotificationSync);
        }
    }

    // What a control shows of its parameter, as the parameter's normalised value.
    float shownValue (juce::Component& c, juce::RangedAudioParameter& p)
    {
        // A combo box maps its index evenly onto 0..1, so index 2 of 5 items shows 0.5. The -1 for
        // other components can never match a normalised value.
        if (auto* slider = dynamic_cast<juce::Slider*> (&c))
            return p.convertTo0to1 ((float) slider->getValue());
        if (auto* button = dynamic_cast<juce::Button*> (&c))
            return button->getToggleState() ? 1.0f : 0.0f;
        if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
            return box->getNumItems() > 1 ? (float) box->getSelectedItemIndex() / (float) (box->getNumItems() - 1) : 0.0f;
        return -1.0f;
    }

    // The editor's own child under a point, as a click there finds it.
    juce::Component* childAt (Editor& e, juce::Point<int> point)
    {
        auto* c = e.getComponentAt (point);
        while (c != nullptr && c->getParentComponent() != &e)
            c = c->getParentComponent();
        return c;
    }

    void checkControl (EditorRig& rig, juce::Component& c, const ControlRow& row, int n, bool laidOut)
    {
        auto& e = *rig.editor;
        // Every control must be a direct child of the editor, not nested in a panel.
        EXPECT_EQ (c.getParentComponent(), &e);
        if (row.name != nullptr)
        {
            EXPECT_EQ (c.getName(), forTrack (row.name, n));
        }
        if (row.text != nullptr)
        {
            auto* button = dynamic_cast<juce::Button*> (&c);
            // A failed ASSERT returns only from checkControl, so the loop still goes on to the
            // next row.
            ASSERT_NE (button, nullptr);
            EXPECT_EQ (button->getButtonText(), row.text);
        }

        if (laidOut)
        {
            // Track columns are 337 apart; for example, track 3's pitch knob at x 27 is expected
            // at x 701.
            const auto expected = row.bounds.translated (337 * (n - 1), 0);
            EXPECT_EQ (c.getBounds(), expected);
            EXPECT_TRUE (c.isVisible());
            bool clickable = false, childrenClickable = false;
            c.getInterceptsMouseClicks (clickable, childrenClickable);
            // Only controls that take clicks themselves are checked for being covered by another
            // child at their centre.
            if (clickable)
            {
                EXPECT_EQ (childAt (e, expected.getCentre()), &c) << "a click in its middle reaches another control";
            }
        }

        const juce::String id = forTrack (row.parameter, n);
        if (id.isEmpty())
            return;

        // The control moves exactly its own parameter...
        auto& p = rig.parameter (id);
        const auto before = parameterValues (rig.processor);
        moveControl (c);
        // Exactly one parameter must change, and it must be the bound one; a control that also
        // moves another parameter fails here.
        EXPECT_EQ (changedParameters (rig.processor, before), juce::StringArray (id));

        // ...and follows the host's change of it.
        const float other = p.getValue() < 0.5f ? 1.0f : 0.0f;
        p.setValueNotifyingHost (other);
        // Allows only for float rounding in the slider's conversion back to normalised form.
        EXPECT_NEAR (shownValue (c, p), p.getValue(), 1.0e-5f);
    }
}

// The whole design, control by control, at scale 1.0 with four tracks: tracks 1 to 4 in their
// columns 337 apart; the controls of tracks 5 to 8 hidden but bound all the same.
TEST (ControlTable, EveryControlHasItsNameParameterAndRectangle)
{
    // Builds an editor with four active tracks, which the 1350 x 940 layout assumes.
    EditorRig rig (4);
    auto& e = *rig.editor;
    ASSERT_EQ (e.getLocalBounds(), Rect (0, 0, 1350, 940));
    // An identity transform means child bounds are compared at scale 1.0.
    ASSERT_EQ (e.getTransform(), juce::AffineTransform());

    for (const auto& row : masterTable())
    {
        auto& c = row.component (e, 0);
        SCOPED_TRACE (juce::String ("master control ") + (row.name != nullptr ? row.name : "") + " "
                      + (row.text != nullptr ? row.text : "") + " " + row.parameter);
        // Master rows are checked as track 1, so their bounds are not shifted.
        checkControl (rig, c, row, 1, true);
    }

    for (int n = 1; n <= 8; ++n)
    {
        for (const auto& row : trackTable())
        {
            auto& c = row.component (e, n);
            SCOPED_TRACE ("track " + juce::String (n) + " " + forTrack (row.name, n) + " "
                          + (row.text != nullptr ? row.text : "") + " " + forTrack (row.parameter, n));
            // Tracks 5 to 8 skip the layout checks, but their names, texts and bindings are still
            // checked.
            checkControl (rig, c, row, n, n <= 4);
            if (n > 4)
            {
                EXPECT_FALSE (c.isVisible());
            }
        }
    }
}

// The LFO tabs, shown only in the MOD view: two columns of four left of the LFO panel.
TEST (ControlTable, TheLfoTabsSitInTwoColumnsInTheModView)
{
    EditorRig rig (4);
    auto& e = *rig.editor;
    // The tabs exist only in the MOD view, so the view is switched by clicking the MON / MOD
    // button first.
    rig.click (e.monModButton);
    ASSERT_TRUE (e.modView);

    for (int i = 0; i < 8; ++i)
    {
        auto& tab = e.lfoTabButtons[(size_t) i];
        // Tabs 0 to 3 form the left column and 4 to 7 the right, with a 23 px row pitch; for
        // example, i = 5 gives x 42, y 62.
        const Rect expected (i < 4 ? 12 : 42, 39 + 23 * (i % 4), 30, 19);
        EXPECT_EQ (tab.getName(), "") << i;
        EXPECT_EQ (tab.getButtonText(), juce::String (i + 1));
        EXPECT_EQ (tab.getBounds(), expected) << i;
        // Each tab's centre must reach the tab itself, so no other child covers it.
        EXPECT_EQ (childAt (e, expected.getCentre()), &tab) << i;
    }
}

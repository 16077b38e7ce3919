// What the musician does on the editor's own surface and on the knobs that report to it: the
// right-click LFO menu of a knob, retro grabs on the input monitor, selecting, seeking and the
// copy-and-paste menu on the lanes, and the ctrl-drag that moves one parameter of all tracks.
#include "editor/BrackwaterAudioProcessorEditor.h"

#include "editor/ControlParameter.h"

#include "engine/BrackwaterAudioProcessor.h"

#include <cmath>

namespace
{
    // Length of a retro grab for a click at u points from the input monitor's left edge, w
    // being its width: the cells "4 BAR", "2 BAR", "1 BAR", the unlabelled cell and the last
    // sixteenth of the monitor.
    float retroGrabBars (float u, float w)
    {
        if (u < 0.5f * w)     return 4.0f;
        if (u < 0.75f * w)    return 2.0f;
        if (u < 0.875f * w)   return 1.0f;
        if (u < 0.9375f * w)  return 0.5f;
        return 0.25f;
    }

    // A point's position around a lane's centre as a fraction of a turn, clockwise from
    // 12 o'clock: the mapping the lanes are drawn with.
    float fractionAround (juce::Point<float> centre, juce::Point<float> position)
    {
        const auto twoPi = juce::MathConstants<float>::twoPi;
        auto angle = std::atan2 (position.y - centre.y, position.x - centre.x) + juce::MathConstants<float>::halfPi;
        if (angle < 0.0f)
            angle += twoPi;
        return angle / twoPi;
    }

    const char* const lfoMenuItems[] { "LFO 1 (Orange)", "LFO 2 (Cyan)", "LFO 3 (Green)", "LFO 4 (Pink)",
                                       "LFO 5 (Yellow)", "LFO 6 (Purple)", "LFO 7 (Lime)", "LFO 8 (Azure)" };
}

//==============================================================================================
void BrackwaterAudioProcessorEditor::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        if (auto* slider = dynamic_cast<juce::Slider*> (e.originalComponent))
        {
            const auto name = controlParameterID (*slider);
            popups.showMenu (createAssignMenu (name), OwnedPopups::menuAt (*slider, e.getScreenPosition()),
                             [this, name] (int itemId) { handleAssignMenuResult (itemId, name); });
            return;
        }
    }

    // The editor's own surface counts, and a right press on a lane's ghost button: the button
    // takes only left clicks and leaves the right one to the lane under it.
    const bool onGhostButton = e.mods.isRightButtonDown() && isGhostButton (e.originalComponent);
    if (modulationOverlay.isVisible() || (e.originalComponent != this && ! onGhostButton))
        return;

    const auto event = e.getEventRelativeTo (this);

    if (! modView && requestRetroGrabAt (event.getPosition()))
        return;

    if (! laneStripArea.contains (event.getPosition()))
        return;

    const auto hit = findLaneAt (event.position);
    if (hit.lane < 0)
        return;

    if (event.mods.isRightButtonDown())
    {
        popups.showMenu (createLaneMenu(), OwnedPopups::menuAt (*this, e.getScreenPosition()),
                         [this, lane = hit.lane] (int itemId) { handleLaneMenuResult (itemId, lane); });
        return;
    }

    // The lane's state button selects its track; anywhere else on the lane is a seek.
    if (hit.distance < 0.3f * hit.radius)
    {
        if (hit.lane < numTracks)
            audioProcessor.selectedTrack = hit.lane;
        repaint();
        return;
    }

    seekLaneTo (hit, event.position);
}

bool BrackwaterAudioProcessorEditor::isGhostButton (const juce::Component* component) const
{
    for (const auto& controls : trackControls)
        if (component == &controls.ghostButton)
            return true;

    return false;
}

void BrackwaterAudioProcessorEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (e.originalComponent != this || ! laneStripArea.contains (e.getPosition()))
        return;

    const auto hit = findLaneAt (e.position);
    if (hit.lane >= 0)
        seekLaneTo (hit, e.position);
}

bool BrackwaterAudioProcessorEditor::requestRetroGrabAt (juce::Point<int> position)
{
    // Only the input monitor itself grabs. Its cells divide the monitor's width; a click below
    // the monitor (on the track buttons' row or the tops of the lanes of a tall window) is not
    // a grab.
    if (! monitorArea.contains (position))
        return false;

    audioProcessor.requestRetroGrab (retroGrabBars ((float) (position.x - monitorArea.getX()),
                                                    (float) monitorArea.getWidth()));
    return true;
}

BrackwaterAudioProcessorEditor::LaneHit BrackwaterAudioProcessorEditor::findLaneAt (juce::Point<float> position) const
{
    const auto& strip = laneStripArea;
    const int count = juce::jmin (audioProcessor.numActiveTracks.load(), (int) numTracks);
    if (count < 1)
        return {};

    const int laneWidth = strip.getWidth() / count;
    const int ringWidth = juce::jmax (laneWidth - 16, 0);
    const int ringHeight = juce::jmax (strip.getHeight() - 16, 0);
    const float radius = (float) juce::jmin (ringWidth, ringHeight) / 2.0f;

    for (int lane = 0; lane < count; ++lane)
    {
        const juce::Point<float> centre ((float) (strip.getX() + lane * laneWidth + 8 + ringWidth / 2),
                                         (float) (strip.getY() + 8 + ringHeight / 2));
        const float distance = centre.getDistanceFrom (position);
        if (distance <= radius)
            return { lane, centre, radius, distance };
    }

    return {};
}

void BrackwaterAudioProcessorEditor::seekLaneTo (const LaneHit& hit, juce::Point<float> position)
{
    // The position gesture works only while the track's divider is off.
    const juce::String n (hit.lane + 1);
    if (auto* divider = audioProcessor.apvts.getParameter ("DIVIDER_" + n))
        if (divider->getValue() > 0.001f)
            return;

    const float fraction = fractionAround (hit.centre, position);

    if (hit.lane < numTracks)
    {
        auto& track = audioProcessor.tracks[(size_t) hit.lane];
        const int length = track.length;
        if (length > 0)
            track.seekRequest = (double) length * (double) juce::jlimit (0.0f, 1.0f, fraction);
    }

    setParameterValue ("STUTTER_POS_" + n, fraction);
    repaint();
}

//==============================================================================================
juce::PopupMenu BrackwaterAudioProcessorEditor::createAssignMenu (const juce::String& controlName)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&modernLook);
    menu.addSectionHeader ("Assign LFO to " + controlName);

    for (int i = 0; i < numLfos; ++i)
        menu.addItem (i + 1, lfoMenuItems[i]);

    menu.addItem (9, "Clear All Modulation");
    return menu;
}

juce::PopupMenu BrackwaterAudioProcessorEditor::createLaneMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&modernLook);
    menu.addItem (1, "Copy Track Settings");
    menu.addItem (2, "Paste Track Settings", audioProcessor.clipboardFull.load());
    return menu;
}

void BrackwaterAudioProcessorEditor::handleLaneMenuResult (int itemId, int trackIndex)
{
    if (itemId == 1)
    {
        audioProcessor.copyTrackSettings (trackIndex);
    }
    else if (itemId == 2)
    {
        audioProcessor.pasteTrackSettings (trackIndex);
        repaint();
    }
}

//==============================================================================================
// Ctrl-drag across tracks. The attachment writes the dragged slider's own parameter first; the
// same change, in normalised units, then goes to the family's parameter of every other track,
// each from where it stood when the drag began and clamped at the ends of its range. Tracks
// beyond the active ones move too.

void BrackwaterAudioProcessorEditor::attachLinkedDrag (juce::Slider& slider, const juce::String& baseID)
{
    // Ctrl means a linked drag here, so it must not also switch the slider into the framework's
    // velocity mode, which moves it a fraction of a plain drag: the dragged knob follows the
    // mouse exactly as in a plain drag. The other keys that swap the mode keep doing so.
    slider.setVelocityModeParameters (1.0, 1, 0.0, true,
                                      (juce::ModifierKeys::Flags) (juce::ModifierKeys::ctrlAltCommandModifiers
                                                                   & ~juce::ModifierKeys::ctrlModifier));
    slider.onDragStart = [this, &slider, baseID] { beginLinkedDrag (slider, baseID); };
    slider.onValueChange = [this, &slider] { applyLinkedDrag (slider); };
    slider.onDragEnd = [this] { endLinkedDrag(); };
}

void BrackwaterAudioProcessorEditor::beginLinkedDrag (juce::Slider& slider, const juce::String& baseID)
{
    // Ctrl decides when the drag starts; pressing it later leaves an ordinary drag.
    if (! juce::ModifierKeys::getCurrentModifiers().isCtrlDown())
        return;

    linkedDrag = {};
    linkedDrag.active = true;
    linkedDrag.slider = &slider;
    linkedDrag.parameter = audioProcessor.apvts.getParameter (slider.getName());
    if (linkedDrag.parameter != nullptr)
        linkedDrag.startValue = linkedDrag.parameter->getValue();

    for (int k = 0; k < numTracks; ++k)
    {
        auto* parameter = audioProcessor.apvts.getParameter (baseID + juce::String (k + 1));
        linkedDrag.parameters[(size_t) k] = parameter;
        linkedDrag.startValues[(size_t) k] = parameter != nullptr ? parameter->getValue() : 0.0f;
    }
}

void BrackwaterAudioProcessorEditor::applyLinkedDrag (juce::Slider& slider)
{
    if (! linkedDrag.active || linkedDrag.slider != &slider)
        return;

    const float dragged = linkedDrag.parameter != nullptr ? linkedDrag.parameter->getValue() : 0.0f;
    const float delta = dragged - linkedDrag.startValue;

    for (int k = 0; k < numTracks; ++k)
    {
        auto* parameter = linkedDrag.parameters[(size_t) k];
        if (parameter == nullptr || parameter == linkedDrag.parameter)
            continue;

        const float target = juce::jlimit (0.0f, 1.0f, linkedDrag.startValues[(size_t) k] + delta);
        if (std::abs (target - parameter->getValue()) > 0.00001f)
            parameter->setValueNotifyingHost (target);
    }
}

void BrackwaterAudioProcessorEditor::endLinkedDrag()
{
    if (linkedDrag.active)
        linkedDrag = {};
}

// "DRAG WAV": each press renders the mix into a new numbered file of the temporary folder and
// drags it; with nothing to render it writes nothing and drags nothing.
#include "editor/DragExportButton.h"
#include "tests/editor/EditorTestRig.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/StateTestSupport.h"

#include <cstdlib>

namespace
{
    // Points JUCE's temporary folder (TMPDIR) at a scratch folder for the length of a test.
    struct TemporaryFolder
    {
        TemporaryFolder()
        {
            if (const char* old = std::getenv ("TMPDIR"))
                previous = old;
            setenv ("TMPDIR", scratch.folder.getFullPathName().toRawUTF8(), 1);
        }

        ~TemporaryFolder()
        {
            if (previous.isNotEmpty())
                setenv ("TMPDIR", previous.toRawUTF8(), 1);
            else
                unsetenv ("TMPDIR");
        }

        juce::StringArray fileNames() const
        {
            juce::StringArray names;
            for (const auto& file : scratch.folder.findChildFiles (juce::File::findFilesAndDirectories, false))
                names.add (file.getFileName());
            names.sort (false);
            return names;
        }

        test_audio::ScratchFolder scratch;
        juce::String previous;
    };

    // The button with its drag recorded; `realDrag` also hands the drag to the window system.
    struct RecordingDragButton : public DragExportButton
    {
        using DragExportButton::DragExportButton;

        bool startExternalDrag (const juce::File& file) override
        {
            dragged.add (file);
            const bool started = realDrag ? DragExportButton::startExternalDrag (file) : true;
            results.add (started);
            return started;
        }

        bool realDrag = false;
        juce::Array<juce::File> dragged;
        juce::Array<bool> results;
    };

    // A button alone in a window of its own, pressed through the window's peer as a hand would.
    struct ButtonWindow
    {
        explicit ButtonWindow (BrackwaterAudioProcessor& processor) : button (processor)
        {
            button.setBounds (100, 100, 70, 26);
            button.addToDesktop (0);
            button.setVisible (true);
        }

        ~ButtonWindow() { button.removeFromDesktop(); }

        void press (juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
        {
            auto* peer = button.getPeer();
            ASSERT_NE (peer, nullptr);
            const juce::Point<float> centre (35.0f, 13.0f);
            for (auto state : { juce::ModifierKeys(), mods, juce::ModifierKeys() })
                peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, centre, state,
                                        juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                        time += 20);
        }

        RecordingDragButton button;
        juce::int64 time = juce::Time::currentTimeMillis();
    };

    constexpr int loopFrames = 4800;

    // As a host prepares it: the rate first, then the preparation.
    void prepare (BrackwaterAudioProcessor& processor, double rate)
    {
        processor.setRateAndBufferSizeDetails (rate, 512);
        processor.prepareToPlay (rate, 512);
    }
}

TEST (DragExportButton, NextExportFileTakesTheFirstFreeName)
{
    const std::pair<juce::StringArray, const char*> table[] = {
        { {}, "Quindarel_Export_.wav" },
        { { "Quindarel_Export_.wav" }, "Quindarel_Export_(2).wav" },
        { { "Quindarel_Export_.wav", "Quindarel_Export_(2).wav" }, "Quindarel_Export_(3).wav" },
        { { "Quindarel_Export_.wav", "Quindarel_Export_(3).wav" }, "Quindarel_Export_(2).wav" },
        { { "Quindarel_Export_(2).wav" }, "Quindarel_Export_.wav" },
    };

    for (const auto& [existing, expected] : table)
    {
        test_audio::ScratchFolder scratch;
        for (const auto& name : existing)
            ASSERT_TRUE (scratch[name].create());
        EXPECT_EQ (DragExportButton::nextExportFile (scratch.folder), scratch[expected]) << existing.joinIntoString (", ");
    }
}

// Two presses leave two numbered files, each one cycle of the loop as 24-bit stereo at the render
// rate (the processor's, but at least 44100 Hz, where the cycle lasts as long as in the session),
// and drag each file as it is written.
TEST (DragExportButton, EachPressWritesANewNumberedFileAndDragsIt)
{
    struct Case
    {
        double processorRate, fileRate;
        int frames;
    };
    const Case cases[] = { { 48000.0, 48000.0, loopFrames }, { 22050.0, 44100.0, 2 * loopFrames } };

    for (const auto& [processorRate, fileRate, frames] : cases)
    {
        SCOPED_TRACE (processorRate);
        TemporaryFolder temporary;
        BrackwaterAudioProcessor processor;
        prepare (processor, processorRate);
        state_test::installLoop (processor, 1, loopFrames);

        ButtonWindow window (processor);
        window.press();
        window.press (juce::ModifierKeys::rightButtonModifier | juce::ModifierKeys::shiftModifier);

        const auto first = temporary.scratch["Quindarel_Export_.wav"];
        const auto second = temporary.scratch["Quindarel_Export_(2).wav"];
        EXPECT_EQ (temporary.fileNames(), juce::StringArray ({ "Quindarel_Export_(2).wav", "Quindarel_Export_.wav" }));
        EXPECT_EQ (window.button.dragged, juce::Array<juce::File> ({ first, second }));

        for (const auto& file : { first, second })
        {
            double rate = 0.0;
            int bits = 0;
            const auto audio = test_audio::readAudioFile (file, &rate, &bits);
            EXPECT_EQ (audio.getNumChannels(), 2) << file.getFileName();
            EXPECT_EQ (audio.getNumSamples(), frames) << file.getFileName();
            EXPECT_EQ (bits, 24) << file.getFileName();
            EXPECT_EQ (rate, fileRate) << file.getFileName();
            EXPECT_GT (audio.getMagnitude (0, audio.getNumSamples()), 0.01f) << file.getFileName();
        }
    }
}

// With no loop in any active track the render writes nothing, and a drag of a path with no file
// behind it is never started; a loop in a track beyond the active ones does not count.
TEST (DragExportButton, NothingIsWrittenOrDraggedWithoutALoopInAnActiveTrack)
{
    TemporaryFolder temporary;
    BrackwaterAudioProcessor processor;
    prepare (processor, 48000.0);
    state_test::installLoop (processor, 5, loopFrames);

    ButtonWindow window (processor);
    window.press();
    window.press();

    EXPECT_TRUE (temporary.fileNames().isEmpty()) << temporary.fileNames().joinIntoString (", ");
    EXPECT_TRUE (window.button.dragged.isEmpty());
    EXPECT_EQ (window.button.renderToTemporaryFile(), juce::File());

    // The editor's own button, pressed in the header, behaves alike.
    EditorRig rig;
    prepare (rig.processor, 48000.0);
    rig.click (rig.editor->dragExportButton);
    EXPECT_TRUE (temporary.fileNames().isEmpty()) << temporary.fileNames().joinIntoString (", ");
}

// The press hands the written file to the window system's drag (XDND on X11), which takes it on.
TEST (DragExportButton, APressStartsTheWindowSystemsDragOfTheFile)
{
    TemporaryFolder temporary;
    BrackwaterAudioProcessor processor;
    prepare (processor, 48000.0);
    state_test::installLoop (processor, 0, loopFrames);

    ButtonWindow window (processor);
    window.button.realDrag = true;
    window.press();

    ASSERT_EQ (window.button.dragged.size(), 1);
    EXPECT_TRUE (window.button.dragged[0].existsAsFile());
    EXPECT_EQ (window.button.results, juce::Array<bool> ({ true }));
}

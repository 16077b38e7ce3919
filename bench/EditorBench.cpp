// What keeping the editor open costs the message thread: the window at 1350 x 940 points at
// scale 1.0 or 1.25, four or eight tracks playing loops, modulated knobs, in the input monitor
// view or the MOD view (arguments: scale in percent, tracks, MOD view). The editor sits in a
// real window (run the benchmark under a display, e.g. xvfb-run); its 60 Hz timer is driven
// here tick by tick, and each tick's repaints are rendered at once, as the window system's
// repaint pass would. The audio the loops play is processed between ticks and not counted.
#include "bench/BenchClock.h"
#include "editor/BrackwaterAudioProcessorEditor.h"
#include "engine/BrackwaterAudioProcessor.h"
#include "tests/support/LoopScene.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

namespace juce
{
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    // An editor that counts the frames it paints, so that a repaint the window system held back
    // is noticed instead of being measured as free.
    struct CountingEditor : BrackwaterAudioProcessorEditor
    {
        using BrackwaterAudioProcessorEditor::BrackwaterAudioProcessorEditor;
        void paint (juce::Graphics& g) override
        {
            ++paints;
            BrackwaterAudioProcessorEditor::paint (g);
        }
        int paints = 0;
    };

    int ignoreXError (Display*, XErrorEvent*) { return 0; }

    // The host's window: as the VST3 client does, a plain component in a window of its own
    // holds the editor, which carries its scale as a transform, and follows the editor's size.
    struct HostWindow : juce::Component
    {
        void childBoundsChanged (juce::Component* child) override
        {
            if (child != nullptr)
                setSize (child->getBoundsInParent().getWidth(), child->getBoundsInParent().getHeight());
        }
    };

    void deliverPendingMessages()
    {
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
    }

    // The processor in use and its editor open in a window.
    struct OpenEditor
    {
        OpenEditor (float scale, int tracks, bool modView)
        {
            XSetErrorHandler (ignoreXError);
            processor.guiScale = scale;
            loop_scene::bringToLife (processor, tracks);
            loop_scene::run (processor, 100);

            editor = std::make_unique<CountingEditor> (processor);
            window.addAndMakeVisible (*editor);
            window.childBoundsChanged (editor.get());
            window.setTopLeftPosition (0, 0);
            window.addToDesktop (0);
            window.setVisible (true);
            editor->stopTimer();          // ticks come from the benchmark
            editor->timerCallback();      // the first tick in a window applies the scale and size
            if (modView)
                editor->monModButton.setToggleState (true, juce::sendNotification);   // its click handler, at once
            deliverPendingMessages();
            renderFrame();
        }

        ~OpenEditor()
        {
            window.removeFromDesktop();
            window.removeChildComponent (editor.get());
            editor = nullptr;
            deliverPendingMessages();
        }

        // Renders the repaints asked for since the last frame. The window system holds a repaint
        // back while its previous picture is still on the way to the screen; such a frame is
        // rendered again once the picture has arrived.
        void renderFrame()
        {
            const int before = editor->paints;
            for (int attempt = 0; attempt < 20 && editor->paints == before; ++attempt)
            {
                window.getPeer()->performAnyPendingRepaintsNow();
                deliverPendingMessages();
                if (editor->paints == before)
                    juce::Thread::sleep (1);
            }
        }

        // One tick of the editor's 60 Hz timer and the sidechain meter's own timer.
        void tick()
        {
            editor->timerCallback();
            editor->sidechainMeter.repaint();
        }

        BrackwaterAudioProcessor processor;
        HostWindow window;
        std::unique_ptr<CountingEditor> editor;
    };

    bool haveDisplay (benchmark::State& state)
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
            return true;
        state.SkipWithError ("needs a display: run under xvfb-run");
        return false;
    }

    std::unique_ptr<OpenEditor> openFor (benchmark::State& state)
    {
        state.SetLabel ((juce::String (state.range (0)) + " %, " + juce::String (state.range (1)) + " tracks, "
                        + (state.range (2) != 0 ? "MOD view" : "input monitor")).toStdString());
        return std::make_unique<OpenEditor> ((float) state.range (0) / 100.0f, (int) state.range (1), state.range (2) != 0);
    }

    void windowsInUse (benchmark::internal::Benchmark* b)
    {
        b->Args ({ 100, 4, 0 })->Args ({ 125, 4, 0 })->Args ({ 100, 8, 1 })->Args ({ 125, 8, 1 });
    }
}

// One full paint of the whole window.
static void BM_EditorFullPaint (benchmark::State& state)
{
    if (! haveDisplay (state))
        return;

    auto open = openFor (state);
    double cpu = 0.0;
    int64_t frames = 0;

    for (auto _ : state)
    {
        const double start = threadCpuSeconds();
        open->editor->repaint();
        open->renderFrame();
        cpu += threadCpuSeconds() - start;
        ++frames;
    }

    state.counters["ms_per_paint"] = frames > 0 ? 1000.0 * cpu / (double) frames : 0.0;
}
BENCHMARK (BM_EditorFullPaint)->Name ("editor_full_paint")->Apply (windowsInUse)->Unit (benchmark::kMillisecond)->UseRealTime();

// One second of 60 Hz ticks with their repaints: the share of one core that the open window
// costs. With `wholeWindow` every tick repaints the whole window instead of what changed, the
// cost the partial repaints save.
static void openOneSecond (benchmark::State& state, bool wholeWindow)
{
    if (! haveDisplay (state))
        return;

    auto open = openFor (state);
    const int paintsBefore = open->editor->paints;
    constexpr int ticksPerSecond = 60;
    double cpu = 0.0;
    int64_t seconds = 0;
    int blocksDue = 0;

    for (auto _ : state)
    {
        for (int tick = 0; tick < ticksPerSecond; ++tick)
        {
            // The audio of one sixtieth of a second, not counted.
            blocksDue += (int) loop_scene::sampleRate;
            const int blocks = blocksDue / (ticksPerSecond * loop_scene::blockSize);
            blocksDue -= blocks * ticksPerSecond * loop_scene::blockSize;
            loop_scene::run (open->processor, blocks);

            const double start = threadCpuSeconds();
            open->tick();
            if (wholeWindow)
                open->editor->repaint();
            open->renderFrame();
            cpu += threadCpuSeconds() - start;
        }
        ++seconds;
    }

    state.counters["core_percent"] = seconds > 0 ? 100.0 * cpu / (double) seconds : 0.0;
    state.counters["paints_per_tick"] = seconds > 0 ? (double) (open->editor->paints - paintsBefore) / (double) (seconds * ticksPerSecond) : 0.0;
}

static void BM_EditorOpenOneSecond (benchmark::State& state) { openOneSecond (state, false); }
BENCHMARK (BM_EditorOpenOneSecond)->Name ("editor_open_one_second")->Apply (windowsInUse)->Unit (benchmark::kMillisecond)->UseRealTime();

static void BM_EditorOpenOneSecondWholeWindow (benchmark::State& state) { openOneSecond (state, true); }
BENCHMARK (BM_EditorOpenOneSecondWholeWindow)->Name ("editor_open_one_second_whole_window")->Apply (windowsInUse)->Unit (benchmark::kMillisecond)->UseRealTime();

#include "tests/support/AudioFiles.h"
#include "tests/support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

// A record trigger moves a track one transport state on when its parameter changes between two
// blocks. A load restores the triggers with the rest of the setting, and must not count as such
// a change: a loop loaded while the live input plays stays the loop that was saved, its track
// plays, and only a press made after the load starts an overdub.
namespace
{
    constexpr double rate = 8000.0;
    constexpr int blockSize = 256;
    constexpr int blocksPerSecond = (int) (rate / blockSize) + 1;

    juce::AudioBuffer<float> makeLoop (int frames, double cyclesPerFrame)
    {
        return test_audio::makeSignal (2, frames, cyclesPerFrame);
    }

    // One plug-in instance as a host runs it, with noise at its input.
    struct Instance
    {
        explicit Instance (bool prepared = true)
            : processor (std::make_unique<BrackwaterAudioProcessor>())
        {
            playHead.info.setBpm (120.0);
            playHead.info.setIsPlaying (false);
            processor->setPlayHead (&playHead);
            if (prepared)
                prepare();
        }

        BrackwaterAudioProcessor& p() { return *processor; }

        void prepare()
        {
            processor->setRateAndBufferSizeDetails (rate, blockSize);
            processor->prepareToPlay (rate, blockSize);
        }

        void run (int blocks, bool noisy = true)
        {
            const int channels = juce::jmax (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
            juce::AudioBuffer<float> buffer (channels, blockSize);
            juce::MidiBuffer midi;
            for (int b = 0; b < blocks; ++b)
            {
                buffer.clear();
                if (noisy)
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < blockSize; ++i)
                            buffer.setSample (ch, i, noise.nextFloat() - 0.5f);
                processor->processBlock (buffer, midi);
                processor->releaseRetiredBuffers();
            }
        }

        // A loop playing on the track, installed by one silent block.
        void play (int track, const juce::AudioBuffer<float>& loop)
        {
            processor->tracks[(size_t) track].setLoopBuffer (loop);
            run (1, false);
            ASSERT_EQ (state (track), 3);
        }

        // One click on the track's state button, and one silent block to take it.
        void press (int track)
        {
            auto* trigger = processor->apvts.getParameter ("TRIG_" + juce::String (track + 1));
            trigger->setValueNotifyingHost (trigger->getValue() > 0.5f ? 0.0f : 1.0f);
            run (1, false);
        }

        int state (int track) { return processor->tracks[(size_t) track].playState; }

        // The loop the track will play, over its length.
        juce::AudioBuffer<float> loop (int track)
        {
            auto& t = processor->tracks[(size_t) track];
            const auto newest = t.getNewestBuffer();
            const int length = t.length;
            juce::AudioBuffer<float> copy (2, newest != nullptr ? length : 0);
            for (int ch = 0; ch < copy.getNumChannels(); ++ch)
                copy.copyFrom (ch, 0, newest->buffer, ch, 0, length);
            return copy;
        }

        juce::MemoryBlock state()
        {
            juce::MemoryBlock blob;
            processor->getStateInformation (blob);
            return blob;
        }

        TestPlayHead playHead;
        std::unique_ptr<BrackwaterAudioProcessor> processor;
        juce::Random noise { 1234 };
    };

    bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumSamples() != b.getNumSamples() || a.getNumChannels() != b.getNumChannels())
            return false;
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;
        return true;
    }

    // What the load carries: a setting saved while track 1 overdubs (its trigger left on) and one
    // saved while it plays (trigger off), each loaded where the trigger stands the other way.
    enum class Saved { overdubbing, playing };

    // The instance that saves, in the given state.
    std::unique_ptr<Instance> makeSource (Saved saved)
    {
        auto source = std::make_unique<Instance>();
        source->play (0, makeLoop (12000, 0.013));
        if (saved == Saved::overdubbing)
        {
            source->press (0);
            EXPECT_EQ (source->state (0), 4);
        }
        return source;
    }

    // The instance that loads: fresh (trigger off) for a setting saved while overdubbing, else one
    // whose track 1 overdubs (trigger on).
    std::unique_ptr<Instance> makeTarget (Saved saved, bool prepared = true)
    {
        auto target = std::make_unique<Instance> (prepared);
        if (saved == Saved::playing)
        {
            target->play (0, makeLoop (15000, 0.007));
            target->press (0);
            EXPECT_EQ (target->state (0), 4);
        }
        return target;
    }

    // A loaded instance, after a second of noise at its input: track 1 plays `expected`, and
    // one click on its state button starts an overdub.
    void expectLoadedLoopKept (Instance& target, const juce::AudioBuffer<float>& expected)
    {
        ASSERT_GT (expected.getNumSamples(), 0);
        target.run (blocksPerSecond);
        EXPECT_EQ (target.state (0), 3);
        EXPECT_TRUE (identical (target.loop (0), expected)) << "the live input reached the loaded loop";

        target.press (0);
        EXPECT_EQ (target.state (0), 4) << "a click after the load no longer starts an overdub";
    }
}

//==============================================================================================
// Every load path, with the trigger saved on and off.
TEST (BulkParameterWrites, ALoadNeverStartsOrEndsAnOverdub)
{
    test_audio::ScratchFolder scratch;

    struct LoadPath
    {
        const char* name;
        bool loadsBeforePreparing;
        std::function<void (Instance& source, Instance& target)> load;
    };

    const LoadPath paths[] {
        { "host state, then prepared", true, [] (Instance& source, Instance& target)
          {
              const auto blob = source.state();
              target.p().setStateInformation (blob.getData(), (int) blob.getSize());
              target.prepare();
          } },
        { "host state while prepared", false, [] (Instance& source, Instance& target)
          {
              const auto blob = source.state();
              target.p().setStateInformation (blob.getData(), (int) blob.getSize());
          } },
        { "preset file", false, [&scratch] (Instance& source, Instance& target)
          {
              const auto file = scratch["Load.kestrel"];
              ASSERT_TRUE (source.p().savePresetFile (file).wasOk());
              ASSERT_TRUE (target.p().loadPresetFile (file));
          } },
        { "next preset", false, [&scratch] (Instance& source, Instance& target)
          {
              const auto folder = scratch["Folder"];
              folder.createDirectory();
              ASSERT_TRUE (source.p().savePresetFile (folder.getChildFile ("Step.kestrel")).wasOk());
              target.p().setPresetFolder (folder);
              ASSERT_TRUE (target.p().loadNextPreset());
          } },
    };

    for (const auto& path : paths)
    {
        for (const auto saved : { Saved::overdubbing, Saved::playing })
        {
            SCOPED_TRACE (juce::String (path.name) + (saved == Saved::overdubbing ? ", saved overdubbing" : ", saved playing"));

            auto source = makeSource (saved);
            // A host loads into a fresh instance before it prepares it, and re-prepares one that ran.
            auto target = makeTarget (saved, ! (path.loadsBeforePreparing && saved == Saved::overdubbing));
            path.load (*source, *target);

            // The loop as the load left it (the preset's samples are 24-bit), before any block ran.
            const auto loaded = target->loop (0);
            EXPECT_EQ (loaded.getNumSamples(), 12000);
            expectLoadedLoopKept (*target, loaded);
        }
    }
}

// The other writers of many parameter values at once: a snapshot recall (at once and with a
// glide), a paste of another track's settings and an older host state of parameters only. Each
// writes track 1's trigger the other way while the track plays its loop.
TEST (BulkParameterWrites, RecallsPastesAndOlderStatesLeaveTheTransportAlone)
{
    struct Writer
    {
        const char* name;
        std::function<void (Instance&)> prepare; // runs with track 1 playing, trigger off
        std::function<void (Instance&)> write;
    };

    const auto storeWithTriggerOn = [] (Instance& target)
    {
        target.press (0);
        target.p().storeSnapshot (2);
        target.press (0);
    };

    const Writer writers[] {
        { "snapshot recall", storeWithTriggerOn, [] (Instance& target) { target.p().recallSnapshot (2); } },
        { "snapshot recall with a glide", [&] (Instance& target)
          {
              storeWithTriggerOn (target);
              target.p().apvts.getParameter ("SNAPSHOT_GLIDE")->setValueNotifyingHost (0.2f);
          },
          [] (Instance& target) { target.p().recallSnapshot (2); } },
        { "paste of track settings", [] (Instance& target)
          {
              target.play (1, makeLoop (12000, 0.021));
              target.press (1);
              target.p().copyTrackSettings (1);
          },
          [] (Instance& target) { target.p().pasteTrackSettings (0); } },
        { "older host state", [] (Instance&) {}, [] (Instance& target)
          {
              juce::XmlElement xml (target.p().apvts.state.getType().toString());
              auto* trigger = xml.createNewChildElement ("PARAM");
              trigger->setAttribute ("id", "TRIG_1");
              trigger->setAttribute ("value", 1.0);
              juce::MemoryBlock blob;
              juce::AudioProcessor::copyXmlToBinary (xml, blob);
              target.p().setStateInformation (blob.getData(), (int) blob.getSize());
          } },
    };

    for (const auto& writer : writers)
    {
        SCOPED_TRACE (writer.name);
        Instance target;
        target.play (0, makeLoop (12000, 0.011));
        writer.prepare (target);
        ASSERT_EQ (target.state (0), 3);
        ASSERT_LT (target.p().apvts.getRawParameterValue ("TRIG_1")->load(), 0.5f);

        writer.write (target);
        ASSERT_GT (target.p().apvts.getRawParameterValue ("TRIG_1")->load(), 0.5f) << "the writer did not restore the trigger";

        const auto loaded = target.loop (0);
        EXPECT_EQ (loaded.getNumSamples(), 12000);
        expectLoadedLoopKept (target, loaded);
    }
}

// A host loads states on its own thread while its audio thread runs with noise at the input: the
// block that first sees the loaded trigger must already take it as the baseline, whenever it
// comes. Loads alternate between a state saved while overdubbing and one saved while playing,
// so that every load turns the trigger over.
TEST (BulkParameterWrites, LoadsRacingTheAudioThreadNeverOverdub)
{
    auto overdubbing = makeSource (Saved::overdubbing);
    auto playing = makeSource (Saved::playing);
    const juce::MemoryBlock states[] { overdubbing->state(), playing->state() };
    const juce::AudioBuffer<float> loops[] { overdubbing->loop (0), playing->loop (0) };

    Instance target;
    target.run (1);

    std::atomic<bool> stop { false };
    std::atomic<int> blocksRun { 0 };
    std::thread audio ([&]
    {
        const int channels = juce::jmax (target.p().getTotalNumInputChannels(), target.p().getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;
        juce::Random noise (99);
        while (! stop.load())
        {
            buffer.clear();
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, noise.nextFloat() - 0.5f);
            target.p().processBlock (buffer, midi);
            ++blocksRun;
        }
    });

    // Waits for the audio thread to run the given number of blocks, letting the replaced loops
    // go meanwhile as the processor's timer would.
    const auto waitForBlocks = [&] (int count)
    {
        const int until = blocksRun.load() + count;
        while (blocksRun.load() < until)
        {
            target.p().releaseRetiredBuffers();
            std::this_thread::yield();
        }
    };

    // Each load is checked a few blocks on, while the audio thread goes on running.
    constexpr int loads = 40;
    int spoiled = 0;
    for (int load = 0; load < loads; ++load)
    {
        const auto& blob = states[load % 2];
        target.p().setStateInformation (blob.getData(), (int) blob.getSize());
        waitForBlocks (2 + load % 3);
        if (target.state (0) != 3 || ! identical (target.loop (0), loops[load % 2]))
            ++spoiled;
    }
    EXPECT_EQ (spoiled, 0) << "loads that came back overdubbing";

    // The last load (a state saved while playing) has a second of input to spoil its loop.
    waitForBlocks (blocksPerSecond);
    stop = true;
    audio.join();
    target.p().releaseRetiredBuffers();

    EXPECT_EQ (target.state (0), 3);
    EXPECT_TRUE (identical (target.loop (0), loops[(loads - 1) % 2])) << "the live input reached the loaded loop";

    target.press (0);
    EXPECT_EQ (target.state (0), 4);
}

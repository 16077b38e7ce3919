#include "tests/support/AudioFiles.h"
#include "tests/support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

// A record trigger moves a track one transport state on when its parameter changes between two
// blocks, and a clear button clears it when its parameter rises; their values mean nothing by
// themselves. Every press made by the user or the host steps its track exactly once, whatever
// else is written in the same block: a snapshot recall or morph, a paste, a randomise or a reset
// leaves the toggles alone, and a load restores them without the restore counting as a press.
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
TEST (RecordToggles, ALoadNeverStartsOrEndsAnOverdub)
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
// glide) and a paste of another track's settings, each from a setting whose track 1 trigger
// stands the other way, leave the trigger as it is; an older host state of parameters only
// restores it. None moves the transport while the track plays its loop.
TEST (RecordToggles, RecallsPastesAndOlderStatesLeaveTheTransportAlone)
{
    struct Writer
    {
        const char* name;
        bool restoresTrigger;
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
        { "snapshot recall", false, storeWithTriggerOn, [] (Instance& target) { target.p().recallSnapshot (2); } },
        { "snapshot recall with a glide", false, [&] (Instance& target)
          {
              storeWithTriggerOn (target);
              target.p().apvts.getParameter ("SNAPSHOT_GLIDE")->setValueNotifyingHost (0.2f);
          },
          [] (Instance& target) { target.p().recallSnapshot (2); } },
        { "paste of track settings", false, [] (Instance& target)
          {
              target.play (1, makeLoop (12000, 0.021));
              target.press (1);
              target.p().copyTrackSettings (1);
          },
          [] (Instance& target) { target.p().pasteTrackSettings (0); } },
        { "older host state", true, [] (Instance&) {}, [] (Instance& target)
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
        EXPECT_EQ (target.p().apvts.getRawParameterValue ("TRIG_1")->load() > 0.5f, writer.restoresTrigger);

        const auto loaded = target.loop (0);
        EXPECT_EQ (loaded.getNumSamples(), 12000);
        expectLoadedLoopKept (target, loaded);
    }
}

namespace
{
    const juce::String toggleIds[] { "TRIG_1", "CLEAR_1" };

    float raw (Instance& instance, const juce::String& id) { return instance.p().apvts.getRawParameterValue (id)->load(); }

    void setPlain (Instance& instance, const juce::String& id, float plain)
    {
        auto* parameter = instance.p().apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }

    // A host's press of a momentary button: the clear button rises from 0.
    void pressClear (Instance& instance, int track) { setPlain (instance, "CLEAR_" + juce::String (track + 1), 1.0f); }

    // The record trigger's press as the state button makes it: the value turns over.
    void pressRecord (Instance& instance, int track)
    {
        const auto id = "TRIG_" + juce::String (track + 1);
        setPlain (instance, id, raw (instance, id) > 0.5f ? 0.0f : 1.0f);
    }
}

// A press made in the same block as any bulk write, before or after it, steps its track once. The
// setting each writer brings differs from the present one in the pressed toggle wherever it can:
// the slots and the copied track were taken with track 1's trigger and clear button on, and the
// loads carry both values of each.
TEST (RecordToggles, APressInTheBlockOfABulkWriteStepsItsTrackOnce)
{
    test_audio::ScratchFolder scratch;

    enum class Press { record, clear };

    // Every instance: slots 0 and 1 stored with track 1's toggles on (its filter at 0.2 and 0.8),
    // track 2's settings copied with its toggles on, then every toggle back off. For a clear,
    // track 1 plays a loop; for a record it is empty.
    const auto makeInstance = [] (Press press)
    {
        auto instance = std::make_unique<Instance>();
        auto& p = instance->p();
        for (const auto& id : { "TRIG_1", "CLEAR_1", "TRIG_2", "CLEAR_2" })
            setPlain (*instance, id, 1.0f);
        setPlain (*instance, "FILT_1", 0.2f);
        p.storeSnapshot (0);
        setPlain (*instance, "FILT_1", 0.8f);
        p.storeSnapshot (1);
        p.copyTrackSettings (1);
        p.morphSlotA = 0;
        p.morphSlotB = 1;
        for (const auto& id : { "TRIG_1", "CLEAR_1", "TRIG_2", "CLEAR_2" })
            setPlain (*instance, id, 0.0f);
        // Tracks 1 and 2 were recording; they start empty.
        p.requestClearTrack (0);
        p.requestClearTrack (1);
        instance->run (1, false);
        if (press == Press::clear)
            instance->play (0, makeLoop (12000, 0.013));
        EXPECT_EQ (instance->state (0), press == Press::clear ? 3 : 0);
        return instance;
    };

    // A setting to load: track 1 as the press expects it (a loop to clear, nothing to record
    // into) with the pressed toggle saved at `savedOn`.
    const auto savedSetting = [] (Press press, bool savedOn)
    {
        Instance source (false);
        if (press == Press::clear)
            source.p().tracks[0].setLoopBuffer (makeLoop (9000, 0.017));
        setPlain (source, press == Press::record ? "TRIG_1" : "CLEAR_1", savedOn ? 1.0f : 0.0f);
        return source.state();
    };

    struct Writer
    {
        juce::String name;
        std::function<void (Instance&, Press)> write;
    };

    std::vector<Writer> writers {
        { "morph move", [] (Instance& t, Press) { t.p().morphSnapshots (0.3f); } },
        { "recall of a stored slot", [] (Instance& t, Press) { t.p().recallSnapshot (1); } },
        { "recall of a stored slot with a glide", [] (Instance& t, Press)
          {
              setPlain (t, "SNAPSHOT_GLIDE", 1.0f);
              t.p().recallSnapshot (0);
          } },
        { "recall of an empty slot", [] (Instance& t, Press) { t.p().recallSnapshot (5); } },
        { "recall of an empty slot by its trigger", [] (Instance& t, Press)
          {
              setPlain (t, "SNAP_TRIG_6", 1.0f);
              t.p().timerCallback();
          } },
        { "paste of track settings", [] (Instance& t, Press) { t.p().pasteTrackSettings (0); } },
        { "randomise", [] (Instance& t, Press) { t.p().randomizeTrack (0); } },
        { "harmonise", [] (Instance& t, Press) { t.p().harmonizeTracks(); } },
        { "track reset", [] (Instance& t, Press) { t.p().resetTrackParameters (0); } },
    };

    for (const bool savedOn : { false, true })
    {
        const juce::String saved (savedOn ? ", toggle saved on" : ", toggle saved off");
        writers.push_back ({ "host state" + saved, [=] (Instance& t, Press press)
                             {
                                 const auto blob = savedSetting (press, savedOn);
                                 t.p().setStateInformation (blob.getData(), (int) blob.getSize());
                             } });
        writers.push_back ({ "preset file" + saved, [=, &scratch] (Instance& t, Press press)
                             {
                                 const auto blob = savedSetting (press, savedOn);
                                 Instance source (false);
                                 source.p().setStateInformation (blob.getData(), (int) blob.getSize());
                                 const auto file = scratch["Pressed.kestrel"];
                                 ASSERT_TRUE (source.p().savePresetFile (file).wasOk());
                                 ASSERT_TRUE (t.p().loadPresetFile (file));
                             } });
    }

    for (const auto& writer : writers)
    {
        for (const auto press : { Press::record, Press::clear })
        {
            for (const bool pressFirst : { true, false })
            {
                SCOPED_TRACE (writer.name + (press == Press::record ? ", record" : ", clear")
                              + (pressFirst ? ", press before the write" : ", press after the write"));

                // A clear button already up when the load ends cannot be pressed up again.
                const bool loadsClearOn = writer.name.contains ("saved on");
                if (press == Press::clear && ! pressFirst && loadsClearOn)
                    continue;

                auto instance = makeInstance (press);
                auto& t = *instance;
                const auto doPress = [&] { press == Press::record ? pressRecord (t, 0) : pressClear (t, 0); };

                if (pressFirst)
                    doPress();
                writer.write (t, press);
                if (! pressFirst)
                    doPress();
                t.run (1);

                if (press == Press::clear)
                {
                    EXPECT_EQ (t.state (0), 0) << "the clear was lost";
                    EXPECT_EQ (t.p().tracks[0].length.get(), 0);
                    continue;
                }

                // The take runs ten blocks more; the next press ends it as a loop of its blocks.
                EXPECT_EQ (t.state (0), 2) << "the press started no recording";
                if (t.state (0) != 2)
                    continue;
                t.run (10);
                pressRecord (t, 0);
                t.run (1);
                EXPECT_EQ (t.state (0), 3);
                EXPECT_EQ (t.p().tracks[0].length.get(), 11 * blockSize);
            }
        }
    }
}

// A host presses the record trigger and the clear button by turning their values over, as its
// automation lane does; a snapshot recall or morph between two of its presses must leave the
// values where the host put them, so that its next press is a change again.
TEST (RecordToggles, RecallsAndMorphsBetweenHostPressesKeepTheHostsValues)
{
    struct Writer
    {
        const char* name;
        std::function<void (Instance&)> write;
    };

    const Writer writers[] {
        { "recall", [] (Instance& t) { t.p().recallSnapshot (0); } },
        { "recall with a glide", [] (Instance& t)
          {
              setPlain (t, "SNAPSHOT_GLIDE", 0.5f);
              t.p().recallSnapshot (0);
              for (int tick = 0; tick < 20; ++tick)
                  t.p().timerCallback();
          } },
        { "morph", [] (Instance& t)
          {
              t.p().morphSlotA = 0;
              t.p().morphSlotB = 1;
              for (const float x : { 0.2f, 0.6f, 1.0f })
                  t.p().morphSnapshots (x);
          } },
    };

    for (const auto& writer : writers)
    {
        SCOPED_TRACE (writer.name);

        // Record: slots stored while track 2 was idle; the host presses at its value 1, the
        // writer runs during the take, the host's press back to 0 ends the take.
        {
            Instance t;
            t.p().storeSnapshot (0);
            t.p().storeSnapshot (1);
            setPlain (t, "TRIG_2", 1.0f);
            t.run (4);
            ASSERT_EQ (t.state (1), 2);
            writer.write (t);
            EXPECT_GT (raw (t, "TRIG_2"), 0.5f) << "the writer moved the host's trigger";
            t.run (4);
            setPlain (t, "TRIG_2", 0.0f);
            t.run (1);
            EXPECT_EQ (t.state (1), 3) << "the host's press did not end the take";
            EXPECT_EQ (t.p().tracks[1].length.get(), 8 * blockSize);
        }

        // Overdub: slots stored while track 1's trigger was on; a recall while it plays, then
        // the host's two presses overdub and stop again.
        {
            Instance t;
            t.play (0, makeLoop (12000, 0.011));
            setPlain (t, "TRIG_1", 1.0f);
            t.run (1);
            ASSERT_EQ (t.state (0), 4);
            t.p().storeSnapshot (0);
            t.p().storeSnapshot (1);
            setPlain (t, "TRIG_1", 0.0f);
            t.run (1);
            ASSERT_EQ (t.state (0), 3);

            writer.write (t);
            EXPECT_LT (raw (t, "TRIG_1"), 0.5f) << "the writer moved the host's trigger";
            t.run (2);
            EXPECT_EQ (t.state (0), 3);
            setPlain (t, "TRIG_1", 1.0f);
            t.run (2);
            EXPECT_EQ (t.state (0), 4);
            setPlain (t, "TRIG_1", 0.0f);
            t.run (1);
            EXPECT_EQ (t.state (0), 3) << "the track overdubs for good";
        }

        // Clear: slots stored with the clear button up; the host's next press must clear.
        {
            Instance t;
            setPlain (t, "CLEAR_1", 1.0f);
            t.p().storeSnapshot (0);
            t.p().storeSnapshot (1);
            setPlain (t, "CLEAR_1", 0.0f);
            t.play (0, makeLoop (12000, 0.011));

            writer.write (t);
            EXPECT_LT (raw (t, "CLEAR_1"), 0.5f) << "the writer moved the host's clear button";
            t.run (2);
            EXPECT_EQ (t.state (0), 3);
            pressClear (t, 0);
            t.run (1);
            EXPECT_EQ (t.state (0), 0) << "the host's clear did nothing";
        }
    }
}

// A host loads states on its own thread while its audio thread runs with noise at the input: the
// block that first sees the loaded trigger must already take it as the baseline, whenever it
// comes. Loads alternate between a state saved while overdubbing and one saved while playing,
// so that every load turns the trigger over.
TEST (RecordToggles, LoadsRacingTheAudioThreadNeverOverdub)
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

// The host moves the morph bar in every block on its audio thread while the message thread
// carries out the morphs and a user takes four loops with the state buttons: every press counts,
// so each track ends playing a loop as long as the blocks between its two presses.
TEST (RecordToggles, PressesRacingMorphAutomationAllCount)
{
    Instance target;
    auto& p = target.p();
    setPlain (target, "FILT_1", 0.1f);
    p.storeSnapshot (0);
    setPlain (target, "FILT_1", 0.9f);
    p.storeSnapshot (1);
    p.morphSlotA = 0;
    p.morphSlotB = 1;
    target.run (1);

    std::atomic<bool> stop { false };
    std::atomic<int> blocksRun { 0 };
    std::thread audio ([&]
    {
        const int channels = juce::jmax (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;
        juce::Random noise (7);
        auto* morph = p.apvts.getParameter ("SNAPSHOT_MORPH");
        for (int block = 0; ! stop.load(); ++block)
        {
            morph->setValueNotifyingHost ((float) (block % 50) / 49.0f);
            buffer.clear();
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, noise.nextFloat() - 0.5f);
            p.processBlock (buffer, midi);
            ++blocksRun;
        }
    });

    // The message thread: the processor's timer serves the morphs while it waits for blocks.
    const auto waitForBlocks = [&] (int count)
    {
        const int until = blocksRun.load() + count;
        while (blocksRun.load() < until)
        {
            p.timerCallback();
            std::this_thread::yield();
        }
    };

    // Each press falls in the block running when it is made or in the next one; the blocks run
    // before and after each press bound the take's length.
    struct Take
    {
        int startFrom, startTo, stopFrom, stopTo;
    };
    Take takes[4] {};
    const auto press = [&] (int track, int& from, int& to)
    {
        from = blocksRun.load();
        pressRecord (target, track);
        to = blocksRun.load() + 1;
    };

    for (int track = 0; track < 4; ++track)
    {
        auto& take = takes[track];
        press (track, take.startFrom, take.startTo);
        waitForBlocks (12);
        press (track, take.stopFrom, take.stopTo);
        waitForBlocks (2);
    }
    stop = true;
    audio.join();
    p.timerCallback();

    for (int track = 0; track < 4; ++track)
    {
        const auto& take = takes[track];
        EXPECT_EQ (target.state (track), 3) << "track " << track;
        const int length = p.tracks[(size_t) track].length.get();
        EXPECT_GE (length, (take.stopFrom - take.startTo) * blockSize) << "track " << track;
        EXPECT_LE (length, (take.stopTo - take.startFrom) * blockSize) << "track " << track;
    }
}

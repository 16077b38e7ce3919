#pragma once

#include "tests/support/ProcessorHarness.h"

#include <cmath>
#include <complex>
#include <vector>

// Shared pieces of the master-section tests: a driver that runs the mix, ducker and master
// stages of a block the way the block road orders them, and the expected small-signal response
// of the master chain worked out from its formulas.
namespace master_test
{
    using Complex = std::complex<double>;
    constexpr double pi = 3.14159265358979323846;

    // JUCE 7.0.5's dsp::Limiter ends with a fixed output gain of 10^(10 x (1 - 1/4) / 40)
    // (+3.75 dB) times 10^(-threshold / 20); below its first stage's -10 dB threshold both
    // compressors pass the signal unchanged, so a quiet signal leaves it 3.75 dB louder.
    inline double limiterSmallSignalGain() { return std::pow (10.0, 10.0 * (1.0 - 0.25) / 40.0); }

    // Response of a state-variable TPT filter (the bilinear transform of the analog prototype,
    // prewarped at the cutoff) at frequency f.
    inline Complex svfLowpass (double f, double cutoff, double q, double fs)
    {
        const double o = std::tan (pi * f / fs) / std::tan (pi * cutoff / fs);
        return 1.0 / Complex (1.0 - o * o, o / q);
    }

    inline Complex svfHighpass (double f, double cutoff, double q, double fs)
    {
        const double o = std::tan (pi * f / fs) / std::tan (pi * cutoff / fs);
        return -o * o / Complex (1.0 - o * o, o / q);
    }

    inline Complex dcBlocker (double f, double fs)
    {
        const double a = (double) (float) (1.0 - 2.0 * pi * 35.0 / fs);
        const Complex z1 = std::polar (1.0, -2.0 * pi * f / fs);
        return (1.0 - z1) / (1.0 - a * z1);
    }

    // The flutter line read without depth: a delay of 0.005 x fs samples, read by Catmull-Rom
    // between the two samples around it (weights of the cubic at mu = 0 or 0.5).
    inline Complex flutterDelay (double f, double fs)
    {
        const double delay = 0.005 * fs;
        const int whole = (int) std::floor (delay);
        const double mu = delay - whole;
        const double w = 2.0 * pi * f / fs;
        if (mu == 0.0)
            return std::polar (1.0, -w * whole);
        // mu = 0.5: -1/16, 9/16, 9/16, -1/16 on the samples 1 before, at, 1 and 2 after the read point
        jassert (mu == 0.5);
        const double d0 = whole + 1; // x0 sits at the integer part of (write position - delay)
        return -0.0625 * std::polar (1.0, -w * (d0 + 1)) + 0.5625 * std::polar (1.0, -w * d0)
               + 0.5625 * std::polar (1.0, -w * (d0 - 1)) - 0.0625 * std::polar (1.0, -w * (d0 - 2));
    }

    // Small-signal response of the whole master chain at frequency f for the filter position v,
    // resonance w and tube amount t, with no reverb, delay or ducking.
    inline Complex masterResponse (double f, double fs, double v, double w, double t)
    {
        const double q = 0.707 * std::pow (10.0 / 0.707, w);
        const double nyquistBound = 0.49 * fs;
        const double low = std::min (20.0 * std::pow (1000.0, std::clamp (2.0 * v, 0.0, 1.0)), nyquistBound);
        const double high = std::min (20.0 * std::pow (1000.0, std::clamp (2.0 * (v - 0.5), 0.0, 1.0)), nyquistBound);
        const double makeup = 1.0 / std::pow (q, 0.35);
        const double drive = 1.0 + 0.4 * w;
        const double tube = t > 0.001 ? (1.0 + 2.5 * t) / (1.0 + 0.4 * t) : 1.0; // slope of tanh at 0

        const Complex filter = (1.0 - v) * svfLowpass (f, low, q, fs) + v * svfHighpass (f, high, q, fs);
        return makeup * filter * drive * tube * dcBlocker (f, fs) * flutterDelay (f, fs) * limiterSmallSignalGain();
    }

    // Complex amplitude of frequency f in samples [start, start + count) of a channel, against
    // the phase of sin(2 pi f i / fs) at the same absolute sample index i.
    inline Complex measure (const std::vector<float>& signal, int start, int count, double f, double fs)
    {
        Complex sum {};
        for (int i = start; i < start + count; ++i)
            sum += (double) signal[(size_t) i] * std::polar (1.0, -2.0 * pi * f * i / fs);
        return sum * (2.0 / count) / Complex (0.0, -1.0);
    }

    // The same over the last tenth of a second (a whole number of periods at 1 and 3 kHz).
    inline Complex measureTail (const std::vector<float>& signal, double f, double fs)
    {
        const int count = (int) (fs / 10.0);
        return measure (signal, (int) signal.size() - count, count, f, fs);
    }

    // Runs the post-track stages of blocks on a prepared processor: clears the block's scratch
    // buses, sets the master targets from the parameters and the block's reverb type, then runs
    // the given mixing, the morph and send mix, the ducker, the master chain and the meter.
    struct BlockDriver
    {
        explicit BlockDriver (double sampleRate = 48000.0, int blockSize = 512) : harness (sampleRate, blockSize) {}

        BrackwaterAudioProcessor& p() { return *harness.processor; }

        void clearScratch (int n)
        {
            for (auto* b : { &p().trackBus, &p().reverbSend, &p().delaySend, &p().sidechainDetector,
                             &p().sidechainFedMix, &p().morphBusA, &p().morphBusB, &p().morphOutput })
                b->clear (0, n);
        }

        // The master targets of a block, without modulation; `snap` jumps the smoothers there.
        void setMasterTargets (bool snap)
        {
            auto& proc = p();
            auto set = [snap] (ParameterSmoother& s, float value)
            {
                s.target = juce::jlimit (0.0f, 1.0f, value);
                if (snap)
                    s.current = s.target;
            };
            set (proc.masterFilterSmoother, proc.masterFiltParam->load());
            set (proc.masterResonanceSmoother, proc.masterResParam->load());
            set (proc.reverbAmountSmoother, proc.reverbParam->load());
            set (proc.flutterDepthSmoother, proc.masterFlutterParam->load());
            set (proc.tubeSmoother, proc.masterTubeParam->load());
            proc.tubeSmoother.getNextValue();
            proc.applyReverbType();
        }

        void finishBlock (juce::AudioBuffer<float>& buffer, int n)
        {
            p().mixMorphAndSends (buffer, n);
            p().runSidechainDucker (n);
            p().processMasterChain (buffer, n);
            p().updateOutputMeter (buffer, n);
        }

        ProcessorHarness harness;
    };
}

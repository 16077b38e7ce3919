/*
 * Runs every selected Google Benchmark under a JUCE GUI initialiser, with HOME pointed at a fresh
 * temporary folder that is deleted after the run.
 */
#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

int main (int argc, char** argv)
{
    // Benchmarks never touch the real user's settings or preset folder.
    std::string home = "/tmp/quindarel-bench-XXXXXX";
    // If mkdtemp fails, HOME stays as it was.
    if (mkdtemp (home.data()) != nullptr)
        setenv ("HOME", home.c_str(), 1);

    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    juce::File (home).deleteRecursively();
    return 0;
}

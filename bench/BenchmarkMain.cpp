// Runs the benchmarks with their repetitions interleaved, then reports each "ours" figure against
// its reference in the same run, and the graph's and editor's share of a core.
#include "BenchmarkReport.h"

#include <juce_events/juce_events.h>

namespace tarnwell::bench
{
void printSilenceOnset();
}

namespace
{
/** FFTW against JUCE's own engine, fastest repetition of each. */
void printFftRatios (const std::map<std::string, double>& fastest)
{
    for (const auto& [name, time] : fastest)
        if (const auto at = name.find ("/fftw"); at != std::string::npos)
            if (const auto other = fastest.find (name.substr (0, at) + "/juce"); other != fastest.end())
                std::printf ("  %-46s %.3f   (FFTW time / JUCE engine time)\n", name.c_str(), time / other->second);
}

/** The graph's share of one core while a spectrum plays: the transforms and a paint on every
    second of 30 ticks a second, when the spectrum moves. The graph here paints its own frame, as
    it does outside an editor; in the editor the frame comes from the editor's kept picture.
    Medians: this is a cost, not a comparison. */
void printGraphShare (const std::map<std::string, double>& medians)
{
    const auto spectrum = medians.find ("GraphSpectrumUpdate");
    if (spectrum == medians.end())
        return;
    std::printf ("\nGraph alone with a live spectrum (paint and transforms every second tick of 30 a second; medians):\n");
    for (const auto* size : { "928/270", "1392/405" })
        if (const auto paint = medians.find (std::string ("GraphPaint") + size); paint != medians.end())
        {
            const auto perSecondUs = 15.0 * paint->second + 15.0 * spectrum->second;
            std::printf ("  %-20s paint %.0f us, spectrum %.0f us: %.1f%% of one core\n", size, paint->second, spectrum->second, perSecondUs / 1.0e4);
        }

    std::printf ("\nWhole editor repainted at 30 frames a second, as it was before a tick repainted only what moved\n"
                 "(graph included; medians):\n");
    for (const auto* size : { "980/650", "1470/975" })
        if (const auto paint = medians.find (std::string ("EditorPaint") + size); paint != medians.end())
            std::printf ("  %-20s paint %.0f us: %.1f%% of one core\n", size, paint->second, 30.0 * paint->second / 1.0e4);
}

/** The editor's share of one core at 30 ticks a second, each tick followed by the window's
    paint of what it asked for. */
void printEditorShare (const std::map<std::string, double>& cpuMedians)
{
    std::printf ("\nEditor at 30 ticks a second, each tick followed by the window's paint of what it asked for\n"
                 "(medians of the measuring thread's processor time, so that other work on the machine is left out):\n");
    const char* const scenes[] = { "at rest", "live spectrum", "during a capture", "dynamic bands" };
    for (int scene = 0; scene < 4; ++scene)
        for (const auto* size : { "980/650", "1470/975" })
            if (const auto tick = cpuMedians.find (std::string ("EditorTick") + size + "/" + std::to_string (scene)); tick != cpuMedians.end())
                std::printf ("  %-18s %-10s tick %.1f us: %.3f%% of one core\n", scenes[scene], size, tick->second, 30.0 * tick->second / 1.0e4);
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceSystem;
    auto args = tarnwell::bench::withInterleavedRepetitions (argc, argv, 5);
    auto count = (int) args.size() - 1;
    benchmark::Initialize (&count, args.data());
    tarnwell::bench::RepetitionReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printRatios ("reference in the same run");
    printFftRatios (reporter.minima());
    printGraphShare (reporter.medians());
    printEditorShare (reporter.cpuMedians());
    tarnwell::bench::printSilenceOnset();
    benchmark::Shutdown();
    return 0;
}

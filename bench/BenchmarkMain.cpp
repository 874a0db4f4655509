// Runs the benchmarks, then reports each "ours" figure against its reference in the same run:
// absolute times drift between runs on a shared machine, ratios much less.
#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <map>
#include <string>

namespace
{
class RatioReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
                timesByName[run.run_name.function_name + run.run_name.args] = run.GetAdjustedRealTime();
    }

    void printRatios() const
    {
        std::printf ("\nRatios (ours / reference, same run):\n");
        forEachPair ("/fftw", "/juce", [] (const std::string& name, double time, double other)
                     { std::printf ("  %-50s %.3f   (FFTW time / JUCE engine time)\n", name.c_str(), time / other); });
        forEachPair ("/ours", "/reference", [] (const std::string& name, double time, double other)
                     { std::printf ("  %-50s %.3f   (%.0f%% of the time beyond the reference)\n", name.c_str(), time / other, 100.0 * (1.0 - other / time)); });
        printGraphShare();
    }

    /** The graph's share of one core while an editor is open: a paint on every one of 30 ticks
        a second, the transforms on every second tick. */
    void printGraphShare() const
    {
        const auto spectrum = timesByName.find ("GraphSpectrumUpdate");
        if (spectrum == timesByName.end())
            return;
        std::printf ("\nGraph at 30 ticks a second (paint every tick, transforms every second tick):\n");
        for (const auto* size : { "928/270", "1392/405" })
            if (const auto paint = timesByName.find (std::string ("GraphPaint") + size); paint != timesByName.end())
            {
                const auto perSecondUs = 30.0 * paint->second + 15.0 * spectrum->second;
                std::printf ("  %-20s paint %.0f us, spectrum %.0f us: %.1f%% of one core\n", size, paint->second, spectrum->second, perSecondUs / 1.0e4);
            }

        std::printf ("\nWhole editor repainted at 30 frames a second (graph included; spectrum work as above):\n");
        for (const auto* size : { "980/650", "1470/975" })
            if (const auto paint = timesByName.find (std::string ("EditorPaint") + size); paint != timesByName.end())
                std::printf ("  %-20s paint %.0f us: %.1f%% of one core\n", size, paint->second, 30.0 * paint->second / 1.0e4);
    }

private:
    /** Calls report (name, time, partner's time) for every run named with marker whose partner,
        the same name with marker replaced by partner, ran too. */
    template <typename Report>
    void forEachPair (const std::string& marker, const std::string& partner, Report report) const
    {
        for (const auto& [name, time] : timesByName)
        {
            const auto at = name.find (marker);
            if (at == std::string::npos)
                continue;
            auto partnerName = name;
            partnerName.replace (at, marker.size(), partner);
            if (const auto found = timesByName.find (partnerName); found != timesByName.end())
                report (name, time, found->second);
        }
    }

    std::map<std::string, double> timesByName;
};
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceSystem;
    benchmark::Initialize (&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}

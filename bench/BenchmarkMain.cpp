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
        for (const auto& [name, time] : timesByName)
        {
            const auto marker = name.find ("/fftw");
            if (marker == std::string::npos)
                continue;
            auto juceName = name;
            juceName.replace (marker, 5, "/juce");
            if (const auto found = timesByName.find (juceName); found != timesByName.end())
                std::printf ("  %-50s %.3f   (FFTW time / JUCE engine time)\n", name.c_str(), time / found->second);
        }
        for (const auto& [name, time] : timesByName)
        {
            const auto marker = name.find ("/ours");
            if (marker == std::string::npos)
                continue;
            auto reference = name;
            reference.replace (marker, 5, "/reference");
            if (const auto found = timesByName.find (reference); found != timesByName.end())
                std::printf ("  %-50s %.3f   (%.0f%% of the time beyond the reference)\n", name.c_str(),
                             time / found->second, 100.0 * (1.0 - found->second / time));
        }
    }

private:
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

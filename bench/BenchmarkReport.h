#pragma once

// What both benchmark programs print after Google Benchmark's own table. The machines these run
// on have bursts of stolen time that slow a whole repetition by up to 1.7 times, so the
// repetitions of all benchmarks are interleaved (in random order) and every ratio compares each
// side's fastest repetition: a burst can only make a repetition slower.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace tarnwell::bench
{
class RepetitionReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && ! run.error_occurred)
            {
                times[run.run_name.function_name + run.run_name.args].push_back (run.GetAdjustedRealTime());
                cpuTimes[run.run_name.function_name + run.run_name.args].push_back (run.GetAdjustedCPUTime());
            }
    }

    /** The fastest repetition of each benchmark. */
    std::map<std::string, double> minima() const
    {
        std::map<std::string, double> result;
        for (const auto& [name, all] : times)
            result[name] = *std::min_element (all.begin(), all.end());
        return result;
    }

    /** The median repetition of each benchmark, for costs stated as a share of a core. */
    std::map<std::string, double> medians() const { return mediansOf (times); }

    /** The median of the measuring thread's processor time: on a machine shared with other
        work, the share of a core that the code itself took, without the time it waited. */
    std::map<std::string, double> cpuMedians() const { return mediansOf (cpuTimes); }

    static std::map<std::string, double> mediansOf (const std::map<std::string, std::vector<double>>& source)
    {
        std::map<std::string, double> result;
        for (auto [name, all] : source)
        {
            std::sort (all.begin(), all.end());
            result[name] = all[all.size() / 2];
        }
        return result;
    }

    int repetitionsOf (const std::string& name) const
    {
        const auto found = times.find (name);
        return found == times.end() ? 0 : (int) found->second.size();
    }

    /** Every benchmark named ".../ours..." against the ".../reference" beside it: for example
        "EqBlock/float_settled/ours/avx2" against "EqBlock/float_settled/reference". */
    void printRatios (const char* referenceDescription) const
    {
        const auto fastest = minima();
        std::printf ("\nRatios (ours / reference; fastest repetition of each, repetitions interleaved):\n");
        for (const auto& [name, time] : fastest)
        {
            const auto at = name.find ("/ours");
            if (at == std::string::npos)
                continue;
            const auto partner = fastest.find (name.substr (0, at) + "/reference");
            if (partner != fastest.end())
                std::printf ("  %-46s %.3f   (%s, %d and %d repetitions)\n", name.c_str(), time / partner->second, referenceDescription,
                             repetitionsOf (name), repetitionsOf (partner->first));
        }
    }

private:
    std::map<std::string, std::vector<double>> times, cpuTimes;
};

/** The command line, with repetitions interleaved unless it says otherwise. */
inline std::vector<char*> withInterleavedRepetitions (int argc, char** argv, int repetitions)
{
    static std::string interleave = "--benchmark_enable_random_interleaving=true";
    static std::string repeat;
    repeat = "--benchmark_repetitions=" + std::to_string (repetitions);
    std::vector<char*> args (argv, argv + argc);
    const auto given = [&] (const char* flag)
    {
        return std::any_of (argv + 1, argv + argc, [flag] (const char* a) { return std::strncmp (a, flag, std::strlen (flag)) == 0; });
    };
    if (! given ("--benchmark_enable_random_interleaving"))
        args.push_back (interleave.data());
    if (! given ("--benchmark_repetitions"))
        args.push_back (repeat.data());
    args.push_back (nullptr);
    return args;
}
} // namespace tarnwell::bench

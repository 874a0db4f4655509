#pragma once

// What the kernel counts for each thread of this process: whether a thread sleeps, told by its
// voluntary context switches rather than by a clock.
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tarnwell::test
{
struct ThreadReading
{
    std::string name;
    long voluntarySwitches = 0;
};

/** Every thread of this process, by its kernel id, with what the kernel counts for it. */
inline std::map<int, ThreadReading> readThreads()
{
    std::map<int, ThreadReading> threads;
    auto* dir = opendir ("/proc/self/task");
    if (dir == nullptr)
        return threads;
    while (auto* entry = readdir (dir))
    {
        const auto tid = std::atoi (entry->d_name);
        if (tid <= 0)
            continue;
        const auto base = std::string ("/proc/self/task/") + entry->d_name;
        ThreadReading reading;
        std::ifstream comm (base + "/comm");
        std::getline (comm, reading.name);
        std::ifstream status (base + "/status");
        for (std::string line; std::getline (status, line);)
            if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
                reading.voluntarySwitches = std::atol (line.c_str() + line.find (':') + 1);
        threads[tid] = reading;
    }
    closedir (dir);
    return threads;
}

/** The threads this process has now that it did not have at the time of before. */
inline std::vector<int> threadsSince (const std::map<int, ThreadReading>& before)
{
    std::vector<int> added;
    for (const auto& [tid, reading] : readThreads())
        if (before.count (tid) == 0)
            added.push_back (tid);
    return added;
}

/** Watches every thread of this process but the calling one for the given time, and describes
    each that woke more than maxWakes times meanwhile. */
inline std::vector<std::string> threadsWakingMoreThan (long maxWakes, std::chrono::milliseconds over)
{
    const auto self = (int) syscall (SYS_gettid);
    const auto before = readThreads();
    std::this_thread::sleep_for (over);
    std::vector<std::string> awake;
    for (const auto& [tid, reading] : readThreads())
    {
        if (tid == self || before.count (tid) == 0)
            continue;
        const auto wakes = reading.voluntarySwitches - before.at (tid).voluntarySwitches;
        if (wakes > maxWakes)
            awake.push_back ("thread " + std::to_string (tid) + " (" + reading.name + ") woke " + std::to_string (wakes) + " times");
    }
    return awake;
}
} // namespace tarnwell::test

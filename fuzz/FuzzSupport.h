#pragma once

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// libFuzzer's entry points: each fuzzer defines the first, some the second.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);

namespace tarnwell::fuzz
{
/** Ends the run with the input kept as a crash when something that must hold does not. */
[[noreturn]] inline void fail (const juce::String& what)
{
    std::fprintf (stderr, "invariant broken: %s\n", what.toRawUTF8());
    std::abort();
}

inline void require (bool condition, const char* what)
{
    if (! condition)
        fail (what);
}

/** The message is built only when the condition fails: building it every time costs the
    fuzzers more than what they check. */
template <typename Describe>
inline void require (bool condition, Describe&& describe)
{
    if (! condition)
        fail (describe());
}

/** The framework set up once for the whole run and never torn down: libFuzzer leaves through
    exit(), and the message manager must outlive every object that posts to it. */
inline void initialiseJuceOnce()
{
    static auto* framework = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (framework);
}

/** Call first in every input. Each input then starts from the same framework state: the string
    pool otherwise clears itself on the clock (every 30 s once it holds 300 strings), and how many
    steps its lookups take would depend on when an input ran, so the same seed would find other
    inputs on another machine. Collecting it here also restarts that clock. */
inline void startInput()
{
    initialiseJuceOnce();
    juce::StringPool::getGlobalPool().garbageCollect();
}
} // namespace tarnwell::fuzz

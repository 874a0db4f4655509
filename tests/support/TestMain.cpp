// Every test binary runs with JUCE's message and GUI system initialised on the main thread,
// so parameter trees, timers, components and hosted plug-ins behave as they do in a host.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juceSystem;
    return RUN_ALL_TESTS();
}

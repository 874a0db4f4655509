#pragma once

// Loading the built bundle as a host does, with JUCE's VST3 hosting only.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace tarnwell::host
{
inline juce::File bundleFile()
{
    return juce::File (TARNWELL_VST3_BUNDLE);
}

inline std::unique_ptr<juce::PluginDescription> describePlugin()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundleFile().getFullPathName());
    if (found.size() != 1)
        return nullptr;
    return std::make_unique<juce::PluginDescription> (*found[0]);
}

inline std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double rate = 48000.0, int block = 512)
{
    const auto description = describePlugin();
    if (description == nullptr)
        return nullptr;
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*description, rate, block, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}
} // namespace tarnwell::host

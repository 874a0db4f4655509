#pragma once

// Loading the built bundles as a host does, with JUCE's VST3 and LV2 hosting.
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

/** JUCE's LV2 host always loads ~/.lv2, /usr/lib/lv2 and /usr/local/lib/lv2 first, and lilv keeps
    the first bundle of a URI: an installed copy would hide the built one. */
inline juce::String installedCopyHidingTheBuild()
{
    for (const auto* folder : { "/usr/lib/lv2", "/usr/local/lib/lv2", "/usr/lib64/lv2", "/usr/local/lib64/lv2" })
        if (juce::File (folder).getChildFile ("Tarnwell.lv2").exists())
            return juce::String (folder) + "/Tarnwell.lv2";
    return {};
}

inline std::unique_ptr<juce::AudioPluginInstance> loadLv2 (double rate = 48000.0, int block = 512)
{
    // The user's ~/.lv2 (README command 1 installs there) is kept out of sight with a scratch home
    // while the host scans.
    const juce::TemporaryFile scratchHome;
    scratchHome.getFile().createDirectory();
    const auto home = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    setenv ("HOME", scratchHome.getFile().getFullPathName().toRawUTF8(), 1);
    auto format = std::make_unique<juce::LV2PluginFormat>();
    setenv ("HOME", home.toRawUTF8(), 1);

    juce::OwnedArray<juce::PluginDescription> found;
    format->findAllTypesForFile (found, juce::File (TARNWELL_LV2_BUNDLE).getFullPathName());
    if (found.size() != 1)
        return nullptr;
    juce::String error;
    auto instance = format->createInstanceFromDescription (*found[0], rate, block, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

} // namespace tarnwell::host

#define SKIP_IF_AN_INSTALLED_COPY_HIDES_THE_BUILD()                                                   \
    if (const auto installed = tarnwell::host::installedCopyHidingTheBuild(); installed.isNotEmpty())  \
        GTEST_SKIP() << installed << " hides the built bundle from JUCE's LV2 host";


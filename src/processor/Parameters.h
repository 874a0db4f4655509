#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <optional>

namespace tarnwell
{
inline constexpr int numBands = 4;

inline constexpr std::array<float, numBands> defaultBandFrequencies { 150.0f, 600.0f, 2500.0f, 8000.0f };
inline constexpr float defaultBandGainDb = 0.0f;
inline constexpr float defaultBandQ = 2.0f;
inline constexpr float defaultOutputGainDb = 0.0f;

// "band1Freq" ... "band4On": band index 0..3, suffix "Freq", "Gain", "Q" or "On".
juce::String bandParameterId (int bandIndex, const char* suffix);

inline constexpr std::array<const char*, 4> bandParameterSuffixes { "Freq", "Gain", "Q", "On" };

/** The plain default value of any parameter identifier of the layout, or nullopt. */
std::optional<float> defaultValueForParameter (const juce::String& parameterId);

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

struct BandSettings
{
    double frequencyHz = 1000.0;
    double gainDb = 0.0;
    double q = 2.0;
    bool enabled = false;
};

struct EqSettings
{
    std::array<BandSettings, numBands> bands {};
    double outputGainDb = 0.0;
    bool bypass = false;
};
} // namespace tarnwell

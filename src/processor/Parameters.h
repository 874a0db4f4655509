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
/** A band switched to dynamic by hand cuts once its detector hears its band 20 dB below the
    broadband level or louder: a resonance standing 10 dB or more above pink noise, heard through
    a narrow band, comes to about -15 dB and gets the full cut; the noise alone stays near -24 dB. */
inline constexpr float defaultBandThresholdDb = -20.0f;

// "band1Freq" ... "band4On": band index 0..3, suffix "Freq", "Gain", "Q" or "On".
juce::String bandParameterId (int bandIndex, const char* suffix);

inline constexpr std::array<const char*, 4> bandParameterSuffixes { "Freq", "Gain", "Q", "On" };
/** The dynamic switch and threshold of each band, listed after "bypass": "band1Dyn" ...
    "band4Dyn", then "band1Thresh" ... "band4Thresh". A state saved before they existed names
    none of them, and loads with every band static. */
inline constexpr std::array<const char*, 2> dynamicParameterSuffixes { "Dyn", "Thresh" };

/** The plain default value of any parameter identifier of the layout, or nullopt. */
std::optional<float> defaultValueForParameter (const juce::String& parameterId);

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

struct BandSettings
{
    double frequencyHz = 1000.0;
    double gainDb = 0.0;
    double q = 2.0;
    bool enabled = false;
    /** A dynamic band cuts only while its detector hears the resonance above the threshold. */
    bool dynamic = false;
    double thresholdDb = defaultBandThresholdDb;
};

struct EqSettings
{
    std::array<BandSettings, numBands> bands {};
    double outputGainDb = 0.0;
    bool bypass = false;
};
} // namespace tarnwell

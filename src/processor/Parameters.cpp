/*
 * Declares the plug-in's parameters for the value tree and looks up the plain default behind an
 * identifier. Band identifiers on both sides are built by the same helper, so the layout and the
 * lookup agree on spelling. When a state is restored, the processor asks the lookup about each
 * entry of its tree and drops those without a default. A parameter added to the layout therefore
 * needs a matching branch in the lookup, or its value is lost from the rebuilt state.
 */
#include "processor/Parameters.h"

namespace tarnwell
{
namespace
{
    juce::NormalisableRange<float> skewedRange (float start, float end, float step, float centre)
    {
        juce::NormalisableRange<float> range (start, end, step);
        // The centre value lands at normalised 0.5 and must lie strictly between start and end.
        // For 20 to 20000 with centre 1000 the skew is about 0.23, giving the low frequencies more
        // of the travel.
        range.setSkewForCentre (centre);
        return range;
    }

    const char* const bandNameSuffixes[] = { " frequency", " gain", " Q", " enabled" };
} // namespace

juce::String bandParameterId (int bandIndex, const char* suffix)
{
    // Indices count from 0 but identifiers from 1, so index 0 with "Freq" gives "band1Freq". Saved
    // states are matched by this text, so changing it would leave their band values unread.
    return "band" + juce::String (bandIndex + 1) + suffix;
}

std::optional<float> defaultValueForParameter (const juce::String& parameterId)
{
    if (parameterId == "output")
        return defaultOutputGainDb;
    if (parameterId == "bypass")
        return 0.0f;

    for (int band = 0; band < numBands; ++band)
    {
        // The order must follow bandParameterSuffixes, since one index reads both: "band3Q"
        // matches at band 2, i 2, and returns defaultBandQ.
        const float defaults[] = { defaultBandFrequencies[(size_t) band], defaultBandGainDb, defaultBandQ, 0.0f };
        for (size_t i = 0; i < bandParameterSuffixes.size(); ++i)
            if (parameterId == bandParameterId (band, bandParameterSuffixes[i]))
                return defaults[i];
        if (parameterId == bandParameterId (band, dynamicParameterSuffixes[0]))
            return 0.0f;
        if (parameterId == bandParameterId (band, dynamicParameterSuffixes[1]))
            return defaultBandThresholdDb;
    }
    return std::nullopt;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    const auto id = [] (const juce::String& name) { return juce::ParameterID { name, 1 }; };

    // The order of the add calls sets the parameter indices: band 1 takes 0 to 3, band 4 ends at
    // 15, then "output" is 16 and "bypass" 17.
    for (int band = 0; band < numBands; ++band)
    {
        const auto namePrefix = "Band " + juce::String (band + 1);
        layout.add (std::make_unique<juce::AudioParameterFloat> (id (bandParameterId (band, "Freq")),
                                                                 namePrefix + bandNameSuffixes[0],
                                                                 skewedRange (20.0f, 20000.0f, 0.1f, 1000.0f),
                                                                 defaultBandFrequencies[(size_t) band]));
        layout.add (std::make_unique<juce::AudioParameterFloat> (id (bandParameterId (band, "Gain")),
                                                                 namePrefix + bandNameSuffixes[1],
                                                                 juce::NormalisableRange<float> (-24.0f, 12.0f, 0.1f),
                                                                 defaultBandGainDb));
        // The skew puts a Q of 3 at mid-travel, where a linear range would have 15.15.
        layout.add (std::make_unique<juce::AudioParameterFloat> (id (bandParameterId (band, "Q")),
                                                                 namePrefix + bandNameSuffixes[2],
                                                                 skewedRange (0.3f, 30.0f, 0.01f, 3.0f),
                                                                 defaultBandQ));
        layout.add (std::make_unique<juce::AudioParameterBool> (id (bandParameterId (band, "On")),
                                                                namePrefix + bandNameSuffixes[3],
                                                                false));
    }

    layout.add (std::make_unique<juce::AudioParameterFloat> (id ("output"),
                                                             "Output gain",
                                                             juce::NormalisableRange<float> (-24.0f, 6.0f, 0.1f),
                                                             defaultOutputGainDb));
    layout.add (std::make_unique<juce::AudioParameterBool> (id ("bypass"), "Bypass", false));

    // Added later, after every parameter a saved state or a host may already know.
    for (int band = 0; band < numBands; ++band)
        layout.add (std::make_unique<juce::AudioParameterBool> (id (bandParameterId (band, dynamicParameterSuffixes[0])),
                                                                "Band " + juce::String (band + 1) + " dynamic", false));
    // A separate loop keeps the switches together at indices 18 to 21 and the thresholds at 22 to
    // 25; merging the two would interleave them and move existing indices.
    for (int band = 0; band < numBands; ++band)
        layout.add (std::make_unique<juce::AudioParameterFloat> (id (bandParameterId (band, dynamicParameterSuffixes[1])),
                                                                 "Band " + juce::String (band + 1) + " threshold",
                                                                 juce::NormalisableRange<float> (-60.0f, 12.0f, 0.1f),
                                                                 defaultBandThresholdDb));
    return layout;
}
} // namespace tarnwell

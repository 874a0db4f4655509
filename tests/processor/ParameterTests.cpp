/*
 * Pins down the parameter list a host sees and how its values reach the EQ settings. A table holds
 * the expected order, names, ranges and defaults, and the first test walks it beside the
 * processor's own list. The other tests change values as a host would, or through
 * setParameterWithGesture, and read the outcome from getEqSettings or plainValue. Parameter ids
 * count bands from 1 but the settings array counts from 0, so band3On is read at bands[2].
 */
#include "support/ProcessorFixture.h"

namespace tarnwell
{
namespace
{
    // One row of the table. Its position is the index the parameter must have in the host's list,
    // so a row put in the middle shifts all those after it.
    struct ExpectedParameter
    {
        const char* id;
        const char* name;
        // Also decides what is compared: for a switch, start, end, step and centre are never read,
        // only the default.
        bool isSwitch;
        float start, end, step, defaultValue;
        float centre; // plain value at normalised 0.5
    };

    // The host-visible parameter table, in the order the host must list it.
    const ExpectedParameter expectedParameters[] = {
        { "band1Freq", "Band 1 frequency", false, 20.0f, 20000.0f, 0.1f, 150.0f, 1000.0f },
        { "band1Gain", "Band 1 gain", false, -24.0f, 12.0f, 0.1f, 0.0f, -6.0f },
        { "band1Q", "Band 1 Q", false, 0.3f, 30.0f, 0.01f, 2.0f, 3.0f },
        { "band1On", "Band 1 enabled", true, 0, 1, 1, 0, 0 },
        { "band2Freq", "Band 2 frequency", false, 20.0f, 20000.0f, 0.1f, 600.0f, 1000.0f },
        { "band2Gain", "Band 2 gain", false, -24.0f, 12.0f, 0.1f, 0.0f, -6.0f },
        { "band2Q", "Band 2 Q", false, 0.3f, 30.0f, 0.01f, 2.0f, 3.0f },
        { "band2On", "Band 2 enabled", true, 0, 1, 1, 0, 0 },
        { "band3Freq", "Band 3 frequency", false, 20.0f, 20000.0f, 0.1f, 2500.0f, 1000.0f },
        { "band3Gain", "Band 3 gain", false, -24.0f, 12.0f, 0.1f, 0.0f, -6.0f },
        { "band3Q", "Band 3 Q", false, 0.3f, 30.0f, 0.01f, 2.0f, 3.0f },
        { "band3On", "Band 3 enabled", true, 0, 1, 1, 0, 0 },
        { "band4Freq", "Band 4 frequency", false, 20.0f, 20000.0f, 0.1f, 8000.0f, 1000.0f },
        { "band4Gain", "Band 4 gain", false, -24.0f, 12.0f, 0.1f, 0.0f, -6.0f },
        { "band4Q", "Band 4 Q", false, 0.3f, 30.0f, 0.01f, 2.0f, 3.0f },
        { "band4On", "Band 4 enabled", true, 0, 1, 1, 0, 0 },
        { "output", "Output gain", false, -24.0f, 6.0f, 0.1f, 0.0f, -9.0f },
        { "bypass", "Bypass", true, 0, 1, 1, 0, 0 },
        { "band1Dyn", "Band 1 dynamic", true, 0, 1, 1, 0, 0 },
        { "band2Dyn", "Band 2 dynamic", true, 0, 1, 1, 0, 0 },
        { "band3Dyn", "Band 3 dynamic", true, 0, 1, 1, 0, 0 },
        { "band4Dyn", "Band 4 dynamic", true, 0, 1, 1, 0, 0 },
        { "band1Thresh", "Band 1 threshold", false, -60.0f, 12.0f, 0.1f, -20.0f, -24.0f },
        { "band2Thresh", "Band 2 threshold", false, -60.0f, 12.0f, 0.1f, -20.0f, -24.0f },
        { "band3Thresh", "Band 3 threshold", false, -60.0f, 12.0f, 0.1f, -20.0f, -24.0f },
        { "band4Thresh", "Band 4 threshold", false, -60.0f, 12.0f, 0.1f, -20.0f, -24.0f },
    };
    // Follows the table by itself, 16 + 2 + 4 + 4 = 26 rows, whereas the count in the test's name
    // below has to be changed by hand.
    constexpr int numParameters = (int) std::size (expectedParameters);
} // namespace

TEST (Parameters, HostSeesTwentySixParametersInTableOrderWithRangesAndDefaults)
{
    TarnwellProcessor processor;
    const auto& params = processor.getParameters();
    // Stops the test on a mismatch, since the loop indexes the processor's list by the table's
    // length.
    ASSERT_EQ (params.size(), numParameters);

    for (int i = 0; i < numParameters; ++i)
    {
        const auto& expected = expectedParameters[i];
        SCOPED_TRACE (expected.id);
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), expected.id);
        EXPECT_EQ (ranged->getName (100), expected.name);
        EXPECT_TRUE (ranged->getLabel().isEmpty());
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());
        EXPECT_EQ (ranged->getVersionHint(), 1);
        // Works both ways: a switch must be a bool parameter, and any other row must not be one.
        EXPECT_EQ (dynamic_cast<juce::AudioParameterBool*> (ranged) != nullptr, expected.isSwitch);

        const auto& range = ranged->getNormalisableRange();
        // JUCE keeps the default normalised, so it is converted to plain units first. The next
        // line checks that a new processor's current value is that same default.
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (ranged->getDefaultValue()), expected.defaultValue);
        EXPECT_FLOAT_EQ (plainValue (processor, expected.id), expected.defaultValue);
        if (! expected.isSwitch)
        {
            EXPECT_FLOAT_EQ (range.start, expected.start);
            EXPECT_FLOAT_EQ (range.end, expected.end);
            EXPECT_FLOAT_EQ (range.interval, expected.step);
            // The middle of the travel shows the skew: an unskewed frequency range would give
            // 10010 Hz here, not 1000. The tolerance grows with the value, about 1 Hz at 1000 Hz
            // and 0.006 dB at -6 dB.
            EXPECT_NEAR (range.convertFrom0to1 (0.5f), expected.centre, 1e-3f * std::abs (expected.centre) + 1e-4f);
            EXPECT_FALSE (range.symmetricSkew);
        }
    }

    // The skew that puts the centre at 0.5 is ln 0.5 / ln ((centre - start) / (end - start)). For
    // frequency that is ln 0.5 / ln (980 / 19980) = 0.22990, and for Q ln 0.5 / ln (2.7 / 29.7) =
    // 0.28906.
    EXPECT_NEAR (parameterOf (processor, "band1Freq").getNormalisableRange().skew, 0.22990f, 1e-5f);
    EXPECT_NEAR (parameterOf (processor, "band1Q").getNormalisableRange().skew, 0.28906f, 1e-5f);
    // Compares pointers: the host's bypass control and the listed parameter must be one object, so
    // that they cannot disagree.
    EXPECT_EQ (processor.getBypassParameter(), processor.parameters.getParameter ("bypass"));
}

TEST (Parameters, FreshSettingsAreTheDefaults)
{
    TarnwellProcessor processor;
    const auto settings = processor.getEqSettings();
    const double frequencies[] = { 150, 600, 2500, 8000 };
    for (int b = 0; b < numBands; ++b)
    {
        // Plain values are floats that went through the normalised range and its step.
        EXPECT_FLOAT_EQ ((float) settings.bands[(size_t) b].frequencyHz, (float) frequencies[b]);
        EXPECT_DOUBLE_EQ (settings.bands[(size_t) b].gainDb, 0.0);
        EXPECT_FLOAT_EQ ((float) settings.bands[(size_t) b].q, 2.0f);
        EXPECT_FALSE (settings.bands[(size_t) b].enabled);
    }
    EXPECT_DOUBLE_EQ (settings.outputGainDb, 0.0);
    EXPECT_FALSE (settings.bypass);
}

TEST (Parameters, SettingsFollowHostChanges)
{
    TarnwellProcessor processor;
    setPlain (processor, "band1On", 1.0f);
    setPlain (processor, "output", -6.0f);
    setPlain (processor, "band3Gain", -12.5f);
    setPlain (processor, "bypass", 1.0f);

    const auto settings = processor.getEqSettings();
    EXPECT_TRUE (settings.bands[0].enabled);
    // The double comparison works because -6 and -12.5 are exact as floats. A value such as -12.4
    // is not, and would differ from the double literal.
    EXPECT_DOUBLE_EQ (settings.outputGainDb, -6.0);
    EXPECT_DOUBLE_EQ (settings.bands[2].gainDb, -12.5);
    EXPECT_TRUE (settings.bypass);
}

TEST (Parameters, NonFiniteHostValuesReadAsTheDefault)
{
    TarnwellProcessor processor;
    // A good value in the same band as the bad ones. It must come through as 6 dB, which shows
    // that the fallback is made for each value and not for the whole band.
    setPlain (processor, "band2Gain", 6.0f);
    for (auto* id : { "band2Freq", "band2Q", "output" })
        parameterOf (processor, id).setValue (std::numeric_limits<float>::quiet_NaN());
    parameterOf (processor, "band4Freq").setValue (std::numeric_limits<float>::infinity());

    const auto settings = processor.getEqSettings();
    EXPECT_FLOAT_EQ ((float) settings.bands[1].frequencyHz, 600.0f);
    EXPECT_FLOAT_EQ ((float) settings.bands[1].q, 2.0f);
    EXPECT_DOUBLE_EQ (settings.bands[1].gainDb, 6.0);
    EXPECT_DOUBLE_EQ (settings.outputGainDb, 0.0);
    // Infinity only has to come out finite, with no particular value demanded, whereas NaN must
    // give exactly the defaults checked above.
    EXPECT_TRUE (std::isfinite (settings.bands[3].frequencyHz));
}

// Both values are in plain units: what is asked for, and what the parameter must hold after
// clamping and rounding to its step.
struct GestureCase
{
    const char* id;
    float requested;
    float expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the struct's namespace.
// Without it a failing case would be printed as raw bytes. Nothing here calls it by name, hence
// maybe_unused.
[[maybe_unused]] static void PrintTo (const GestureCase& c, std::ostream* os)
{
    *os << c.id << " = " << c.requested;
}

class SetParameterWithGesture : public testing::TestWithParam<GestureCase>
{
};

TEST_P (SetParameterWithGesture, SnapsToTheRangeAsOneCompleteGesture)
{
    const auto& c = GetParam();
    TarnwellProcessor processor;
    GestureRecorder recorder;
    processor.addListener (&recorder);

    processor.setParameterWithGesture (c.id, c.requested);

    EXPECT_FLOAT_EQ (plainValue (processor, c.id), c.expected);
    const auto index = parameterOf (processor, c.id).getParameterIndex();
    // One call must give exactly three events, with the value change between the other two and all
    // on the same parameter. The assertion guards the indexing below it.
    ASSERT_EQ (recorder.events.size(), 3u);
    EXPECT_EQ (recorder.events[0].kind, 'b');
    EXPECT_EQ (recorder.events[1].kind, 'v');
    EXPECT_EQ (recorder.events[2].kind, 'e');
    for (const auto& e : recorder.events)
        EXPECT_EQ (e.parameterIndex, index);
    // The recorder is declared after the processor and so is destroyed first; it is taken off here
    // so that the processor is not left with a dangling listener.
    processor.removeListener (&recorder);
}

// Covers both ends of a range and the rounding: 25000 stops at 20000, 0.1 rises to 0.3, and
// 1234.56 goes to the nearest 0.1 step, 1234.6. Test names must be unique, and band2Freq and
// output occur twice, so the index is added to the id.
INSTANTIATE_TEST_SUITE_P (Parameters,
                          SetParameterWithGesture,
                          testing::Values (GestureCase { "band2Freq", 25000.0f, 20000.0f },
                                           GestureCase { "band2Freq", 1234.56f, 1234.6f },
                                           GestureCase { "band1Q", 0.1f, 0.3f },
                                           GestureCase { "band4Gain", -30.0f, -24.0f },
                                           GestureCase { "band3On", 1.0f, 1.0f },
                                           GestureCase { "output", 7.0f, 6.0f },
                                           GestureCase { "output", -3.04f, -3.0f }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.id) + "_" + std::to_string (testInfo.index); });

TEST (Parameters, SwitchesTurnOffAgainAndUnknownIdsAreIgnored)
{
    TarnwellProcessor processor;
    processor.setParameterWithGesture ("band3On", 1.0f);
    EXPECT_TRUE (processor.getEqSettings().bands[2].enabled);
    processor.setParameterWithGesture ("band3On", 0.0f);
    EXPECT_FALSE (processor.getEqSettings().bands[2].enabled);

    // Added only after the two switch gestures above, so anything it records comes from the
    // unknown ids.
    GestureRecorder recorder;
    processor.addListener (&recorder);
    // One band past the last, then an empty id. Neither may start a gesture, let alone change a
    // value.
    processor.setParameterWithGesture ("band5Freq", 1000.0f);
    processor.setParameterWithGesture ("", 1.0f);
    EXPECT_TRUE (recorder.events.empty());
    processor.removeListener (&recorder);
}
} // namespace tarnwell

/*
 * Runs findResonances on synthetic captures and checks what it proposes, when it declines and when
 * it stops. The signals are mostly seeded noise with steady sines, so repeated runs see the same
 * samples and the expected frequencies are known. One parameterised suite compares the results
 * with the plain reference implementation; the other tests pin down single rules with numbers
 * worked out by hand, such as spacing, the limit of four, the searched band and the number of
 * polls.
 */
#include "analysis/ReferenceDetector.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

namespace tarnwell
{
namespace
{
    struct Tone
    {
        double frequency, amplitude;
        int channel = -1; // -1: every channel
    };

    /** White noise of the given RMS (a fixed seed per channel) plus steady sines: each sine is a
        narrow, persistent peak at a known frequency. */
    juce::AudioBuffer<float> makeCapture (double rate, double seconds, int channels, double noiseRms,
                                          std::vector<Tone> tones, juce::int64 seed = 1)
    {
        juce::AudioBuffer<float> capture (channels, (int) std::ceil (seconds * rate));
        for (int c = 0; c < channels; ++c)
        {
            // Noise is drawn once per sample whatever the tones are, so equal seeds give the same
            // noise with or without tones. The one-channel test depends on this.
            juce::Random random (seed * 10 + c);
            for (int i = 0; i < capture.getNumSamples(); ++i)
            {
                // Uniform noise from -1 to 1 has an RMS of 1 / sqrt (3), hence the factor: an RMS
                // of 0.1 spans about -0.173 to 0.173.
                double x = (random.nextDouble() * 2.0 - 1.0) * noiseRms * std::sqrt (3.0);
                // Adding c shifts the phase by one radian per channel, so the channels do not
                // carry identical sines.
                for (const auto& tone : tones)
                    if (tone.channel < 0 || tone.channel == c)
                        x += tone.amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * tone.frequency * i / rate + c);
                capture.setSample (c, i, (float) x);
            }
        }
        return capture;
    }

    /** Noise through narrow resonant peak filters: the kind of ringing a room or a drum leaves. */
    juce::AudioBuffer<float> makeResonantNoise (double rate, int channels, std::vector<std::array<double, 3>> peaks, juce::int64 seed)
    {
        auto capture = makeCapture (rate, 8.0, channels, 0.05, {}, seed);
        for (int c = 0; c < channels; ++c)
        {
            // Each peak is a frequency, a gain in dB and a Q, applied in series. The filter is
            // made anew for each channel and peak, so no filter state carries over.
            for (const auto& p : peaks)
            {
                juce::dsp::IIR::Filter<float> filter (juce::dsp::IIR::Coefficients<float>::makePeakFilter (rate, (float) p[0], (float) p[2], juce::Decibels::decibelsToGain ((float) p[1])));
                auto* data = capture.getWritePointer (c);
                for (int i = 0; i < capture.getNumSamples(); ++i)
                    data[i] = filter.processSample (data[i]);
            }
        }
        return capture;
    }

    const auto never = [] { return false; };

    // One transform bin in Hz: 48000 / 16384 = 2.93 and 8000 / 4096 = 1.95.
    double binWidth (double rate) { return rate / (1 << transformOrderForRate (rate)); }

    bool proposes (const AnalysisResult& r, double frequency, double tolerance)
    {
        // Slots from numCuts on hold default values, 1000 Hz among them, which could match by
        // accident.
        for (int i = 0; i < r.numCuts; ++i)
            if (std::abs (r.cuts[(size_t) i].frequencyHz - frequency) <= tolerance)
                return true;
        return false;
    }
} // namespace

//==============================================================================
struct ReferenceCase
{
    const char* name;
    double rate;
    // A function rather than a buffer, so the audio is made only when its test runs.
    std::function<juce::AudioBuffer<float>()> capture;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the bytes of
// the struct.
[[maybe_unused]] static void PrintTo (const ReferenceCase& c, std::ostream* os)
{
    *os << c.name;
}

class DetectionAgreesWithAnIndependentImplementation : public testing::TestWithParam<ReferenceCase>
{
};

TEST_P (DetectionAgreesWithAnIndependentImplementation, ToFloatPrecision)
{
    const auto& c = GetParam();
    const auto capture = c.capture();
    const auto ours = findResonances (capture, c.rate, never);
    const auto reference = test::referenceFindResonances (capture, c.rate);

    // A mismatch here ends the test, because the loop below indexes both results with one count.
    ASSERT_EQ (ours.enoughAudio, reference.enoughAudio);
    ASSERT_EQ (ours.numCuts, reference.numCuts);
    RecordProperty ("numCuts", ours.numCuts);
    EXPECT_EQ (ours.generation, 0);
    for (int i = 0; i < ours.numCuts; ++i)
    {
        const auto& a = ours.cuts[(size_t) i];
        const auto& b = reference.cuts[(size_t) i];
        EXPECT_NEAR (a.frequencyHz, b.frequencyHz, 0.01) << i;
        EXPECT_NEAR (a.gainDb, b.gainDb, 1e-3) << i;
        EXPECT_NEAR (a.q, b.q, 1e-3) << i;
        EXPECT_NEAR (a.prominenceDb, b.prominenceDb, 1e-2) << i;
    }
    // Slots without a proposal must still hold their defaults rather than leftovers of a rejected
    // candidate.
    for (int i = ours.numCuts; i < 4; ++i)
    {
        EXPECT_EQ (ours.cuts[(size_t) i].frequencyHz, 1000.0f);
        EXPECT_EQ (ours.cuts[(size_t) i].gainDb, -3.0f);
        EXPECT_EQ (ours.cuts[(size_t) i].q, 4.0f);
        EXPECT_EQ (ours.cuts[(size_t) i].prominenceDb, 0.0f);
    }
}

// The rates cover three transform lengths: 4096 at 8 kHz, 16384 at 44.1 and 48 kHz, 32768 at 96
// kHz. The six-tone case offers more tones than there are slots.
INSTANTIATE_TEST_SUITE_P (
    Detection,
    DetectionAgreesWithAnIndependentImplementation,
    testing::Values (
        ReferenceCase { "tones8k", 8000, [] { return makeCapture (8000, 8, 1, 0.1, { { 150, 0.05 }, { 900, 0.02 }, { 2500, 0.03 } }); } },
        ReferenceCase { "resonances48k", 48000, [] { return makeResonantNoise (48000, 2, { { 310, 14, 25 }, { 1250, 12, 30 }, { 4100, 10, 20 } }, 3); } },
        ReferenceCase { "manyTones44k", 44100, [] { return makeCapture (44100, 8, 2, 0.1, { { 100, 0.02 }, { 400, 0.03 }, { 1000, 0.01 }, { 3000, 0.02 }, { 9000, 0.05 }, { 15000, 0.02 } }, 4); } },
        ReferenceCase { "noiseOnly96k", 96000, [] { return makeCapture (96000, 8, 1, 0.1, {}, 5); } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
TEST (Detection, KnownPeaksAreProposedWithinHalfABinWithTheirCut)
{
    const double rate = 48000;
    const auto capture = makeCapture (rate, 8, 2, 0.1, { { 440, 0.02 }, { 1500, 0.01 }, { 5200, 0.05 } });
    const auto result = findResonances (capture, rate, never);

    ASSERT_TRUE (result.enoughAudio);
    ASSERT_EQ (result.numCuts, 3);
    const double expected[] = { 440, 1500, 5200 };
    for (int i = 0; i < 3; ++i)
    {
        const auto& cut = result.cuts[(size_t) i];
        // Half a bin is 1.46 Hz here, so an answer a whole bin off fails.
        EXPECT_NEAR (cut.frequencyHz, expected[i], 0.5 * binWidth (rate));
        EXPECT_GE (cut.prominenceDb, 5.0f);
        EXPECT_EQ (cut.gainDb, cutGainForProminence (cut.prominenceDb));
        EXPECT_EQ (cut.q, 24.0f) << "a steady sine is far narrower than any bell";
    }
}

TEST (Detection, CutDepthAndQFollowProminenceAndWidth)
{
    // The cut is 0.17 times the prominence plus 2, held between 2 and 9 dB: 20 gives 5.4, while
    // 41.2 gives 9.004 and is held at 9.
    const std::pair<float, float> depths[] = { { 5, -2.85f }, { 20, -5.4f }, { 41.2f, -9 }, { 80, -9 }, { 0, -2 }, { 10, -3.7f } };
    for (const auto& [prominence, gain] : depths)
        EXPECT_NEAR (cutGainForProminence (prominence), gain, 1e-5f) << prominence;

    // 1 kHz at 48 kHz, two bins wide (5.86 Hz): Q 171, stored as 24. Wider than half the frequency: 2.
    EXPECT_EQ (cutQForWidth (1000, 2 * 48000.0f / 16384), 24.0f);
    EXPECT_EQ (cutQForWidth (1000, 600), 2.0f);
    EXPECT_NEAR (cutQForWidth (1000, 100), 10.0f, 1e-6f);
    EXPECT_EQ (cutQForWidth (10, 0.5f), 10.0f); // widths below 1 Hz count as 1 Hz
}

// Two limits apply, at least three loud frames and at least one second of loud time, and the cases
// break them one at a time. At 48 kHz the time decides. At 3 kHz the transform stays at 4096
// samples, so two frames already make 1.37 s and only the frame count fails.
TEST (Detection, TooLittleAudioIsNotEnough)
{
    struct Case
    {
        const char* what;
        double rate;
        juce::AudioBuffer<float> capture;
        bool enough;
    };

    const auto loudFor = [] (double rate, int samples, int total)
    {
        auto capture = makeCapture (rate, (double) total / rate, 1, 0.1, { { 1000, 0.05 } });
        // Silences everything after the first samples. The + 1 in the cases leaves a single
        // nonzero sample in the last frame meant to count, and it alone has to lift that frame
        // over the gate: at 16384 samples it needs a magnitude of about 0.072. Another seed or
        // tone amplitude can therefore change the number of loud frames.
        capture.clear (samples, total - samples);
        return capture;
    };
    // A new AudioBuffer has undefined contents, so it is cleared explicitly.
    juce::AudioBuffer<float> silence (2, 384000);
    silence.clear();

    // At 48 kHz a frame is 16384 samples, hop 8192, and adds 0.1707 s of loud time.
    const Case cases[] = {
        { "digital silence", 48000, silence, false },
        { "below the -65 dB gate", 48000, makeCapture (48000, 8, 2, 0.0003, {}), false },
        { "shorter than one transform", 48000, makeCapture (48000, 16383.0 / 48000, 1, 0.1, {}), false },
        { "five loud frames, 0.85 s", 48000, loudFor (48000, 4 * 8192 + 1, 384000), false },
        { "six loud frames, 1.02 s", 48000, loudFor (48000, 5 * 8192 + 1, 384000), true },
        { "two loud frames of 0.68 s", 3000, loudFor (3000, 2048 + 1, 24000), false },
        { "three loud frames of 0.68 s", 3000, loudFor (3000, 2 * 2048 + 1, 24000), true },
    };
    for (const auto& c : cases)
    {
        const auto result = findResonances (c.capture, c.rate, never);
        EXPECT_EQ (result.enoughAudio, c.enough) << c.what;
        if (! c.enough)
        {
            EXPECT_EQ (result.numCuts, 0) << c.what;
        }
    }
}

// Falling short of either spacing limit, 1/6 octave or 18 Hz, is enough to drop the weaker peak.
// The last pair passes the octave limit and fails only on the distance in Hz.
TEST (Detection, CloseNeighboursYieldOnlyTheStrongerPeak)
{
    struct Case
    {
        double strong, weak;
    };
    // 1000/1100 Hz: 0.14 octave apart; 300/316 Hz: 0.075 octave; 120/136 Hz: more than 1/6 octave but only 16 Hz.
    for (const auto& c : { Case { 1000, 1100 }, Case { 300, 316 }, Case { 120, 136 } })
    {
        const auto capture = makeCapture (48000, 8, 1, 0.1, { { c.strong, 0.05 }, { c.weak, 0.015 } });
        const auto result = findResonances (capture, 48000, never);
        ASSERT_EQ (result.numCuts, 1) << c.strong << " / " << c.weak;
        // One bin is 2.93 Hz and the closest pair is 16 Hz apart, so this also shows that the
        // stronger tone was the one kept.
        EXPECT_NEAR (result.cuts[0].frequencyHz, c.strong, binWidth (48000));
    }

    // Far enough apart on both counts: both proposed.
    const auto apart = makeCapture (48000, 8, 1, 0.1, { { 1000, 0.05 }, { 1200, 0.015 } });
    EXPECT_EQ (findResonances (apart, 48000, never).numCuts, 2);
}

// Selection goes by score, output by frequency. The tones are listed out of order, and the 2 kHz
// one, 14 dB below the others, has to be missing.
TEST (Detection, FiveQualifyingPeaksGiveTheFourBestInFrequencyOrder)
{
    // The weakest tone has the lowest prominence and so the lowest score.
    const auto capture = makeCapture (48000, 8, 2, 0.1, { { 6000, 0.04 }, { 200, 0.04 }, { 2000, 0.008 }, { 800, 0.04 }, { 12000, 0.04 } });
    const auto result = findResonances (capture, 48000, never);
    ASSERT_EQ (result.numCuts, 4);
    const double expected[] = { 200, 800, 6000, 12000 };
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (result.cuts[(size_t) i].frequencyHz, expected[i], 0.5 * binWidth (48000));
}

// Channels are averaged as power, so a tone present in one of two has half the power: 10 * log10
// (2) = 3.01 dB.
TEST (Detection, AResonanceInOneChannelEntersThreeDecibelsLower)
{
    const auto both = makeCapture (48000, 8, 2, 0.02, { { 2000, 0.1 } });
    auto one = both;
    const auto other = makeCapture (48000, 8, 2, 0.02, {});
    // Replaces channel 1 with the same seeded noise minus the tone, so the background stays equal
    // and only the tone's power differs.
    one.copyFrom (1, 0, other, 1, 0, other.getNumSamples());

    const auto a = findResonances (both, 48000, never);
    const auto b = findResonances (one, 48000, never);
    ASSERT_EQ (a.numCuts, 1);
    ASSERT_EQ (b.numCuts, 1);
    EXPECT_NEAR (a.cuts[0].prominenceDb - b.cuts[0].prominenceDb, 3.01, 0.15);
}

// Tones lie just inside and just outside both band edges. The upper edge is the lower of 18 kHz
// and 0.47 times the rate, so each rate tests a different one.
TEST (Detection, OnlyTheSearchedBandIsSearched)
{
    struct Case
    {
        double rate, frequency;
        bool found;
    };
    // 48 kHz searches bins 11..6144 (32.2 Hz to 18 kHz); 8 kHz bins 16..1925 (31.3 Hz to 3.76 kHz).
    const Case cases[] = {
        { 48000, 25, false }, { 48000, 40, true }, { 48000, 17900, true }, { 48000, 18500, false },
        { 8000, 25, false },  { 8000, 3700, true }, { 8000, 3900, false },
    };
    for (const auto& c : cases)
    {
        const auto capture = makeCapture (c.rate, 8, 1, 0.1, { { c.frequency, 0.05 } });
        const auto result = findResonances (capture, c.rate, never);
        EXPECT_EQ (proposes (result, c.frequency, binWidth (c.rate)), c.found) << c.frequency << " Hz at " << c.rate;
        for (int i = 0; i < result.numCuts; ++i)
        {
            // Interpolation can move a peak up to half a bin past the edge bins, which the margin
            // of one bin allows for.
            EXPECT_GE (result.cuts[(size_t) i].frequencyHz, 30.0 - binWidth (c.rate));
            EXPECT_LE (result.cuts[(size_t) i].frequencyHz, std::min (0.47 * c.rate, 18000.0) + binWidth (c.rate));
        }
    }
}

// The callback is polled once per frame and once per searched bin, 45 + 6134 = 6179 times in a
// full run. The cancel points include the first and last poll and both sides of the step from
// frames to bins.
TEST (Detection, CancelStopsAtTheNextPoll)
{
    const auto capture = makeCapture (48000, 8, 2, 0.1, { { 1000, 0.05 } });
    const int frames = 45; // (384000 - 16384) / 8192 + 1
    const int searchedBins = 6144 - 11 + 1;

    for (const int cancelAt : { 1, 3, frames, frames + 1, frames + 100, frames + searchedBins })
    {
        int polls = 0;
        const auto result = findResonances (capture, 48000, [&] { return ++polls >= cancelAt; });
        // Equality shows that no further poll follows the one that returned true.
        EXPECT_EQ (polls, cancelAt);
        // Holds even when the cancel comes after all frames were read: a cancelled run reports
        // nothing, not a partial result.
        EXPECT_FALSE (result.enoughAudio);
        EXPECT_EQ (result.numCuts, 0);
    }

    // The uncancelled run fixes the total, so a poll added or dropped in the detector shows up
    // here.
    int polls = 0;
    EXPECT_EQ (findResonances (capture, 48000, [&] { ++polls; return false; }).numCuts, 1);
    EXPECT_EQ (polls, frames + searchedBins);
}
} // namespace tarnwell

// Dynamic cuts end to end: a resonance that comes and goes, analysed on its first eight seconds
// as ANALYZE would, the proposals applied as APPLY CUTS writes them, and the whole take rendered
// with them and with the same cuts made static. What each removes from the resonance's band is
// measured while it rings and while it is silent.
#include "analysis/DynamicLearning.h"
#include "analysis/PinkNoise.h"
#include "support/ProcessorFixture.h"
#include "support/Proposals.h"
#include "support/SignalTools.h"

#include <juce_dsp/juce_dsp.h>

namespace tarnwell
{
namespace
{
    constexpr double takeSeconds = 12.0;
    constexpr double guardSeconds = 0.25;

    struct Take
    {
        juce::AudioBuffer<float> audio;
        std::vector<bool> ringing; // per sample
    };

    /** Pink noise with a sine 12 dB above the noise in its band, switched on and off for 1 to 2
        seconds at a time; with alwaysOn, a steady resonance. */
    Take gatedTake (double rate, double frequency, bool alwaysOn, float level = 1.0f)
    {
        Take take;
        const auto length = (int) (takeSeconds * rate);
        take.audio.setSize (2, length);
        take.ringing.resize ((size_t) length);
        const double switches[] = { 1.5, 3.0, 4.0, 6.0, 7.5, 9.0, 10.0, 11.5 }; // on, off, on, ...
        for (int c = 0; c < 2; ++c)
        {
            PinkNoise noise (300 + c);
            for (int i = 0; i < length; ++i)
            {
                const auto t = i / rate;
                const auto toggles = (int) std::count_if (std::begin (switches), std::end (switches), [t] (double s) { return t >= s; });
                const auto rings = alwaysOn || toggles % 2 == 0;
                take.ringing[(size_t) i] = rings;
                auto x = 2.0 * noise.next();
                if (rings)
                    x += 0.05 * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * t);
                take.audio.setSample (c, i, level * (float) x);
            }
        }
        return take;
    }

    /** The take through a processor set to these cuts, in blocks of 512. */
    juce::AudioBuffer<float> render (const Take& take, double rate, const AnalysisResult& cuts)
    {
        TarnwellProcessor processor;
        processor.writeCutsToBands (cuts);
        processor.prepareToPlay (rate, 512);
        juce::AudioBuffer<float> out;
        out.makeCopyOf (take.audio);
        juce::MidiBuffer midi;
        for (int start = 0; start < out.getNumSamples(); start += 512)
        {
            const auto n = std::min (512, out.getNumSamples() - start);
            juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), 2, start, n);
            processor.processBlock (block, midi);
        }
        return out;
    }

    struct Energies
    {
        double ringing = 0.0, silent = 0.0;
    };

    /** The energy in f +- f / (2Q) (a band-pass of that width), while the resonance rings and
        while it is silent, leaving out guardSeconds after each switch and the first second. */
    Energies bandEnergies (const juce::AudioBuffer<float>& audio, const Take& take, double rate, double f, double q)
    {
        Energies energies;
        const auto guard = (int) (guardSeconds * rate);
        for (int c = 0; c < 2; ++c)
        {
            juce::dsp::IIR::Filter<double> filter (juce::dsp::IIR::Coefficients<double>::makeBandPass (rate, f, q));
            int sinceSwitch = 0;
            for (int i = 0; i < audio.getNumSamples(); ++i)
            {
                const auto y = filter.processSample ((double) audio.getSample (c, i));
                sinceSwitch = i > 0 && take.ringing[(size_t) i] != take.ringing[(size_t) i - 1] ? 0 : sinceSwitch + 1;
                if (i < (int) rate || sinceSwitch < guard)
                    continue;
                (take.ringing[(size_t) i] ? energies.ringing : energies.silent) += y * y;
            }
        }
        return energies;
    }

    /** The first eight seconds, as the capture holds them. */
    AnalysisResult analyseCapture (const Take& take, double rate)
    {
        juce::AudioBuffer<float> capture (2, (int) std::ceil (8.0 * rate));
        for (int c = 0; c < 2; ++c)
            capture.copyFrom (c, 0, take.audio, c, 0, capture.getNumSamples());
        return findResonancesAndBehaviour (capture, rate, [] { return false; });
    }
} // namespace

TEST (DynamicBands, CutWhileTheResonanceRingsAndLeaveTheBandAloneWhileItIsSilent)
{
    struct Case
    {
        double frequency, rate, ringingShare;
    };
    const Case cases[] = { { 200.0, 48000.0, 0.85 }, { 1100.0, 48000.0, 0.9 }, { 4500.0, 48000.0, 0.9 },
                           { 200.0, 96000.0, 0.85 }, { 1100.0, 96000.0, 0.9 }, { 4500.0, 96000.0, 0.9 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.frequency) + " Hz at " + juce::String (c.rate) + " Hz");
        const auto take = gatedTake (c.rate, c.frequency, false);
        auto dynamicCuts = analyseCapture (take, c.rate);
        const auto index = test::proposalNear (dynamicCuts, c.frequency);
        ASSERT_GE (index, 0) << "no proposal at the resonance";
        const auto& cut = dynamicCuts.cuts[(size_t) index];
        ASSERT_TRUE (cut.dynamic) << "learned static: ringing " << cut.onLevelDb << " dB, silent " << cut.offLevelDb << " dB";
        const auto staticCuts = test::withEveryCutStatic (dynamicCuts);

        const auto dry = bandEnergies (take.audio, take, c.rate, cut.frequencyHz, cut.q);
        const auto withStatic = bandEnergies (render (take, c.rate, staticCuts), take, c.rate, cut.frequencyHz, cut.q);
        const auto withDynamic = bandEnergies (render (take, c.rate, dynamicCuts), take, c.rate, cut.frequencyHz, cut.q);
        const auto ringingShare = (dry.ringing - withDynamic.ringing) / (dry.ringing - withStatic.ringing);
        const auto silentShare = (dry.silent - withDynamic.silent) / (dry.silent - withStatic.silent);
        EXPECT_GE (ringingShare, c.ringingShare);
        EXPECT_LE (silentShare, 0.15);
    }
}

TEST (DynamicBands, ASteadyResonanceIsLearnedStaticAndRendersAsTheStaticCut)
{
    const auto rate = 48000.0;
    const auto take = gatedTake (rate, 1100.0, true);
    const auto cuts = analyseCapture (take, rate);
    const auto index = test::proposalNear (cuts, 1100.0);
    ASSERT_GE (index, 0);
    EXPECT_FALSE (cuts.cuts[(size_t) index].dynamic);
    const auto staticCuts = test::withEveryCutStatic (cuts);
    const auto learned = render (take, rate, cuts);
    const auto plain = render (take, rate, staticCuts);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < learned.getNumSamples(); ++i)
            ASSERT_TRUE (test::sameBits (learned.getSample (c, i), plain.getSample (c, i))) << c << ":" << i;
}

// The threshold is relative to the input's own level: after the analysis the take may come
// louder or softer, and the dynamic band still tells ringing from silence.
TEST (DynamicBands, ALouderOrSofterTakeIsTreatedTheSame)
{
    const auto rate = 48000.0;
    const auto analysed = gatedTake (rate, 1100.0, false);
    const auto cuts = analyseCapture (analysed, rate);
    const auto index = test::proposalNear (cuts, 1100.0);
    ASSERT_GE (index, 0);
    ASSERT_TRUE (cuts.cuts[(size_t) index].dynamic);
    const auto staticCuts = test::withEveryCutStatic (cuts);
    const auto& cut = cuts.cuts[(size_t) index];

    std::vector<std::pair<double, double>> shares;
    for (const auto gainDb : { 0.0f, -6.0f, 6.0f })
    {
        const auto take = gatedTake (rate, 1100.0, false, juce::Decibels::decibelsToGain (gainDb));
        const auto dry = bandEnergies (take.audio, take, rate, cut.frequencyHz, cut.q);
        const auto withStatic = bandEnergies (render (take, rate, staticCuts), take, rate, cut.frequencyHz, cut.q);
        const auto withDynamic = bandEnergies (render (take, rate, cuts), take, rate, cut.frequencyHz, cut.q);
        shares.emplace_back ((dry.ringing - withDynamic.ringing) / (dry.ringing - withStatic.ringing),
                             (dry.silent - withDynamic.silent) / (dry.silent - withStatic.silent));
    }
    for (size_t i = 1; i < shares.size(); ++i)
    {
        EXPECT_NEAR (shares[i].first, shares[0].first, 0.05) << i;
        EXPECT_NEAR (shares[i].second, shares[0].second, 0.05) << i;
    }
}

TEST (DynamicBands, ApplyWritesTheBehaviourAndResetClearsIt)
{
    TarnwellProcessor processor;
    AnalysisResult result;
    result.numCuts = 2;
    result.cuts[0] = { 300.0f, -5.0f, 10.0f, 9.0f, true, -23.4f, -18.0f, -26.0f };
    result.cuts[1] = { 2000.0f, -4.0f, 12.0f, 8.0f, false, -20.0f, -15.0f, -16.0f };
    setPlain (processor, "band3Dyn", 1.0f);
    processor.writeCutsToBands (result);
    const auto settings = processor.getEqSettings();
    EXPECT_TRUE (settings.bands[0].dynamic);
    EXPECT_NEAR (settings.bands[0].thresholdDb, -23.4, 1.0e-4);
    EXPECT_FALSE (settings.bands[1].dynamic);
    EXPECT_FALSE (settings.bands[2].dynamic) << "an unused band goes static";
    EXPECT_EQ (settings.bands[1].thresholdDb, defaultBandThresholdDb);

    processor.resetAllBands();
    for (const auto& band : processor.getEqSettings().bands)
    {
        EXPECT_FALSE (band.dynamic);
        EXPECT_EQ (band.thresholdDb, defaultBandThresholdDb);
    }
}
} // namespace tarnwell

namespace tarnwell
{
// A band switched to dynamic between two coefficient updates starts following at once; its
// detector must release from its first frame, not hold its peak until the next update gives it
// a release step.
TEST (DynamicBands, ABandSwitchedToDynamicBetweenUpdatesReleasesAtOnce)
{
    EqSettings settings;
    settings.bands[0] = { 1000.0, -6.0, 2.0, true, false, -12.0 };
    const auto rate = 48000.0;
    EqEngine engine;
    engine.prepare (rate, settings);

    int frame = 0;
    const auto tone = [&frame, rate] { return 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) frame / rate); };
    // Eight frames into the second stretch between updates, with the band static.
    for (; frame < EqEngine::coefficientInterval + 8; ++frame)
    {
        double x[] = { tone(), tone() };
        engine.processFrame (x, 2);
    }

    settings.bands[0].dynamic = true;
    engine.setTargets (settings, -1);
    // The tone for a few frames, then silence until the next update: while what the detector
    // hears is below its envelope, the envelope must fall on every frame.
    int released = 0;
    for (; frame < 2 * EqEngine::coefficientInterval; ++frame)
    {
        const auto before = engine.getDetectorEnvelope (0);
        double x[2] {};
        if (frame < EqEngine::coefficientInterval + 12)
            x[0] = x[1] = tone();
        engine.processFrame (x, 2);
        const auto after = engine.getDetectorEnvelope (0);
        if (frame >= EqEngine::coefficientInterval + 12 && after <= before)
        {
            EXPECT_LT (after, before) << "frame " << frame;
            ++released;
        }
    }
    EXPECT_GT (released, 0);
}
} // namespace tarnwell

namespace tarnwell
{
// The audio path skips a band's logarithms where its target is certain. Around each place where
// the certainty could be wrong (the silence bound of the reference and both bounds of the
// depth's range, at thresholds across their range and levels from the floor up), the certain
// answer must be exactly the one the logarithms give, and it must be taken a little way off.
TEST (DynamicBands, ATargetTakenWithoutLogarithmsIsTheOneTheyGive)
{
    using namespace dynamicDetector;
    const double offsetsDb[] = { -0.01, -0.0011, -0.001, -0.0009, -1.0e-6, 0.0, 1.0e-6, 0.0009, 0.001, 0.0011, 0.01 };
    int certain = 0, checked = 0;
    const auto check = [&] (double envelope, double reference, double thresholdDb, bool mustBeCertain)
    {
        const auto fast = certainTargetDepth (envelope, reference, decisiveRatios (thresholdDb));
        ++checked;
        if (mustBeCertain)
        {
            EXPECT_GE (fast, 0.0) << envelope << " over " << reference << " at " << thresholdDb << " dB";
        }
        if (fast < 0.0)
            return;
        ++certain;
        const auto exact = targetDepth (envelope, reference, thresholdDb);
        EXPECT_TRUE (test::sameBits (fast, exact)) << envelope << " over " << reference << " at " << thresholdDb << " dB: " << fast << " against " << exact;
    };
    for (const auto thresholdDb : { -60.0, -23.7, -18.0, -3.1, 0.0, 12.0 })
    {
        for (const auto referenceDb : { -240.0, -70.01, -70.0, -69.99, -40.0, -6.0, 0.0, 20.0 })
        {
            for (const auto offset : offsetsDb)
            {
                // The reference about the silence bound, the envelope well above it.
                check (std::pow (10.0, referenceDb / 20.0 + 1.0), std::pow (10.0, (referenceDb + offset) / 20.0), thresholdDb, false);
                const auto reference = std::pow (10.0, referenceDb / 20.0);
                const bool heard = referenceDb > -70.0 + 0.002;
                // The envelope about each bound of the depth's range: certain a little below the
                // lower one and a little above the upper one.
                check (reference * std::pow (10.0, (thresholdDb + offset) / 20.0), reference, thresholdDb, heard && offset <= -0.0011);
                check (reference * std::pow (10.0, (thresholdDb + fullDepthAboveThresholdDb + offset) / 20.0), reference, thresholdDb, heard && offset >= 0.0011);
            }
            // Envelopes at and below the floor.
            check (0.0, std::pow (10.0, referenceDb / 20.0), thresholdDb, referenceDb < -70.0 - 0.002);
        }
    }
    EXPECT_GT (certain, checked / 3);
}
} // namespace tarnwell

// Learning whether a proposed cut should follow its resonance: signals whose resonance comes
// and goes on a known schedule, and steady ones, through the detection and the learning.
#include "analysis/DynamicLearning.h"
#include "analysis/PinkNoise.h"
#include "processor/DynamicDetector.h"
#include "processor/EqEngine.h"
#include "support/Proposals.h"

#include <gtest/gtest.h>

namespace tarnwell
{
namespace
{
    /** When a resonance rings: on for onSeconds, then off for offSeconds, over and over. */
    struct Schedule
    {
        double onSeconds, offSeconds;
        bool ringsAt (double t) const { return offSeconds <= 0.0 || std::fmod (t, onSeconds + offSeconds) < onSeconds; }
    };

    /** Eight seconds of pink noise with a sine that stands 12 dB above the noise in the band a
        proposal would cut, ringing on a schedule, in every channel or in one. */
    juce::AudioBuffer<float> gatedResonance (double rate, double frequency, Schedule schedule, int channels = 2, int onlyChannel = -1)
    {
        constexpr double seconds = 8.0;
        juce::AudioBuffer<float> capture (channels, (int) (seconds * rate));
        for (int c = 0; c < channels; ++c)
        {
            PinkNoise noise (77 + c);
            for (int i = 0; i < capture.getNumSamples(); ++i)
            {
                const auto t = i / rate;
                auto x = 2.0 * noise.next();
                if ((onlyChannel < 0 || onlyChannel == c) && schedule.ringsAt (t))
                    x += 0.05 * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * t);
                capture.setSample (c, i, (float) x);
            }
        }
        return capture;
    }

    struct Learned
    {
        AnalysisResult result;
        std::vector<LearnedBehaviour> behaviours;
    };

    Learned detectAndLearn (const juce::AudioBuffer<float>& capture, double rate)
    {
        Learned learned;
        DetectionFrames frames;
        learned.result = findResonances (capture, rate, [] { return false; }, &frames);
        const auto behaviours = learnBehaviours (capture, rate, learned.result, frames);
        learned.behaviours.assign (behaviours.begin(), behaviours.begin() + learned.result.numCuts);
        return learned;
    }
} // namespace

TEST (DynamicLearning, TheDetectionSaysWhenEachProposalStoodOut)
{
    const auto rate = 48000.0;
    const auto capture = gatedResonance (rate, 1100.0, { 2.0, 2.0 });
    DetectionFrames frames;
    const auto result = findResonances (capture, rate, [] { return false; }, &frames);
    const auto index = test::proposalNear (result, 1100.0);
    ASSERT_GE (index, 0);
    EXPECT_EQ (frames.frameLength, 1 << transformOrderForRate (rate));
    ASSERT_EQ (frames.proposalStoodOut[(size_t) index].size(), frames.loudFrameStarts.size());

    // A frame that lies wholly inside a ringing stretch stood out; one wholly inside a silent
    // stretch did not.
    int checked = 0;
    for (size_t f = 0; f < frames.loudFrameStarts.size(); ++f)
    {
        const auto start = frames.loudFrameStarts[f] / rate, end = (frames.loudFrameStarts[f] + frames.frameLength) / rate;
        const Schedule schedule { 2.0, 2.0 };
        if (schedule.ringsAt (start) == schedule.ringsAt (end) && (int) (start / 2.0) == (int) (end / 2.0))
        {
            EXPECT_EQ (frames.proposalStoodOut[(size_t) index][f], schedule.ringsAt (start)) << "frame at " << start << " s";
            ++checked;
        }
    }
    EXPECT_GT (checked, 20);

    // Without anyone asking, nothing is kept, and the proposals are the same.
    const auto plain = findResonances (capture, rate, [] { return false; });
    ASSERT_EQ (plain.numCuts, result.numCuts);
    for (int i = 0; i < plain.numCuts; ++i)
        EXPECT_EQ (plain.cuts[(size_t) i].frequencyHz, result.cuts[(size_t) i].frequencyHz);
}

// A resonance that comes and goes is learned dynamic, with its threshold between the levels the
// detector hears while it rings and while it does not; one that never stops is learned static.
TEST (DynamicLearning, GatedResonancesAreDynamicAndSteadyOnesStatic)
{
    struct Case
    {
        double rate, frequency;
        Schedule schedule;
        int onlyChannel;
        bool dynamic;
    };
    const Case cases[] = {
        { 48000.0, 200.0, { 1.5, 1.5 }, -1, true },  { 48000.0, 1100.0, { 1.0, 2.0 }, -1, true },
        { 48000.0, 4500.0, { 2.0, 1.0 }, -1, true }, { 96000.0, 1100.0, { 1.5, 1.5 }, -1, true },
        { 48000.0, 1100.0, { 1.0, 3.0 }, -1, true }, // on a quarter of the time
        { 48000.0, 1100.0, { 1.5, 1.5 }, 0, true },  // in the left channel only
        { 48000.0, 1100.0, { 8.0, 0.0 }, -1, false }, { 96000.0, 4500.0, { 8.0, 0.0 }, -1, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.frequency) + " Hz at " + juce::String (c.rate) + " Hz, on " + juce::String (c.schedule.onSeconds)
                      + " s / off " + juce::String (c.schedule.offSeconds) + " s, channel " + juce::String (c.onlyChannel));
        const auto learned = detectAndLearn (gatedResonance (c.rate, c.frequency, c.schedule, 2, c.onlyChannel), c.rate);
        const auto index = test::proposalNear (learned.result, c.frequency);
        ASSERT_GE (index, 0) << "no proposal at the resonance";
        const auto& behaviour = learned.behaviours[(size_t) index];
        EXPECT_EQ (behaviour.dynamic, c.dynamic) << "on " << behaviour.onLevelDb << " dB in " << behaviour.onFrames << " frames, off "
                                                  << behaviour.offLevelDb << " dB in " << behaviour.offFrames;
        if (c.dynamic)
        {
            EXPECT_GE (behaviour.onLevelDb - behaviour.offLevelDb, 3.0f);
            EXPECT_FLOAT_EQ (behaviour.thresholdDb, (behaviour.onLevelDb + behaviour.offLevelDb) * 0.5f - 1.5f);
            EXPECT_GT (behaviour.thresholdDb, behaviour.offLevelDb);
            EXPECT_LT (behaviour.thresholdDb, behaviour.onLevelDb);
        }
    }
}

// The threshold is a level relative to the input's own, so the same music louder or softer
// teaches the same threshold.
TEST (DynamicLearning, TheThresholdDoesNotFollowTheInputLevel)
{
    const auto rate = 48000.0;
    const auto capture = gatedResonance (rate, 1100.0, { 1.5, 1.5 });
    std::vector<float> thresholds;
    for (const auto gainDb : { -12.0f, 0.0f, 6.0f })
    {
        juce::AudioBuffer<float> scaled;
        scaled.makeCopyOf (capture);
        scaled.applyGain (juce::Decibels::decibelsToGain (gainDb));
        const auto learned = detectAndLearn (scaled, rate);
        const auto index = test::proposalNear (learned.result, 1100.0);
        ASSERT_GE (index, 0) << gainDb;
        ASSERT_TRUE (learned.behaviours[(size_t) index].dynamic) << gainDb;
        thresholds.push_back (learned.behaviours[(size_t) index].thresholdDb);
    }
    EXPECT_NEAR (thresholds[0], thresholds[1], 0.5f);
    EXPECT_NEAR (thresholds[2], thresholds[1], 0.5f);
}

TEST (DynamicLearning, ACancelledLearningOrOneWithoutFramesLeavesTheCutsStatic)
{
    const auto rate = 48000.0;
    const auto capture = gatedResonance (rate, 1100.0, { 1.5, 1.5 });
    DetectionFrames frames;
    const auto result = findResonances (capture, rate, [] { return false; }, &frames);
    const auto index = test::proposalNear (result, 1100.0);
    ASSERT_GE (index, 0);
    EXPECT_TRUE (learnBehaviours (capture, rate, result, frames)[(size_t) index].dynamic);
    EXPECT_FALSE (learnBehaviours (capture, rate, result, frames, [] { return true; })[(size_t) index].dynamic);
    EXPECT_FALSE (learnBehaviours (capture, rate, result, DetectionFrames {})[(size_t) index].dynamic);
    // Frames from another capture: only as many verdicts as that one had, never read past them.
    DetectionFrames fewer = frames;
    for (auto& verdicts : fewer.proposalStoodOut)
        verdicts.resize (std::min<size_t> (verdicts.size(), 3));
    EXPECT_FALSE (learnBehaviours (capture, rate, result, fewer)[(size_t) index].dynamic);
}

namespace
{
    /** The levels a dynamic band of the EQ itself compares with its threshold, at every update,
        for four bands set to the cuts. The level is not exposed, but the depth a band settles at
        is clamp((level - threshold) / 3 dB, 0, 1): a run for each of a ladder of thresholds
        3 dB apart finds every level strictly inside one run's ramp. Leading silence moves the
        engine's updates to where the learning reads (each update hears up to the frame before
        it; the learning reads after each interval's first sample); silence leaves every state at
        zero. Levels no run saw are NaN. */
    std::vector<std::array<double, 4>> levelsTheEqHears (const juce::AudioBuffer<float>& capture, double rate, const std::array<ProposedCut, 4>& cuts)
    {
        constexpr int interval = EqEngine::coefficientInterval;
        constexpr int lead = interval - 1;
        const auto channels = std::min (capture.getNumChannels(), 2);
        const auto readings = (capture.getNumSamples() + interval - 1) / interval;
        std::vector<std::array<double, 4>> levels ((size_t) readings);
        for (auto& l : levels)
            l.fill (std::numeric_limits<double>::quiet_NaN());

        for (double threshold = -75.0; threshold <= 15.0; threshold += 3.0)
        {
            EqSettings settings;
            for (size_t b = 0; b < 4; ++b)
                settings.bands[b] = { cuts[b].frequencyHz, cuts[b].gainDb, cuts[b].q, true, true, threshold };
            EqEngine engine;
            engine.prepare (rate, settings);
            const auto total = lead + readings * interval + interval;
            for (int e = 0; e < total; ++e)
            {
                double frame[2] {};
                const auto i = e - lead;
                for (int c = 0; c < channels; ++c)
                    frame[c] = i >= 0 && i < capture.getNumSamples() ? (double) capture.getSample (c, i) : 0.0;
                engine.processFrame (frame, channels);
                // The ramp set out on the update at e - (interval - 1) ends here, at its target.
                const auto update = e - (interval - 1);
                if (update <= 0 || update % interval != 0 || update / interval - 1 >= readings)
                    continue;
                for (int b = 0; b < 4; ++b)
                {
                    const auto depth = engine.getDepth (b);
                    if (depth > 0.0 && depth < 1.0)
                        levels[(size_t) (update / interval - 1)][(size_t) b] = threshold + dynamicDetector::fullDepthAboveThresholdDb * depth;
                }
            }
        }
        return levels;
    }
} // namespace

// The learning must hear what the dynamic band will hear once the cut is applied: the same
// filters, constants, channel linking, reference and moments of reading, on every instruction
// set. Two channels with the resonance in one, one channel, and three (the plug-in hears two);
// non-finite and huge samples (sanitised the same way) and a silent stretch on the way.
TEST (DynamicLearning, TheLearningHearsWhatTheBandsDetectorHears)
{
    const auto rate = 48000.0;
    std::array<ProposedCut, 4> cuts {};
    cuts[0] = { 200.0f, -6.0f, 12.0f };
    cuts[1] = { 1100.0f, -4.0f, 4.0f };
    cuts[2] = { 4500.0f, -9.0f, 24.0f };
    cuts[3] = { 9000.0f, -2.0f, 2.0f };
    for (const auto channels : { 2, 1, 3 })
    {
        auto capture = gatedResonance (rate, 1100.0, { 0.3, 0.2 }, channels, 0);
        capture.setSize (channels, (int) (1.2 * rate), true);
        capture.setSample (0, 9000, std::numeric_limits<float>::infinity());
        capture.setSample (channels - 1, 9100, std::numeric_limits<float>::quiet_NaN());
        capture.setSample (0, 20000, 3.0e7f);
        capture.clear (30000, 4000);
        const auto heard = levelsTheEqHears (capture, rate, cuts);
        for (const auto path : { EqVectorPath::scalar, EqVectorPath::sse2, EqVectorPath::avx2, EqVectorPath::avx512 })
        {
            if (! isSupported (path))
                continue;
            SCOPED_TRACE (juce::String (channels) + " channels on " + nameOf (path));
            const auto readings = readDetectors (capture, rate, cuts, capture.getNumSamples(), path);
            ASSERT_EQ (readings.count, (int) heard.size());
            int compared = 0;
            for (int r = 0; r < readings.count; ++r)
                for (int b = 0; b < 4; ++b)
                    if (const auto level = heard[(size_t) r][(size_t) b]; ! std::isnan (level))
                    {
                        ASSERT_NEAR (dynamicDetector::levelDb (readings.at (r, b)), level, 1.0e-9) << "reading " << r << ", cut " << b;
                        ++compared;
                    }
            // Every reading but those of the silent stretch (and the release after it, when the
            // reference is below the silence floor) was compared.
            EXPECT_GT (compared, 4 * readings.count * 8 / 10);
        }
    }
}

// The rule at its edges: too few frames in a class, too little between them, an even count's
// median, and thresholds beyond the parameter's range.
TEST (DynamicLearning, TheRuleNeedsTwoFramesEachAndThreeDecibelsBetweenThem)
{
    struct Case
    {
        std::vector<double> on, off;
        bool dynamic;
        float thresholdDb;
    };
    const Case cases[] = {
        { { -10.0, -14.0, -12.0 }, { -20.0, -22.0 }, true, -18.0f },
        { { -10.0 }, { -20.0, -22.0, -21.0 }, false, 0.0f },
        { { -10.0, -10.0 }, { -30.0 }, false, 0.0f },
        { { -10.0, -10.0 }, { -12.9, -13.0 }, false, 0.0f },
        { { -10.0, -10.0 }, { -13.0, -13.0 }, true, -13.0f },
        { { 20.0, 20.0 }, { 10.0, 10.0 }, true, 12.0f },
        { { -80.0, -80.0 }, { -90.0, -90.0 }, true, -60.0f },
        { {}, {}, false, 0.0f },
    };
    for (const auto& c : cases)
    {
        FrameClasses classes { c.on, c.off };
        const auto behaviour = behaviourFrom (classes);
        SCOPED_TRACE (juce::String (c.on.size()) + " on, " + juce::String (c.off.size()) + " off; on " + juce::String (behaviour.onLevelDb)
                      + " dB, off " + juce::String (behaviour.offLevelDb) + " dB");
        EXPECT_EQ (behaviour.dynamic, c.dynamic);
        EXPECT_EQ (behaviour.onFrames, (int) c.on.size());
        EXPECT_EQ (behaviour.offFrames, (int) c.off.size());
        if (c.dynamic)
        {
            EXPECT_FLOAT_EQ (behaviour.thresholdDb, c.thresholdDb);
        }
    }
}

} // namespace tarnwell

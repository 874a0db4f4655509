// Learning whether a proposed cut should follow its resonance: signals whose resonance comes
// and goes on a known schedule, and steady ones, through the detection and the learning.
#include "analysis/DynamicLearning.h"
#include "analysis/PinkNoise.h"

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

    /** The proposal within a twentieth of an octave of frequency, or -1. */
    int proposalNear (const AnalysisResult& result, double frequency)
    {
        for (int i = 0; i < result.numCuts; ++i)
            if (std::abs (std::log2 (result.cuts[(size_t) i].frequencyHz / frequency)) < 0.05)
                return i;
        return -1;
    }
} // namespace

TEST (DynamicLearning, TheDetectionSaysWhenEachProposalStoodOut)
{
    const auto rate = 48000.0;
    const auto capture = gatedResonance (rate, 1100.0, { 2.0, 2.0 });
    DetectionFrames frames;
    const auto result = findResonances (capture, rate, [] { return false; }, &frames);
    const auto index = proposalNear (result, 1100.0);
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
        const auto index = proposalNear (learned.result, c.frequency);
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
        const auto index = proposalNear (learned.result, 1100.0);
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
    const auto index = proposalNear (result, 1100.0);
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

} // namespace tarnwell

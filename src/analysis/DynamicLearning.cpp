#include "analysis/DynamicLearning.h"

#include "processor/DynamicDetector.h"
#include "processor/EqEngine.h"

#include <algorithm>

namespace tarnwell
{
namespace
{
    constexpr int maximumProposals = 4;
    constexpr int minimumFramesPerClass = 2;
    constexpr double minimumSeparationDb = 3.0;
    constexpr double thresholdBelowMiddleDb = 1.5;
    /** The audio path reads a dynamic band's level once per coefficient update. */
    constexpr int readingInterval = EqEngine::coefficientInterval;

    /** The median, the mean of the middle two for an even count; the values are reordered. */
    double medianOf (std::vector<double>& values)
    {
        const auto middle = values.begin() + (std::ptrdiff_t) (values.size() / 2);
        std::nth_element (values.begin(), middle, values.end());
        if (values.size() % 2 != 0)
            return *middle;
        return 0.5 * (*middle + *std::max_element (values.begin(), middle));
    }

    /** Every proposal's detector over the whole capture, as the audio path follows it: the
        proposal's band-pass on every channel, the larger of the channels, the envelopes stepped
        after the channel loop. What comes out is each envelope over the reference, read every
        readingInterval samples (a ratio rather than its logarithm: a median is the same either
        way). The four detectors run side by side, so that their filters' chains overlap. */
    std::array<std::vector<double>, maximumProposals> detectorReadings (const juce::AudioBuffer<float>& capture, double sampleRate,
                                                                        const AnalysisResult& result)
    {
        using namespace dynamicDetector;
        std::array<double, maximumProposals> a1 {}, a2 {}, a3 {}, k {}, release {}, envelope {};
        std::array<std::array<double, maximumProposals>, 2> ic1 {}, ic2 {};
        for (int p = 0; p < maximumProposals; ++p)
        {
            const auto& cut = result.cuts[(size_t) p];
            SvfFilter bell, bandPass;
            computeBandCoefficients (bell, bandPass, cut.frequencyHz, cut.q, cut.gainDb, sampleRate);
            a1[(size_t) p] = bandPass.a1;
            a2[(size_t) p] = bandPass.a2;
            a3[(size_t) p] = bandPass.a3;
            k[(size_t) p] = bandPass.k;
            release[(size_t) p] = followerStep (releaseSeconds (cut.frequencyHz), sampleRate);
        }
        const auto attack = followerStep (attackSeconds, sampleRate);
        const auto referenceRelease = followerStep (referenceReleaseSeconds, sampleRate);

        const auto channels = std::min (capture.getNumChannels(), 2);
        const auto length = capture.getNumSamples();
        std::array<std::vector<double>, maximumProposals> readings;
        for (auto& r : readings)
            r.resize ((size_t) ((length + readingInterval - 1) / readingInterval));
        double reference = 0.0;
        for (int i = 0; i < length; ++i)
        {
            std::array<double, maximumProposals> detected {};
            double broadband = 0.0;
            for (int c = 0; c < channels; ++c)
            {
                const auto x0 = sanitiseSample ((double) capture.getSample (c, i));
                broadband = std::max (broadband, std::abs (x0));
                auto& s1 = ic1[(size_t) c];
                auto& s2 = ic2[(size_t) c];
                for (size_t p = 0; p < maximumProposals; ++p)
                {
                    // The band-pass tick of the audio path's filters.
                    const auto t = x0 - s2[p];
                    const auto bp = a1[p] * s1[p] + a2[p] * t;
                    const auto lp = s2[p] + a2[p] * s1[p] + a3[p] * t;
                    s1[p] = 2.0 * bp - s1[p];
                    s2[p] = 2.0 * lp - s2[p];
                    detected[p] = std::max (detected[p], std::abs (k[p] * bp));
                }
            }
            for (size_t p = 0; p < maximumProposals; ++p)
                follow (envelope[p], detected[p], attack, release[p]);
            follow (reference, broadband, attack, referenceRelease);
            if (i % readingInterval == 0)
                for (size_t p = 0; p < maximumProposals; ++p)
                    readings[p][(size_t) (i / readingInterval)] = std::max (envelope[p], levelFloor) / std::max (reference, levelFloor);
        }
        return readings;
    }
} // namespace

std::array<LearnedBehaviour, 4> learnBehaviours (const juce::AudioBuffer<float>& capture,
                                                 double sampleRate,
                                                 const AnalysisResult& result,
                                                 const DetectionFrames& frames,
                                                 const std::function<bool()>& shouldCancel)
{
    std::array<LearnedBehaviour, 4> learned {};
    const auto proposals = std::clamp (result.numCuts, 0, maximumProposals);
    if (proposals == 0 || capture.getNumChannels() < 1 || frames.frameLength <= 0)
        return learned;

    const auto readings = detectorReadings (capture, sampleRate, result);
    const auto quarter = frames.frameLength / 4;
    std::array<std::vector<double>, maximumProposals> onLevels, offLevels;
    std::vector<double> centralHalf;
    for (size_t f = 0; f < frames.loudFrameStarts.size(); ++f)
    {
        if (shouldCancel())
            return {};
        // The readings taken within the frame's central half.
        const auto first = (frames.loudFrameStarts[f] + quarter + readingInterval - 1) / readingInterval;
        const auto last = std::min ((frames.loudFrameStarts[f] + 3 * quarter + readingInterval - 1) / readingInterval, (int) readings[0].size());
        if (last <= first)
            continue;
        for (size_t p = 0; p < (size_t) proposals; ++p)
        {
            const auto& stoodOut = frames.proposalStoodOut[p];
            if (f >= stoodOut.size())
                continue;
            centralHalf.assign (readings[p].begin() + first, readings[p].begin() + last);
            (stoodOut[f] ? onLevels[p] : offLevels[p]).push_back (dynamicDetector::levelDb (medianOf (centralHalf)));
        }
    }

    for (size_t p = 0; p < (size_t) proposals; ++p)
    {
        auto& behaviour = learned[p];
        behaviour.onFrames = (int) onLevels[p].size();
        behaviour.offFrames = (int) offLevels[p].size();
        if (! onLevels[p].empty())
            behaviour.onLevelDb = (float) medianOf (onLevels[p]);
        if (! offLevels[p].empty())
            behaviour.offLevelDb = (float) medianOf (offLevels[p]);
        behaviour.dynamic = behaviour.onFrames >= minimumFramesPerClass && behaviour.offFrames >= minimumFramesPerClass
                            && behaviour.onLevelDb - behaviour.offLevelDb >= minimumSeparationDb;
        if (behaviour.dynamic)
            behaviour.thresholdDb = std::clamp ((float) ((behaviour.onLevelDb + behaviour.offLevelDb) * 0.5 - thresholdBelowMiddleDb),
                                                minimumThresholdDb, maximumThresholdDb);
    }
    return learned;
}

AnalysisResult findResonancesAndBehaviour (const juce::AudioBuffer<float>& capture,
                                           double sampleRate,
                                           const std::function<bool()>& shouldCancel)
{
    DetectionFrames frames;
    auto result = findResonances (capture, sampleRate, shouldCancel, &frames);
    const auto learned = learnBehaviours (capture, sampleRate, result, frames, shouldCancel);
    for (size_t i = 0; i < (size_t) std::clamp (result.numCuts, 0, maximumProposals); ++i)
    {
        auto& cut = result.cuts[i];
        cut.dynamic = learned[i].dynamic;
        if (cut.dynamic)
            cut.thresholdDb = learned[i].thresholdDb;
        cut.onLevelDb = learned[i].onLevelDb;
        cut.offLevelDb = learned[i].offLevelDb;
    }
    return result;
}
} // namespace tarnwell

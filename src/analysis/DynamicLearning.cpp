/*
 * Decides for each proposed cut whether it should act dynamically and at what threshold, by
 * replaying the run-time detectors over the capture. The resonance search supplies cuts and loud
 * frames with a verdict per frame and cut; the detector readings in each frame's central half
 * become one level, filed by that verdict. The medians of the two classes then settle the
 * behaviour, which is written back into the cuts. Nothing is shared between calls, and cancelling
 * the learning leaves every cut with default behaviour.
 */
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
    // Half the minimum separation, so before clamping the threshold lies no lower than the off
    // level: on -10 and off -13 give a middle of -11.5 and a threshold of -13.
    constexpr double thresholdBelowMiddleDb = 1.5;
    /** The audio path reads a dynamic band's level once per coefficient update. */
    constexpr int readingInterval = EqEngine::coefficientInterval;

    /** The median, the mean of the middle two for an even count; the values are reordered. */
    double medianOf (std::vector<double>& values)
    {
        // The values must not be empty, since the middle element is read unconditionally.
        const auto middle = values.begin() + (std::ptrdiff_t) (values.size() / 2);
        std::nth_element (values.begin(), middle, values.end());
        if (values.size() % 2 != 0)
            return *middle;
        // nth_element leaves nothing larger ahead of the middle, so the largest value there is the
        // other middle one: 4, 1, 3, 2 gives 3 and 2, hence 2.5.
        return 0.5 * (*middle + *std::max_element (values.begin(), middle));
    }
} // namespace

int samplesHeardBy (const DetectionFrames& frames) noexcept
{
    if (frames.frameLength <= 0 || frames.loudFrameStarts.empty())
        return 0;
    // The frames come in order; the last reading taken is the last one before the end of the
    // last frame's central half, and it follows sample (readings - 1) * readingInterval.
    const auto end = frames.loudFrameStarts.back() + 3 * (frames.frameLength / 4);
    // Rounds up to count the readings before the end. With an interval of 32, an end of 100 gives
    // 4 readings, after samples 0, 32, 64 and 96, so 97 samples are enough.
    const auto readings = (end + readingInterval - 1) / readingInterval;
    return readings <= 0 ? 0 : (readings - 1) * readingInterval + 1;
}

bool gatherFrameClasses (const DetectorReadings& readings,
                         const DetectionFrames& frames,
                         const std::array<const std::vector<bool>*, 4>& verdicts,
                         std::array<FrameClasses, 4>& classes,
                         const std::function<bool()>& shouldCancel)
{
    const auto quarter = frames.frameLength / 4;
    std::vector<double> centralHalf;
    for (size_t f = 0; f < frames.loudFrameStarts.size(); ++f)
    {
        // Asked once per frame; on false the classes are partly filled and the caller must discard
        // them.
        if (shouldCancel())
            return false;
        // The readings taken within the frame's central half.
        const auto first = (frames.loudFrameStarts[f] + quarter + readingInterval - 1) / readingInterval;
        // One past the last reading, held to those taken; a central half too short to contain a
        // reading adds no level.
        const auto last = std::min ((frames.loudFrameStarts[f] + 3 * quarter + readingInterval - 1) / readingInterval, readings.count);
        if (last <= first)
            continue;
        for (size_t p = 0; p < verdicts.size(); ++p)
        {
            // Verdicts from a capture with fewer frames: never read past them.
            if (verdicts[p] == nullptr || f >= verdicts[p]->size())
                continue;
            centralHalf.clear();
            for (auto r = first; r < last; ++r)
                centralHalf.push_back (readings.at (r, (int) p));
            auto& levels = (*verdicts[p])[f] ? classes[p].onLevelsDb : classes[p].offLevelsDb;
            // The median is taken on the ratios and converted afterwards, so with an even count
            // the middle two are averaged as ratios, not as decibels.
            levels.push_back (dynamicDetector::levelDb (medianOf (centralHalf)));
        }
    }
    return true;
}

LearnedBehaviour behaviourFrom (FrameClasses& classes)
{
    LearnedBehaviour behaviour;
    behaviour.onFrames = (int) classes.onLevelsDb.size();
    behaviour.offFrames = (int) classes.offLevelsDb.size();
    if (! classes.onLevelsDb.empty())
        behaviour.onLevelDb = (float) medianOf (classes.onLevelsDb);
    if (! classes.offLevelsDb.empty())
        behaviour.offLevelDb = (float) medianOf (classes.offLevelsDb);
    // An empty class keeps its default level, but the frame counts are tested as well, so that
    // default can't make a cut dynamic.
    behaviour.dynamic = behaviour.onFrames >= minimumFramesPerClass && behaviour.offFrames >= minimumFramesPerClass
                        && behaviour.onLevelDb - behaviour.offLevelDb >= minimumSeparationDb;
    if (behaviour.dynamic)
        behaviour.thresholdDb = std::clamp ((float) ((behaviour.onLevelDb + behaviour.offLevelDb) * 0.5 - thresholdBelowMiddleDb),
                                            minimumThresholdDb,
                                            maximumThresholdDb);
    return behaviour;
}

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

    // All four lanes run, but lanes past the proposals keep a null verdict and are skipped when
    // gathering.
    const auto readings = readDetectors (capture, sampleRate, result.cuts, samplesHeardBy (frames));
    std::array<const std::vector<bool>*, 4> verdicts {};
    for (size_t p = 0; p < (size_t) proposals; ++p)
        verdicts[p] = &frames.proposalStoodOut[p];
    std::array<FrameClasses, 4> classes;
    if (! gatherFrameClasses (readings, frames, verdicts, classes, shouldCancel))
        return {};
    for (size_t p = 0; p < (size_t) proposals; ++p)
        learned[p] = behaviourFrom (classes[p]);
    return learned;
}

void applyBehaviour (ProposedCut& cut, const LearnedBehaviour& behaviour) noexcept
{
    // A cut that isn't dynamic keeps the threshold it already had, while the measured levels are
    // copied either way.
    cut.dynamic = behaviour.dynamic;
    if (cut.dynamic)
        cut.thresholdDb = behaviour.thresholdDb;
    cut.onLevelDb = behaviour.onLevelDb;
    cut.offLevelDb = behaviour.offLevelDb;
}

AnalysisResult findResonancesAndBehaviour (const juce::AudioBuffer<float>& capture,
                                           double sampleRate,
                                           const std::function<bool()>& shouldCancel,
                                           const DetectionOptions& options,
                                           DetectionFrames* framesSeen)
{
    DetectionFrames frames;
    auto result = findResonances (capture, sampleRate, shouldCancel, &frames, options);
    const auto learned = learnBehaviours (capture, sampleRate, result, frames, shouldCancel);
    for (size_t i = 0; i < (size_t) std::clamp (result.numCuts, 0, maximumProposals); ++i)
        applyBehaviour (result.cuts[i], learned[i]);
    // Moved out last, because the learning above still reads the frames.
    if (framesSeen != nullptr)
        *framesSeen = std::move (frames);
    return result;
}
} // namespace tarnwell

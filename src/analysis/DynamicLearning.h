#pragma once

#include "analysis/DetectorReadings.h"

namespace tarnwell
{
/** Whether a proposed cut should act only while its resonance rings, and from which level on. */
struct LearnedBehaviour
{
    bool dynamic = false;
    /** The detector level, relative to the broadband reference, at which the cut begins. */
    float thresholdDb = 0.0f;
    /** The median detector level of the frames where the resonance stood out, and of the rest;
        0 for a class without frames. */
    float onLevelDb = 0.0f;
    float offLevelDb = 0.0f;
    int onFrames = 0;
    int offFrames = 0;
};

/** The threshold parameter's range. */
inline constexpr float minimumThresholdDb = -60.0f;
inline constexpr float maximumThresholdDb = 12.0f;

/** The levels one cut's detector heard in the loud frames of one capture or of several, in dB:
    each is a frame's median reading over its central half, in the frames where the detection saw
    the cut's peak stand out ("on") or in the others ("off"). */
struct FrameClasses
{
    std::vector<double> onLevelsDb, offLevelsDb;
};

/** How far into a capture the frames' central halves reach: the detectors need run no further. */
int samplesHeardBy (const DetectionFrames& frames) noexcept;

/** Adds each loud frame's level to the classes of each of the four detectors whose verdicts are
    given (verdicts[p] says, frame by frame, whether cut p stood out; null for a detector nobody
    asks about). Polls shouldCancel once per loud frame and returns false on a cancel. */
bool gatherFrameClasses (const DetectorReadings& readings,
                         const DetectionFrames& frames,
                         const std::array<const std::vector<bool>*, 4>& verdicts,
                         std::array<FrameClasses, 4>& classes,
                         const std::function<bool()>& shouldCancel);

/** The rule: when both classes have at least two frames and their medians lie at least 3 dB
    apart, the cut is dynamic, with its threshold 1.5 dB below the middle of the two (within the
    parameter's range); otherwise it stays static. The levels are reordered. */
LearnedBehaviour behaviourFrom (FrameClasses& classes);

/** Gives a cut what was learned of it: whether it is dynamic, the levels heard, and the threshold
    of a dynamic cut (a static one keeps the default). */
void applyBehaviour (ProposedCut& cut, const LearnedBehaviour& behaviour) noexcept;

/** Learns each proposal's behaviour from the capture the detection ran on: the run-time
    detector of every proposal over the capture, its frames gathered into the two classes, and the
    rule. Polls shouldCancel once per loud frame; a cancel leaves every cut static. */
std::array<LearnedBehaviour, 4> learnBehaviours (
    const juce::AudioBuffer<float>& capture,
    double sampleRate,
    const AnalysisResult& result,
    const DetectionFrames& frames,
    const std::function<bool()>& shouldCancel = []
    { return false; });
/** The detection and the learning as the worker runs them: the proposals, each with its learned
    behaviour (a static cut keeps the default threshold). */
AnalysisResult findResonancesAndBehaviour (const juce::AudioBuffer<float>& capture,
                                           double sampleRate,
                                           const std::function<bool()>& shouldCancel,
                                           const DetectionOptions& options = {},
                                           DetectionFrames* framesSeen = nullptr);
} // namespace tarnwell

#pragma once

#include "analysis/ResonanceDetector.h"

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

/** Learns each proposal's behaviour from the capture the detection ran on. The run-time
    detector (the band-pass at the proposal's frequency and Q, its envelope against the broadband
    reference) runs over the capture for every proposal in one pass, read every 32 samples as the
    audio path reads it; each loud frame's median level over its central half joins the frames
    where the detection saw the proposal's peak stand out, or the others. When both have at least
    two frames and their medians lie at least 3 dB apart, the cut is dynamic, with its threshold
    1.5 dB below the middle of the two; otherwise it stays static. Polls shouldCancel once per
    loud frame; a cancel leaves every cut static. */
std::array<LearnedBehaviour, 4> learnBehaviours (const juce::AudioBuffer<float>& capture,
                                                 double sampleRate,
                                                 const AnalysisResult& result,
                                                 const DetectionFrames& frames,
                                                 const std::function<bool()>& shouldCancel = [] { return false; });
/** The detection and the learning as the worker runs them: the proposals, each with its learned
    behaviour (a static cut keeps the default threshold). */
AnalysisResult findResonancesAndBehaviour (const juce::AudioBuffer<float>& capture,
                                           double sampleRate,
                                           const std::function<bool()>& shouldCancel);
} // namespace tarnwell

#pragma once

#include "analysis/ResonanceDetector.h"
#include "processor/EqEngine.h"

namespace tarnwell
{
/** What the run-time detectors of up to four cuts hear over a capture: each band's envelope over
    the broadband reference (a ratio; its logarithm is the level the audio path compares with the
    threshold), read every EqEngine::coefficientInterval samples as the audio path reads it. */
struct DetectorReadings
{
    static constexpr int lanes = 4;

    int count = 0; // readings per cut; reading r follows sample r * coefficientInterval
    /** Reading r of cut p at r * lanes + p. */
    std::vector<double> ratios;

    double at (int reading, int cut) const noexcept { return ratios[(size_t) (reading * lanes + cut)]; }
};

/** Runs the detector of each of the four cuts (the audition band-pass at the cut's frequency and
    Q on every channel, the larger of the channels, the envelopes stepped after the channel loop,
    with the constants of dynamicDetector) over the first numSamples of the capture, from silent
    states, exactly as EqEngine steps it. Only the first two channels are heard, as in the plug-in.
    Cuts beyond those wanted cost nothing extra: the four run side by side. The detectors run on
    the instruction set the EQ runs on (or the baseline, where the CPU lacks the one asked for);
    every one gives the same readings. */
DetectorReadings readDetectors (const juce::AudioBuffer<float>& capture,
                                double sampleRate,
                                const std::array<ProposedCut, 4>& cuts,
                                int numSamples,
                                EqVectorPath path = preferredEqVectorPath());
} // namespace tarnwell

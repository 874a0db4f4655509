#pragma once

#include <algorithm>
#include <cmath>

namespace tarnwell
{
/** How a dynamic band hears its resonance: a peak envelope of what its audition band-pass
    passes (k * bp, 0 dB at the centre), beside a broadband reference of the input, both peak
    followers with a fast attack. The band's level is the envelope relative to the reference in
    dB, so a threshold keeps its meaning when the input level changes. The worker's learning and
    the audio path use these same constants and steps. */
namespace dynamicDetector
{
    inline constexpr double attackSeconds = 0.005;
    inline constexpr double referenceReleaseSeconds = 1.0;
    inline constexpr double minimumReleaseSeconds = 0.1;
    /** Below this reference the input counts as silence, and no dynamic band cuts. */
    inline constexpr double silentReferenceDb = -70.0;
    /** The level above the threshold at which a dynamic band reaches its full depth. */
    inline constexpr double fullDepthAboveThresholdDb = 3.0;
    inline constexpr double levelFloor = 1.0e-12;

    /** A low band's envelope releases over ten periods at least, so it does not follow each one. */
    inline double releaseSeconds (double frequencyHz) noexcept
    {
        return std::max (minimumReleaseSeconds, 10.0 / std::max (frequencyHz, 1.0));
    }

    /** The one-pole step of a follower with this time constant: 1 - exp(-1 / (t * fs)). */
    inline double followerStep (double seconds, double sampleRate) noexcept
    {
        return 1.0 - std::exp (-1.0 / (seconds * sampleRate));
    }

    /** One sample of a peak follower: attackStep while the input rises above it, releaseStep
        while it falls. */
    inline void follow (double& envelope, double input, double attackStep, double releaseStep) noexcept
    {
        envelope += (input > envelope ? attackStep : releaseStep) * (input - envelope);
    }

    inline double levelDb (double value) noexcept
    {
        return 20.0 * std::log10 (std::max (value, levelFloor));
    }

    /** The band's level: its envelope relative to the reference, in dB. */
    inline double relativeLevelDb (double envelope, double reference) noexcept
    {
        return levelDb (envelope) - levelDb (reference);
    }

    /** How much of its cut a dynamic band applies, 0 to 1, for its envelope and threshold and
        the reference's level in dB (worked out once for all the bands of an update). */
    inline double targetDepth (double envelope, double referenceDb, double thresholdDb) noexcept
    {
        if (referenceDb < silentReferenceDb)
            return 0.0;
        return std::clamp (((levelDb (envelope) - referenceDb) - thresholdDb) / fullDepthAboveThresholdDb, 0.0, 1.0);
    }
} // namespace dynamicDetector
} // namespace tarnwell

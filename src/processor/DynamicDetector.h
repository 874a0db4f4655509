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
    /** Below this reference (-70 dB) the input counts as silence, and no dynamic band cuts. */
    inline constexpr double silentReferenceLevel = 3.1622776601683794e-4;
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

    /** How much of its cut a dynamic band applies, 0 to 1, for its envelope, the reference and
        its threshold. The band's level is its envelope relative to the reference in dB, taken
        as one logarithm of their ratio. */
    inline double targetDepth (double envelope, double reference, double thresholdDb) noexcept
    {
        const auto referenceLevel = std::max (reference, levelFloor);
        if (referenceLevel < silentReferenceLevel)
            return 0.0;
        constexpr double decibelsPerNeper = 8.6858896380650366; // 20 / ln 10
        const auto bandLevelDb = decibelsPerNeper * std::log (std::max (envelope, levelFloor) / referenceLevel);
        return std::clamp ((bandLevelDb - thresholdDb) / fullDepthAboveThresholdDb, 0.0, 1.0);
    }

    /** Envelope-to-reference ratios for a threshold: at or above full a band's target is
        certainly 1, at or below none certainly 0. */
    struct DecisiveRatios
    {
        double full, none;
    };

    /** Far more than the logarithm, products and quotient of a level in dB can be off by
        (about 1e-13 dB), and far less than anything audible. */
    inline constexpr double decisiveMarginDb = 0.001;

    inline DecisiveRatios decisiveRatios (double thresholdDb) noexcept
    {
        return { std::pow (10.0, (thresholdDb + fullDepthAboveThresholdDb + decisiveMarginDb) / 20.0),
                 std::pow (10.0, (thresholdDb - decisiveMarginDb) / 20.0) };
    }

    /** targetDepth where it is certain without a logarithm, exactly 1 or 0, else -1: a level
        further from a bound of the depth's range than the logarithm's rounding could ever move
        it needs none. The audio path takes a band's logarithm only where this gives no answer. */
    inline double certainTargetDepth (double envelope, double reference, DecisiveRatios ratios) noexcept
    {
        // Silence is decided without a logarithm in targetDepth too, by the same comparison.
        const auto level = std::max (envelope, levelFloor), referenceLevel = std::max (reference, levelFloor);
        if (referenceLevel < silentReferenceLevel)
            return 0.0;
        if (level <= referenceLevel * ratios.none)
            return 0.0;
        if (level >= referenceLevel * ratios.full)
            return 1.0;
        return -1.0;
    }
} // namespace dynamicDetector
} // namespace tarnwell

#pragma once

#include <juce_core/juce_core.h>

namespace tarnwell
{
/** Pink noise after Paul Kellett's economy filter (a -3 dB per octave slope within 0.5 dB), from
    a seeded generator, so that the same seed always gives the same signal. */
struct PinkNoise
{
    juce::Random random;
    double b0 = 0, b1 = 0, b2 = 0;

    explicit PinkNoise (juce::int64 seed) : random (seed) {}

    double next()
    {
        const auto white = random.nextDouble() * 2.0 - 1.0;
        b0 = 0.99765 * b0 + white * 0.0990460;
        b1 = 0.96300 * b1 + white * 0.2965164;
        b2 = 0.57000 * b2 + white * 1.0526913;
        return (b0 + b1 + b2 + white * 0.1848) * 0.05;
    }
};
} // namespace tarnwell

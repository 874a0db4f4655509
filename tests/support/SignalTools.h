#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <complex>
#include <vector>

namespace tarnwell::test
{
inline constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;

/** Amplitude of the component at frequency f in x[start..end), Hann-windowed so that a window
    that is not a whole number of periods does not leak into the estimate. */
inline double amplitudeAt (const double* x, int start, int end, double f, double sampleRate)
{
    std::complex<double> sum;
    double windowSum = 0.0;
    const auto n = end - start;
    for (int i = 0; i < n; ++i)
    {
        const auto w = 0.5 - 0.5 * std::cos (twoPi * i / (n - 1));
        sum += w * x[start + i] * std::polar (1.0, -twoPi * f * (start + i) / sampleRate);
        windowSum += w;
    }
    return 2.0 * std::abs (sum) / windowSum;
}

inline double toDb (double ratio) { return 20.0 * std::log10 (ratio); }

/** Audio EQ Cookbook (R. Bristow-Johnson) biquad magnitude at f, for the given coefficients. */
inline double biquadMagnitude (double b0, double b1, double b2, double a0, double a1, double a2, double f, double fs)
{
    const auto z1 = std::polar (1.0, -twoPi * f / fs);
    const auto z2 = z1 * z1;
    return std::abs ((b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2));
}

/** The cookbook's peaking EQ: gain in dB at the centre fc, bandwidth from Q. */
inline double cookbookPeakingMagnitude (double fc, double gainDb, double q, double fs, double f)
{
    const auto A = std::pow (10.0, gainDb / 40.0);
    const auto w0 = twoPi * fc / fs;
    const auto alpha = std::sin (w0) / (2.0 * q);
    return biquadMagnitude (1 + alpha * A, -2 * std::cos (w0), 1 - alpha * A, 1 + alpha / A, -2 * std::cos (w0), 1 - alpha / A, f, fs);
}

/** The cookbook's band-pass with a constant 0 dB peak gain. */
inline double cookbookBandPassMagnitude (double fc, double q, double fs, double f)
{
    const auto w0 = twoPi * fc / fs;
    const auto alpha = std::sin (w0) / (2.0 * q);
    return biquadMagnitude (alpha, 0, -alpha, 1 + alpha, -2 * std::cos (w0), 1 - alpha, f, fs);
}

inline void fillSine (juce::AudioBuffer<double>& buffer, double f, double amplitude, double sampleRate, int offset = 0)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, amplitude * std::sin (twoPi * f * (offset + i) / sampleRate));
}

inline bool sameBits (double a, double b) { return std::memcmp (&a, &b, sizeof (double)) == 0; }
inline bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }
} // namespace tarnwell::test

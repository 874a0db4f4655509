/*
 * Converts between graph pixels and frequency, gain or level, and evaluates the EQ curves drawn
 * there. The axis functions work on the plot rectangle from plotAreaFor. Band settings become
 * biquad coefficients in PeakingResponse, whose magnitudes are mixed by depth, multiplied across
 * enabled bands and turned into dB. For the live spectrum, display points are mapped to ranges of
 * transform bins. Nothing is kept between calls.
 */
#include "graph/GraphGeometry.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace tarnwell::graph
{
juce::Rectangle<float> plotAreaFor (float graphWidth, float graphHeight)
{
    // A 900 x 300 graph gives a plot 829 wide and 242 high at x 48. In a very narrow one the width
    // stops at 0 and the left edge moves in to keep the right margin.
    return { std::min (graphWidth - 23.0f, 48.0f), plotTop, std::max (graphWidth - 71.0f, 0.0f), std::max (graphHeight - 58.0f, 0.0f) };
}

float frequencyToX (juce::Rectangle<float> plot, double hz)
{
    // The clamp also keeps zero and negative values out of the logarithm. The axis spans a factor
    // of 1000, so about 632 Hz falls halfway.
    const auto f = std::clamp (hz, minFrequencyHz, maxFrequencyHz);
    return plot.getX() + plot.getWidth() * (float) (std::log (f / minFrequencyHz) / std::log (1000.0));
}

float xToFrequency (juce::Rectangle<float> plot, float x)
{
    const auto t = plot.getWidth() > 0.0f ? std::clamp ((x - plot.getX()) / plot.getWidth(), 0.0f, 1.0f) : 0.0f;
    return (float) (minFrequencyHz * std::pow (1000.0, (double) t));
}

float gainToY (juce::Rectangle<float> plot, double gainDb)
{
    // 0 dB lies a third of the way down. The offset is plotTop, not the rectangle's own y, so the
    // plot must start there, as plotAreaFor's does.
    return (float) ((topGainDb - gainDb) / 36.0) * plot.getHeight() + plotTop;
}

float yToGain (juce::Rectangle<float> plot, float y)
{
    if (plot.getHeight() <= 0.0f)
        return 0.0f;
    // The inverse of gainToY, held to the axis: halfway down reads -6 dB.
    return std::clamp (12.0f - (y - plotTop) / plot.getHeight() * 36.0f, -24.0f, 12.0f);
}

double displaySampleRate (double hostSampleRate)
{
    return hostSampleRate < 1.0 ? 48000.0 : hostSampleRate;
}

//==============================================================================
// Audio EQ Cookbook (R. Bristow-Johnson), peaking EQ.
PeakingResponse::PeakingResponse (const BandSettings& band, double rate)
    : sampleRate (rate)
{
    const auto centre = band.frequencyHz < 5.0 ? 5.0 : std::min (band.frequencyHz, 0.475 * rate);
    const auto w0 = 2.0 * juce::MathConstants<double>::pi * centre / rate;
    // At the centre the response is A squared, which is why gain is divided by 40: +6 dB gives A
    // of about 1.41 and a peak of about 2.
    const auto A = std::pow (10.0, band.gainDb / 40.0);
    const auto alpha = std::sin (w0) / (2.0 * band.q);
    const auto c = std::cos (w0);
    b0 = 1.0 + alpha * A;
    b1 = -2.0 * c;
    b2 = 1.0 - alpha * A;
    a0 = 1.0 + alpha / A;
    a1 = -2.0 * c;
    a2 = 1.0 - alpha / A;
}

std::complex<double> PeakingResponse::responseAt (double frequencyHz) const
{
    const auto fe = std::min (frequencyHz, 0.49 * sampleRate);
    const auto omega = 2.0 * juce::MathConstants<double>::pi * fe / sampleRate;
    const auto z1 = std::complex<double> (std::cos (omega), -std::sin (omega));
    const auto z2 = z1 * z1;
    return (b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2);
}

double PeakingResponse::magnitudeAt (double frequencyHz) const
{
    const auto h = responseAt (frequencyHz);
    return std::hypot (h.real(), h.imag());
}

// The EQ adds depth times the bell's difference from its input to the input, so what is heard
// is 1 + depth (H - 1), phase included: a half-depth bell is not half the bell in dB.
double PeakingResponse::magnitudeAtDepth (double frequencyHz, double depth) const
{
    if (depth >= 1.0)
        return magnitudeAt (frequencyHz);
    // At the centre of a -12 dB bell H is about 0.25, so half depth gives about 0.63, or -4 dB
    // rather than -6. A negative depth counts as 0 and leaves the signal at 0 dB.
    const auto mixed = 1.0 + std::max (depth, 0.0) * (responseAt (frequencyHz) - 1.0);
    return std::hypot (mixed.real(), mixed.imag());
}

bool drawnAlike (const BandSettings& a, const BandSettings& b)
{
    return juce::exactlyEqual (a.frequencyHz, b.frequencyHz) && juce::exactlyEqual (a.gainDb, b.gainDb) && juce::exactlyEqual (a.q, b.q)
           && a.enabled == b.enabled && a.dynamic == b.dynamic;
}

double magnitudeToDb (double magnitude)
{
    // The floor keeps the logarithm finite: a magnitude of 0 reads -240 dB.
    return 20.0 * std::log10 (std::max (magnitude, 1.0e-12));
}

double bandResponseDb (const BandSettings& band, double sampleRate, double frequencyHz, double depth)
{
    return magnitudeToDb (PeakingResponse (band, sampleRate).magnitudeAtDepth (frequencyHz, depth));
}

double combinedResponseDb (const EqSettings& settings, double sampleRate, double frequencyHz, const BandDepths& depths)
{
    double magnitude = 1.0;
    for (size_t b = 0; b < settings.bands.size(); ++b)
        if (settings.bands[b].enabled)
            magnitude *= PeakingResponse (settings.bands[b], sampleRate).magnitudeAtDepth (frequencyHz, depths[b]);
    return magnitudeToDb (magnitude);
}

std::array<double, curvePointCount> curveFrequencies (const EqSettings& settings)
{
    std::array<double, curvePointCount> frequencies {};
    constexpr int gridPoints = curvePointCount - numBands;
    for (int i = 0; i < gridPoints; ++i)
        frequencies[(size_t) i] = minFrequencyHz * std::pow (1000.0, (double) i / (gridPoints - 1));
    // Disabled bands' centres are added too, so the count stays fixed; a centre that falls on a
    // grid point simply appears twice.
    for (int band = 0; band < numBands; ++band)
        frequencies[(size_t) (gridPoints + band)] = settings.bands[(size_t) band].frequencyHz;
    std::sort (frequencies.begin(), frequencies.end());
    return frequencies;
}

//==============================================================================
double spectrumPointFrequency (double k)
{
    return minFrequencyHz * std::pow (1000.0, k / (spectrumPoints - 1));
}

std::array<SpectrumBinRange, spectrumPoints> spectrumBinRanges (double sampleRate)
{
    constexpr int lastBin = spectrumFftSize / 2 - 1;
    const auto limit = 0.49 * sampleRate;
    const auto binOf = [sampleRate] (double hz)
    { return (int) std::round (hz * spectrumFftSize / sampleRate); };

    std::array<SpectrumBinRange, spectrumPoints> ranges {};
    for (int k = 0; k < spectrumPoints; ++k)
    {
        if (spectrumPointFrequency (k) >= limit)
            continue;
        auto& range = ranges[(size_t) k];
        range.used = true;
        // The range reaches half a point to either side. At 48 kHz the first point gets only bin 2
        // and the last gets 1684 to 1730. Bin 0 is left out, and last can't fall below first, so a
        // used range holds at least one bin.
        range.first = std::clamp (binOf (spectrumPointFrequency (k - 0.5)), 1, lastBin);
        range.last = std::clamp (binOf (spectrumPointFrequency (k + 0.5)), range.first, lastBin);
    }
    return ranges;
}

float spectrumLevelToY (juce::Rectangle<float> plot, float levelDb)
{
    return plot.getBottom() - plot.getHeight() * std::clamp ((levelDb + 90.0f) / 90.0f, 0.0f, 1.0f);
}
} // namespace tarnwell::graph

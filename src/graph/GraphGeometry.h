#pragma once

#include "processor/Parameters.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <complex>

namespace tarnwell::graph
{
// The graph's axes: 20 Hz to 20 kHz on a log scale, +12 dB at the top to -24 dB at the bottom.
inline constexpr double minFrequencyHz = 20.0;
inline constexpr double maxFrequencyHz = 20000.0;
inline constexpr double topGainDb = 12.0;
inline constexpr double bottomGainDb = -24.0;
inline constexpr float plotTop = 29.0f;

/** The plot inside a graph of the given size: margins of 48 left, 23 right, 29 top and bottom. */
juce::Rectangle<float> plotAreaFor (float graphWidth, float graphHeight);

float frequencyToX (juce::Rectangle<float> plot, double hz);
float xToFrequency (juce::Rectangle<float> plot, float x);
/** Not clamped: levels beyond the axis map outside the plot. */
float gainToY (juce::Rectangle<float> plot, double gainDb);
float yToGain (juce::Rectangle<float> plot, float y);

/** The host's rate, or 48 kHz before the host has given one. */
double displaySampleRate (double hostSampleRate);

/** A cookbook peaking biquad as the graph evaluates it: centre clamped to [5 Hz, 0.475 fs],
    coefficients not normalised (only their ratio is used). */
struct PeakingResponse
{
    PeakingResponse (const BandSettings& band, double sampleRate);

    /** |H| at f; frequencies above 0.49 fs are evaluated there, so the curve runs flat. */
    double magnitudeAt (double frequencyHz) const;
    /** H at f, evaluated as magnitudeAt does. */
    std::complex<double> responseAt (double frequencyHz) const;
    /** The bell applied at a fraction of its depth, as the EQ mixes it into the signal:
        |1 - depth + depth H|. At a depth of exactly 1 this is magnitudeAt. */
    double magnitudeAtDepth (double frequencyHz, double depth) const;

    double b0, b1, b2, a0, a1, a2, sampleRate;
};

/** Whether two band settings draw the same curve and node: every drawn value exactly equal
    (a dynamic band draws a ghost and a live cut; its threshold is not drawn). */
bool drawnAlike (const BandSettings& a, const BandSettings& b);

double magnitudeToDb (double magnitude);
double bandResponseDb (const BandSettings& band, double sampleRate, double frequencyHz, double depth = 1.0);
/** How much of each band's cut is applied (1 in full), as the processor reports it. */
using BandDepths = std::array<float, numBands>;
inline constexpr BandDepths fullDepths { 1.0f, 1.0f, 1.0f, 1.0f };

/** The product of the enabled bands' magnitudes at their depths, in dB; 0 dB when none is
    enabled. */
double combinedResponseDb (const EqSettings& settings, double sampleRate, double frequencyHz, const BandDepths& depths = fullDepths);

inline constexpr int curvePointCount = 505;
/** 501 log-spaced points from 20 Hz to 20 kHz plus the four band centres, ascending, so that
    every band's peak or dip lies exactly on its curve. */
std::array<double, curvePointCount> curveFrequencies (const EqSettings& settings);

//==============================================================================
// The live spectrum.
inline constexpr int spectrumFftOrder = 12;
inline constexpr int spectrumFftSize = 1 << spectrumFftOrder;
inline constexpr int spectrumPoints = 256;
inline constexpr float spectrumFloorDb = -100.0f;

/** Centre of display point k: evenly spaced on the frequency axis, 20 Hz to 20 kHz. */
double spectrumPointFrequency (double k);

/** The transform bins that feed one display point; none above 0.49 fs. */
struct SpectrumBinRange
{
    bool used = false;
    int first = 0, last = 0;
};
std::array<SpectrumBinRange, spectrumPoints> spectrumBinRanges (double sampleRate);

/** Where a spectrum level is drawn: -90 dB or less on the bottom edge, 0 dB or more on the top. */
float spectrumLevelToY (juce::Rectangle<float> plot, float levelDb);
} // namespace tarnwell::graph

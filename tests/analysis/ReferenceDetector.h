/*
 * Turns a capture into at most four proposed cuts, keeping no state between calls.
 * Half-overlapping frames above a loudness gate are windowed and transformed; their power adds up
 * in one spectrum, while a per-bin count records in how many frames the bin stood out from its
 * surroundings. Local maxima of the averaged spectrum are then measured, scored, thinned by
 * spacing and put in frequency order. The tests compare the outcome with findResonances number by
 * number, so a limit changed there needs the same change here.
 */
#pragma once

// A slow, independent rendering of the resonance detection steps for comparison: its own
// double-precision FFT instead of JUCE's, neighbourhood means summed bin by bin instead of from
// prefix sums, and plain loops throughout.
#include "analysis/ResonanceDetector.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace tarnwell::test
{
// Works in place and without scaling: a bit-reversed reordering, then butterflies over blocks of
// doubling length. The length must be a power of two, which the caller's 1 << order provides.
inline void referenceFft (std::vector<std::complex<double>>& a)
{
    const auto n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        // j counts in bit-reversed order by carrying from the top bit downwards: for n = 8 it runs
        // 4, 2, 6 as i runs 1, 2, 3.
        auto bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const auto w = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi / (double) len);
        for (size_t i = 0; i < n; i += len)
        {
            std::complex<double> wk (1.0);
            for (size_t k = 0; k < len / 2; ++k)
            {
                const auto u = a[i + k];
                const auto v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                wk *= w;
            }
        }
    }
}

struct ReferenceNeighbourhood
{
    int count;
    double mean;
};

// Averages the bins up to half an octave either side of k, leaving out those next to k so that a
// peak does not raise its own background. Both ranges are half open: k = 100 gives lo 70, hi 141
// and w 4, so bins 70 to 95 and 104 to 140 count. At k = 2 no bin remains, and count and mean are
// both 0.
template <typename Value>
ReferenceNeighbourhood referenceNeighbourhood (const std::vector<Value>& v, int k, int numBins)
{
    const int lo = std::max ((int) (k * 0.7071), 1);
    const int hi = std::min ((int) (k * 1.4142), numBins - 1);
    const int w = std::max ((int) (k * 0.045), 2);
    const int innerLo = std::max (lo, k - w);
    const int innerHi = std::min (k + w, hi);
    double sum = 0.0;
    int count = 0;
    for (int i = lo; i < innerLo; ++i, ++count)
        sum += (double) v[(size_t) i];
    for (int i = innerHi; i < hi; ++i, ++count)
        sum += (double) v[(size_t) i];
    return { count, count > 0 ? sum / count : 0.0 };
}

inline AnalysisResult referenceFindResonances (const juce::AudioBuffer<float>& capture, double sr)
{
    AnalysisResult result;
    // The smallest power of two whose bins are no wider than 3 Hz, held to 4096 to 131072 samples:
    // 48000 / 3 = 16000 gives 16384.
    int order = (int) std::ceil (std::log2 (sr / 3.0));
    order = std::min (17, std::max (12, order));
    const int N = 1 << order, H = N / 2, C = capture.getNumChannels(), L = capture.getNumSamples();
    if (L < N)
        return result;

    std::vector<float> window ((size_t) N);
    float windowSum = 0.0f;
    for (int i = 0; i < N; ++i)
    {
        window[(size_t) i] = 0.5f - 0.5f * std::cos (2.0f * juce::MathConstants<float>::pi * (float) i / (float) (N - 1));
        windowSum += window[(size_t) i];
    }
    for (auto& w : window)
        w *= (float) N / windowSum;

    const int minBin = std::max ((int) std::ceil (N * 30.0 / sr), 2);
    const int maxBin = std::min ((int) std::floor (std::min (0.47 * sr, 18000.0) * N / sr), H - 2);

    std::vector<float> persistence ((size_t) H, 0.0f);
    std::vector<double> meanPower ((size_t) H, 0.0);
    int loudFrames = 0;
    double loudTime = 0.0;

    for (int start = 0; start + N <= L; start += H)
    {
        double energy = 0.0;
        for (int c = 0; c < C; ++c)
            for (int i = 0; i < N; ++i)
                energy += (double) capture.getSample (c, start + i) * (double) capture.getSample (c, start + i);
        // The gate is on the mean square over all channels; a skipped frame adds to neither the
        // spectrum nor the counts.
        if (energy / (C * N) < 3.1623e-7)
            continue;
        ++loudFrames;
        loudTime += N * 0.5 / sr;

        std::vector<float> power ((size_t) H, 0.0f);
        for (int c = 0; c < C; ++c)
        {
            std::vector<std::complex<double>> x ((size_t) N);
            for (int i = 0; i < N; ++i)
                x[(size_t) i] = (double) (capture.getSample (c, start + i) * window[(size_t) i]);
            referenceFft (x);
            for (int k = 0; k < H; ++k)
            {
                const double a = std::abs (x[(size_t) k]) * 4.0 / N;
                // Averaging power rather than samples keeps channels of opposite phase from
                // cancelling.
                power[(size_t) k] += (float) (a * a / C);
            }
        }
        for (int k = 0; k < H; ++k)
            meanPower[(size_t) k] += power[(size_t) k];
        for (int k = minBin; k <= maxBin; ++k)
        {
            const auto n = referenceNeighbourhood (power, k, H);
            // 3.981 is about 6 dB in power. The floor keeps bins with next to no power from
            // counting when the mean is zero.
            if ((double) power[(size_t) k] > std::max ((n.count < 1 ? 0.0 : n.mean) * 3.981, 1e-14))
                persistence[(size_t) k] += 1.0f;
        }
    }

    if (loudFrames < 3 || loudTime < 1.0)
        return result;
    result.enoughAudio = true;

    // The division turns the sums into means in place, and the peak covers the whole spectrum,
    // bins outside the searched band included.
    double peak = 0.0;
    for (auto& m : meanPower)
        peak = std::max (peak, m /= loudFrames);

    std::vector<ResonanceCandidate> candidates;
    for (int b = minBin; b <= maxBin; ++b)
    {
        const double v = meanPower[(size_t) b];
        // The uneven comparison lets one bin of a flat top through: of two equal bins the first
        // fails on >= and the second passes.
        if (v < peak * 3.1623e-5 || v < 1e-13 || meanPower[(size_t) b - 1] > v || meanPower[(size_t) b + 1] >= v)
            continue;
        const auto n = referenceNeighbourhood (meanPower, b, H);
        if (n.count < 2)
            continue;
        const float prominence = (float) (10.0 * std::log10 (v / std::max (1e-14, n.mean)));
        const float share = persistence[(size_t) b] / (float) loudFrames;
        if (prominence < 5.0f || share < 0.2f)
            continue;

        const double l = std::log (std::max (1e-20, meanPower[(size_t) b - 1]));
        const double c = std::log (v);
        const double r = std::log (std::max (1e-20, meanPower[(size_t) b + 1]));
        const double d = l - 2.0 * c + r;
        // Vertex of a parabola through three log powers: l = -1, c = 0, r = -3 gives d = -4 and an
        // offset of -0.25 bin, towards the louder neighbour. A nearly straight triple would divide
        // by almost zero, so it gets 0.
        const double offset = std::abs (d) <= 1e-12 ? 0.0 : std::clamp ((l - r) * 0.5 / d, -0.5, 0.5);
        const float frequency = (float) ((b + offset) * sr / N);

        // Walks out to the first bin at or below a quarter of the peak's power, so the width is at
        // least two bins.
        int left = b, right = b;
        while (left > 1 && meanPower[(size_t) left] > v * 0.25)
            --left;
        while (right < H - 2 && meanPower[(size_t) right] > v * 0.25)
            ++right;
        const float width = (float) ((right - left) * sr / N);

        const float depth = std::clamp (prominence * 0.17f + 2.0f, 2.0f, 9.0f);
        const float q = std::clamp (frequency / std::max (1.0f, width), 2.0f, 24.0f);
        const float levelDb = (float) (10.0 * std::log10 (v / peak));
        // Full persistence keeps the whole prominence, a share of 0.2 only 0.6 of it; levelDb is
        // at most 0, so it can only lower the score.
        candidates.push_back ({ frequency, -depth, q, prominence, (share * 0.5f + 0.5f) * prominence + levelDb * 0.12f });
    }

    std::sort (candidates.begin(), candidates.end(), [] (auto& a, auto& b) { return a.score > b.score; });
    std::vector<ProposedCut> chosen;
    for (const auto& candidate : candidates)
    {
        bool spaced = true;
        for (const auto& a : chosen)
        {
            if (std::abs ((double) std::log2 (candidate.frequencyHz / a.frequencyHz)) < 1.0 / 6.0
                || std::abs (candidate.frequencyHz - a.frequencyHz) < 18.0f)
                spaced = false;
        }
        if (! spaced)
            continue;
        chosen.push_back ({ candidate.frequencyHz, candidate.gainDb, candidate.q, candidate.prominenceDb });
        if (chosen.size() == 4)
            break;
    }
    std::sort (chosen.begin(), chosen.end(), [] (auto& a, auto& b) { return a.frequencyHz < b.frequencyHz; });
    for (size_t i = 0; i < chosen.size(); ++i)
        result.cuts[i] = chosen[i];
    result.numCuts = (int) chosen.size();
    return result;
}
} // namespace tarnwell::test

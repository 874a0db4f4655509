#include "analysis/HarmonicSeries.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tarnwell
{
namespace
{
    constexpr float memberAboveFloor = 15.849f;   // a member peak stands 12 dB above its band's median
    constexpr float occupiedAboveFloor = 3.981f;  // a partial's spread ends where it falls within 6 dB of the floor
    constexpr int minimumMembers = 4;
    constexpr int minimumOddMembers = 2;
    constexpr int widestStartingPartial = 16;
    constexpr int maximumStartingPeaks = 24;
    constexpr int maximumSeriesPerFrame = 8;
    constexpr float startingPeakRangeDb = 40.0f;
    constexpr float vibratoTolerance = 0.03f;     // about 50 cents either way
    constexpr int highestSwungPartial = 6;
    constexpr float vibratoGap = 0.006f;         // the dips between a smeared partial's side peaks
    constexpr float vibratoSpread = 0.06f;        // how far a smeared partial may reach from its peak: both swings of the vibrato
    constexpr int maximumMissingRun = 4;
    constexpr float minimumNewShare = 0.34f;      // a chord's note shares some partials with the others; a ghost of a note shares most
    constexpr int minimumNewMembers = 3;          // a note's own partials, not just those of a note found before
    constexpr float minimumDensity = 0.4f;        // of the partials up to the highest member, the share present
    constexpr float preferLowerWithin = 1.03f;
    /** The inharmonicities tried: none, a string's, a piano's low notes'. */
    constexpr std::array<float, 3> stretches { 0.0f, 4.0e-4f, 1.6e-3f };

    float stretchFactor (int partial, float stretch) noexcept
    {
        return std::sqrt (1.0f + stretch * (float) (partial * partial));
    }
} // namespace

int midiNoteForFrequency (float frequencyHz) noexcept
{
    return (int) std::lround (69.0 + 12.0 * std::log2 ((double) frequencyHz / 440.0));
}

const char* pitchClassName (int midiNote) noexcept
{
    static constexpr std::array<std::array<const char*, 12>, 11> names { {
#define TARNWELL_OCTAVE(n) { "C" #n, "C#" #n, "D" #n, "D#" #n, "E" #n, "F" #n, "F#" #n, "G" #n, "G#" #n, "A" #n, "A#" #n, "B" #n }
        TARNWELL_OCTAVE (-1), TARNWELL_OCTAVE (0), TARNWELL_OCTAVE (1), TARNWELL_OCTAVE (2), TARNWELL_OCTAVE (3),
        TARNWELL_OCTAVE (4), TARNWELL_OCTAVE (5), TARNWELL_OCTAVE (6), TARNWELL_OCTAVE (7), TARNWELL_OCTAVE (8),
        TARNWELL_OCTAVE (9),
#undef TARNWELL_OCTAVE
    } };
    const auto note = std::clamp (midiNote, 0, 131);
    return names[(size_t) (note / 12)][(size_t) (note % 12)];
}

HarmonicSeriesFinder::HarmonicSeriesFinder (double rate, int length, int lowestBin, int highestBin)
    : minBin (lowestBin), maxBin (highestBin), binHz ((float) (rate / length))
{
    const auto numBins = length / 2;
    floor.assign ((size_t) numBins, 0.0f);
    scratch.reserve ((size_t) numBins);
    explained.reserve (256);
    // Band centres every 1/12 octave (every other bin at the bottom), so that each bin's floor is
    // the median of a sixth-octave band centred within a twenty-fourth of an octave of it.
    for (auto centre = 1; centre < numBins;)
    {
        bandCentres.push_back (centre);
        centre = std::max (centre + 2, (int) std::lround (centre * 1.0594631));
    }
    bandMedians.assign (bandCentres.size(), 0.0f);
}

void HarmonicSeriesFinder::computeLocalFloor (const std::vector<float>& power)
{
    const auto numBins = (int) floor.size();
    for (size_t j = 0; j < bandCentres.size(); ++j)
    {
        const auto centre = bandCentres[j];
        // At least eight bins either side, so that a low partial's own lobe never is the median.
        const auto halfWidth = std::max (8, (int) (centre * 0.0594631));
        const auto lo = std::max (1, centre - halfWidth);
        const auto hi = std::min (numBins - 1, centre + halfWidth);
        // A wide band's median from every few of its bins: a floor needs no more.
        const auto stride = std::max (1, (hi - lo + 1) / 48);
        scratch.clear();
        for (auto k = lo; k <= hi; k += stride)
            scratch.push_back (power[(size_t) k]);
        const auto middle = scratch.begin() + (std::ptrdiff_t) (scratch.size() / 2);
        std::nth_element (scratch.begin(), middle, scratch.end());
        bandMedians[j] = *middle;
    }
    // Each bin between two centres takes the median of the nearer.
    size_t j = 0;
    for (int k = 0; k < numBins; ++k)
    {
        while (j + 1 < bandCentres.size() && bandCentres[j + 1] <= k)
            ++j;
        const auto nearer = (j + 1 < bandCentres.size() && bandCentres[j + 1] - k < k - bandCentres[j]) ? j + 1 : j;
        floor[(size_t) k] = bandMedians[nearer];
    }
}

void HarmonicSeriesFinder::findPeaks (const std::vector<float>& power)
{
    framePeaks.clear();
    const auto lowest = std::max ({ minBin, 2, (int) std::ceil (lowestFundamentalHz / binHz) });
    for (int k = lowest; k <= maxBin; ++k)
    {
        const auto v = power[(size_t) k];
        if (v <= power[(size_t) k - 1] || v < power[(size_t) k + 1] || v <= memberAboveFloor * floor[(size_t) k] || v < 1e-14f)
            continue;
        // Log-parabolic interpolation between the neighbours, as for the proposals.
        const auto l = std::log (std::max (1e-30f, power[(size_t) k - 1]));
        const auto c = std::log (v);
        const auto r = std::log (std::max (1e-30f, power[(size_t) k + 1]));
        const auto d = l - 2.0f * c + r;
        const auto offset = std::abs (d) <= 1e-12f ? 0.0f : std::clamp ((l - r) * 0.5f / d, -0.5f, 0.5f);
        framePeaks.push_back ({ k, ((float) k + offset) * binHz, v });
    }
}

int HarmonicSeriesFinder::nearestPeak (float frequencyHz, float toleranceHz) const noexcept
{
    const auto after = std::lower_bound (framePeaks.begin(), framePeaks.end(), frequencyHz,
                                         [] (const SpectralPeak& p, float f) { return p.frequencyHz < f; });
    auto best = -1;
    auto bestDistance = toleranceHz;
    for (auto it = after == framePeaks.begin() ? after : after - 1; it != framePeaks.end() && it <= after; ++it)
    {
        const auto distance = std::abs (it->frequencyHz - frequencyHz);
        if (distance <= bestDistance)
        {
            best = (int) (it - framePeaks.begin());
            bestDistance = distance;
        }
    }
    return best;
}

bool HarmonicSeriesFinder::matchSeries (float fundamentalHz, float stretch, HarmonicSeries& found) const
{
    found.fundamentalHz = fundamentalHz;
    found.stretch = stretch;
    found.members.clear();
    const auto highestHz = (float) maxBin * binHz;
    // The fundamental is refined as partials are matched, the higher ones weighing more, so that
    // a slightly sharp or flat start does not lose the upper partials.
    double matchedHz = 0.0, matchedPartials = 0.0;
    auto estimate = fundamentalHz;
    auto odd = 0, lastMatched = 0;
    for (int m = 1; m <= highestPartial; ++m)
    {
        // Past the note's last partials, only chance peaks would match.
        if (m - lastMatched > maximumMissingRun)
            break;
        const auto expected = (float) m * estimate * stretchFactor (m, stretch);
        if (expected > highestHz)
            break;
        // Never so wide that two partials' windows meet.
        const auto tolerance = std::max (1.5f * binHz, expected * std::min (vibratoTolerance, 0.4f / (float) m));
        const auto index = nearestPeak (expected, tolerance);
        if (index < 0)
            continue;
        const auto& peak = framePeaks[(size_t) index];
        if (! found.members.empty() && found.members.back().peakBin == peak.bin)
            continue;
        SeriesMember member;
        member.partial = m;
        member.peakBin = peak.bin;
        member.frequencyHz = peak.frequencyHz;
        found.members.push_back (member);
        odd += m % 2;
        lastMatched = m;
        matchedHz += peak.frequencyHz / stretchFactor (m, stretch);
        matchedPartials += m;
        estimate = (float) (matchedHz / matchedPartials);
    }
    found.fundamentalHz = estimate;
    const auto lowPartial = ! found.members.empty() && found.members.front().partial <= 2;
    const auto dense = ! found.members.empty() && (float) found.members.size() >= minimumDensity * (float) found.members.back().partial;
    return lowPartial && dense && (int) found.members.size() >= minimumMembers && odd >= minimumOddMembers
           && estimate >= lowestFundamentalHz && estimate <= highestFundamentalHz;
}

void HarmonicSeriesFinder::occupy (const std::vector<float>& power, SeriesMember& member, float expectedHz) const
{
    const auto numBins = (int) power.size();
    const auto reach = std::max (4, (int) std::ceil (member.frequencyHz * vibratoSpread / binHz));
    // Vibrato leaves side peaks with dips between them: a short dip does not end the spread.
    const auto allowedGap = std::max (2, (int) std::ceil (member.frequencyHz * vibratoGap / binHz));
    const auto walk = [&] (int direction)
    {
        auto last = member.peakBin;
        auto gap = 0;
        for (auto k = member.peakBin + direction; k >= 1 && k < numBins - 1 && std::abs (k - member.peakBin) <= reach; k += direction)
        {
            if (power[(size_t) k] > occupiedAboveFloor * floor[(size_t) k])
            {
                last = k;
                gap = 0;
            }
            else if (++gap > allowedGap)
                break;
        }
        return last;
    };
    auto first = walk (-1), last = walk (1);
    // A wide vibrato leaves side peaks apart from a low partial's main lobe: any peak standing
    // 6 dB above the floor within the vibrato's swing of where the partial belongs is its own.
    // (Higher partials lie too close together to tell a side peak from what lies between them.)
    const auto swing = member.partial > highestSwungPartial ? 0 : std::max (2, (int) std::ceil (expectedHz * vibratoTolerance / binHz));
    const auto expectedBin = (int) std::lround (expectedHz / binHz);
    for (auto k = std::max (1, expectedBin - swing); k <= std::min (numBins - 2, expectedBin + swing); ++k)
        if (power[(size_t) k] > power[(size_t) k - 1] && power[(size_t) k] >= power[(size_t) k + 1] && power[(size_t) k] > occupiedAboveFloor * floor[(size_t) k])
        {
            first = std::min (first, k);
            last = std::max (last, k);
        }
    // Two bins more either side for the window's skirt.
    member.firstBin = std::max (1, first - 2);
    member.lastBin = std::min (numBins - 2, last + 2);
    double sum = 0.0;
    for (auto k = member.firstBin; k <= member.lastBin; ++k)
        sum += power[(size_t) k];
    member.levelDb = (float) (10.0 * std::log10 (std::max (sum, 1e-30)));
}

const std::vector<HarmonicSeries>& HarmonicSeriesFinder::findSeries (const std::vector<float>& power)
{
    series.clear();
    computeLocalFloor (power);
    findPeaks (power);
    if ((int) framePeaks.size() < minimumMembers)
        return series;

    byPower.resize (framePeaks.size());
    for (size_t i = 0; i < byPower.size(); ++i)
        byPower[i] = (int) i;
    std::sort (byPower.begin(), byPower.end(), [this] (int a, int b) { return framePeaks[(size_t) a].power > framePeaks[(size_t) b].power; });
    explained.assign (framePeaks.size(), false);
    const auto strongest = framePeaks[(size_t) byPower.front()].power;

    HarmonicSeries candidate, best;
    auto started = 0;
    for (const auto index : byPower)
    {
        const auto& peak = framePeaks[(size_t) index];
        if (10.0f * std::log10 (strongest / peak.power) > startingPeakRangeDb || (int) series.size() == maximumSeriesPerFrame
            || started == maximumStartingPeaks)
            break;
        if (explained[(size_t) index])
            continue;
        ++started;

        // Every series in which this peak is a partial: the one that explains the most, measured
        // as the sum of its members' heights above the floor, weighed by the square root of the
        // share of partials present up to its highest. An octave below the note (whose series
        // holds the note's partials, every other one missing) loses; the note itself, if only a
        // few of its odd partials are weak, still beats the octave above. Nearly equal ones go to
        // the lower.
        auto bestSalience = 0.0f;
        auto haveBest = false;
        for (int j = 1; j <= widestStartingPartial; ++j)
        {
            // A series needs its first or second partial: look for one before matching the rest.
            const auto roughFundamental = peak.frequencyHz / (float) j;
            if (roughFundamental < lowestFundamentalHz * 0.97f || roughFundamental > highestFundamentalHz * 1.03f)
                continue;
            const auto lowTolerance = std::max (1.5f * binHz, roughFundamental * vibratoTolerance * 2.0f);
            if (nearestPeak (roughFundamental, lowTolerance) < 0 && nearestPeak (2.0f * roughFundamental, 2.0f * lowTolerance) < 0)
                continue;
            auto reach = 0;
            for (const auto stretch : stretches)
            {
                const auto fundamental = peak.frequencyHz / ((float) j * stretchFactor (j, stretch));
                // Stretch shows only in a series that reaches high partials.
                if (stretch > 0.0f && reach < 8)
                    break;
                const auto valid = matchSeries (fundamental, stretch, candidate);
                if (stretch <= 0.0f)
                    reach = candidate.members.empty() ? 0 : candidate.members.back().partial;
                if (! valid)
                    continue;
                if (std::none_of (candidate.members.begin(), candidate.members.end(), [&] (const SeriesMember& m) { return m.peakBin == peak.bin; }))
                    continue;
                auto heights = 0.0f;
                auto newMembers = 0, lowMembers = 0, newLowMembers = 0;
                for (const auto& member : candidate.members)
                {
                    heights += 10.0f * std::log10 (power[(size_t) member.peakBin] / std::max (1e-30f, floor[(size_t) member.peakBin]));
                    const auto peakIndex = nearestPeak (member.frequencyHz, 0.5f * binHz);
                    const auto isNew = peakIndex >= 0 && ! explained[(size_t) peakIndex];
                    newMembers += isNew ? 1 : 0;
                    if (member.partial <= 8)
                    {
                        ++lowMembers;
                        newLowMembers += isNew ? 1 : 0;
                    }
                }
                const auto density = (float) candidate.members.size() / (float) candidate.members.back().partial;
                const auto salience = heights * std::sqrt (density);
                if (newMembers < minimumNewMembers || (float) newLowMembers < minimumNewShare * (float) lowMembers)
                    continue;

                // Lower means another note below, not the same note's stretched reading, which
                // matches the same peaks and must not win on a tie.
                const auto lower = candidate.fundamentalHz < best.fundamentalHz * 0.9f;
                if (! haveBest || salience > bestSalience * preferLowerWithin || (salience * preferLowerWithin > bestSalience && lower))
                {
                    haveBest = true;
                    bestSalience = salience;
                    std::swap (best, candidate);
                }
            }
        }
        if (! haveBest)
            continue;

        for (auto& member : best.members)
        {
            occupy (power, member, (float) member.partial * best.fundamentalHz * stretchFactor (member.partial, best.stretch));
            const auto peakIndex = nearestPeak (member.frequencyHz, 0.5f * binHz);
            if (peakIndex >= 0)
                explained[(size_t) peakIndex] = true;
        }
        series.push_back (best);
        best = {};
    }
    return series;
}
} // namespace tarnwell

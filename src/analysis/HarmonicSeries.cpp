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
    /** A frame is read over a fixed range below its strongest bin. Between the partials of a clean
        note the median falls towards digital silence, and what counts as a peak, and every peak's
        height above the floor (and so every note's score), would hang on the last bits: a noise
        floor at -90 dBFS would change them. So the floor is never taken lower than 80 dB under the
        strongest bin, and a peak must stand within 53 dB of it (12 dB above a floor 65 dB down). */
    constexpr float floorBelowStrongestDb = 80.0f;
    constexpr float peakFloorBelowStrongestDb = 65.0f;
    constexpr int minimumMembers = 4;
    constexpr int minimumOddMembers = 2;
    constexpr int widestStartingPartial = 12;     // a strong peak is tried as each note's first to twelfth partial
    constexpr int maximumStartingPeaks = 24;
    constexpr int maximumSeriesPerFrame = 8;
    constexpr float startingPeakRangeDb = 40.0f;
    constexpr float vibratoTolerance = 0.03f;     // about 50 cents either way
    constexpr int highestSwungPartial = 6;
    constexpr float vibratoGap = 0.006f;         // the dips between a smeared partial's side peaks
    constexpr float vibratoSpread = 0.06f;        // how far a smeared partial may reach from its peak: both swings of the vibrato
    constexpr int maximumMissingRun = 4;          // past the scored span, a series ends after this many missing partials
    constexpr float minimumNewShare = 0.34f;      // a chord's note shares some partials with the others; a ghost of a note shares most
    constexpr int minimumNewMembers = 3;          // a note's own partials, not just those of a note found before
    constexpr float minimumDensity = 0.4f;        // of the partials up to the highest member, the share present
    /** The span over which every fundamental is scored, so that a note and the octave above it
        are weighed on the same stretch of spectrum, the note on twice as many partials. Above it
        partials still join a series (to be set aside) but add nothing to its score. A high note
        keeps its first four partials to be scored by. */
    constexpr float scoredSpanHz = 5000.0f;
    constexpr float scoredSpanPartials = 4.5f;
    /** A partial is matched within 40 cents, or within half a bin and 4 % of the fundamental if
        that is less: at high partials 40 cents would reach the next partial's peak. */
    constexpr float matchCents = 40.0f;
    constexpr float matchShareOfFundamental = 0.04f;
    constexpr int refiningPartials = 16;          // the partials the fundamental is refined by
    constexpr float missingPartialCostDb = 6.0f;  // each partial missing below the highest matched
    constexpr float missingFundamentalCostDb = 12.0f; // and the fundamental besides
    constexpr float minimumSalience = 80.0f;      // a note's score: its partials' heights above the floor in dB, smoothed, less the costs
    constexpr float continuingSalience = 65.0f;   // the score of a note the frame before held too
    constexpr float setAsideSalience = 48.0f;     // a series only set aside: a drum's inharmonic modes do not reach it
    constexpr int maximumSetAsideSeries = 4;
    constexpr int setAsideOnlyPartials = 4;       // the partials of such a series that are set aside
    constexpr float oddBelowEven = 0.5f;          // odd partials' heights under half the even ones': the octave above is the note
    constexpr float sameNoteOctaves = 0.05f;      // a note's wander from frame to frame under vibrato, about 60 cents
    constexpr float sharedWithinBins = 2.5f;      // two peaks closer than this the Hann window does not tell apart
    /** The inharmonicities tried: none, a string's, a piano's middle and low notes'. */
    constexpr std::array<float, 4> stretches { 0.0f, 1.0e-4f, 4.0e-4f, 1.6e-3f };

    float stretchFactor (int partial, float stretch) noexcept
    {
        return std::sqrt (1.0f + stretch * (float) (partial * partial));
    }

    float decibelsOf (float ratio) noexcept { return 10.0f * std::log10 (std::max (ratio, 1e-30f)); }
    float ratioOf (float db) noexcept { return std::pow (10.0f, 0.1f * db); }

    /** Which 5-cent slot a fundamental falls in, for trying each fundamental once a frame. */
    int fundamentalSlot (float hz) noexcept
    {
        return (int) std::floor (std::log2 (hz / (HarmonicSeriesFinder::lowestFundamentalHz * 0.97f)) * 240.0f);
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
    // Band centres every 1/12 octave (every other bin at the bottom), so that each bin's floor is
    // the median of a sixth-octave band centred within a twenty-fourth of an octave of it.
    for (auto centre = 1; centre < numBins;)
    {
        bandCentres.push_back (centre);
        centre = std::max (centre + 2, (int) std::lround (centre * 1.0594631));
    }
    bandMedians.assign (bandCentres.size(), 0.0f);
    triedFundamental.assign ((size_t) fundamentalSlot (highestFundamentalHz * 1.03f) + 2, false);
    matches.reserve (4096);
    candidates.reserve (512);
}

void HarmonicSeriesFinder::computeLocalFloor (const std::vector<float>& power)
{
    const auto numBins = (int) floor.size();
    auto strongest = 0.0f;
    for (auto k = std::max (1, minBin); k <= std::min (maxBin, numBins - 1); ++k)
        strongest = std::max (strongest, power[(size_t) k]);
    const auto lowestFloor = strongest * ratioOf (-floorBelowStrongestDb);
    peakFloor = strongest * ratioOf (-peakFloorBelowStrongestDb);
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
        floor[(size_t) k] = std::max (bandMedians[nearer], lowestFloor);
    }
}

void HarmonicSeriesFinder::findPeaks (const std::vector<float>& power)
{
    framePeaks.clear();
    const auto lowest = std::max ({ minBin, 2, (int) std::ceil (lowestFundamentalHz / binHz) });
    for (int k = lowest; k <= maxBin; ++k)
    {
        const auto v = power[(size_t) k];
        if (v <= power[(size_t) k - 1] || v < power[(size_t) k + 1] || v <= memberAboveFloor * std::max (peakFloor, floor[(size_t) k]) || v < 1e-14f)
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

void HarmonicSeriesFinder::matchCandidate (float fundamentalHz, float stretch, Candidate& found)
{
    found = {};
    found.stretch = stretch;
    found.firstMatch = (int) matches.size();
    const auto highestHz = (float) maxBin * binHz;
    const auto spanHz = std::min (highestHz, std::max (scoredSpanHz, scoredSpanPartials * fundamentalHz));
    const auto centsRatio = std::exp2 (matchCents / 1200.0f) - 1.0f;
    // The fundamental is refined as partials are matched, the higher ones weighing more, so that
    // a slightly sharp or flat start does not lose the upper partials.
    double matchedHz = 0.0, matchedPartials = 0.0;
    auto estimate = fundamentalHz;
    auto odd = 0, lastMatched = 0, lastPeak = -1;
    size_t cursor = 0;
    const auto numPeaks = framePeaks.size();
    for (int m = 1; m <= highestPartial; ++m)
    {
        const auto expected = (float) m * estimate * stretchFactor (m, stretch);
        if (expected > highestHz)
            break;
        if (expected <= spanHz)
            found.spanPartials = m;
        else if (m - lastMatched > maximumMissingRun)
            break; // past the note's last partials only chance peaks would match
        // Within 40 cents, but never so wide at the high partials that the next one's peak could
        // be taken for this one.
        const auto tolerance = std::max (0.3f * binHz, std::min (expected * centsRatio, 0.5f * binHz + matchShareOfFundamental * estimate));
        while (cursor < numPeaks && framePeaks[cursor].frequencyHz < expected - tolerance)
            ++cursor;
        auto best = -1;
        auto bestDistance = tolerance;
        for (auto i = cursor; i < numPeaks && framePeaks[i].frequencyHz <= expected + tolerance; ++i)
        {
            const auto distance = std::abs (framePeaks[i].frequencyHz - expected);
            if (distance <= bestDistance)
            {
                best = (int) i;
                bestDistance = distance;
            }
        }
        if (best < 0 || best == lastPeak)
            continue;
        matches.push_back ({ m, best });
        odd += m % 2;
        lastMatched = m;
        lastPeak = best;
        // Only the low partials refine it: in a dense field of high peaks a comb that followed
        // every match would walk from peak to peak and match nearly all of them.
        if (m <= refiningPartials)
        {
            matchedHz += framePeaks[(size_t) best].frequencyHz / stretchFactor (m, stretch);
            matchedPartials += m;
            estimate = (float) (matchedHz / matchedPartials);
        }
    }
    found.fundamentalHz = estimate;
    found.numMatches = (int) matches.size() - found.firstMatch;
    if (found.numMatches < minimumMembers)
        return;
    const auto& first = matches[(size_t) found.firstMatch];
    const auto& last = matches[(size_t) (found.firstMatch + found.numMatches - 1)];
    found.plausible = first.partial <= 2 && (float) found.numMatches >= minimumDensity * (float) last.partial && odd >= minimumOddMembers
                      && estimate >= lowestFundamentalHz && estimate <= highestFundamentalHz;
}

float HarmonicSeriesFinder::scoreOf (const Candidate& c) const
{
    constexpr auto none = -1.0e30f;
    std::array<float, highestPartial + 2> height {};
    std::array<bool, highestPartial + 2> present {};
    auto highest = 0, own = 0, low = 0, ownLow = 0;
    auto odd = 0.0f, even = 0.0f;
    for (auto i = c.firstMatch; i < c.firstMatch + c.numMatches; ++i)
    {
        const auto& match = matches[(size_t) i];
        const auto left = residualDb[(size_t) match.peak];
        // A peak another note chosen before matched is that note's: an octave doubling, whose
        // every partial is the lower note's too, is told from the lower note's own envelope too
        // unreliably to be named.
        const auto isOwn = ! claimed[(size_t) match.peak];
        own += isOwn ? 1 : 0;
        if (match.partial <= 8)
        {
            ++low;
            ownLow += isOwn ? 1 : 0;
        }
        if (match.partial > c.spanPartials)
            continue;
        height[(size_t) match.partial] = left;
        present[(size_t) match.partial] = true;
        highest = match.partial;
        (match.partial % 2 == 1 ? odd : even) += heightDb[(size_t) match.peak];
    }
    // A note's own partials, not only those of the notes chosen before it.
    if (highest == 0 || own < minimumNewMembers || (float) ownLow < minimumNewShare * (float) low)
        return none;
    // Partials every other one of which is missing, or far weaker, belong to the octave above.
    if (odd < oddBelowEven * even)
        return none;

    auto salience = 0.0f;
    auto missing = 0;
    for (int m = 1; m <= c.spanPartials; ++m)
    {
        if (! present[(size_t) m])
        {
            missing += m < highest ? 1 : 0;
            continue;
        }
        // Spectral smoothness: a partial counts at most the mean of itself and its neighbours, so
        // that the partials of another note, lying on every other slot, add little.
        auto sum = height[(size_t) m];
        auto count = 1;
        if (m > 1)
        {
            sum += height[(size_t) m - 1];
            ++count;
        }
        if (m < c.spanPartials)
        {
            sum += height[(size_t) m + 1];
            ++count;
        }
        salience += std::min (height[(size_t) m], sum / (float) count);
    }
    return salience - missingPartialCostDb * (float) missing - (present[1] ? 0.0f : missingFundamentalCostDb);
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

int HarmonicSeriesFinder::bestCandidate (float newBar, float continuingBar, float& bestScore) const
{
    auto best = -1;
    bestScore = 0.0f;
    for (size_t i = 0; i < candidates.size(); ++i)
    {
        if (candidates[i].taken)
            continue;
        const auto score = scoreOf (candidates[i]);
        if (score > (candidates[i].continuing ? continuingBar : newBar) && score > bestScore)
        {
            best = (int) i;
            bestScore = score;
        }
    }
    return best;
}

HarmonicSeries HarmonicSeriesFinder::take (const std::vector<float>& power, Candidate& chosen, float score)
{
    chosen.taken = true;
    HarmonicSeries found;
    found.fundamentalHz = chosen.fundamentalHz;
    found.stretch = chosen.stretch;
    found.salience = score;
    std::array<int, highestPartial + 2> partialPeak {};
    partialPeak.fill (-1);
    for (auto i = chosen.firstMatch; i < chosen.firstMatch + chosen.numMatches; ++i)
        partialPeak[(size_t) matches[(size_t) i].partial] = matches[(size_t) i].peak;
    const auto centsRatio = std::exp2 (matchCents / 1200.0f) - 1.0f;
    for (auto i = chosen.firstMatch; i < chosen.firstMatch + chosen.numMatches; ++i)
    {
        const auto [m, p] = matches[(size_t) i];
        const auto& peak = framePeaks[(size_t) p];
        SeriesMember member;
        member.partial = m;
        member.peakBin = peak.bin;
        member.frequencyHz = peak.frequencyHz;
        occupy (power, member, (float) m * chosen.fundamentalHz * stretchFactor (m, chosen.stretch));
        found.members.push_back (member);

        // Cancellation: what the note's neighbouring partials lead one to expect of this one
        // is the note's; a peak standing well above that holds another note's partial too.
        auto expected = 0.0f;
        auto count = 0;
        for (const auto neighbour : { m - 1, m + 1 })
            if (neighbour >= 1 && neighbour <= highestPartial && partialPeak[(size_t) neighbour] >= 0)
            {
                expected += heightDb[(size_t) partialPeak[(size_t) neighbour]];
                ++count;
            }
        const auto excess = count == 0 ? 0.0f : ratioOf (residualDb[(size_t) p]) - ratioOf (expected / (float) count);
        residualDb[(size_t) p] = excess > memberAboveFloor ? decibelsOf (excess) : 0.0f;
        claimed[(size_t) p] = true;
        // The side peaks a vibrato leaves about the partial are the note's too: over the whole
        // swing at the low partials, as occupy() reads it, and within the matching tolerance
        // above, where a wider reach could take in another note's partial.
        const auto swung = m <= highestSwungPartial;
        const auto fromHz = (float) member.firstBin * binHz, toHz = (float) member.lastBin * binHz;
        const auto lowHz = swung ? fromHz : std::max (fromHz, peak.frequencyHz * (1.0f - centsRatio));
        const auto highHz = swung ? toHz : std::min (toHz, peak.frequencyHz * (1.0f + centsRatio));
        for (auto k = std::lower_bound (framePeaks.begin(), framePeaks.end(), lowHz, [] (const SpectralPeak& s, float f) { return s.frequencyHz < f; });
             k != framePeaks.end() && k->frequencyHz <= highHz; ++k)
            if (k - framePeaks.begin() != p)
            {
                residualDb[(size_t) (k - framePeaks.begin())] = 0.0f;
                claimed[(size_t) (k - framePeaks.begin())] = true;
            }
    }
    return found;
}

const std::vector<HarmonicSeries>& HarmonicSeriesFinder::findSeries (const std::vector<float>& power)
{
    series.clear();
    currentNotes.clear();
    computeLocalFloor (power);
    findPeaks (power);
    if ((int) framePeaks.size() < minimumMembers)
    {
        previousNotes.clear();
        return series;
    }

    heightDb.resize (framePeaks.size());
    for (size_t i = 0; i < framePeaks.size(); ++i)
        heightDb[i] = decibelsOf (framePeaks[i].power / std::max (1e-30f, floor[(size_t) framePeaks[i].bin]));
    residualDb = heightDb;
    claimed.assign (framePeaks.size(), false);
    byPower.resize (framePeaks.size());
    for (size_t i = 0; i < byPower.size(); ++i)
        byPower[i] = (int) i;
    std::sort (byPower.begin(), byPower.end(), [this] (int a, int b) { return framePeaks[(size_t) a].power > framePeaks[(size_t) b].power; });
    const auto strongest = framePeaks[(size_t) byPower.front()].power;

    // The fundamentals the strong peaks suggest, each as the peak's first to twelfth partial.
    matches.clear();
    candidates.clear();
    std::fill (triedFundamental.begin(), triedFundamental.end(), false);
    auto started = 0;
    for (const auto index : byPower)
    {
        const auto& peak = framePeaks[(size_t) index];
        if (decibelsOf (strongest / peak.power) > startingPeakRangeDb || started++ == maximumStartingPeaks)
            break;
        for (int j = 1; j <= widestStartingPartial; ++j)
        {
            const auto roughFundamental = peak.frequencyHz / (float) j;
            if (roughFundamental < lowestFundamentalHz * 0.97f || roughFundamental > highestFundamentalHz * 1.03f)
                continue;
            const auto slot = (size_t) fundamentalSlot (roughFundamental);
            if (triedFundamental[slot] || (slot > 0 && triedFundamental[slot - 1]) || (slot + 1 < triedFundamental.size() && triedFundamental[slot + 1]))
                continue;
            triedFundamental[slot] = true;
            // A series needs its first or second partial: look for one before matching the rest.
            const auto lowTolerance = std::max (1.5f * binHz, roughFundamental * vibratoTolerance * 2.0f);
            if (nearestPeak (roughFundamental, lowTolerance) < 0 && nearestPeak (2.0f * roughFundamental, 2.0f * lowTolerance) < 0)
                continue;
            auto reach = 0;
            for (const auto stretch : stretches)
            {
                // Stretch shows only in a series that reaches high partials.
                if (stretch > 0.0f && reach < 8)
                    break;
                Candidate candidate;
                matchCandidate (peak.frequencyHz / ((float) j * stretchFactor (j, stretch)), stretch, candidate);
                if (stretch <= 0.0f && candidate.numMatches > 0)
                    reach = matches.back().partial;
                // Peaks that are partials of one note lead to its fundamental from many starts:
                // each reading is kept once.
                const auto same = std::find_if (candidates.begin(), candidates.end(), [&] (const Candidate& c)
                                                { return std::abs (c.stretch - candidate.stretch) < 1e-6f && std::abs (c.fundamentalHz - candidate.fundamentalHz) < 0.002f * c.fundamentalHz; });
                if (! candidate.plausible || same != candidates.end())
                {
                    matches.resize ((size_t) candidate.firstMatch);
                    continue;
                }
                // Its fundamental need not be tried again from another of its partials.
                triedFundamental[(size_t) std::clamp (fundamentalSlot (candidate.fundamentalHz), 0, (int) triedFundamental.size() - 1)] = true;
                candidate.continuing = std::any_of (previousNotes.begin(), previousNotes.end(), [&] (float f)
                                                    { return std::abs (std::log2 (f / candidate.fundamentalHz)) < sameNoteOctaves; });
                candidates.push_back (candidate);
            }
        }
    }

    // Estimate and cancel: the best scored note is taken, its partials leave the peaks what the
    // note's own envelope does not explain, and the rest are scored again on what is left.
    while ((int) series.size() < maximumSeriesPerFrame)
    {
        auto score = 0.0f;
        // A note heard in the frame before needs less to be heard on: it is decaying, or another
        // note now covers some of its partials.
        const auto best = bestCandidate (minimumSalience, continuingSalience, score);
        if (best < 0)
            break;
        auto found = take (power, candidates[(size_t) best], score);
        found.confirmed = candidates[(size_t) best].continuing;
        currentNotes.push_back (found.fundamentalHz);
        series.push_back (std::move (found));
    }

    // Partials of two notes closer than the window tells apart are both notes', but neither's alone.
    // Only the notes are weighed here: a series only set aside takes no note's level away.
    const auto sharedWithinHz = sharedWithinBins * binHz;
    for (size_t a = 0; a < series.size(); ++a)
        for (size_t b = a + 1; b < series.size(); ++b)
        {
            auto& first = series[a].members;
            auto& second = series[b].members;
            size_t j = 0;
            for (auto& member : first)
            {
                while (j < second.size() && second[j].frequencyHz < member.frequencyHz - sharedWithinHz)
                    ++j;
                for (auto k = j; k < second.size() && second[k].frequencyHz <= member.frequencyHz + sharedWithinHz; ++k)
                    member.shared = second[k].shared = true;
            }
        }

    // Then the weaker series of a note's shape, on what the notes leave: a quiet note's partials
    // still are no resonances. They come after every note is chosen, and they are not what the
    // next frame confirms its notes by, so the notes are the same as without them; among
    // themselves they cancel, so that one quiet note is not set aside again as its octave below.
    for (auto weak = 0; weak < maximumSetAsideSeries; ++weak)
    {
        auto score = 0.0f;
        const auto best = bestCandidate (setAsideSalience, setAsideSalience, score);
        if (best < 0)
            break;
        auto found = take (power, candidates[(size_t) best], score);
        found.setAsideOnly = true;
        // Only its lowest partials: higher up a weak series' members are as often chance peaks, or
        // the resonance itself, as the quiet note's.
        found.members.erase (std::remove_if (found.members.begin(), found.members.end(), [] (const SeriesMember& m) { return m.partial > setAsideOnlyPartials; }),
                             found.members.end());
        series.push_back (std::move (found));
    }
    std::swap (previousNotes, currentNotes);
    return series;
}
} // namespace tarnwell

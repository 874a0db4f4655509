// The notes' evidence as one model: every partial heard is its note's source plus one transfer
// function that all notes share, fitted by regularised least squares, and a resonance is a narrow
// peak of that transfer function that the partials under it confirm against the capture's own
// scatter of lifts. A source-filter view, as speech analysis estimates a vocal tract from the
// harmonics of many pitches.
#include "analysis/NoteModel.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace tarnwell
{
namespace
{
    constexpr int minimumJudgedNoteFrames = 3;   // a note heard in fewer frames is too uncertain to judge by
    constexpr float presentShare = 0.25f;         // a partial belongs to a note heard in a quarter of its frames
    constexpr int highestJudgedPartial = 24;

    // The model: the grid of the transfer function and how strongly each term is held.
    constexpr double gridStepsPerOctave = 48.0;
    constexpr double levelRidge = 1.0e-3;     // only keeps a note whose partials all fell out of the fit from leaving it singular
    constexpr double slopeRidge = 1.0;         // a note's slope, per octave of partial number, away from the shared profile
    constexpr double curvatureRidge = 4.0;
    constexpr double profileRidge = 1.0e-3;    // only fixes the level the notes' own levels leave free
    constexpr double transferRidge = 1.0e-2;
    constexpr double transferBending = 2.0;    // the second-difference penalty of the transfer function
    constexpr int frameLevellingPasses = 4;
    constexpr int reweightingPasses = 3;
    constexpr double outlierZ = 4.685;        // Tukey's biweight constant, in scatters

    // The decision.
    constexpr double runningMedianOctaves = 0.5; // either side
    constexpr double smallestScatterDb = 1.0;
    constexpr double localScatterOctaves = 0.5;  // either side
    constexpr size_t minimumLocalPartials = 6;
    constexpr double misreadScatterRatio = 2.0;
    constexpr double widestPeakOctaves = 1.0 / 8.0; // either side of a peak of the transfer function
    constexpr double sameFrequencyOctaves = 1.0 / 96.0;
    constexpr double sampledWithinOctaves = 0.5;
    constexpr double manyNotesZ = 5.0;
    constexpr double oneNoteZ = 5.0;
    constexpr double liftedZ = 1.0;            // a note whose lift under a peak reaches this rings it
    constexpr float narrowestWidthOctaves = 1.0f / 12.0f;

    float medianOf (std::vector<float> values)
    {
        const auto middle = values.begin() + (std::ptrdiff_t) (values.size() / 2);
        std::nth_element (values.begin(), middle, values.end());
        if (values.size() % 2 != 0)
            return *middle;
        return 0.5f * (*middle + *std::max_element (values.begin(), middle));
    }

    /** One partial of one note over the capture: its level relative to its note, its frequency
        and the frames it sounded in. */
    struct NotePartial
    {
        int note = 0, partial = 0;
        double levelDb = 0.0, log2Hz = 0.0;
        std::vector<int> frames;
    };

    /** Each note's partials, levelled frame by frame: a note's level in a frame and its partials'
        profile are fitted in turn (an additive model over frames and partials, so a partial missing
        from some frames biases nothing), and each partial keeps its profile value. */
    std::vector<NotePartial> notePartials (const std::vector<PartialObservation>& observations, const NoteClusters& notes)
    {
        struct Heard
        {
            int frame, partial;
            double levelDb, log2Hz;
        };
        // A peak that two notes claim in one frame (a chord's shared partial, a note and its
        // misreading an octave off) is one sample of the room, and its level is not one note's:
        // it stays with the note heard in the most frames.
        std::map<int, std::set<int>> framesOfNote;
        for (const auto& o : observations)
            framesOfNote[notes.noteOf (o.pitch)].insert (o.frame);
        std::vector<size_t> order (observations.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort (order.begin(), order.end(), [&] (size_t a, size_t b)
        {
            const auto& x = observations[a];
            const auto& y = observations[b];
            return x.frame != y.frame ? x.frame < y.frame : x.frequencyHz < y.frequencyHz;
        });
        std::vector<bool> kept (observations.size(), true);
        for (size_t start = 0; start < order.size();)
        {
            auto end = start + 1;
            const auto& first = observations[order[start]];
            while (end < order.size() && observations[order[end]].frame == first.frame
                   && std::log2 (observations[order[end]].frequencyHz / observations[order[end - 1]].frequencyHz) <= sameFrequencyOctaves)
                ++end;
            if (end - start > 1)
            {
                auto owner = notes.noteOf (observations[order[start]].pitch);
                for (auto i = start + 1; i < end; ++i)
                {
                    const auto note = notes.noteOf (observations[order[i]].pitch);
                    if (framesOfNote[note].size() > framesOfNote[owner].size())
                        owner = note;
                }
                for (auto i = start; i < end; ++i)
                    kept[order[i]] = notes.noteOf (observations[order[i]].pitch) == owner;
            }
            start = end;
        }

        std::map<int, std::vector<Heard>> byNote;
        for (size_t i = 0; i < observations.size(); ++i)
        {
            const auto& o = observations[i];
            if (kept[i] && o.partial >= 1 && o.partial <= highestJudgedPartial && o.frequencyHz > 0.0f)
                byNote[notes.noteOf (o.pitch)].push_back ({ o.frame, o.partial, (double) o.levelDb, std::log2 ((double) o.frequencyHz) });
        }

        std::vector<NotePartial> out;
        for (auto& [note, heard] : byNote)
        {
            std::set<int> frames;
            for (const auto& h : heard)
                frames.insert (h.frame);
            if ((int) frames.size() < minimumJudgedNoteFrames)
                continue;
            std::map<int, int> frameIndex;
            for (const auto f : frames)
                frameIndex.emplace (f, (int) frameIndex.size());
            std::vector<double> frameLevel (frames.size(), 0.0), profile ((size_t) highestJudgedPartial + 1, 0.0);
            std::vector<double> sum ((size_t) std::max ((size_t) highestJudgedPartial + 1, frames.size()));
            std::vector<int> count (sum.size());
            for (int pass = 0; pass < frameLevellingPasses; ++pass)
            {
                std::fill (sum.begin(), sum.end(), 0.0);
                std::fill (count.begin(), count.end(), 0);
                for (const auto& h : heard)
                {
                    const auto f = (size_t) frameIndex[h.frame];
                    sum[f] += h.levelDb - profile[(size_t) h.partial];
                    ++count[f];
                }
                for (size_t f = 0; f < frames.size(); ++f)
                    frameLevel[f] = sum[f] / std::max (1, count[f]);
                std::fill (sum.begin(), sum.end(), 0.0);
                std::fill (count.begin(), count.end(), 0);
                for (const auto& h : heard)
                {
                    sum[(size_t) h.partial] += h.levelDb - frameLevel[(size_t) frameIndex[h.frame]];
                    ++count[(size_t) h.partial];
                }
                for (int k = 1; k <= highestJudgedPartial; ++k)
                    profile[(size_t) k] = sum[(size_t) k] / std::max (1, count[(size_t) k]);
            }
            std::map<int, NotePartial> partials;
            std::map<int, double> log2HzSum;
            for (const auto& h : heard)
            {
                auto& p = partials[h.partial];
                if (p.frames.empty() || p.frames.back() != h.frame)
                    p.frames.push_back (h.frame);
                log2HzSum[h.partial] += h.log2Hz;
            }
            for (auto& [k, p] : partials)
            {
                if ((float) p.frames.size() < presentShare * (float) frames.size())
                    continue;
                p.note = note;
                p.partial = k;
                p.levelDb = profile[(size_t) k];
                p.log2Hz = log2HzSum[k] / (double) count[(size_t) k];
                out.push_back (std::move (p));
            }
        }
        return out;
    }

    /** Solves the symmetric positive definite system A x = b in place by Cholesky's method; A is
        n x n, row-major. Only the envelope of each row (from its first non-zero on) is worked,
        which the factor keeps: ordered with the banded unknowns first, the fit's system costs
        little more than its few dense rows. Returns false if A is not positive definite. */
    bool solveSymmetric (std::vector<double>& a, std::vector<double>& b, size_t n)
    {
        std::vector<size_t> first (n);
        for (size_t i = 0; i < n; ++i)
        {
            size_t j = 0;
            while (j < i && a[i * n + j] == 0.0)
                ++j;
            first[i] = j;
        }
        for (size_t j = 0; j < n; ++j)
        {
            auto d = a[j * n + j];
            for (size_t k = first[j]; k < j; ++k)
                d -= a[j * n + k] * a[j * n + k];
            if (d <= 0.0)
                return false;
            d = std::sqrt (d);
            a[j * n + j] = d;
            for (size_t i = j + 1; i < n; ++i)
            {
                if (first[i] > j)
                    continue;
                auto v = a[i * n + j];
                for (size_t k = std::max (first[i], first[j]); k < j; ++k)
                    v -= a[i * n + k] * a[j * n + k];
                a[i * n + j] = v / d;
            }
        }
        for (size_t i = 0; i < n; ++i)
        {
            auto v = b[i];
            for (size_t k = first[i]; k < i; ++k)
                v -= a[i * n + k] * b[k];
            b[i] = v / a[i * n + i];
        }
        for (size_t i = n; i-- > 0;)
        {
            auto v = b[i];
            for (size_t k = i + 1; k < n; ++k)
                if (first[k] <= i)
                    v -= a[k * n + i] * b[k];
            b[i] = v / a[i * n + i];
        }
        return true;
    }

    /** Where each kind of unknown lies in the fit: the transfer function's grid first (banded),
        then each note's level, slope and curvature, then the shared profile over partial numbers. */
    struct Layout
    {
        size_t notes = 0, gridSize = 0;
        size_t level (size_t note) const { return gridSize + note; }
        size_t slope (size_t note) const { return gridSize + notes + note; }
        size_t curvature (size_t note) const { return gridSize + 2 * notes + note; }
        size_t profile (int partial) const { return gridSize + 3 * notes + (size_t) partial - 1; }
    };

    /** The joint fit and what it says of every partial. */
    struct NotesModel
    {
        std::vector<NotePartial> partials;
        std::vector<double> lift;      // per partial: above the source and the transfer's smooth course
        std::vector<double> scatter;   // per partial: the scale its lift is judged against
        int gridStart = 0;             // the transfer function's first grid point, in grid steps from 1 Hz
        std::vector<double> transfer, smoothTransfer;
        std::vector<bool> supported;   // grid points between the lowest and highest partial
        /** Notes whose partials scatter far more than the capture's: no note but a misreading (the
            series of a vibrato, of two notes at once, a fifth or an octave off). They judge nothing
            and, after the first pass, weigh nothing in the fit. */
        std::set<int> misread;
    };

    double log2HzOfGrid (int index, int gridStart) { return (index + gridStart) / gridStepsPerOctave; }

    /** The transfer function's smooth course (its running median, an octave wide, over the grid
        points the partials span), each partial's lift against it and the scatters, for the
        solution x of the fit. */
    void liftsFromSolution (NotesModel& model, const std::vector<double>& x, const std::map<int, size_t>& noteIndex, const Layout& layout,
                            double lowLog, double highLog)
    {
        const auto& partials = model.partials;
        const auto gridSize = model.transfer.size();
        model.supported.assign (gridSize, false);
        for (size_t g = 0; g < gridSize; ++g)
        {
            const auto at = log2HzOfGrid ((int) g, model.gridStart);
            model.supported[g] = at >= lowLog - 0.5 / gridStepsPerOctave && at <= highLog + 0.5 / gridStepsPerOctave;
        }
        const auto reach = (int) std::lround (runningMedianOctaves * gridStepsPerOctave);
        model.smoothTransfer.assign (gridSize, 0.0);
        std::vector<float> window;
        for (size_t g = 0; g < gridSize; ++g)
        {
            window.clear();
            for (auto j = std::max (0, (int) g - reach); j <= std::min ((int) gridSize - 1, (int) g + reach); ++j)
                if (model.supported[(size_t) j])
                    window.push_back ((float) x[(size_t) j]);
            model.smoothTransfer[g] = window.empty() ? 0.0 : (double) medianOf (window);
        }
        const auto smoothAt = [&] (double log2Hz)
        {
            const auto position = std::clamp (log2Hz * gridStepsPerOctave - model.gridStart, 0.0, (double) gridSize - 1.0);
            const auto g = std::min ((size_t) position, gridSize - 2);
            const auto w = position - (double) g;
            return (1.0 - w) * model.smoothTransfer[g] + w * model.smoothTransfer[g + 1];
        };

        // A partial's lift: its level less its note's source and the shared profile, against the
        // transfer function's smooth course where it lies.
        model.lift.resize (partials.size());
        std::vector<float> all;
        std::map<int, std::vector<float>> perNote;
        for (size_t i = 0; i < partials.size(); ++i)
        {
            const auto& p = partials[i];
            const auto note = noteIndex.at (p.note);
            const auto k = std::log2 ((double) p.partial);
            const auto source = x[layout.level (note)] + x[layout.slope (note)] * k + x[layout.curvature (note)] * k * k + x[layout.profile (p.partial)];
            model.lift[i] = p.levelDb - source - smoothAt (p.log2Hz);
            all.push_back ((float) model.lift[i]);
            perNote[p.note].push_back ((float) model.lift[i]);
        }
        // The scatter of lifts, robustly (1.4826 times the median absolute deviation), so that the
        // resonances themselves, the outliers, leave it alone; and locally, from the other notes'
        // partials within half an octave, since strong low partials keep their levels far better
        // than weak high ones. A note whose own partials scatter far more than the capture's (a
        // misread vibrato, two notes read as one) is judged against its own.
        const auto robustScale = [] (std::vector<float> values)
        {
            const auto centre = medianOf (values);
            for (auto& v : values)
                v = std::abs (v - centre);
            return 1.4826 * (double) medianOf (values);
        };
        const auto overall = std::max (smallestScatterDb, robustScale (all));
        std::map<int, double> noteScatter;
        model.misread.clear();
        for (const auto& [note, lifts] : perNote)
        {
            const auto own = lifts.size() >= 4 ? robustScale (lifts) : 0.0;
            noteScatter[note] = own > misreadScatterRatio * overall ? own : 0.0;
            if (noteScatter[note] > 0.0)
                model.misread.insert (note);
        }
        model.scatter.resize (partials.size());
        std::vector<float> around;
        for (size_t i = 0; i < partials.size(); ++i)
        {
            around.clear();
            for (size_t j = 0; j < partials.size(); ++j)
                if (partials[j].note != partials[i].note && std::abs (partials[j].log2Hz - partials[i].log2Hz) <= localScatterOctaves)
                    around.push_back ((float) model.lift[j]);
            const auto local = around.size() >= minimumLocalPartials ? std::max (smallestScatterDb, robustScale (around)) : overall;
            model.scatter[i] = std::max (local, noteScatter[partials[i].note]);
        }
    }

    NotesModel fitNotes (const std::vector<PartialObservation>& observations)
    {
        NotesModel model;
        model.partials = notePartials (observations, NoteClusters (observations));
        const auto& partials = model.partials;
        if (partials.empty())
            return model;

        // The unknowns: each note's level, slope and curvature; the shared profile over partial
        // numbers 1..K; the transfer function on the grid.
        std::map<int, size_t> noteIndex;
        auto highestPartial = 1;
        auto lowLog = partials.front().log2Hz, highLog = lowLog;
        for (const auto& p : partials)
        {
            noteIndex.emplace (p.note, noteIndex.size());
            highestPartial = std::max (highestPartial, p.partial);
            lowLog = std::min (lowLog, p.log2Hz);
            highLog = std::max (highLog, p.log2Hz);
        }
        const auto numNotes = noteIndex.size();
        model.gridStart = (int) std::floor (lowLog * gridStepsPerOctave) - 2;
        const auto gridEnd = (int) std::ceil (highLog * gridStepsPerOctave) + 2;
        const auto gridSize = (size_t) (gridEnd - model.gridStart + 1);
        const Layout layout { numNotes, gridSize };
        const auto n = layout.profile (highestPartial) + 1;

        // Iteratively reweighted: a partial far off the first fit (a resonance's, above all) weighs
        // less in the next, so that it bends neither its note's source nor the shared profile and
        // its lift is measured against what the other partials say. The peaks are looked for in
        // the first fit's transfer function, where every partial counted in full.
        std::vector<double> weights (partials.size(), 1.0), normal (n * n), x (n);
        for (int pass = 0; pass < reweightingPasses; ++pass)
        {
            std::fill (normal.begin(), normal.end(), 0.0);
            std::fill (x.begin(), x.end(), 0.0);
            const auto add = [&] (const size_t* index, const double* coefficient, int terms, double y, double w)
            {
                for (int i = 0; i < terms; ++i)
                {
                    x[index[i]] += w * coefficient[i] * y;
                    for (int j = 0; j < terms; ++j)
                        normal[index[i] * n + index[j]] += w * coefficient[i] * coefficient[j];
                }
            };
            for (size_t i = 0; i < partials.size(); ++i)
            {
                const auto& p = partials[i];
                const auto note = noteIndex[p.note];
                const auto k = std::log2 ((double) p.partial);
                const auto position = p.log2Hz * gridStepsPerOctave - model.gridStart;
                const auto g = std::clamp ((size_t) std::floor (position), (size_t) 0, gridSize - 2);
                const auto w = position - (double) g;
                const size_t index[] = { layout.level (note), layout.slope (note), layout.curvature (note), layout.profile (p.partial), g, g + 1 };
                const double coefficient[] = { 1.0, k, k * k, 1.0, 1.0 - w, w };
                add (index, coefficient, 6, p.levelDb, weights[i]);
            }
            for (size_t i = 0; i < numNotes; ++i)
            {
                normal[layout.level (i) * n + layout.level (i)] += levelRidge;
                normal[layout.slope (i) * n + layout.slope (i)] += slopeRidge;
                normal[layout.curvature (i) * n + layout.curvature (i)] += curvatureRidge;
            }
            for (int k = 1; k <= highestPartial; ++k)
                normal[layout.profile (k) * n + layout.profile (k)] += profileRidge;
            for (size_t g = 0; g < gridSize; ++g)
                normal[g * n + g] += transferRidge;
            for (size_t g = 1; g + 1 < gridSize; ++g)
            {
                const size_t index[] = { g - 1, g, g + 1 };
                const double coefficient[] = { 1.0, -2.0, 1.0 };
                add (index, coefficient, 3, 0.0, transferBending);
            }
            if (! solveSymmetric (normal, x, n))
            {
                model.partials.clear();
                return model;
            }
            if (pass == 0)
                model.transfer.assign (x.begin(), x.begin() + (std::ptrdiff_t) gridSize);
            liftsFromSolution (model, x, noteIndex, layout, lowLog, highLog);
            // Tukey's biweight: a partial many scatters off counts not at all.
            for (size_t i = 0; i < partials.size(); ++i)
            {
                const auto off = std::abs (model.lift[i]) / (outlierZ * model.scatter[i]);
                weights[i] = off >= 1.0 || model.misread.count (partials[i].note) != 0 ? 0.0 : (1.0 - off * off) * (1.0 - off * off);
            }
        }
        return model;
    }

    /** Whether partials of notes other than those given lie within half an octave below and above. */
    std::pair<bool, bool> sampledAround (const NotesModel& model, double log2Hz, double clearOctaves, const std::set<int>& except)
    {
        auto below = false, above = false;
        for (const auto& p : model.partials)
        {
            if (except.count (p.note) != 0 || model.misread.count (p.note) != 0)
                continue;
            const auto d = p.log2Hz - log2Hz;
            below = below || (d < -clearOctaves && d >= -sampledWithinOctaves);
            above = above || (d > clearOctaves && d <= sampledWithinOctaves);
        }
        return { below, above };
    }
} // namespace

std::vector<ModelLift> jointModelLifts (const std::vector<PartialObservation>& observations)
{
    std::vector<ModelLift> lifts;
    if (observations.empty())
        return lifts;
    const auto model = fitNotes (observations);
    for (size_t i = 0; i < model.partials.size(); ++i)
    {
        const auto& p = model.partials[i];
        ModelLift lift;
        lift.note = p.note;
        lift.partial = p.partial;
        lift.frequencyHz = (float) std::exp2 (p.log2Hz);
        lift.liftDb = (float) model.lift[i];
        lift.z = (float) (model.lift[i] / model.scatter[i]);
        std::tie (lift.sampledBelow, lift.sampledAbove) = sampledAround (model, p.log2Hz, sameFrequencyOctaves, { p.note });
        lifts.push_back (lift);
    }
    return lifts;
}

std::vector<NoteExcitedResonance> findResonancesInJointModel (const std::vector<PartialObservation>& observations, int loudFrames)
{
    std::vector<NoteExcitedResonance> found;
    if (observations.empty() || loudFrames <= 0)
        return found;
    const auto model = fitNotes (observations);
    if (model.partials.empty())
        return found;
    const auto gridSize = (int) model.transfer.size();
    std::vector<double> peak ((size_t) gridSize);
    for (int g = 0; g < gridSize; ++g)
        peak[(size_t) g] = model.supported[(size_t) g] ? model.transfer[(size_t) g] - model.smoothTransfer[(size_t) g] : 0.0;

    // The peaks of the transfer function above its course, highest first.
    std::vector<int> peaks;
    for (int g = 1; g + 1 < gridSize; ++g)
        if (model.supported[(size_t) g] && peak[(size_t) g] > 0.0 && peak[(size_t) g] >= peak[(size_t) g - 1] && peak[(size_t) g] > peak[(size_t) g + 1])
            peaks.push_back (g);
    std::sort (peaks.begin(), peaks.end(), [&] (int a, int b) { return peak[(size_t) a] > peak[(size_t) b]; });

    const auto widest = (int) std::lround (widestPeakOctaves * gridStepsPerOctave);
    std::vector<bool> used (model.partials.size(), false);
    for (const auto g : peaks)
    {
        // The peak's extent: while it stays above half its height, at most an eighth of an
        // octave either side.
        auto lo = g, hi = g;
        while (lo > 0 && g - lo < widest && peak[(size_t) lo - 1] >= 0.5 * peak[(size_t) g])
            --lo;
        while (hi + 1 < gridSize && hi - g < widest && peak[(size_t) hi + 1] >= 0.5 * peak[(size_t) g])
            ++hi;
        const auto lowLog = log2HzOfGrid (lo, model.gridStart) - 0.5 / gridStepsPerOctave;
        const auto highLog = log2HzOfGrid (hi, model.gridStart) + 0.5 / gridStepsPerOctave;

        // The notes under it, each with its partials' combined z there.
        std::map<int, std::pair<double, int>> noteEvidence;
        std::vector<size_t> under;
        for (size_t i = 0; i < model.partials.size(); ++i)
        {
            const auto& p = model.partials[i];
            if (used[i] || p.log2Hz < lowLog || p.log2Hz > highLog || model.misread.count (p.note) != 0)
                continue;
            under.push_back (i);
            auto& [zSum, count] = noteEvidence[p.note];
            zSum += model.lift[i] / model.scatter[i];
            ++count;
        }
        if (under.empty())
            continue;
        for (const auto i : under)
            used[i] = true;

        double combined = 0.0;
        std::set<int> lifted;
        for (const auto& [note, evidence] : noteEvidence)
        {
            const auto z = evidence.first / std::sqrt ((double) evidence.second);
            combined += z;
            if (z >= liftedZ)
                lifted.insert (note);
        }
        combined /= std::sqrt ((double) noteEvidence.size());

        // Distinct frequencies: partials of two notes at one frequency are one sample of the room.
        double lowestLifted = highLog, highestLifted = lowLog;
        for (const auto i : under)
            if (lifted.count (model.partials[i].note) != 0)
            {
                lowestLifted = std::min (lowestLifted, model.partials[i].log2Hz);
                highestLifted = std::max (highestLifted, model.partials[i].log2Hz);
            }
        const auto distinct = lifted.size() >= 2 && highestLifted - lowestLifted > sameFrequencyOctaves;
        const auto centreLog = log2HzOfGrid (g, model.gridStart);
        // The transfer function must be sampled either side of the peak, outside it: by any
        // partial where several notes were lifted, by other notes where one was.
        std::set<int> judged;
        if (! distinct)
            for (const auto& [note, evidence] : noteEvidence)
                judged.insert (note);
        const auto [below, above] = sampledAround (model, centreLog, centreLog - lowLog, judged);
        const auto enough = distinct ? combined >= manyNotesZ : (lifted.size() == 1 && combined >= oneNoteZ);
        if (! enough || ! below || ! above)
            continue;

        // Its frequency is the lift-weighted centre of the lifted partials, its depth the largest
        // lift, its width the spread of the partials lifted to within 6 dB of that, never narrower
        // than a twelfth of an octave (one partial alone says nothing of the width).
        NoteExcitedResonance resonance;
        double weightedLog = 0.0, weights = 0.0, strongest = 0.0;
        for (const auto i : under)
            if (lifted.count (model.partials[i].note) != 0 && model.lift[i] > 0.0)
            {
                weightedLog += model.lift[i] * model.partials[i].log2Hz;
                weights += model.lift[i];
                strongest = std::max (strongest, model.lift[i]);
            }
        if (weights <= 0.0)
            continue;
        resonance.frequencyHz = (float) std::exp2 (weightedLog / weights);
        resonance.liftDb = (float) strongest;
        resonance.z = (float) combined;
        resonance.notes = (int) lifted.size();
        auto lowHz = resonance.frequencyHz, highHz = resonance.frequencyHz;
        for (const auto i : under)
            if (lifted.count (model.partials[i].note) != 0 && model.lift[i] >= strongest - 6.0)
            {
                lowHz = std::min (lowHz, (float) std::exp2 (model.partials[i].log2Hz));
                highHz = std::max (highHz, (float) std::exp2 (model.partials[i].log2Hz));
            }
        const auto narrowest = resonance.frequencyHz * (std::exp2 (narrowestWidthOctaves * 0.5f) - std::exp2 (-narrowestWidthOctaves * 0.5f));
        resonance.widthHz = std::max (highHz - lowHz, narrowest);

        // It rings wherever a lifted note's partial under it sounds.
        resonance.sounded.assign ((size_t) loudFrames, false);
        for (const auto i : under)
            if (lifted.count (model.partials[i].note) != 0)
                for (const auto f : model.partials[i].frames)
                    if (f >= 0 && f < loudFrames)
                        resonance.sounded[(size_t) f] = true;
        found.push_back (std::move (resonance));
    }
    return found;
}
} // namespace tarnwell

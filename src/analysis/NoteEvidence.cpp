#include "analysis/NoteEvidence.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace tarnwell
{
namespace
{
    constexpr int minimumNoteFrames = 2;
    constexpr int minimumJudgedNoteFrames = 3;  // a note heard in fewer frames is too uncertain to judge by
    constexpr int levellingPartials = 8;
    constexpr float largestTypicalScatterDb = 5.0f;
    constexpr int minimumLiftedNotes = 4;
    constexpr float presentShare = 0.25f;        // a partial belongs to a note heard in a quarter of its frames
    constexpr int highestJudgedPartial = 24;
    constexpr float envelopeOutlierDb = 6.0f;    // points this far off the first fit leave the second
    constexpr int nearestNotesPerSide = 2;
    constexpr float closestComparedSemitones = 2.5f; // closer notes' same partial may lie in the same resonance
    constexpr float farthestComparedSemitones = 12.5f;
    constexpr float noteGapSemitones = 0.3f;
    constexpr float noteSpanSemitones = 1.0f;
    constexpr float liftedDb = 3.0f;
    constexpr float evidenceDb = 9.0f;
    constexpr float singleNoteCrossLiftDb = 9.0f;
    constexpr float clusterOctaves = 1.0f / 16.0f; // the evidence gathered either side of the strongest
    constexpr float judgedOctaves = 1.0f / 32.0f;  // the partials judged either side of the centre
    constexpr float liftedShare = 0.9f;
    constexpr float narrowestWidthOctaves = 1.0f / 12.0f;

    struct NotePartial
    {
        int note = 0, partial = 0;
        std::vector<float> levels;
        std::vector<int> frames;
        double sumLog2Hz = 0.0;
        float levelDb = 0.0f, frequencyHz = 0.0f;
        float residualDb = 0.0f;   // against its note's envelope
        float levelledDb = 0.0f;   // against its note's typical partial
        bool judged = false;
    };

    float medianOf (std::vector<float> values)
    {
        const auto middle = values.begin() + (std::ptrdiff_t) (values.size() / 2);
        std::nth_element (values.begin(), middle, values.end());
        if (values.size() % 2 != 0)
            return *middle;
        return 0.5f * (*middle + *std::max_element (values.begin(), middle));
    }

    /** Whether a note is no measure of another's partials: the two sound in the same frames more
        often than not (a chord), or one is heard an octave from the other in over a third of its
        frames (the same note misread an octave off, as a vibrato or a weak fundamental makes it). */
    bool heardTogether (const std::set<int>& a, const std::set<int>& b, float semitonesApart)
    {
        size_t shared = 0;
        for (const auto f : a)
            shared += b.count (f);
        const auto fewer = std::min (a.size(), b.size());
        const auto octave = std::abs (semitonesApart - 12.0f) < 0.6f;
        return shared * 2 > fewer || (octave && shared * 3 > fewer);
    }

    /** Least squares of y on 1, x and x^2 (or 1 and x with too few points) at x0. */
    bool fitAt (const std::vector<std::pair<float, float>>& points, float x0, float& value)
    {
        const auto n = points.size();
        if (n < 4)
            return false;
        // A spectral slope: anything bendier follows a lifted partial or flies off at the ends.
        const auto degree = 1;
        double s[5] = {}, t[3] = {};
        for (const auto& [x, y] : points)
        {
            double p = 1.0;
            for (int i = 0; i < 5; ++i, p *= x)
            {
                s[i] += p;
                if (i < 3)
                    t[i] += p * y;
            }
        }
        if (degree == 1)
        {
            const auto det = s[0] * s[2] - s[1] * s[1];
            if (std::abs (det) < 1e-9)
                return false;
            const auto b = (s[0] * t[1] - s[1] * t[0]) / det;
            const auto a = (t[0] - b * s[1]) / s[0];
            value = (float) (a + b * x0);
            return true;
        }
        // The 3x3 normal equations by Cramer's rule.
        const double m[3][3] = { { s[0], s[1], s[2] }, { s[1], s[2], s[3] }, { s[2], s[3], s[4] } };
        const auto det3 = [] (const double a[3][3])
        {
            return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0])
                   + a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
        };
        const auto det = det3 (m);
        if (std::abs (det) < 1e-9)
            return false;
        double coefficients[3];
        for (int c = 0; c < 3; ++c)
        {
            double replaced[3][3];
            for (int r = 0; r < 3; ++r)
                for (int k = 0; k < 3; ++k)
                    replaced[r][k] = k == c ? t[r] : m[r][k];
            coefficients[c] = det3 (replaced) / det;
        }
        value = (float) (coefficients[0] + coefficients[1] * x0 + coefficients[2] * x0 * x0);
        return true;
    }

    /** The note's envelope at one partial from its other partials, fitted twice: the second time
        without the points the first fit left far off (other lifted partials). */
    bool envelopeAt (const std::vector<const NotePartial*>& partials, size_t left, float& expected)
    {
        std::vector<std::pair<float, float>> points;
        for (size_t i = 0; i < partials.size(); ++i)
            if (i != left)
                points.emplace_back (std::log2 ((float) partials[i]->partial), partials[i]->levelDb);
        const auto x0 = std::log2 ((float) partials[left]->partial);
        float first = 0.0f;
        if (! fitAt (points, x0, first))
            return false;
        std::vector<std::pair<float, float>> kept;
        for (const auto& point : points)
        {
            float at = 0.0f;
            std::vector<std::pair<float, float>> others;
            for (const auto& p : points)
                if (&p != &point)
                    others.push_back (p);
            if (! fitAt (others, point.first, at) || std::abs (point.second - at) <= envelopeOutlierDb)
                kept.push_back (point);
        }
        if (! fitAt (kept, x0, expected))
            expected = first;
        return true;
    }

    /** The notes: the series' pitches gathered where they lie close together. Returns each
        note's lowest pitch, ascending, and each note's middle pitch. */
    struct Notes
    {
        std::vector<float> lowest, pitch;

        int of (float p) const
        {
            return (int) (std::upper_bound (lowest.begin(), lowest.end(), p) - lowest.begin()) - 1;
        }
    };

    Notes notesOf (const std::vector<PartialObservation>& observations)
    {
        std::vector<float> pitches;
        for (const auto& o : observations)
            pitches.push_back (o.pitch);
        std::sort (pitches.begin(), pitches.end());
        pitches.erase (std::unique (pitches.begin(), pitches.end()), pitches.end());
        Notes notes;
        std::vector<float> members;
        const auto close = [&]
        {
            if (members.empty())
                return;
            notes.lowest.push_back (members.front());
            notes.pitch.push_back (members[members.size() / 2]);
            members.clear();
        };
        for (const auto p : pitches)
        {
            if (! members.empty() && (p - members.back() > noteGapSemitones || p - members.front() > noteSpanSemitones))
                close();
            members.push_back (p);
        }
        close();
        return notes;
    }

    std::map<std::pair<int, int>, NotePartial> gather (const std::vector<PartialObservation>& observations,
                                                      const Notes& notes,
                                                      std::map<int, std::set<int>>& noteFrames)
    {
        std::map<std::pair<int, int>, NotePartial> partials;
        for (const auto& o : observations)
        {
            const auto note = notes.of (o.pitch);
            noteFrames[note].insert (o.frame);
            auto& p = partials[{ note, o.partial }];
            p.note = note;
            p.partial = o.partial;
            p.levels.push_back (o.levelDb);
            if (p.frames.empty() || p.frames.back() != o.frame)
                p.frames.push_back (o.frame);
            p.sumLog2Hz += std::log2 ((double) o.frequencyHz);
        }
        for (auto it = partials.begin(); it != partials.end();)
        {
            auto& p = it->second;
            const auto frames = (int) noteFrames[p.note].size();
            if (frames < minimumNoteFrames || (float) p.frames.size() < presentShare * (float) frames || p.partial > highestJudgedPartial)
            {
                it = partials.erase (it);
                continue;
            }
            p.levelDb = medianOf (p.levels);
            p.frequencyHz = (float) std::exp2 (p.sumLog2Hz / (double) p.levels.size());
            ++it;
        }
        return partials;
    }
} // namespace

std::vector<HeardNote> notesHeard (const std::vector<PartialObservation>& observations)
{
    // By equal-tempered name: two notes heard either side of one name are one.
    const auto notes = notesOf (observations);
    std::map<int, std::set<int>> noteFrames;
    for (const auto& o : observations)
        noteFrames[(int) std::lround (notes.pitch[(size_t) notes.of (o.pitch)])].insert (o.frame);
    std::vector<HeardNote> heard;
    for (const auto& [note, frames] : noteFrames)
        if ((int) frames.size() >= minimumNoteFrames)
            heard.push_back ({ note, (int) frames.size() });
    return heard;
}

std::vector<PartialLift> partialLifts (const std::vector<PartialObservation>& observations)
{
    const auto notes = notesOf (observations);
    std::map<int, std::set<int>> noteFrames;
    auto partials = gather (observations, notes, noteFrames);

    // Own expectation: each partial against its note's envelope.
    for (auto it = partials.begin(); it != partials.end();)
        it = (int) noteFrames[it->first.first].size() < minimumJudgedNoteFrames ? partials.erase (it) : std::next (it);
    std::map<int, std::vector<NotePartial*>> byNote;
    for (auto& [key, p] : partials)
        byNote[key.first].push_back (&p);
    for (auto& [note, list] : byNote)
    {
        const std::vector<const NotePartial*> constList (list.begin(), list.end());
        for (size_t i = 0; i < list.size(); ++i)
        {
            float expected = 0.0f;
            if (envelopeAt (constList, i, expected))
            {
                list[i]->residualDb = list[i]->levelDb - expected;
                list[i]->judged = true;
            }
        }
        // A note whose partials scatter far about any envelope is no note but a misreading (the
        // series of a vibrato or of two notes at once, a fifth or an octave off): it judges nothing.
        std::vector<float> scatter;
        for (const auto* p : list)
            if (p->judged)
                scatter.push_back (std::abs (p->residualDb));
        if (! scatter.empty() && medianOf (scatter) > largestTypicalScatterDb)
            for (auto* p : list)
                p->judged = false;
    }

    // Each note levelled as a whole: its partials against the median of its first eight (less the
    // one judged), so that a note played louder lifts nothing.
    for (auto& [note, list] : byNote)
        for (auto* p : list)
        {
            std::vector<float> others;
            for (const auto* q : list)
                if (q != p && q->partial <= levellingPartials)
                    others.push_back (q->levelDb);
            if (others.size() < 3)
                p->judged = false;
            else
                p->levelledDb = p->levelDb - medianOf (others);
        }

    // Cross expectation: the same partial of the nearest notes on either side, a semitone and a
    // half or more away, levelled alike; the instrument's envelope across notes, so that an
    // instrument whose every note has a strong third partial lifts nothing.
    std::vector<PartialLift> lifts;
    const auto numNotes = (int) notes.pitch.size();
    for (const auto& [key, p] : partials)
    {
        if (! p.judged)
            continue;
        PartialLift lift { p.note, p.partial, p.frequencyHz, p.residualDb, 0.0f, false, false };
        std::vector<float> compared;
        for (const auto direction : { -1, 1 })
        {
            auto found = 0;
            for (auto other = p.note + direction; other >= 0 && other < numNotes && found < nearestNotesPerSide; other += direction)
            {
                const auto distance = std::abs (notes.pitch[(size_t) other] - notes.pitch[(size_t) p.note]);
                if (distance > farthestComparedSemitones)
                    break;
                const auto same = partials.find ({ other, p.partial });
                if (distance < closestComparedSemitones || same == partials.end() || ! same->second.judged
                    || heardTogether (noteFrames[p.note], noteFrames[other], distance))
                    continue;
                compared.push_back (same->second.levelledDb);
                ++found;
            }
            (direction < 0 ? lift.notesBelow : lift.notesAbove) = found > 0;
        }
        if (compared.empty())
            continue;
        auto sum = 0.0f;
        for (const auto c : compared)
            sum += c;
        lift.crossLiftDb = p.levelledDb - sum / (float) compared.size();
        lifts.push_back (lift);
    }
    return lifts;
}

std::vector<NoteExcitedResonance> findNoteExcitedResonances (const std::vector<PartialObservation>& observations, int loudFrames)
{
    std::vector<NoteExcitedResonance> found;
    if (observations.empty() || loudFrames <= 0)
        return found;
    const auto lifts = partialLifts (observations);
    const auto notes = notesOf (observations);
    // A fundamental has no partial below it to fit its note's envelope through: it need only not
    // fall below it, and its lift is the one across notes.
    const auto liftOf = [] (const PartialLift& l)
    {
        if (l.partial == 1)
            return l.ownLiftDb >= 0.0f ? l.crossLiftDb : std::min (l.ownLiftDb, l.crossLiftDb);
        return std::min (l.ownLiftDb, l.crossLiftDb);
    };
    const auto octavesBetween = [] (float a, float b) { return std::abs (std::log2 (a / b)); };

    std::vector<size_t> evidence;
    for (size_t i = 0; i < lifts.size(); ++i)
        if (liftOf (lifts[i]) >= evidenceDb)
            evidence.push_back (i);
    std::sort (evidence.begin(), evidence.end(), [&] (size_t a, size_t b) { return liftOf (lifts[a]) > liftOf (lifts[b]); });

    std::vector<bool> used (lifts.size(), false);
    for (const auto seed : evidence)
    {
        if (used[seed])
            continue;
        // The evidence around the strongest lift left, then its lift-weighted centre, and there
        // the partials judged: about a twelfth of an octave in all.
        const auto seedHz = lifts[seed].frequencyHz;
        std::vector<size_t> members;
        double weightedLog = 0.0, weights = 0.0;
        for (size_t i = 0; i < lifts.size(); ++i)
            if (! used[i] && liftOf (lifts[i]) >= evidenceDb && octavesBetween (lifts[i].frequencyHz, seedHz) <= clusterOctaves)
            {
                members.push_back (i);
                weightedLog += liftOf (lifts[i]) * std::log2 ((double) lifts[i].frequencyHz);
                weights += liftOf (lifts[i]);
            }
        const auto centreHz = (float) std::exp2 (weightedLog / weights);
        std::vector<size_t> liftedThere;
        int judgedThere = 0;
        for (size_t i = 0; i < lifts.size(); ++i)
        {
            if (octavesBetween (lifts[i].frequencyHz, centreHz) > judgedOctaves)
                continue;
            ++judgedThere;
            if (liftOf (lifts[i]) >= liftedDb)
                liftedThere.push_back (i);
        }
        // Where the evidence was gathered, every lifted partial is this resonance's: it rings
        // wherever one of them sounds.
        std::vector<size_t> ringing;
        for (size_t i = 0; i < lifts.size(); ++i)
            if (octavesBetween (lifts[i].frequencyHz, centreHz) <= clusterOctaves)
            {
                used[i] = true;
                if (liftOf (lifts[i]) >= liftedDb)
                    ringing.push_back (i);
            }
        for (const auto i : members)
            used[i] = true;

        std::set<int> liftedNotes;
        for (const auto i : members)
            liftedNotes.insert (lifts[i].note);
        if ((float) liftedThere.size() < liftedShare * (float) judgedThere)
            continue;
        if (liftedNotes.size() < (size_t) minimumLiftedNotes)
        {
            const auto& only = lifts[seed];
            if (! (only.notesBelow && only.notesAbove && only.crossLiftDb >= singleNoteCrossLiftDb))
                continue;
        }

        NoteExcitedResonance resonance;
        std::vector<float> liftsDb;
        auto strongest = 0.0f;
        for (const auto i : members)
        {
            liftsDb.push_back (liftOf (lifts[i]));
            strongest = std::max (strongest, liftOf (lifts[i]));
        }
        resonance.frequencyHz = centreHz;
        resonance.liftDb = medianOf (liftsDb);
        std::set<int> notesLiftedThere;
        for (const auto i : ringing)
            notesLiftedThere.insert (lifts[i].note);
        resonance.notes = (int) notesLiftedThere.size();

        // Width: the spread of the partials lifted to within 6 dB of the strongest lift, never
        // narrower than a twelfth of an octave (one partial alone says nothing of the width).
        auto lowHz = resonance.frequencyHz, highHz = resonance.frequencyHz;
        for (const auto i : members)
            if (liftOf (lifts[i]) >= strongest - 6.0f)
            {
                lowHz = std::min (lowHz, lifts[i].frequencyHz);
                highHz = std::max (highHz, lifts[i].frequencyHz);
            }
        const auto narrowest = resonance.frequencyHz * (std::exp2 (narrowestWidthOctaves * 0.5f) - std::exp2 (-narrowestWidthOctaves * 0.5f));
        resonance.widthHz = std::max (highHz - lowHz, narrowest);

        resonance.sounded.assign ((size_t) loudFrames, false);
        for (const auto& o : observations)
            for (const auto i : ringing)
                if (notes.of (o.pitch) == lifts[i].note && o.partial == lifts[i].partial && o.frame >= 0 && o.frame < loudFrames)
                    resonance.sounded[(size_t) o.frame] = true;
        found.push_back (std::move (resonance));
    }
    return found;
}
} // namespace tarnwell

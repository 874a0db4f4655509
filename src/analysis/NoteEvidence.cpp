/*
 * Gathers the pitches of observed partials into notes and answers questions about them. One
 * clustering pass over the sorted pitches feeds both users: NoteClusters keeps each note's bounds
 * for lookup by pitch, while notesHeard names each note by its middle pitch and counts the frames
 * it sounded in.
 */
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
    constexpr float noteGapSemitones = 0.3f;
    constexpr float noteSpanSemitones = 1.0f;

    /** The notes: the series' pitches gathered where they lie close together. Returns each
        note's lowest pitch, ascending, and each note's middle pitch. */
    struct Notes
    {
        std::vector<float> lowest, pitch, highest;

        // Gives the last note starting at or below p, even when p lies above that note's highest
        // pitch; -1 below the first note.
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
        // Duplicates go, so the middle pitch is taken over distinct values, however often each was
        // heard.
        pitches.erase (std::unique (pitches.begin(), pitches.end()), pitches.end());
        Notes notes;
        std::vector<float> members;
        const auto close = [&]
        {
            if (members.empty())
                return;
            notes.lowest.push_back (members.front());
            // With an even count this is the upper of the two middle pitches: 60.0 and 60.2 give
            // 60.2.
            notes.pitch.push_back (members[members.size() / 2]);
            notes.highest.push_back (members.back());
            members.clear();
        };
        for (const auto p : pitches)
        {
            // The span limit can split an unbroken run: in steps of 0.25 from 60.0, 61.0 still
            // joins but 61.25 starts a new note.
            if (! members.empty() && (p - members.back() > noteGapSemitones || p - members.front() > noteSpanSemitones))
                close();
            members.push_back (p);
        }
        // The last note has no following pitch to close it.
        close();
        return notes;
    }

} // namespace

NoteClusters::NoteClusters (const std::vector<PartialObservation>& observations)
{
    auto notes = notesOf (observations);
    lowest = std::move (notes.lowest);
    highest = std::move (notes.highest);
}

int NoteClusters::noteOf (float pitch) const noexcept
{
    const auto note = (int) (std::upper_bound (lowest.begin(), lowest.end(), pitch) - lowest.begin()) - 1;
    // A pitch in the gap between two notes belongs to neither.
    return note >= 0 && pitch <= highest[(size_t) note] ? note : -1;
}

std::pair<float, float> NoteClusters::rangeOf (float pitch) const noexcept
{
    const auto note = noteOf (pitch);
    if (note < 0)
        return { pitch, pitch };
    return { lowest[(size_t) note], highest[(size_t) note] };
}

std::vector<HeardNote> notesHeard (const std::vector<PartialObservation>& observations)
{
    // By equal-tempered name: two notes heard either side of one name are one.
    const auto notes = notesOf (observations);
    std::map<int, std::set<int>> noteFrames;
    // The set counts a frame once, however many partials sounded in it.
    for (const auto& o : observations)
        noteFrames[(int) std::lround (notes.pitch[(size_t) notes.of (o.pitch)])].insert (o.frame);
    std::vector<HeardNote> heard;
    for (const auto& [note, frames] : noteFrames)
        if ((int) frames.size() >= minimumNoteFrames)
            heard.push_back ({ note, (int) frames.size() });
    return heard;
}

} // namespace tarnwell

#pragma once

#include <utility>
#include <vector>

namespace tarnwell
{
/** One partial of one note, heard in one loud frame. */
struct PartialObservation
{
    int frame = 0;      // the loud frame's index
    float pitch = 0.0f; // of its note, in MIDI note numbers with a fraction
    int partial = 0;
    float frequencyHz = 0.0f;
    float levelDb = 0.0f;
};

/** A note the analysis heard and set aside, and in how many loud frames. */
struct HeardNote
{
    int note = 0;
    int frames = 0;
};

/** A resonance that the notes reveal: the partials it lifted, where and how much. */
struct NoteExcitedResonance
{
    float frequencyHz = 0.0f;
    float widthHz = 0.0f;
    float liftDb = 0.0f;
    float z = 0.0f; // the combined evidence of the notes it lifted
    int notes = 0;
    /** Per loud frame, whether one of its lifted partials sounded. */
    std::vector<bool> sounded;
};

/** The notes a capture's series belong to: their pitches gathered where they lie close together
    (within a semitone in all, so that vibrato and a singer between two equal-tempered notes stay
    one note). */
class NoteClusters
{
public:
    explicit NoteClusters (const std::vector<PartialObservation>& observations);

    /** Which note a series' pitch belongs to, 0 to size() - 1; -1 for a pitch of no note heard. */
    int noteOf (float pitch) const noexcept;
    int size() const noexcept { return (int) lowest.size(); }

    /** How far that note's pitch travels over the capture (its vibrato, a bend within the note):
        its lowest and highest pitch heard; a pitch of no note heard is its own range. */
    std::pair<float, float> rangeOf (float pitch) const noexcept;

private:
    std::vector<float> lowest, highest;
};

/** The notes heard in at least two loud frames, by pitch. A note is every series whose pitch lies
    close to the others' (within a semitone in all, so that vibrato and a singer between two
    equal-tempered notes stay one note), named by the nearest equal-tempered note. */
std::vector<HeardNote> notesHeard (const std::vector<PartialObservation>& observations);

} // namespace tarnwell

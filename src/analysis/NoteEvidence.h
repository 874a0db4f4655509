#pragma once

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

/** How far one partial of one note stood above what was expected of it: its own note's envelope
    (fitted over the note's other partials) and the same partial of the notes around it in pitch. */
struct PartialLift
{
    int note = 0; // which of the notes heard
    int partial = 0;
    float frequencyHz = 0.0f;
    float ownLiftDb = 0.0f;
    float crossLiftDb = 0.0f;
    bool notesBelow = false, notesAbove = false;
};

/** A resonance that the notes reveal: the partials it lifted, where and how much. */
struct NoteExcitedResonance
{
    float frequencyHz = 0.0f;
    float widthHz = 0.0f;
    float liftDb = 0.0f;
    int notes = 0;
    /** Per loud frame, whether one of its lifted partials sounded. */
    std::vector<bool> sounded;
};

/** The notes heard in at least two loud frames, by pitch. A note is every series whose pitch lies
    close to the others' (within a semitone in all, so that vibrato and a singer between two
    equal-tempered notes stay one note), named by the nearest equal-tempered note. */
std::vector<HeardNote> notesHeard (const std::vector<PartialObservation>& observations);

/** Every partial's lifts, for the partials that both expectations could judge. */
std::vector<PartialLift> partialLifts (const std::vector<PartialObservation>& observations);

/** The resonances that the partials' lifts show. A partial lifted against both expectations is
    evidence. Several notes' partials lifted within about a twelfth of an octave, with most of the
    partials sounding there lifted, are a resonance; so is one note lifted far above the same
    partial of notes on both sides of it in pitch. A partial lifted only against its own note's
    envelope is the instrument's timbre, and a frequency only one note reaches, with no notes on
    both sides to compare with, is no evidence. */
std::vector<NoteExcitedResonance> findNoteExcitedResonances (const std::vector<PartialObservation>& observations, int loudFrames);
} // namespace tarnwell

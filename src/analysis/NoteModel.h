#pragma once

#include "analysis/NoteEvidence.h"

#include <vector>

namespace tarnwell
{
/** How far one partial of one note stood above what the joint model of all the notes expects of
    it: its note's source (level, spectral slope and curvature, and the profile over partial number
    that every note shares) plus the smooth course of the transfer function around it (the
    one-octave running median of the fitted transfer function). */
struct ModelLift
{
    int note = 0; // which of the notes heard
    int partial = 0;
    float frequencyHz = 0.0f;
    float liftDb = 0.0f;
    /** The lift over the scatter of the other notes' lifts within half an octave (or its note's
        own scatter, where that is far wider). */
    float z = 0.0f;
    /** Whether other notes' partials sample the transfer function within half an octave below and above. */
    bool sampledBelow = false, sampledAbove = false;
};

/** Every partial's lift, from one least-squares fit of all the notes heard: each partial's level
    (averaged over the frames its note sounds in, each frame taken relative to the note's level
    there) is its note's level, slope and curvature over log2 of the partial number, plus one
    profile over partial number shared by all notes, plus one transfer function of frequency shared
    by all notes, smooth on a 1/48-octave grid. The fit is reweighted twice (Tukey's biweight), so
    that a lifted partial bends neither its note's source nor the shared profile. */
std::vector<ModelLift> jointModelLifts (const std::vector<PartialObservation>& observations);

/** The resonances that the joint model shows: narrow peaks of the fitted transfer function above
    its running median, judged by the lifts of the partials under them against the local scatter of
    lifts. Several notes lifted at distinct frequencies with a combined z of 5 or more make a
    resonance; so does one note lifted far above the notes sampling both sides of it. A partial that
    every note lifts alike is the instrument's timbre, and a note played louder lifts nothing. */
std::vector<NoteExcitedResonance> findResonancesInJointModel (const std::vector<PartialObservation>& observations, int loudFrames);
} // namespace tarnwell

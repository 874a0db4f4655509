// The notes heard: series' pitches, frame by frame, gathered into notes and counted.
#include "analysis/NoteEvidence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tarnwell
{
namespace
{
    float hzOf (float pitch) { return 440.0f * std::exp2 ((pitch - 69.0f) / 12.0f); }
} // namespace

TEST (NoteEvidence, NotesHeardCountsFramesPerNote)
{
    std::vector<PartialObservation> observations;
    const auto add = [&] (int frame, float pitch)
    {
        for (int m = 1; m <= 6; ++m)
            observations.push_back ({ frame, pitch, m, (float) m * hzOf (pitch), -20.0f - 6.0f * (float) m });
    };
    // A3 in frames 0..4, a chord with D4 in frames 3..9 (D4 found twice in frame 5: counted once).
    for (int f = 0; f < 5; ++f)
        add (f, 57.0f + 0.03f * (float) (f % 2));
    for (int f = 3; f < 10; ++f)
        add (f, 62.0f - 0.02f * (float) (f % 3));
    add (5, 62.01f);
    // Sung between F4 and F#4, wandering across both names: one note.
    const float between[] = { 65.35f, 65.5f, 65.62f, 65.45f, 65.7f, 65.4f, 65.55f, 65.3f };
    for (int i = 0; i < 8; ++i)
        add (20 + i, between[i]);
    // Heard in one frame only: no note.
    add (30, 72.0f);

    const auto heard = notesHeard (observations);
    ASSERT_EQ (heard.size(), 3u);
    EXPECT_EQ (heard[0].note, 57);
    EXPECT_EQ (heard[0].frames, 5);
    EXPECT_EQ (heard[1].note, 62);
    EXPECT_EQ (heard[1].frames, 7);
    EXPECT_TRUE (heard[2].note == 65 || heard[2].note == 66) << heard[2].note;
    EXPECT_EQ (heard[2].frames, 8);
    EXPECT_TRUE (notesHeard ({}).empty());
}

TEST (NoteEvidence, NotesALittleApartAreTwoNotes)
{
    // A semitone apart is two notes, even with a few cents of wobble.
    std::vector<PartialObservation> observations;
    for (int f = 0; f < 6; ++f)
        for (int m = 1; m <= 4; ++m)
        {
            observations.push_back ({ f, 60.0f + 0.04f * (float) (f % 2), m, (float) m * hzOf (60.0f), -20.0f });
            observations.push_back ({ f, 61.0f - 0.04f * (float) (f % 2), m, (float) m * hzOf (61.0f), -20.0f });
        }
    const auto heard = notesHeard (observations);
    ASSERT_EQ (heard.size(), 2u);
    EXPECT_EQ (heard[0].note, 60);
    EXPECT_EQ (heard[1].note, 61);
    EXPECT_EQ (heard[0].frames, 6);
    EXPECT_EQ (heard[1].frames, 6);
}

// A sung note's vibrato is one note, and the range it travels is what its partials sweep.
TEST (NoteEvidence, ANotesPitchRangeIsWhereverItTravels)
{
    std::vector<PartialObservation> observations;
    const float sung[] = { 64.3f, 64.55f, 64.8f, 64.6f, 64.35f, 64.7f };
    for (int f = 0; f < 6; ++f)
        for (int m = 1; m <= 4; ++m)
            observations.push_back ({ f, sung[f], m, (float) m * hzOf (sung[f]), -20.0f });
    for (int f = 6; f < 10; ++f)
        observations.push_back ({ f, 69.0f, 1, 440.0f, -20.0f });
    const NoteClusters notes (observations);
    ASSERT_EQ (notes.size(), 2);
    EXPECT_EQ (notes.noteOf (64.55f), notes.noteOf (64.8f));
    EXPECT_NE (notes.noteOf (64.55f), notes.noteOf (69.0f));
    const auto [lowest, highest] = notes.rangeOf (64.6f);
    EXPECT_FLOAT_EQ (lowest, 64.3f);
    EXPECT_FLOAT_EQ (highest, 64.8f);
    // A pitch of no note heard is its own range.
    EXPECT_EQ (notes.noteOf (60.0f), -1);
    EXPECT_EQ (notes.rangeOf (60.0f), std::make_pair (60.0f, 60.0f));
}
} // namespace tarnwell

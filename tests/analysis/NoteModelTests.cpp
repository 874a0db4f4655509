// The joint model of what the notes reveal: synthetic partial levels, note by note and frame by
// frame, with a known lift where a resonance would be and none elsewhere.
#include "analysis/NoteModel.h"
#include "support/SignalTools.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <functional>
#include <sstream>

namespace tarnwell
{
namespace
{
    /** One note: its equal-tempered pitch, the frames it sounds in, its level as a whole and the
        slope of its partials' envelope. */
    struct Played
    {
        float pitch;
        std::vector<int> frames;
        float gainDb = 0.0f;
        float slopeDbPerOctave = -8.0f;
    };

    float hzOf (float pitch) { return 440.0f * std::exp2 ((pitch - 69.0f) / 12.0f); }

    /** How many dB the room adds to partial `partial` of note `note` at hz. */
    using Lift = std::function<float (int note, int partial, float hz)>;
    const Lift noLift = [] (int, int, float) { return 0.0f; };

    /** Every partial of every note in every frame it sounds, with a little seeded jitter of
        level (a decibel either way) and of pitch (four cents either way). */
    std::vector<PartialObservation> observe (const std::vector<Played>& notes, const Lift& lift, juce::int64 seed, int partials = 16)
    {
        juce::Random random (seed);
        std::vector<PartialObservation> out;
        for (size_t n = 0; n < notes.size(); ++n)
            for (const auto frame : notes[n].frames)
            {
                const auto pitch = notes[n].pitch + (random.nextFloat() - 0.5f) * 0.08f;
                for (int m = 1; m <= partials; ++m)
                {
                    const auto hz = (float) m * hzOf (pitch);
                    const auto level = -20.0f + notes[n].gainDb + notes[n].slopeDbPerOctave * std::log2 ((float) m)
                                       + lift ((int) n, m, hzOf (notes[n].pitch) * (float) m) + (random.nextFloat() - 0.5f) * 2.0f;
                    out.push_back ({ frame, pitch, m, hz, level });
                }
            }
        return out;
    }

    std::vector<int> framesFrom (int first, int count)
    {
        std::vector<int> frames;
        for (int i = 0; i < count; ++i)
            frames.push_back (first + i);
        return frames;
    }

    /** Notes one after another, framesEach frames each, envelopes a little different in slope. */
    std::vector<Played> melody (const std::vector<float>& pitches, int framesEach = 5)
    {
        std::vector<Played> notes;
        for (size_t i = 0; i < pitches.size(); ++i)
            notes.push_back ({ pitches[i], framesFrom ((int) i * framesEach, framesEach), 0.0f, -6.0f - 0.5f * (float) (i % 4) });
        return notes;
    }

    double octaves (double a, double b) { return std::abs (std::log2 (a / b)); }

    std::string describe (const std::vector<NoteExcitedResonance>& found)
    {
        std::ostringstream s;
        s << found.size() << " resonances:";
        for (const auto& r : found)
            s << "\n  " << r.frequencyHz << " Hz, " << r.widthHz << " Hz wide, lift " << r.liftDb << " dB, " << r.notes << " notes";
        return s.str();
    }

    // A2 to C4 in a scale: more than an octave.
    const std::vector<float> scale { 45, 47, 48, 50, 52, 53, 55, 57, 59, 60 };
    constexpr int framesEach = 5;
    constexpr int trailingQuietFrames = 4;
    const int loudFrames = (int) scale.size() * framesEach + trailingQuietFrames;
} // namespace

//==============================================================================
static std::function<float (float)> flatBand (double centreHz, double halfWidthOctaves)
{
    return [=] (float hz) { return octaves (hz, centreHz) <= halfWidthOctaves ? 12.0f : 0.0f; };
}

static std::function<float (float)> bell (double centreHz, double q)
{
    return [=] (float hz) { return (float) test::toDb (test::cookbookPeakingMagnitude (centreHz, 12.0, q, 48000.0, hz)); };
}

struct ModelResonanceCase
{
    const char* name;
    float centreHz;
    std::function<float (float hz)> liftAt; // dB
};

[[maybe_unused]] static void PrintTo (const ModelResonanceCase& c, std::ostream* os)
{
    *os << c.name;
}

class JointModelOfAResonance : public testing::TestWithParam<ModelResonanceCase>
{
};

TEST_P (JointModelOfAResonance, IsOneResonanceWhereThePartialsWereLifted)
{
    const auto& c = GetParam();
    const auto notes = melody (scale, framesEach);
    const auto lift = [&] (int, int, float hz) { return c.liftAt (hz); };
    for (const juce::int64 seed : { 1, 2, 3 })
    {
        SCOPED_TRACE (testing::Message() << c.name << " seed " << seed);
        const auto observations = observe (notes, lift, seed);

        // What the room did, from the notes played: which notes had a partial lifted near its
        // peak, and which none at all.
        std::vector<bool> stronglyLifted (notes.size(), false), untouched (notes.size(), true);
        for (size_t n = 0; n < notes.size(); ++n)
            for (int m = 1; m <= 16; ++m)
            {
                const auto db = c.liftAt ((float) m * hzOf (notes[n].pitch));
                stronglyLifted[n] = stronglyLifted[n] || db >= 10.0f;
                untouched[n] = untouched[n] && db < 1.0f;
            }
        ASSERT_GE (std::count (stronglyLifted.begin(), stronglyLifted.end(), true), 4);

        const auto found = findResonancesInJointModel (observations, loudFrames);
        const auto info = describe (found);
        ASSERT_EQ (found.size(), 1u) << info;
        const auto& r = found.front();
        EXPECT_LE (octaves (r.frequencyHz, c.centreHz), 1.0 / 12.0) << info;
        EXPECT_NEAR (r.liftDb, 12.0f, 3.0f) << info;
        EXPECT_GE (r.notes, 4) << info;
        EXPECT_GT (r.widthHz, 0.0f) << info;
        ASSERT_EQ (r.sounded.size(), (size_t) loudFrames);
        for (size_t n = 0; n < notes.size(); ++n)
            for (const auto f : notes[n].frames)
            {
                if (stronglyLifted[n])
                {
                    EXPECT_TRUE (r.sounded[(size_t) f]) << "frame " << f << " of note " << notes[n].pitch;
                }
                if (untouched[n])
                {
                    EXPECT_FALSE (r.sounded[(size_t) f]) << "frame " << f << " of note " << notes[n].pitch;
                }
            }
        for (int f = loudFrames - trailingQuietFrames; f < loudFrames; ++f)
            EXPECT_FALSE (r.sounded[(size_t) f]) << "quiet frame " << f;
    }
}

INSTANTIATE_TEST_SUITE_P (
    JointNotesModel,
    JointModelOfAResonance,
    testing::Values (
        // 12 dB over a twelfth of an octave in all, nothing outside it.
        ModelResonanceCase { "flatTwelfthAt1500", 1500.0f, flatBand (1500.0, 1.0 / 24.0) },
        // A room's or a body's bell: the cookbook peaking filter, 12 dB at its centre.
        ModelResonanceCase { "bellQ8At1500", 1500.0f, bell (1500.0, 8.0) },
        ModelResonanceCase { "bellQ8At900", 900.0f, bell (900.0, 8.0) },
        ModelResonanceCase { "bellQ10At2000", 2000.0f, bell (2000.0, 10.0) }),
    [] (const auto& param) { return std::string (param.param.name); });

//==============================================================================
TEST (JointNotesModel, TheInstrumentsOwnTimbreIsNoResonance)
{
    struct Case
    {
        const char* what;
        std::vector<Played> notes;
        Lift lift;
    };
    auto louder = melody (scale, framesEach);
    louder[4].gainDb = 10.0f;
    auto bothLouder = melody (scale, framesEach);
    bothLouder[2].gainDb = 10.0f;
    bothLouder[7].gainDb = -8.0f;
    const Case cases[] = {
        { "every note's third partial 12 dB strong", melody (scale, framesEach), [] (int, int m, float) { return m == 3 ? 12.0f : 0.0f; } },
        { "every note's third and fifth partials strong", melody (scale, framesEach), [] (int, int m, float) { return m == 3 || m == 5 ? 12.0f : 0.0f; } },
        { "one note played 10 dB louder", louder, noLift },
        { "one note louder, another softer", bothLouder, noLift },
        { "nothing lifted", melody (scale, framesEach), noLift },
    };
    for (const auto& c : cases)
        for (const juce::int64 seed : { 1, 2, 3 })
        {
            const auto found = findResonancesInJointModel (observe (c.notes, c.lift, seed), loudFrames);
            EXPECT_TRUE (found.empty()) << c.what << " seed " << seed << '\n' << describe (found);
        }
}

TEST (JointNotesModel, OneNoteOfABassLineLiftedAgainstNotesOnBothSides)
{
    struct Case
    {
        const char* what;
        std::vector<float> pitches;
        bool found;
    };
    // A2 (110 Hz) is the note lifted. Above every other note, the lower notes' second partials
    // still sample the room above it; below every other note nothing does below it.
    const Case cases[] = {
        { "A2 among G2 E2 C3 D3", { 43, 45, 40, 48, 50, 45, 43, 40, 50, 45 }, true },
        { "A2 above every other note", { 36, 38, 40, 43, 45, 38, 45, 40, 36, 45 }, true },
        { "A2 below every other note", { 45, 48, 50, 52, 55, 45, 50, 52, 48, 45 }, false },
    };
    for (const auto& c : cases)
        for (const juce::int64 seed : { 1, 2, 3 })
        {
            auto notes = melody (c.pitches, 4);
            const auto isA2 = [&] (size_t n) { return std::lround (notes[n].pitch) == 45; };
            const auto lift = [&] (int n, int m, float) { return m == 1 && isA2 ((size_t) n) ? 12.0f : 0.0f; };
            const auto found = findResonancesInJointModel (observe (notes, lift, seed), (int) c.pitches.size() * 4);
            const auto info = describe (found);
            if (! c.found)
            {
                EXPECT_TRUE (found.empty()) << c.what << " seed " << seed << '\n' << info;
                continue;
            }
            ASSERT_EQ (found.size(), 1u) << c.what << " seed " << seed << '\n' << info;
            EXPECT_LE (octaves (found[0].frequencyHz, 110.0), 1.0 / 24.0) << info;
            EXPECT_NEAR (found[0].liftDb, 12.0f, 3.0f) << info;
            EXPECT_EQ (found[0].notes, 1) << info;
            // It sounded exactly when A2 did.
            for (size_t n = 0; n < notes.size(); ++n)
                for (const auto f : notes[n].frames)
                    EXPECT_EQ (found[0].sounded[(size_t) f], isA2 (n)) << c.what << " frame " << f;
        }
}

TEST (JointNotesModel, AMisreadNoteBesideTheMelodyLeavesTheFitStanding)
{
    // A series read where no note is (a vibrato, two notes taken as one): its partials scatter by
    // up to 20 dB, so it is judged misread and every one of its partials falls out of the
    // reweighted fit. Its level must not leave the fit without a solution.
    const auto notes = melody (scale, framesEach);
    const auto resonance = bell (1500.0, 8.0);
    for (const juce::int64 seed : { 1, 2, 3 })
    {
        auto observations = observe (notes, [&] (int, int, float hz) { return resonance (hz); }, seed);
        juce::Random random (seed + 100);
        for (int frame = 0; frame < 12; ++frame)
            for (int m = 1; m <= 12; ++m)
                observations.push_back ({ frame, 66.3f, m, (float) m * hzOf (66.3f), -30.0f + (random.nextFloat() - 0.5f) * 40.0f });

        const auto lifts = jointModelLifts (observations);
        EXPECT_FALSE (lifts.empty()) << "seed " << seed;
        const auto found = findResonancesInJointModel (observations, loudFrames);
        const auto info = describe (found);
        ASSERT_EQ (found.size(), 1u) << "seed " << seed << '\n' << info;
        EXPECT_LE (octaves (found[0].frequencyHz, 1500.0), 1.0 / 12.0) << info;
    }
}

//==============================================================================
TEST (JointNotesModel, ModelLiftsHaveTheSignOfTheChange)
{
    // Scale index 4 is E3 (52), 6 is G3 (55).
    const auto notes = melody (scale, framesEach);
    const Lift lift = [] (int n, int m, float)
    {
        if (n == 4 && m == 5)
            return 10.0f; // this note alone: above its envelope and above the other notes
        if (n == 6 && m == 4)
            return -10.0f;
        if (m == 7)
            return 10.0f; // every note: above its envelope only
        return 0.0f;
    };
    const auto lifts = jointModelLifts (observe (notes, lift, 5));
    const auto find = [&] (int note, int partial) -> const ModelLift*
    {
        for (const auto& l : lifts)
            if (l.note == note && l.partial == partial)
                return &l;
        return nullptr;
    };

    const auto* up = find (4, 5);
    ASSERT_NE (up, nullptr);
    EXPECT_NEAR (up->liftDb, 10.0f, 2.5f);
    EXPECT_GT (up->z, 4.0f);
    EXPECT_NEAR (up->frequencyHz, 5.0f * hzOf (52.0f), 0.01f * 5.0f * hzOf (52.0f));
    EXPECT_TRUE (up->sampledBelow && up->sampledAbove);

    const auto* down = find (6, 4);
    ASSERT_NE (down, nullptr);
    EXPECT_NEAR (down->liftDb, -10.0f, 2.5f);
    EXPECT_LT (down->z, -4.0f);

    // Every note's seventh partial strong is the instrument's: the profile over partial numbers
    // that all notes share takes it. The notes' envelopes differ in slope by up to 1.5 dB an octave.
    for (int n = 1; n + 1 < (int) scale.size(); ++n)
    {
        const auto* timbre = find (n, 7);
        ASSERT_NE (timbre, nullptr) << n;
        EXPECT_NEAR (timbre->liftDb, 0.0f, 2.5f) << n;
    }

    // An untouched partial is expected where it lies.
    const auto* plain = find (5, 3);
    ASSERT_NE (plain, nullptr);
    EXPECT_NEAR (plain->liftDb, 0.0f, 2.0f);

    // Nothing is heard below the lowest note's fundamental, nor above the highest note's top partial.
    const auto* lowest = find (0, 1);
    const auto* highest = find ((int) scale.size() - 1, 16);
    ASSERT_NE (lowest, nullptr);
    ASSERT_NE (highest, nullptr);
    EXPECT_FALSE (lowest->sampledBelow);
    EXPECT_TRUE (lowest->sampledAbove);
    EXPECT_TRUE (highest->sampledBelow);
    EXPECT_FALSE (highest->sampledAbove);
}

TEST (JointNotesModel, NothingHeardIsNoEvidence)
{
    EXPECT_TRUE (findResonancesInJointModel ({}, 10).empty());
    EXPECT_TRUE (jointModelLifts ({}).empty());
    // Notes heard in too few frames to judge.
    auto brief = melody (scale, 2);
    const auto lift = [] (int, int, float hz) { return octaves (hz, 1500.0) <= 1.0 / 24.0 ? 12.0f : 0.0f; };
    EXPECT_TRUE (findResonancesInJointModel (observe (brief, lift, 1), (int) scale.size() * 2).empty());
}
} // namespace tarnwell

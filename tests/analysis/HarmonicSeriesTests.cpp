// Finding the notes in one frame's power spectrum: synthetic notes with known partials, chords,
// and noise without notes, through the same transform the detector uses.
#include "analysis/HarmonicSeries.h"
#include "analysis/ResonanceDetector.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>
#include <numeric>
#include <sstream>

namespace tarnwell
{
namespace
{
    constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;

    /** The detector's transform and searched band for a rate. */
    struct Layout
    {
        double rate;
        int order, N, minBin, maxBin;
        double binHz;

        explicit Layout (double r)
            : rate (r), order (transformOrderForRate (r)), N (1 << order),
              minBin (std::max ((int) std::ceil (N * 30.0 / r), 2)),
              maxBin (std::min ((int) std::floor (std::min (0.47 * r, 18000.0) * N / r), N / 2 - 2)),
              binHz (r / N)
        {
        }
    };

    /** One frame's power as the detector computes it: Hann window, magnitude, (mag * 4 / N)^2. */
    std::vector<float> powerOf (const std::vector<float>& x, int start, const Layout& layout)
    {
        juce::dsp::FFT fft (layout.order);
        juce::dsp::WindowingFunction<float> window ((size_t) layout.N, juce::dsp::WindowingFunction<float>::hann);
        std::vector<float> frame ((size_t) (2 * layout.N), 0.0f);
        std::copy_n (x.begin() + start, layout.N, frame.begin());
        window.multiplyWithWindowingTable (frame.data(), (size_t) layout.N);
        fft.performFrequencyOnlyForwardTransform (frame.data());
        std::vector<float> power ((size_t) (layout.N / 2));
        for (size_t k = 0; k < power.size(); ++k)
        {
            const auto a = (double) frame[k] * 4.0 / layout.N;
            power[k] = (float) (a * a);
        }
        return power;
    }

    struct Note
    {
        double f0;
        double dbPerPartial = -4.0;
        double oddDb = 0.0;      // added to the odd partials (the fundamental among them)
        double evenDb = 0.0;     // added to the even partials
        double fundamentalDb = 0.0;
        double stretch = 0.0;    // B of f_m = m f0 sqrt(1 + B m^2)
        double vibratoCents = 0.0, vibratoHz = 5.5;
        int partials = 16;
        double amplitude = 0.1;

        double partialHz (int m) const { return m * f0 * std::sqrt (1.0 + stretch * m * m); }
    };

    /** The partials that fit below the searched band's top (with room for vibrato). */
    int audiblePartials (const Note& n, const Layout& layout)
    {
        auto count = 0;
        while (count < n.partials && n.partialHz (count + 1) * 1.03 < layout.maxBin * layout.binHz)
            ++count;
        return count;
    }

    /** Sum of the note's partials, random phases, frequency-modulated alike for vibrato. */
    void addNote (std::vector<double>& x, const Note& n, const Layout& layout, juce::Random& random)
    {
        const auto count = audiblePartials (n, layout);
        for (int m = 1; m <= count; ++m)
        {
            const auto amplitude = n.amplitude * std::pow (10.0, (n.dbPerPartial * (m - 1) + (m % 2 == 1 ? n.oddDb : n.evenDb) + (m == 1 ? n.fundamentalDb : 0.0)) / 20.0);
            auto phase = random.nextDouble() * twoPi;
            const auto hz = n.partialHz (m);
            for (size_t i = 0; i < x.size(); ++i)
            {
                x[i] += amplitude * std::sin (phase);
                const auto swing = n.vibratoCents <= 0.0 ? 1.0 : std::exp2 (n.vibratoCents / 1200.0 * std::sin (twoPi * n.vibratoHz * (double) i / layout.rate));
                phase += twoPi * hz * swing / layout.rate;
            }
        }
    }

    /** White noise of the given RMS plus notes, as floats. */
    std::vector<float> render (const std::vector<Note>& notes, const Layout& layout, int samples, double noiseRms, juce::int64 seed)
    {
        juce::Random random (seed);
        std::vector<double> x ((size_t) samples, 0.0);
        for (auto& v : x)
            v = (random.nextDouble() * 2.0 - 1.0) * noiseRms * std::sqrt (3.0);
        for (const auto& n : notes)
            addNote (x, n, layout, random);
        return { x.begin(), x.end() };
    }

    std::string describe (const std::vector<HarmonicSeries>& found, double binHz)
    {
        std::ostringstream s;
        s << found.size() << " series:";
        for (const auto& series : found)
        {
            s << "\n  f0 " << series.fundamentalHz << " B " << series.stretch << " partials";
            for (const auto& m : series.members)
                s << ' ' << m.partial << '[' << m.firstBin * binHz << '-' << m.lastBin * binHz << ']';
        }
        return s.str();
    }

    /** The notes among a frame's series, without those only set aside: a series only set aside
        is never confirmed, and the notes come before it. */
    std::vector<HarmonicSeries> notesIn (const std::vector<HarmonicSeries>& found)
    {
        std::vector<HarmonicSeries> notes;
        auto setAsideSeen = false;
        for (const auto& s : found)
        {
            if (s.setAsideOnly)
            {
                EXPECT_FALSE (s.confirmed) << s.fundamentalHz << " Hz";
                setAsideSeen = true;
                continue;
            }
            EXPECT_FALSE (setAsideSeen) << "a note after a series only set aside, " << s.fundamentalHz << " Hz";
            notes.push_back (s);
        }
        return notes;
    }

    const HarmonicSeries* nearestTo (const std::vector<HarmonicSeries>& found, double f0)
    {
        const HarmonicSeries* best = nullptr;
        for (const auto& s : found)
            if (best == nullptr || std::abs (std::log2 (s.fundamentalHz / f0)) < std::abs (std::log2 (best->fundamentalHz / f0)))
                best = &s;
        return best;
    }

    bool occupies (const SeriesMember& m, double hz, double binHz)
    {
        const auto bin = (int) std::lround (hz / binHz);
        return m.firstBin <= bin && bin <= m.lastBin;
    }
} // namespace

//==============================================================================
struct NoteCase
{
    std::string name;
    double rate;
    Note note;
    int reach = 8; // partials 1..reach must all be members
};

[[maybe_unused]] static void PrintTo (const NoteCase& c, std::ostream* os)
{
    *os << c.name;
}

class HarmonicSeriesOfOneNote : public testing::TestWithParam<NoteCase>
{
};

TEST_P (HarmonicSeriesOfOneNote, IsFoundWithItsPartials)
{
    const auto& c = GetParam();
    const Layout layout (c.rate);
    // A few frames apart, so that vibrato is caught at different points of its swing.
    const auto x = render ({ c.note }, layout, layout.N * 3, 1e-5, 17);
    HarmonicSeriesFinder finder (c.rate, layout.N, layout.minBin, layout.maxBin);
    auto frame = 0;
    for (const auto start : { 0, layout.N / 2, layout.N + layout.N / 3, 2 * layout.N })
    {
        SCOPED_TRACE (testing::Message() << "frame at " << start);
        const auto& all = finder.findSeries (powerOf (x, start, layout));
        const auto info = describe (all, layout.binHz);
        const auto found = notesIn (all);
        const auto* series = nearestTo (found, c.note.f0);
        ASSERT_NE (series, nullptr) << info;
        // Within a vibrato's swing; a plain note may be read as slightly stretched and so flat.
        EXPECT_NEAR (series->fundamentalHz, c.note.f0, 0.03 * c.note.f0) << info;
        EXPECT_EQ (midiNoteForFrequency (series->fundamentalHz), midiNoteForFrequency ((float) c.note.f0)) << info;
        // Confirmed once the frame before held it too.
        EXPECT_EQ (series->confirmed, frame++ > 0) << info;

        // Neither the octave above (weak odd partials) nor the one below (a ghost) is a note.
        for (const auto& s : found)
        {
            EXPECT_GT (std::abs (std::log2 (s.fundamentalHz / (2.0 * c.note.f0))), 0.05) << info;
            EXPECT_GT (std::abs (std::log2 (s.fundamentalHz / (0.5 * c.note.f0))), 0.05) << info;
        }
        EXPECT_EQ (found.size(), 1u) << info;

        for (int m = 1; m <= c.reach; ++m)
        {
            const auto it = std::find_if (series->members.begin(), series->members.end(), [m] (const SeriesMember& s) { return s.partial == m; });
            EXPECT_NE (it, series->members.end()) << "partial " << m << '\n' << info;
        }
        // A chance peak of the noise past the note's last partial may join; its bins hold no partial.
        const auto real = audiblePartials (c.note, layout);
        EXPECT_LE (std::count_if (series->members.begin(), series->members.end(), [real] (const SeriesMember& m) { return m.partial > real; }), 1) << info;
        for (const auto& m : series->members)
        {
            if (m.partial > real)
                continue;
            EXPECT_TRUE (occupies (m, c.note.partialHz (m.partial), layout.binHz)) << "partial " << m.partial << " at " << c.note.partialHz (m.partial) << '\n' << info;
            EXPECT_LE (m.firstBin, m.peakBin);
            EXPECT_GE (m.lastBin, m.peakBin);
        }
    }
}

std::vector<NoteCase> noteCases()
{
    std::vector<NoteCase> cases;
    // E1 to G#6 across the three common rates, -3 to -6 dB per partial.
    const std::pair<const char*, double> pitches[] = { { "E1", 41.2 },  { "A1", 55.0 },   { "E2", 82.41 },  { "A2", 110.0 },  { "G3", 196.0 },
                                                       { "C4", 261.63 }, { "A4", 440.0 }, { "E5", 659.26 }, { "C6", 1046.5 }, { "Gs6", 1661.2 } };
    const std::pair<const char*, double> rates[] = { { "44k", 44100 }, { "48k", 48000 }, { "96k", 96000 } };
    auto slope = 0;
    for (const auto& [rateName, rate] : rates)
        for (const auto& [pitchName, f0] : pitches)
        {
            Note n { f0 };
            n.dbPerPartial = -3.0 - (slope++ % 4);
            cases.push_back ({ std::string (pitchName) + "_" + rateName, rate, n });
        }

    Note weakOdd { 110.0 };
    weakOdd.oddDb = -15.0;
    cases.push_back ({ "A2_weakOddPartials_48k", 48000, weakOdd });
    Note weakOddHigh { 440.0 };
    weakOddHigh.oddDb = -15.0;
    cases.push_back ({ "A4_weakOddPartials_44k", 44100, weakOddHigh });

    // Timbres that mislead a finder by an octave: a weak fundamental under a strong second
    // partial (guitar, piano), odd partials far above the even ones (clarinet), a high note with
    // only four partials, a low note whose partials reach far above a higher note's span.
    Note strongSecond { 220.0 };
    strongSecond.fundamentalDb = -12.0;
    cases.push_back ({ "A3_weakFundamental_48k", 48000, strongSecond });
    Note lowWeakFundamental { 41.2 };
    lowWeakFundamental.fundamentalDb = -15.0;
    lowWeakFundamental.dbPerPartial = -1.5;
    lowWeakFundamental.partials = 40;
    cases.push_back ({ "E1_weakFundamental_manyPartials_44k", 44100, lowWeakFundamental, 12 });
    Note clarinet { 196.0 };
    clarinet.evenDb = -20.0;
    clarinet.dbPerPartial = -2.0;
    cases.push_back ({ "G3_weakEvenPartials_96k", 96000, clarinet });
    Note fewPartials { 1174.66 };
    fewPartials.partials = 4;
    cases.push_back ({ "D6_fourPartials_48k", 48000, fewPartials, 4 });

    // A piano's stretch puts partial 16 five percent sharp: found only with the stretch.
    Note piano { 65.41 };
    piano.stretch = 4e-4;
    piano.dbPerPartial = -3.0;
    cases.push_back ({ "C2_stretched_48k", 48000, piano, 14 });
    Note pianoHigh { 130.81 };
    pianoHigh.stretch = 4e-4;
    pianoHigh.dbPerPartial = -3.0;
    cases.push_back ({ "C3_stretched_96k", 96000, pianoHigh, 14 });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (HarmonicSeries, HarmonicSeriesOfOneNote, testing::ValuesIn (noteCases()),
                          [] (const auto& param) { return param.param.name; });

// A sung note's vibrato smears each partial over its swing, with side peaks that a second reading
// of the note, some cents off, could match. It is one note, and its low partials are set aside.
TEST (HarmonicSeries, AVibratoNotesLowPartialsAreSetAside)
{
    for (const auto& [rate, f0] : { std::pair { 48000.0, 220.0 }, std::pair { 44100.0, 523.25 } })
    {
        Note note { f0 };
        note.vibratoCents = 40.0;
        const Layout layout (rate);
        const auto x = render ({ note }, layout, layout.N * 3, 1e-5, 17);
        HarmonicSeriesFinder finder (rate, layout.N, layout.minBin, layout.maxBin);
        for (const auto start : { 0, layout.N / 2, layout.N + layout.N / 3, 2 * layout.N })
        {
            SCOPED_TRACE (testing::Message() << f0 << " Hz, frame at " << start);
            const auto& found = finder.findSeries (powerOf (x, start, layout));
            const auto info = describe (found, layout.binHz);
            const auto notes = notesIn (found);
            ASSERT_NE (nearestTo (notes, f0), nullptr) << info;
            // The frame is read only within a fixed range under its strongest bin, so the note's
            // faint, smeared upper partials no longer pin its pitch. A frame caught low in the
            // swing may then be taken as a slightly stretched series a little below the swing,
            // and a frame caught at the swing's turn may smear one of the first six partials,
            // the fundamental among them, past the peaks the finder matches. (Over the capture,
            // the range the note travels is set aside.)
            EXPECT_LE (std::abs (1200.0 * std::log2 (nearestTo (notes, f0)->fundamentalHz / f0)), note.vibratoCents + 20.0) << info;
            EXPECT_EQ (notes.size(), 1u) << info;
            int covered = 0;
            for (int m = 1; m <= 6; ++m)
            {
                const auto isCovered = std::any_of (found.begin(), found.end(), [&] (const HarmonicSeries& s)
                                                    { return std::any_of (s.members.begin(), s.members.end(), [&] (const SeriesMember& mm)
                                                                          { return occupies (mm, note.partialHz (m), layout.binHz); }); });
                covered += isCovered ? 1 : 0;
            }
            EXPECT_GE (covered, 5) << info;
        }
    }
}

//==============================================================================
namespace
{
    struct Chord
    {
        const char* name;
        std::vector<Note> notes;
    };

    const Chord chords[] = {
        { "C4 E4 G4", { Note { 261.63 }, Note { 329.63 }, Note { 392.0 } } },
        { "D3 A3 F#4", { Note { 146.83, -4.0 }, Note { 220.0, -5.0 }, Note { 369.99, -3.0 } } },
        { "C4 F#4", { Note { 261.63 }, Note { 369.99 } } },
    };
} // namespace

TEST (HarmonicSeries, EveryLowPartialOfAChordIsInSomeSeries)
{
    const Layout layout (48000);
    for (const auto& chord : chords)
    {
        const auto x = render (chord.notes, layout, layout.N * 2, 1e-5, 23);
        HarmonicSeriesFinder finder (layout.rate, layout.N, layout.minBin, layout.maxBin);
        for (const auto start : { 0, layout.N / 2 })
        {
            const auto& found = finder.findSeries (powerOf (x, start, layout));
            const auto info = describe (found, layout.binHz);
            for (const auto& note : chord.notes)
                for (int m = 1; m <= 6; ++m)
                {
                    const auto hz = note.partialHz (m);
                    const auto covered = std::any_of (found.begin(), found.end(), [&] (const HarmonicSeries& s)
                                                      { return std::any_of (s.members.begin(), s.members.end(), [&] (const SeriesMember& mm) { return occupies (mm, hz, layout.binHz); }); });
                    EXPECT_TRUE (covered) << chord.name << ": " << note.f0 << " Hz partial " << m << '\n' << info;
                }
        }
    }
}

// A clean synthesized chord leaves digital silence between its partials; a noise floor at
// -90 dBFS, far below the notes, fills it. The notes found, and the partials each is found with,
// must not depend on which of the two lies under them.
TEST (HarmonicSeries, ANoiseFloorFarBelowTheNotesChangesNoSeries)
{
    const Layout layout (48000);
    for (auto chord : chords)
    {
        // Quiet (-40 dBFS a partial at most) and darker, so that the upper partials fall to
        // within a few dB of the noise floor.
        for (auto& note : chord.notes)
        {
            note.amplitude = 0.01;
            note.dbPerPartial = -5.0;
        }
        const auto clean = render (chord.notes, layout, layout.N * 2, 0.0, 31);
        for (const juce::int64 seed : { 1, 2, 3 })
        {
            auto noisy = clean;
            juce::Random random (seed);
            for (auto& v : noisy)
                v += (float) ((random.nextDouble() * 2.0 - 1.0) * std::pow (10.0, -90.0 / 20.0) * std::sqrt (3.0));
            HarmonicSeriesFinder quietFinder (layout.rate, layout.N, layout.minBin, layout.maxBin);
            HarmonicSeriesFinder noisyFinder (layout.rate, layout.N, layout.minBin, layout.maxBin);
            for (const auto start : { 0, layout.N / 2 })
            {
                const auto withoutNoise = quietFinder.findSeries (powerOf (clean, start, layout));
                const auto& withNoise = noisyFinder.findSeries (powerOf (noisy, start, layout));
                const auto info = "without the floor: " + describe (withoutNoise, layout.binHz) + "\nwith it: " + describe (withNoise, layout.binHz);
                // The same notes (in whatever order two near-equal scores put them), each with the
                // same partials.
                ASSERT_EQ (withNoise.size(), withoutNoise.size()) << chord.name << " seed " << seed << '\n' << info;
                for (const auto& before : withoutNoise)
                {
                    const auto* after = nearestTo (withNoise, before.fundamentalHz);
                    ASSERT_NE (after, nullptr) << info;
                    EXPECT_NEAR (1200.0 * std::log2 (after->fundamentalHz / before.fundamentalHz), 0.0, 1.0) << chord.name << " seed " << seed << '\n' << info;
                    const auto partialsOf = [] (const HarmonicSeries& s)
                    {
                        std::vector<int> partials;
                        for (const auto& m : s.members)
                            partials.push_back (m.partial);
                        return partials;
                    };
                    EXPECT_EQ (partialsOf (*after), partialsOf (before)) << chord.name << " seed " << seed << '\n' << info;
                }
            }
        }
    }
}

TEST (HarmonicSeries, EveryNoteOfAChordIsExplained)
{
    // A chord may be heard as the root its notes are partials of (C3 for C4 E4 G4): its partials
    // are set aside all the same. But every note played is explained, as a series or as a low
    // partial of one, and no series lies between the notes and their root.
    const Layout layout (48000);
    for (const auto& chord : chords)
    {
        const auto x = render (chord.notes, layout, layout.N * 2, 1e-5, 23);
        HarmonicSeriesFinder finder (layout.rate, layout.N, layout.minBin, layout.maxBin);
        for (const auto start : { 0, layout.N / 2 })
        {
            const auto& all = finder.findSeries (powerOf (x, start, layout));
            const auto info = describe (all, layout.binHz);
            const auto found = notesIn (all);
            EXPECT_LE (found.size(), chord.notes.size()) << chord.name << '\n' << info;
            for (const auto& note : chord.notes)
            {
                const auto explained = std::any_of (found.begin(), found.end(), [&] (const HarmonicSeries& s)
                {
                    for (int k = 1; k <= 6; ++k)
                        if (std::abs (std::log2 (note.f0 / (k * s.fundamentalHz))) < 0.04)
                            return true;
                    return false;
                });
                EXPECT_TRUE (explained) << chord.name << ": " << note.f0 << " Hz\n" << info;
            }
        }
    }
}

TEST (HarmonicSeries, PartialsTwoNotesShareAreFlaggedInBoth)
{
    // Two notes a fifth apart meet on every third partial of the lower (2 cents apart in equal
    // temperament, far closer than a bin): each note keeps those partials, so that they are set
    // aside, but marked shared, since neither note's level is there alone. Partials of the two
    // further apart than the window blurs are each the note's own.
    struct Pair
    {
        const char* name;
        Note lower, upper;
    };
    const Pair pairs[] = {
        { "C4 G4", Note { 261.63 }, Note { 392.0 } },
        { "A2 E3", Note { 110.0, -3.0 }, Note { 164.81, -5.0 } },
        { "D4 A4", Note { 293.66, -5.0 }, Note { 440.0, -3.0 } },
    };
    const Layout layout (48000);
    for (const auto& pair : pairs)
    {
        SCOPED_TRACE (pair.name);
        const auto x = render ({ pair.lower, pair.upper }, layout, layout.N * 2, 1e-5, 29);
        HarmonicSeriesFinder finder (layout.rate, layout.N, layout.minBin, layout.maxBin);
        for (const auto start : { 0, layout.N / 2 })
        {
            const auto& all = finder.findSeries (powerOf (x, start, layout));
            const auto info = describe (all, layout.binHz);
            const auto found = notesIn (all);
            ASSERT_EQ (found.size(), 2u) << info;
            const auto* lower = nearestTo (found, pair.lower.f0);
            const auto* upper = nearestTo (found, pair.upper.f0);
            ASSERT_NE (lower, upper) << info;
            EXPECT_EQ (midiNoteForFrequency (lower->fundamentalHz), midiNoteForFrequency ((float) pair.lower.f0)) << info;
            EXPECT_EQ (midiNoteForFrequency (upper->fundamentalHz), midiNoteForFrequency ((float) pair.upper.f0)) << info;
            EXPECT_EQ (lower->confirmed && upper->confirmed, start > 0) << info;

            const auto memberAt = [] (const HarmonicSeries& s, int partial) -> const SeriesMember*
            {
                const auto it = std::find_if (s.members.begin(), s.members.end(), [partial] (const SeriesMember& m) { return m.partial == partial; });
                return it == s.members.end() ? nullptr : &*it;
            };
            for (int k = 1; k <= 3; ++k)
            {
                const auto* a = memberAt (*lower, 3 * k);
                const auto* b = memberAt (*upper, 2 * k);
                ASSERT_TRUE (a != nullptr && b != nullptr) << "partials " << 3 * k << " and " << 2 * k << '\n' << info;
                EXPECT_TRUE (a->shared && b->shared) << "partials " << 3 * k << " and " << 2 * k << '\n' << info;
            }
            for (const auto* s : { lower, upper })
            {
                const auto& other = s == lower ? *upper : *lower;
                for (const auto& m : s->members)
                {
                    const auto nearest = std::min_element (other.members.begin(), other.members.end(), [&m] (const SeriesMember& a, const SeriesMember& b)
                                                           { return std::abs (a.frequencyHz - m.frequencyHz) < std::abs (b.frequencyHz - m.frequencyHz); });
                    if (std::abs (nearest->frequencyHz - m.frequencyHz) > 4.0 * layout.binHz)
                    {
                        EXPECT_FALSE (m.shared) << s->fundamentalHz << " Hz partial " << m.partial << '\n' << info;
                    }
                }
            }
        }
    }
}

//==============================================================================
namespace
{
    /** Pink noise by Voss and McCartney: sixteen white rows, row r held for 2^r samples. */
    std::vector<float> pinkNoise (int samples, juce::int64 seed)
    {
        juce::Random random (seed);
        std::array<double, 16> rows {};
        for (auto& r : rows)
            r = random.nextDouble() * 2.0 - 1.0;
        auto sum = std::accumulate (rows.begin(), rows.end(), 0.0);
        std::vector<float> x ((size_t) samples);
        for (int i = 0; i < samples; ++i)
        {
            // The row to renew is the number of trailing zeros of the counter.
            if (i > 0)
            {
                const auto row = std::min (15, __builtin_ctz ((unsigned) i));
                sum -= rows[(size_t) row];
                rows[(size_t) row] = random.nextDouble() * 2.0 - 1.0;
                sum += rows[(size_t) row];
            }
            x[(size_t) i] = (float) ((sum + random.nextDouble() * 2.0 - 1.0) * 0.03);
        }
        return x;
    }

    std::vector<float> whiteNoise (int samples, juce::int64 seed)
    {
        juce::Random random (seed);
        std::vector<float> x ((size_t) samples);
        for (auto& v : x)
            v = (float) ((random.nextDouble() * 2.0 - 1.0) * 0.1);
        return x;
    }

    int seriesInFrames (const std::vector<float>& x, const Layout& layout, int frames, std::string& info)
    {
        HarmonicSeriesFinder finder (layout.rate, layout.N, layout.minBin, layout.maxBin);
        auto total = 0;
        for (int f = 0; f < frames; ++f)
        {
            const auto& found = finder.findSeries (powerOf (x, f * layout.N / 2, layout));
            total += (int) found.size();
            if (! found.empty())
                info += "frame " + std::to_string (f) + ": " + describe (found, layout.binHz) + "\n";
        }
        return total;
    }
} // namespace

TEST (HarmonicSeries, NoiseHasNoNotes)
{
    constexpr int frames = 8;
    for (const auto rate : { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 })
    {
        const Layout layout (rate);
        const auto samples = (frames + 1) * layout.N / 2;
        for (const auto pink : { false, true })
            for (const juce::int64 seed : { 3, 4 })
            {
                std::string info;
                const auto x = pink ? pinkNoise (samples, seed) : whiteNoise (samples, seed);
                EXPECT_EQ (seriesInFrames (x, layout, frames, info), 0) << (pink ? "pink" : "white") << " noise at " << rate << " seed " << seed << '\n' << info;
            }
    }
}

TEST (HarmonicSeries, NarrowResonancesInNoiseAreNoNotes)
{
    // Frequencies in no small whole-number ratio to one another: no series among them.
    struct Peak
    {
        double hz, db, q;
    };
    const std::vector<std::vector<Peak>> sets {
        { { 237, 15, 30 }, { 1130, 14, 25 }, { 2890, 12, 20 }, { 6170, 12, 30 } },
        { { 520, 20, 60 } },
        { { 87, 18, 12 }, { 311, 16, 40 }, { 743, 15, 35 }, { 1597, 14, 30 }, { 3821, 12, 25 } },
    };
    constexpr int frames = 8;
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        const Layout layout (rate);
        for (size_t set = 0; set < sets.size(); ++set)
        {
            auto x = whiteNoise ((frames + 1) * layout.N / 2, 11 + (juce::int64) set);
            for (const auto& p : sets[set])
            {
                juce::dsp::IIR::Filter<float> filter (juce::dsp::IIR::Coefficients<float>::makePeakFilter (rate, (float) p.hz, (float) p.q, juce::Decibels::decibelsToGain ((float) p.db)));
                for (auto& v : x)
                    v = filter.processSample (v);
            }
            std::string info;
            EXPECT_EQ (seriesInFrames (x, layout, frames, info), 0) << "set " << set << " at " << rate << '\n' << info;
        }
    }
}

TEST (HarmonicSeries, NoteNamesAreTheNearestEqualTemperedNote)
{
    const std::tuple<float, int, const char*> cases[] = {
        { 440.0f, 69, "A4" }, { 41.2f, 28, "E1" }, { 261.63f, 60, "C4" }, { 369.99f, 66, "F#4" },
        { 452.0f, 69, "A4" }, // 47 cents sharp
        { 454.0f, 70, "A#4" }, // 54 cents sharp
        { 73.42f, 38, "D2" },
    };
    for (const auto& [hz, midi, name] : cases)
    {
        EXPECT_EQ (midiNoteForFrequency (hz), midi) << hz;
        EXPECT_STREQ (pitchClassName (midi), name) << midi;
    }
}
} // namespace tarnwell

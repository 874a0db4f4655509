// The notes study's table on the small slice of its corpus that the tests make (the full corpus
// and its table are the study program's, bench/NotesStudy.cpp): played notes, a placed resonance
// among them, a bass line whose A2 rings a room mode, noise through resonances and JUCE's two
// held-note recordings, each judged as the study judges the whole corpus.
#include "analysis/HarmonicSeries.h"
#include "processor/TarnwellProcessor.h"
#include "support/NotesStudy.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

namespace tarnwell
{
namespace
{
    const juce::File corpus { TARNWELL_CORPUS_SLICE };

    const std::vector<study::ClipJudgement>& judged()
    {
        static const auto all = []
        {
            std::vector<study::ClipJudgement> clips;
            for (const auto& clip : study::readManifest (corpus))
                clips.push_back (study::judgeClip (corpus, clip));
            return clips;
        }();
        return all;
    }

    /** The level through a band-pass at f, in dB, over each stretch of samples. */
    std::vector<double> bandLevels (const juce::AudioBuffer<float>& audio, double rate, double f, const std::vector<juce::Range<int>>& stretches)
    {
        juce::dsp::IIR::Filter<float> filter (juce::dsp::IIR::Coefficients<float>::makeBandPass (rate, (float) f, 8.0f));
        std::vector<float> filtered ((size_t) audio.getNumSamples());
        for (int i = 0; i < audio.getNumSamples(); ++i)
            filtered[(size_t) i] = filter.processSample (audio.getSample (0, i));
        std::vector<double> levels;
        for (const auto& s : stretches)
        {
            double sum = 0.0;
            for (auto i = s.getStart(); i < s.getEnd(); ++i)
                sum += (double) filtered[(size_t) i] * filtered[(size_t) i];
            levels.push_back (10.0 * std::log10 (sum / s.getLength() + 1e-30));
        }
        return levels;
    }
} // namespace

TEST (NotesTable, TheSliceIsThereAndEveryGroupIsInIt)
{
    const auto groups = study::tally (judged());
    std::cout << study::tableOf (groups);
    for (const auto* group : { "notes-clean", "notes-resonance", "bass-room-mode", "noise-resonance", "held-notes" })
        EXPECT_EQ (groups.count (group), 1u) << group;
}

TEST (NotesTable, NoProposalLandsOnALowPartialOfAPlayedNote)
{
    for (const auto& j : judged())
    {
        SCOPED_TRACE (j.clip.file);
        EXPECT_EQ (j.lowPartialProposals, 0);
        // Left in, the notes were proposed: the slice shows the fault it guards against.
        if (j.clip.group == "notes-clean")
        {
            EXPECT_GT (study::asWithoutNotes (j).lowPartialProposals, 0);
        }
    }
}

TEST (NotesTable, HeldNotesAreNotProposedAndAreNamed)
{
    for (const auto& j : judged())
    {
        if (j.clip.group != "held-notes")
            continue;
        SCOPED_TRACE (j.clip.file);
        EXPECT_EQ (j.heldNotePartials, 0);
        // The held note is among the notes heard, by its nearest name.
        const auto held = midiNoteForFrequency ((float) j.clip.notesHz.front());
        auto heardIt = false;
        for (int i = 0; i < j.result.numNotesHeard; ++i)
            heardIt = heardIt || std::abs (j.result.notesHeard[(size_t) i].note - held) <= 1;
        EXPECT_TRUE (heardIt);
    }
}

TEST (NotesTable, PlacedResonancesAreFound)
{
    int placed = 0, found = 0;
    for (const auto& j : judged())
    {
        placed += (int) j.clip.resonancesHz.size();
        found += j.resonancesFound;
        if (j.clip.group == "noise-resonance")
        {
            EXPECT_EQ (j.resonancesFound, (int) j.clip.resonancesHz.size()) << j.clip.file;
        }
    }
    EXPECT_GE (found * 5, placed * 4) << found << " of " << placed;
}

TEST (NotesTable, CapturesWithoutNotesKeepTheirProposalsBitForBit)
{
    for (const auto& j : judged())
    {
        if (! j.clip.notesHz.empty())
            continue;
        SCOPED_TRACE (j.clip.file);
        EXPECT_EQ (j.result.seriesFound, 0);
        EXPECT_EQ (j.result.numNotesHeard, 0);
        EXPECT_TRUE (j.unchanged);
    }
}

// A room mode at 110 Hz that only the bass line's A2 rings: proposed there, from the notes,
// learned dynamic, and the cut acts while A2 sounds and leaves the other notes alone.
TEST (NotesTable, ARoomModeOneNoteRingsIsCutWhileThatNoteSounds)
{
    const auto room = std::find_if (judged().begin(), judged().end(), [] (const auto& j) { return j.clip.group == "bass-room-mode"; });
    ASSERT_NE (room, judged().end());
    const auto& result = room->result;
    int index = -1;
    for (int i = 0; i < result.numCuts; ++i)
        if (study::octavesBetween (result.cuts[(size_t) i].frequencyHz, 110.0) <= 1.0 / 24.0)
            index = i;
    ASSERT_GE (index, 0) << "no proposal near 110 Hz";
    const auto& cut = result.cuts[(size_t) index];
    EXPECT_EQ (cut.evidence, Evidence::notes);
    ASSERT_TRUE (cut.dynamic);
    EXPECT_LT (cut.offLevelDb, cut.thresholdDb);
    EXPECT_GT (cut.onLevelDb, cut.thresholdDb);

    // Through the plug-in with that cut applied, as APPLY CUTS writes it.
    double rate = 0.0;
    auto audio = study::captureOf (corpus.getChildFile (room->clip.file), rate);
    const auto input = audio;
    TarnwellProcessor processor;
    processor.setBusesLayout (layoutOf (juce::AudioChannelSet::canonicalChannelSet (audio.getNumChannels()),
                                        juce::AudioChannelSet::canonicalChannelSet (audio.getNumChannels())));
    processor.prepareToPlay (rate, 512);
    setPlain (processor, "band1Freq", cut.frequencyHz);
    setPlain (processor, "band1Gain", cut.gainDb);
    setPlain (processor, "band1Q", cut.q);
    setPlain (processor, "band1Dyn", 1.0f);
    setPlain (processor, "band1Thresh", cut.thresholdDb);
    setPlain (processor, "band1On", 1.0f);
    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples(); start += 512)
    {
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, std::min (512, audio.getNumSamples() - start));
        processor.processBlock (block, midi);
    }
    processor.releaseResources();

    // The loud frames' central halves, sorted by whether A2's lifted partial sounded in them.
    const auto& frames = room->frames;
    const auto& sounded = frames.proposalStoodOut[(size_t) index];
    ASSERT_EQ (sounded.size(), frames.loudFrameStarts.size());
    std::vector<juce::Range<int>> stretches;
    for (const auto start : frames.loudFrameStarts)
        stretches.push_back ({ start + frames.frameLength / 4, start + 3 * frames.frameLength / 4 });
    const auto before = bandLevels (input, rate, 110.0, stretches);
    const auto after = bandLevels (audio, rate, 110.0, stretches);
    std::vector<double> whileSounding, otherwise;
    for (size_t f = 0; f < stretches.size(); ++f)
        (sounded[f] ? whileSounding : otherwise).push_back (before[f] - after[f]);
    ASSERT_GE (whileSounding.size(), 2u);
    ASSERT_GE (otherwise.size(), 2u);
    const auto median = [] (std::vector<double> v)
    {
        std::sort (v.begin(), v.end());
        return v[v.size() / 2];
    };
    EXPECT_GT (median (whileSounding), 2.0);
    EXPECT_GT (median (whileSounding), median (otherwise) + 1.5);
}
} // namespace tarnwell

namespace tarnwell
{
// A noise floor far below the music (-90 dBFS, as a quiet converter or a 16-bit file's dither
// leaves it) decides nothing: every clip of the slice keeps its proposals with three seeds of it.
// (The study's --noise-floor counts the clips of the whole corpus that move.)
TEST (NotesTable, ANoiseFloorFarBelowTheMusicChangesNoProposal)
{
    const auto never = [] { return false; };
    for (const auto& j : judged())
    {
        double rate = 0.0;
        const auto clean = study::captureOf (corpus.getChildFile (j.clip.file), rate);
        for (const juce::int64 seed : { 11, 12, 13 })
        {
            SCOPED_TRACE (testing::Message() << j.clip.file << " seed " << seed);
            auto noisy = clean;
            juce::Random random (seed);
            const auto amplitude = (float) (std::sqrt (3.0) * std::pow (10.0, -90.0 / 20.0)); // uniform noise of -90 dBFS RMS
            for (int c = 0; c < noisy.getNumChannels(); ++c)
                for (int i = 0; i < noisy.getNumSamples(); ++i)
                    noisy.getWritePointer (c)[i] += (random.nextFloat() * 2.0f - 1.0f) * amplitude;
            const auto result = findResonancesAndBehaviour (noisy, rate, never);
            ASSERT_EQ (result.numCuts, j.result.numCuts);
            for (int i = 0; i < result.numCuts; ++i)
                EXPECT_LE (study::octavesBetween (result.cuts[(size_t) i].frequencyHz, j.result.cuts[(size_t) i].frequencyHz), 1.0 / 48.0) << i;
        }
    }
}
} // namespace tarnwell

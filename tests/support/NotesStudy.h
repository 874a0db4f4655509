#pragma once

// How the analysis is judged on the corpus that bench/corpus/make-corpus.sh makes: per clip, the
// proposals that land on a low partial of a played note, the placed resonances found, and whether
// a capture without notes gives what it gave before notes were set aside. The study program and
// the table test share it.
#include "analysis/DynamicLearning.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <map>
#include <vector>

namespace tarnwell::study
{
struct CorpusClip
{
    juce::String file, group, description;
    double rate = 0.0;
    std::vector<double> notesHz;    // every note played, as its fundamental
    std::vector<double> resonancesHz;
};

/** The manifest's rows: file, group, rate, notes (MIDI numbers, or a measured fundamental such
    as "339.4Hz"), resonances (Hz), description; tab-separated, with a header. */
inline std::vector<CorpusClip> readManifest (const juce::File& folder)
{
    std::vector<CorpusClip> clips;
    juce::StringArray lines;
    folder.getChildFile ("manifest.tsv").readLines (lines);
    for (int i = 1; i < lines.size(); ++i)
    {
        const auto fields = juce::StringArray::fromTokens (lines[i], "\t", "");
        if (fields.size() < 5)
            continue;
        CorpusClip clip;
        clip.file = fields[0];
        clip.group = fields[1];
        clip.rate = fields[2].getDoubleValue();
        for (const auto& note : juce::StringArray::fromTokens (fields[3], ",", ""))
            if (note.trim().isNotEmpty())
                clip.notesHz.push_back (note.endsWithIgnoreCase ("Hz") ? note.dropLastCharacters (2).getDoubleValue()
                                                                       : 440.0 * std::exp2 ((note.getDoubleValue() - 69.0) / 12.0));
        for (const auto& f : juce::StringArray::fromTokens (fields[4], ",", ""))
            if (f.trim().isNotEmpty())
                clip.resonancesHz.push_back (f.getDoubleValue());
        clip.description = fields.size() > 5 ? fields[5] : juce::String();
        clips.push_back (clip);
    }
    return clips;
}

/** The first eight seconds of a clip, as the plug-in would capture them. */
inline juce::AudioBuffer<float> captureOf (const juce::File& file, double& rate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    rate = reader->sampleRate;
    const auto length = (int) std::min<juce::int64> (reader->lengthInSamples, (juce::int64) std::ceil (8.0 * rate));
    juce::AudioBuffer<float> capture ((int) std::min (2u, reader->numChannels), length);
    reader->read (&capture, 0, length, 0, true, capture.getNumChannels() > 1);
    return capture;
}

inline double octavesBetween (double a, double b) { return std::abs (std::log2 (a / b)); }

struct ClipJudgement
{
    CorpusClip clip;
    AnalysisResult result, withoutNotes;
    DetectionFrames frames;
    int lowPartialProposals = 0;  // within 1/96 octave of partial 1..6 of a played note, not at a placed resonance
    int lowPartialByNotes = 0;    // of those, the ones the notes revealed
    int heldNotePartials = 0;     // within 1/24 octave (a vibrato's swing) of partial 1..16 of a played note
    int resonancesFound = 0;      // placed resonances with a proposal within 1/12 octave
    bool unchanged = false;       // bit for bit what the analysis gives with the notes left in
    double seconds = 0.0, secondsWithoutNotes = 0.0;
};

inline bool sameProposals (const AnalysisResult& a, const AnalysisResult& b)
{
    if (a.enoughAudio != b.enoughAudio || a.numCuts != b.numCuts)
        return false;
    for (int i = 0; i < a.numCuts; ++i)
    {
        const auto& x = a.cuts[(size_t) i];
        const auto& y = b.cuts[(size_t) i];
        const float xs[] = { x.frequencyHz, x.gainDb, x.q, x.prominenceDb, x.thresholdDb, x.onLevelDb, x.offLevelDb };
        const float ys[] = { y.frequencyHz, y.gainDb, y.q, y.prominenceDb, y.thresholdDb, y.onLevelDb, y.offLevelDb };
        if (std::memcmp (xs, ys, sizeof (xs)) != 0 || x.dynamic != y.dynamic || x.evidence != y.evidence)
            return false;
    }
    return true;
}

inline ClipJudgement judgeClip (const juce::File& folder, const CorpusClip& clip, const DetectionOptions& options = {})
{
    ClipJudgement judged;
    judged.clip = clip;
    double rate = clip.rate;
    const auto capture = captureOf (folder.getChildFile (clip.file), rate);
    const auto never = [] { return false; };
    const auto timed = [&] (DetectionOptions stages, DetectionFrames* frames, double& seconds)
    {
        const auto start = std::chrono::steady_clock::now();
        auto result = findResonancesAndBehaviour (capture, rate, never, stages, frames);
        seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        return result;
    };
    judged.result = timed (options, &judged.frames, judged.seconds);
    judged.withoutNotes = timed ({ false, false }, nullptr, judged.secondsWithoutNotes);
    judged.unchanged = sameProposals (judged.result, judged.withoutNotes);

    const auto placedNear = [&] (double f)
    {
        return std::any_of (clip.resonancesHz.begin(), clip.resonancesHz.end(), [f] (double r) { return octavesBetween (f, r) <= 1.0 / 12.0; });
    };
    for (int i = 0; i < judged.result.numCuts; ++i)
    {
        const auto f = (double) judged.result.cuts[(size_t) i].frequencyHz;
        auto lowPartial = false, heldPartial = false;
        for (const auto note : clip.notesHz)
            for (int k = 1; k <= 16; ++k)
            {
                lowPartial = lowPartial || (k <= 6 && octavesBetween (f, k * note) <= 1.0 / 96.0);
                heldPartial = heldPartial || octavesBetween (f, k * note) <= 1.0 / 24.0;
            }
        judged.lowPartialProposals += lowPartial && ! placedNear (f) ? 1 : 0;
        judged.lowPartialByNotes += lowPartial && ! placedNear (f) && judged.result.cuts[(size_t) i].evidence == Evidence::notes ? 1 : 0;
        judged.heldNotePartials += heldPartial && ! placedNear (f) ? 1 : 0;
    }
    for (const auto r : clip.resonancesHz)
        for (int i = 0; i < judged.result.numCuts; ++i)
            if (octavesBetween (judged.result.cuts[(size_t) i].frequencyHz, r) <= 1.0 / 12.0)
            {
                ++judged.resonancesFound;
                break;
            }
    return judged;
}

struct GroupTally
{
    int clips = 0, proposals = 0, lowPartialProposals = 0, lowPartialProposalsWithoutNotes = 0, lowPartialByNotes = 0;
    int heldNotePartials = 0, placed = 0, found = 0, foundWithoutNotes = 0, unchanged = 0, seriesFound = 0;
    double seconds = 0.0, secondsWithoutNotes = 0.0;
};

/** What the same judging says of the analysis with the notes left in. */
inline ClipJudgement asWithoutNotes (const ClipJudgement& judged)
{
    ClipJudgement before;
    before.clip = judged.clip;
    before.result = judged.withoutNotes;
    for (int i = 0; i < before.result.numCuts; ++i)
    {
        const auto f = (double) before.result.cuts[(size_t) i].frequencyHz;
        auto lowPartial = false;
        for (const auto note : before.clip.notesHz)
            for (int k = 1; k <= 6; ++k)
                lowPartial = lowPartial || octavesBetween (f, k * note) <= 1.0 / 96.0;
        const auto placed = std::any_of (before.clip.resonancesHz.begin(), before.clip.resonancesHz.end(), [f] (double r) { return octavesBetween (f, r) <= 1.0 / 12.0; });
        before.lowPartialProposals += lowPartial && ! placed ? 1 : 0;
    }
    for (const auto r : before.clip.resonancesHz)
        for (int i = 0; i < before.result.numCuts; ++i)
            if (octavesBetween (before.result.cuts[(size_t) i].frequencyHz, r) <= 1.0 / 12.0)
            {
                ++before.resonancesFound;
                break;
            }
    return before;
}

inline std::map<juce::String, GroupTally> tally (const std::vector<ClipJudgement>& judged)
{
    std::map<juce::String, GroupTally> groups;
    for (const auto& j : judged)
    {
        auto& g = groups[j.clip.group];
        const auto before = asWithoutNotes (j);
        ++g.clips;
        g.proposals += j.result.numCuts;
        g.lowPartialProposals += j.lowPartialProposals;
        g.lowPartialByNotes += j.lowPartialByNotes;
        g.lowPartialProposalsWithoutNotes += before.lowPartialProposals;
        g.heldNotePartials += j.heldNotePartials;
        g.placed += (int) j.clip.resonancesHz.size();
        g.found += j.resonancesFound;
        g.foundWithoutNotes += before.resonancesFound;
        g.unchanged += j.unchanged ? 1 : 0;
        g.seriesFound += j.result.seriesFound;
        g.seconds += j.seconds;
        g.secondsWithoutNotes += j.secondsWithoutNotes;
    }
    return groups;
}

inline juce::String tableOf (const std::map<juce::String, GroupTally>& groups)
{
    juce::String text;
    text << juce::String ("group").paddedRight (' ', 24) << " clips  proposals  low-partial notes (before)  any-partial  found/placed (before)  unchanged  series  time ratio\n";
    GroupTally all;
    const auto row = [&text] (const juce::String& name, const GroupTally& g)
    {
        char line[256];
        std::snprintf (line, sizeof (line), "%-24s %5d  %9d  %11d %5d (%4d)  %11d  %7d/%-4d (%4d)  %6d/%-3d %7d  %9.2f\n", name.toRawUTF8(), g.clips, g.proposals,
                       g.lowPartialProposals, g.lowPartialByNotes, g.lowPartialProposalsWithoutNotes, g.heldNotePartials, g.found, g.placed, g.foundWithoutNotes, g.unchanged, g.clips,
                       g.seriesFound, g.secondsWithoutNotes > 0.0 ? g.seconds / g.secondsWithoutNotes : 0.0);
        text << line;
    };
    for (const auto& [name, g] : groups)
    {
        row (name, g);
        all.clips += g.clips;
        all.proposals += g.proposals;
        all.lowPartialProposals += g.lowPartialProposals;
        all.lowPartialByNotes += g.lowPartialByNotes;
        all.heldNotePartials += g.heldNotePartials;
        all.lowPartialProposalsWithoutNotes += g.lowPartialProposalsWithoutNotes;
        all.found += g.found;
        all.placed += g.placed;
        all.foundWithoutNotes += g.foundWithoutNotes;
        all.unchanged += g.unchanged;
        all.seriesFound += g.seriesFound;
        all.seconds += g.seconds;
        all.secondsWithoutNotes += g.secondsWithoutNotes;
    }
    row ("all", all);
    return text;
}
} // namespace tarnwell::study

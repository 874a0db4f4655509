#pragma once

// How the analysis is judged on the corpus that bench/corpus/make-corpus.sh makes: per clip, the
// proposals that land on a low partial of a played note, the placed resonances found (split by
// whether a played partial lies in their band), the notes heard against those played, proposals
// far below the music, and whether a capture without notes gives what it gave before notes were
// set aside. The study program and the table test share it.
#include "analysis/DynamicLearning.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace tarnwell::study
{
struct CorpusClip
{
    juce::String file, group, description;
    juce::String half = "tuning"; // "tuning" or "heldout"
    double rate = 0.0;
    std::vector<double> notesHz;    // every note played, as its fundamental
    std::vector<double> resonancesHz;
    std::vector<double> resonanceQs;       // 0 where the manifest does not say
    std::vector<double> resonanceGainsDb;  // +12 where the manifest does not say
    std::vector<int> notesSounding;        // MIDI numbers of the notes sounding a tenth of the 8 s or more
    bool knowsNotesSounding = false;
};

inline int nearestMidiNote (double hz) { return (int) std::lround (69.0 + 12.0 * std::log2 (hz / 440.0)); }

/** The manifest's rows: file, group, rate, notes (MIDI numbers, or a measured fundamental such
    as "339.4Hz"), resonances (Hz, or F:Q:GAIN as Hz, Q and dB), description, half (tuning or
    heldout) and heard (MIDI numbers of the notes sounding at least a tenth of the first 8 s);
    tab-separated, with a header. Manifests from before half and heard were written read as
    tuning clips that say nothing of what sounds. */
inline std::vector<CorpusClip> readManifest (const juce::File& folder)
{
    std::vector<CorpusClip> clips;
    juce::StringArray lines;
    folder.getChildFile ("manifest.tsv").readLines (lines);
    if (lines.isEmpty())
        return clips;
    const auto header = juce::StringArray::fromTokens (lines[0], "\t", "");
    const auto halfColumn = header.indexOf ("half"), heardColumn = header.indexOf ("heard");
    for (int i = 1; i < lines.size(); ++i)
    {
        // Empty fields count: "notes" and "heard" are empty for clips without notes.
        juce::StringArray fields;
        fields.addTokens (lines[i], "\t", "");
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
            {
                const auto parts = juce::StringArray::fromTokens (f, ":", "");
                clip.resonancesHz.push_back (parts[0].getDoubleValue());
                clip.resonanceQs.push_back (parts.size() > 1 ? parts[1].getDoubleValue() : 0.0);
                clip.resonanceGainsDb.push_back (parts.size() > 2 ? parts[2].getDoubleValue() : 12.0);
            }
        clip.description = fields.size() > 5 ? fields[5] : juce::String();
        if (halfColumn >= 0 && fields[halfColumn].trim().isNotEmpty())
            clip.half = fields[halfColumn].trim();
        if (heardColumn >= 0 && heardColumn < fields.size())
        {
            clip.knowsNotesSounding = true;
            for (const auto& note : juce::StringArray::fromTokens (fields[heardColumn], ",", ""))
                if (note.trim().isNotEmpty())
                    clip.notesSounding.push_back (note.getIntValue());
        }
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

    std::vector<bool> placedInBand;   // per placed resonance: a played note's partial 1..16 in its half-power band
    std::vector<bool> placedFound;    // per placed resonance: a proposal within 1/12 octave
    int roomModesFoundDynamic = 0;    // bass room modes found within 1/12 octave by a proposal learned dynamic
    int quietProposals = 0;           // 45 dB or more below the strongest partial of the capture's mean spectrum
    double deepestProposalDb = 0.0;   // the faintest proposal's level there against that strongest partial
    int notesReported = 0, notesReportedPlayed = 0;  // notes heard, and of those the ones played
    int notesSounding = 0, notesSoundingReported = 0; // notes sounding a tenth of the window, and of those the ones heard
    int noiseFloorRuns = 0;           // analyses with a -90 dBFS noise floor added (none unless asked for)
    bool noiseFloorMoved = false;     // some run's proposals differ in number or by more than 1/48 octave
    bool noiseFloorChangedBits = false; // some run's proposals differ at all
};

/** The half-power band of a peaking resonance of quality q reaches about 0.72/q octave either
    side of it (for the Qs the corpus draws); an unknown Q is taken as 1/12 octave. */
inline double halfPowerOctaves (double q) { return q > 0.0 ? 0.72 / q : 1.0 / 12.0; }

inline bool playedPartialInBand (const CorpusClip& clip, double f, double q)
{
    for (const auto note : clip.notesHz)
        for (int k = 1; k <= 16; ++k)
            if (std::abs (std::log2 (f / (k * note))) <= halfPowerOctaves (q))
                return true;
    return false;
}

/** The capture's mean power spectrum (Hann-windowed 8192-point transforms, half overlapped,
    averaged over frames and channels), in dB, one value a bin. */
inline std::vector<double> meanSpectrumDb (const juce::AudioBuffer<float>& capture, int order = 13)
{
    const auto size = 1 << order;
    juce::dsp::FFT fft (order);
    juce::dsp::WindowingFunction<float> window ((size_t) size, juce::dsp::WindowingFunction<float>::hann, false);
    std::vector<double> power ((size_t) size / 2 + 1, 0.0);
    std::vector<float> frame ((size_t) size * 2);
    int frames = 0;
    for (int ch = 0; ch < capture.getNumChannels(); ++ch)
        for (int start = 0; start + size <= capture.getNumSamples(); start += size / 2)
        {
            std::fill (frame.begin(), frame.end(), 0.0f);
            std::copy_n (capture.getReadPointer (ch, start), size, frame.begin());
            window.multiplyWithWindowingTable (frame.data(), (size_t) size);
            fft.performFrequencyOnlyForwardTransform (frame.data(), true);
            for (size_t b = 0; b < power.size(); ++b)
                power[b] += (double) frame[b] * frame[b];
            ++frames;
        }
    for (auto& p : power)
        p = 10.0 * std::log10 (p / std::max (frames, 1) + 1e-30);
    return power;
}

/** Whether two results propose the same cuts, for a listener: as many, each (in order) within
    1/48 octave of its counterpart. */
inline bool sameCutFrequencies (const AnalysisResult& a, const AnalysisResult& b)
{
    if (a.enoughAudio != b.enoughAudio || a.numCuts != b.numCuts)
        return false;
    for (int i = 0; i < a.numCuts; ++i)
        if (std::abs (std::log2 ((double) a.cuts[(size_t) i].frequencyHz / b.cuts[(size_t) i].frequencyHz)) > 1.0 / 48.0)
            return false;
    return true;
}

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

/** noiseFloorSeeds: how many analyses (each with its own seeded white noise at -90 dBFS RMS
    added to the capture) check that a floor far below the music leaves the proposals alone. */
inline ClipJudgement judgeClip (const juce::File& folder, const CorpusClip& clip, const DetectionOptions& options = {}, int noiseFloorSeeds = 0)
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

    for (size_t r = 0; r < clip.resonancesHz.size(); ++r)
    {
        const auto f = clip.resonancesHz[r];
        judged.placedInBand.push_back (playedPartialInBand (clip, f, clip.resonanceQs[r]));
        auto found = false, dynamic = false;
        for (int i = 0; i < judged.result.numCuts; ++i)
            if (octavesBetween (judged.result.cuts[(size_t) i].frequencyHz, f) <= 1.0 / 12.0)
            {
                found = true;
                dynamic = dynamic || judged.result.cuts[(size_t) i].dynamic;
            }
        judged.placedFound.push_back (found);
        judged.roomModesFoundDynamic += clip.group == "bass-room-mode" && found && dynamic ? 1 : 0;
    }

    // A cut far below everything the music puts out is one no listener would hear ring.
    if (capture.getNumSamples() >= 8192 && judged.result.numCuts > 0)
    {
        const auto spectrum = meanSpectrumDb (capture);
        const auto binHz = rate / 8192.0;
        const auto lowest = (size_t) std::ceil (20.0 / binHz);
        const auto loudest = *std::max_element (spectrum.begin() + (std::ptrdiff_t) std::min (lowest, spectrum.size() - 1), spectrum.end());
        for (int i = 0; i < judged.result.numCuts; ++i)
        {
            const auto bin = (size_t) std::lround (judged.result.cuts[(size_t) i].frequencyHz / binHz);
            auto level = -1000.0;
            for (auto b = bin > 0 ? bin - 1 : 0; b <= std::min (bin + 1, spectrum.size() - 1); ++b)
                level = std::max (level, spectrum[b]);
            judged.quietProposals += level <= loudest - 45.0 ? 1 : 0;
            judged.deepestProposalDb = std::min (judged.deepestProposalDb, level - loudest);
        }
    }

    // Notes heard, by MIDI number, against those played and those sounding long enough to hear.
    std::set<int> played, reported;
    for (const auto hz : clip.notesHz)
        played.insert (nearestMidiNote (hz));
    for (int i = 0; i < judged.result.numNotesHeard; ++i)
        reported.insert (judged.result.notesHeard[(size_t) i].note);
    judged.notesReported = (int) reported.size();
    for (const auto n : reported)
        judged.notesReportedPlayed += played.count (n) > 0 ? 1 : 0;
    if (clip.knowsNotesSounding)
    {
        judged.notesSounding = (int) clip.notesSounding.size();
        for (const auto n : clip.notesSounding)
            judged.notesSoundingReported += reported.count (n) > 0 ? 1 : 0;
    }

    for (int run = 0; run < noiseFloorSeeds; ++run)
    {
        auto noisy = capture;
        juce::Random random (11 + run); // the seeds the slice's test adds the same floor with
        // Uniform noise from -a to a has an RMS of a / sqrt 3.
        const auto amplitude = (float) (std::pow (10.0, -90.0 / 20.0) * std::sqrt (3.0));
        for (int ch = 0; ch < noisy.getNumChannels(); ++ch)
            for (int i = 0; i < noisy.getNumSamples(); ++i)
                noisy.addSample (ch, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
        const auto withFloor = findResonancesAndBehaviour (noisy, rate, never, options, nullptr);
        ++judged.noiseFloorRuns;
        judged.noiseFloorMoved = judged.noiseFloorMoved || ! sameCutFrequencies (judged.result, withFloor);
        judged.noiseFloorChangedBits = judged.noiseFloorChangedBits || ! sameProposals (judged.result, withFloor);
    }
    return judged;
}

struct GroupTally
{
    int clips = 0, proposals = 0, lowPartialProposals = 0, lowPartialProposalsWithoutNotes = 0, lowPartialByNotes = 0;
    int heldNotePartials = 0, placed = 0, found = 0, foundWithoutNotes = 0, unchanged = 0, seriesFound = 0;
    double seconds = 0.0, secondsWithoutNotes = 0.0;

    int placedInBand = 0, foundInBand = 0, placedOutOfBand = 0, foundOutOfBand = 0;
    int roomModes = 0, roomModesFoundDynamic = 0;
    int tonalProposals = 0; // proposals in clips with notes played
    int quietProposals = 0;
    int notesReported = 0, notesReportedPlayed = 0, notesSounding = 0, notesSoundingReported = 0;
    int noiseFloorClips = 0, noiseFloorMoved = 0, noiseFloorChangedBits = 0;

    GroupTally& operator+= (const GroupTally& g)
    {
        clips += g.clips;
        proposals += g.proposals;
        lowPartialProposals += g.lowPartialProposals;
        lowPartialByNotes += g.lowPartialByNotes;
        heldNotePartials += g.heldNotePartials;
        lowPartialProposalsWithoutNotes += g.lowPartialProposalsWithoutNotes;
        found += g.found;
        placed += g.placed;
        foundWithoutNotes += g.foundWithoutNotes;
        unchanged += g.unchanged;
        seriesFound += g.seriesFound;
        seconds += g.seconds;
        secondsWithoutNotes += g.secondsWithoutNotes;
        placedInBand += g.placedInBand;
        foundInBand += g.foundInBand;
        placedOutOfBand += g.placedOutOfBand;
        foundOutOfBand += g.foundOutOfBand;
        roomModes += g.roomModes;
        roomModesFoundDynamic += g.roomModesFoundDynamic;
        tonalProposals += g.tonalProposals;
        quietProposals += g.quietProposals;
        notesReported += g.notesReported;
        notesReportedPlayed += g.notesReportedPlayed;
        notesSounding += g.notesSounding;
        notesSoundingReported += g.notesSoundingReported;
        noiseFloorClips += g.noiseFloorClips;
        noiseFloorMoved += g.noiseFloorMoved;
        noiseFloorChangedBits += g.noiseFloorChangedBits;
        return *this;
    }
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

/** Per group; with a half given ("tuning" or "heldout"), over that half's clips only. */
inline std::map<juce::String, GroupTally> tally (const std::vector<ClipJudgement>& judged, const juce::String& half = {})
{
    std::map<juce::String, GroupTally> groups;
    for (const auto& j : judged)
    {
        if (half.isNotEmpty() && j.clip.half != half)
            continue;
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
        for (size_t r = 0; r < j.placedFound.size(); ++r)
        {
            (j.placedInBand[r] ? g.placedInBand : g.placedOutOfBand) += 1;
            (j.placedInBand[r] ? g.foundInBand : g.foundOutOfBand) += j.placedFound[r] ? 1 : 0;
        }
        g.roomModes += j.clip.group == "bass-room-mode" ? (int) j.clip.resonancesHz.size() : 0;
        g.roomModesFoundDynamic += j.roomModesFoundDynamic;
        g.tonalProposals += j.clip.notesHz.empty() ? 0 : j.result.numCuts;
        g.quietProposals += j.quietProposals;
        g.notesReported += j.notesReported;
        g.notesReportedPlayed += j.notesReportedPlayed;
        g.notesSounding += j.notesSounding;
        g.notesSoundingReported += j.notesSoundingReported;
        g.noiseFloorClips += j.noiseFloorRuns > 0 ? 1 : 0;
        g.noiseFloorMoved += j.noiseFloorMoved ? 1 : 0;
        g.noiseFloorChangedBits += j.noiseFloorChangedBits ? 1 : 0;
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
        all += g;
    }
    row ("all", all);
    return text;
}

/** The same groups by what the notes change: placed resonances found with a played partial in
    their half-power band and without one; bass room modes found by a cut learned dynamic; the
    share of proposals in clips with notes that sit on a low partial; the notes heard against
    those played (precision) and those sounding a tenth of the window (recall); proposals 45 dB
    or more below the music's strongest partial; and, when asked for, clips whose proposals a
    -90 dBFS noise floor moved (by more than 1/48 octave or in number) or changed at all. */
inline juce::String detailTableOf (const std::map<juce::String, GroupTally>& groups)
{
    juce::String text;
    text << juce::String ("group").paddedRight (' ', 26)
         << " in-band found  out-band found  modes found+dyn  low-partial share  notes precision    notes recall  -45dB  floor moved/bits/clips\n";
    const auto share = [] (int part, int whole)
    {
        char cell[32];
        if (whole > 0)
            std::snprintf (cell, sizeof (cell), "%5.1f%%", 100.0 * part / whole);
        else
            std::snprintf (cell, sizeof (cell), "%6s", "-");
        return juce::String (cell);
    };
    const auto row = [&] (const juce::String& name, const GroupTally& g)
    {
        char line[320];
        std::snprintf (line, sizeof (line), "%-26s %7d/%-5d %8d/%-5d %10d/%-4d %6d/%-4d %s %4d/%-4d %s %4d/%-4d %s %5d  %6d/%d/%d\n", name.toRawUTF8(), g.foundInBand,
                       g.placedInBand, g.foundOutOfBand, g.placedOutOfBand, g.roomModesFoundDynamic, g.roomModes, g.lowPartialProposals, g.tonalProposals,
                       share (g.lowPartialProposals, g.tonalProposals).toRawUTF8(), g.notesReportedPlayed, g.notesReported,
                       share (g.notesReportedPlayed, g.notesReported).toRawUTF8(), g.notesSoundingReported, g.notesSounding,
                       share (g.notesSoundingReported, g.notesSounding).toRawUTF8(), g.quietProposals, g.noiseFloorMoved, g.noiseFloorChangedBits, g.noiseFloorClips);
        text << line;
    };
    GroupTally all;
    for (const auto& [name, g] : groups)
    {
        row (name, g);
        all += g;
    }
    row ("all", all);
    return text;
}

/** Placed resonances among played notes found at each gain they were placed with, by half, by
    how they were drawn (clear of partials 1..6, or with partial 1 or 2 in band) and by whether a
    played partial lies in their half-power band. */
inline juce::String sensitivityTableOf (const std::vector<ClipJudgement>& judged)
{
    // (half, drawn, class) -> gain -> (found, placed)
    std::map<juce::String, std::map<int, std::pair<int, int>>> rows;
    std::set<int> gains;
    for (const auto& j : judged)
    {
        const auto& group = j.clip.group;
        if (! (group == "notes-resonance" || group == "notes-resonance-sens" || group == "notes-resonance-near" || group == "notes-resonance-near-sens"))
            continue;
        const auto drawn = group.startsWith ("notes-resonance-near") ? "near partial 1-2" : "clear of 1-6";
        for (size_t r = 0; r < j.placedFound.size(); ++r)
        {
            const auto gain = (int) std::lround (j.clip.resonanceGainsDb[r]);
            gains.insert (gain);
            auto& cell = rows[j.clip.half.paddedRight (' ', 8) + "  " + juce::String (drawn).paddedRight (' ', 17) + "  "
                              + (j.placedInBand[r] ? "in band " : "out band")][gain];
            cell.first += j.placedFound[r] ? 1 : 0;
            cell.second += 1;
        }
    }
    juce::String text;
    text << "half      drawn              class   ";
    for (const auto gain : gains)
        text << juce::String ("+" + juce::String (gain) + " dB").paddedLeft (' ', 12);
    text << "\n";
    for (const auto& [name, cells] : rows)
    {
        text << name << "  ";
        for (const auto gain : gains)
        {
            const auto it = cells.find (gain);
            const auto cell = it == cells.end() ? std::pair<int, int> {} : it->second;
            text << (juce::String (cell.first) + "/" + juce::String (cell.second)).paddedLeft (' ', 12);
        }
        text << "\n";
    }
    return text;
}

/** Both halves' tables, then the whole corpus's sensitivity to the placed resonances' gain. */
inline juce::String studyReport (const std::vector<ClipJudgement>& judged)
{
    juce::String text;
    for (const auto* half : { "tuning", "heldout" })
    {
        const auto groups = tally (judged, half);
        if (groups.empty())
            continue;
        text << "== " << half << " half\n" << tableOf (groups) << "\n" << detailTableOf (groups) << "\n";
    }
    text << "== placed resonances found, by gain\n" << sensitivityTableOf (judged);
    return text;
}
} // namespace tarnwell::study

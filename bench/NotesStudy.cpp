// The notes study: runs the analysis over the corpus that bench/corpus/make-corpus.sh makes and
// prints, clip by clip and group by group, for the tuning half and the held-out half apart, the
// proposals that land on played notes' partials, the placed resonances found and whether captures
// without notes kept their proposals, each beside what the analysis gives with the notes left in;
// then the notes heard, proposals far below the music, and the placed resonances found at each
// gain they were placed with.
//
// Usage: TarnwellNotesStudy CORPUS_DIR [--clip FILE] [--notes-reveal-nothing] [--noise-floor]
//   --clip prints the notes of one clip frame by frame; --notes-reveal-nothing sets the notes aside
//   but proposes nothing that they reveal; --noise-floor also analyses every clip with white noise at -90 dBFS
//   added (three seeds) and counts the clips whose proposals it changed.
#include "support/NotesStudy.h"

#include "analysis/HarmonicSeries.h"
#include "analysis/NoteModel.h"

#include <cstdio>

using namespace tarnwell;

namespace
{
void printClip (const study::ClipJudgement& j)
{
    std::printf ("%-52s %-26s %-7s", j.clip.file.toRawUTF8(), j.clip.group.toRawUTF8(), j.clip.half.toRawUTF8());
    for (int i = 0; i < j.result.numCuts; ++i)
    {
        const auto& cut = j.result.cuts[(size_t) i];
        std::printf (" %.1f%s%s", (double) cut.frequencyHz, cut.evidence == Evidence::notes ? "n" : "", cut.dynamic ? "d" : "");
    }
    std::printf ("  | before:");
    for (int i = 0; i < j.withoutNotes.numCuts; ++i)
        std::printf (" %.1f", (double) j.withoutNotes.cuts[(size_t) i].frequencyHz);
    std::printf ("  | placed:");
    for (const auto r : j.clip.resonancesHz)
        std::printf (" %.0f", r);
    std::printf ("  low %d found %d%s", j.lowPartialProposals, j.resonancesFound, j.unchanged ? " same" : "");
    std::printf ("  notes %d/%d heard %d/%d", j.notesReportedPlayed, j.notesReported, j.notesSoundingReported, j.notesSounding);
    if (j.result.numCuts > 0)
        std::printf ("  faintest %.0f dB", j.deepestProposalDb);
    if (j.quietProposals > 0)
        std::printf ("  quiet %d", j.quietProposals);
    if (j.noiseFloorRuns > 0)
        std::printf ("  floor %s", j.noiseFloorMoved ? "moved" : j.noiseFloorChangedBits ? "bits" : "same");
    std::printf ("\n");
}

void printFrames (const study::ClipJudgement& j)
{
    std::printf ("notes heard:");
    for (int i = 0; i < j.result.numNotesHeard; ++i)
        std::printf (" %s(%d)", pitchClassName (j.result.notesHeard[(size_t) i].note), j.result.notesHeard[(size_t) i].frames);
    std::printf ("\n");
    auto frame = -1;
    auto pitch = -1.0f;
    for (const auto& o : j.frames.partialsHeard)
    {
        if (o.frame != frame || ! juce::exactlyEqual (o.pitch, pitch))
            std::printf ("\nframe %3d  %-4s %7.2f Hz:", o.frame, pitchClassName ((int) std::lround (o.pitch)), 440.0 * std::exp2 ((o.pitch - 69.0) / 12.0));
        frame = o.frame;
        pitch = o.pitch;
        std::printf (" %d:%.0f/%.0f", o.partial, (double) o.frequencyHz, (double) o.levelDb);
    }
    std::printf ("\n\npartials judged (note, partial, Hz, lift, z, sampled below/above):\n");
    auto lifts = jointModelLifts (j.frames.partialsHeard);
    std::sort (lifts.begin(), lifts.end(), [] (const ModelLift& a, const ModelLift& b) { return a.frequencyHz < b.frequencyHz; });
    for (const auto& l : lifts)
        if (std::abs (l.z) >= 1.5f)
            std::printf ("  note %2d  m %2d  %8.1f Hz  lift %5.1f  z %5.1f  %s%s\n", l.note, l.partial, (double) l.frequencyHz, (double) l.liftDb,
                         (double) l.z, l.sampledBelow ? "<" : " ", l.sampledAbove ? ">" : " ");
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: TarnwellNotesStudy CORPUS_DIR [--clip FILE] [--notes-reveal-nothing] [--noise-floor]\n");
        return 2;
    }
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    juce::String only;
    DetectionOptions options;
    auto noiseFloorSeeds = 0;
    for (int i = 2; i < argc; ++i)
    {
        if (juce::String (argv[i]) == "--clip" && i + 1 < argc)
            only = argv[++i];
        else if (juce::String (argv[i]) == "--notes-reveal-nothing")
            options.notesRevealResonances = false;
        else if (juce::String (argv[i]) == "--noise-floor")
            noiseFloorSeeds = 3;
    }
    std::vector<study::ClipJudgement> judged;
    for (const auto& clip : study::readManifest (folder))
    {
        if (only.isNotEmpty() && clip.file != only)
            continue;
        judged.push_back (study::judgeClip (folder, clip, options, noiseFloorSeeds));
        printClip (judged.back());
        if (only.isNotEmpty())
            printFrames (judged.back());
    }
    std::printf ("\n%s", study::studyReport (judged).toRawUTF8());
    std::printf ("\n== both halves\n%s", study::tableOf (study::tally (judged)).toRawUTF8());
    return 0;
}

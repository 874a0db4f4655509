#pragma once

#include "analysis/NoteEvidence.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <functional>
#include <vector>

namespace tarnwell
{
/** What revealed a resonance: a peak of the spectrum that stood out over time (whatever excited
    it, noise most often), or the partials of played notes that it lifted. */
enum class Evidence
{
    noise,
    notes
};

struct ProposedCut
{
    float frequencyHz = 1000.0f;
    float gainDb = -3.0f;
    float q = 4.0f;
    float prominenceDb = 0.0f;
    /** Whether the cut should act only while its resonance rings, from which detector level on,
        and the levels the learning heard while it rang and while it did not (see DynamicLearning). */
    bool dynamic = false;
    float thresholdDb = -20.0f;
    float onLevelDb = 0.0f;
    float offLevelDb = 0.0f;
    Evidence evidence = Evidence::noise;
};

struct AnalysisResult
{
    std::array<ProposedCut, 4> cuts {};
    int numCuts = 0;
    int generation = 0;
    bool enoughAudio = false;
    /** The notes heard and set aside, those heard most first, and the loud frames they are
        counted against. Twelve: eight seconds of chords often hold more than eight notes. */
    std::array<HeardNote, 12> notesHeard {};
    int numNotesHeard = 0;
    int loudFrames = 0;
    int seriesFound = 0; // harmonic series over all loud frames

    /** Whether nothing but notes stood out: no cut, and notes heard. */
    bool onlyNotesHeard() const noexcept { return enoughAudio && numCuts == 0 && numNotesHeard > 0; }
};

/** Which stages the detection runs; the default is the plug-in's. Without setting notes aside,
    every frame is analysed as one without notes. */
struct DetectionOptions
{
    bool setNotesAside = true;
    bool notesRevealResonances = true;
};

struct ResonanceCandidate
{
    float frequencyHz = 0.0f;
    float gainDb = 0.0f;
    float q = 0.0f;
    float prominenceDb = 0.0f;
    float score = 0.0f;
    int peakBin = 0;
    int noteResonance = -1; // which resonance the notes revealed, for those the notes revealed
};

/** When each proposal stood out: the detection's loud frames, and for each proposal (in the
    result's order) whether its peak bin passed the persistence test in each of them. */
struct DetectionFrames
{
    int frameLength = 0; // samples of one transform frame; frames advance by half of it
    std::vector<int> loudFrameStarts;
    std::array<std::vector<bool>, 4> proposalStoodOut;
    /** The partials of the notes heard, frame by frame. */
    std::vector<PartialObservation> partialsHeard;
};

/** The names of the notes heard, most heard first: "A2, E2, D3". */
juce::String namesOfNotesHeard (const AnalysisResult& result);

/** The transform order for a rate: bins no wider than 3 Hz, order 12 to 17. */
int transformOrderForRate (double sampleRate) noexcept;

/** Depth of the proposed cut for a peak this prominent: 2 + 0.17 dB per dB, 2 to 9 dB, negated. */
float cutGainForProminence (float prominenceDb) noexcept;

/** Q of the proposed cut from the peak's width at a quarter of its power, 2 to 24. */
float cutQForWidth (float frequencyHz, float widthHz) noexcept;

/** Finds up to four persistent, prominent narrow peaks in a capture and proposes a cut for each.
    Polls shouldCancel once per frame and once per candidate bin; a cancel returns the default result.
    With frames given, it also says when each proposal stood out.

    In every loud frame, the harmonic series of the notes playing are found and the bins their
    partials occupy are set aside: they neither count toward persistence nor raise the mean
    spectrum (the frame's local floor stands in for them). So are a partial's bins in the frames
    after, while it still rings there. A frame with neither is analysed as it always was, and a
    capture without notes gives what it always gave. The partials' levels, note by note, then reveal the resonances the notes
    excited; these join the peaks of the mean spectrum in one ranking. */
AnalysisResult findResonances (const juce::AudioBuffer<float>& capture,
                               double sampleRate,
                               const std::function<bool()>& shouldCancel,
                               DetectionFrames* frames = nullptr,
                               const DetectionOptions& options = {});
} // namespace tarnwell

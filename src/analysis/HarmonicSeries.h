#pragma once

#include <vector>

namespace tarnwell
{
/** A narrow peak of one frame's power spectrum that stands well above its sixth-octave band. */
struct SpectralPeak
{
    int bin = 0;
    float frequencyHz = 0.0f;
    float power = 0.0f;
};

/** One partial of a harmonic series found in a frame: which partial it is, where its peak lies,
    the bins it occupies (its peak plus the spread that vibrato and the window give it) and its
    level, the power summed over those bins in dB. A partial that another note of the frame shares
    (their peaks lie closer than the transform can tell apart) is still the note's, so that it is
    set aside, but its level is not this note's alone. */
struct SeriesMember
{
    int partial = 0;
    int peakBin = 0;
    float frequencyHz = 0.0f;
    float levelDb = 0.0f;
    int firstBin = 0, lastBin = 0; // inclusive
    bool shared = false;
};

/** The partials of one note found in a frame. A note is confirmed when it was found in the frame
    before too: one heard in a single isolated frame is more likely a chance alignment of other
    notes' partials, set aside all the same but not to be named or judged.

    A series only to be set aside scored too little to be taken for a note (a quiet or decaying
    note, one the louder notes half cover) but has a note's shape: its peaks are still more likely
    a played note's partials than resonances. It is never confirmed, and the notes of the frame and
    of the next are found as if it were not there. */
struct HarmonicSeries
{
    float fundamentalHz = 0.0f;
    float stretch = 0.0f; // the inharmonicity B of f_m = m f0 sqrt(1 + B m^2)
    float salience = 0.0f; // what the note's partials explain, the score it was chosen by
    bool confirmed = false;
    bool setAsideOnly = false;
    std::vector<SeriesMember> members;
};

/** The equal-tempered note nearest a frequency, as a MIDI note number (A4 = 69 = 440 Hz). */
int midiNoteForFrequency (float frequencyHz) noexcept;

/** A note's name with its octave, e.g. "D2" or "F#4". */
const char* pitchClassName (int midiNote) noexcept;

/** Finds the harmonic series (the notes) present in one frame's power spectrum, several at once
    for chords, by iterative estimation and cancellation (Klapuri, "Multiple fundamental frequency
    estimation based on harmonicity and spectral smoothness", IEEE Trans. Speech and Audio
    Processing 11(6), 2003): every fundamental that a strong peak suggests is scored by the
    partials it matches over one fixed span of frequencies, so that a note and the octave above it
    are weighed on the same partials; the best is taken as a note, its partials are cancelled from
    the peaks, and the rest are scored again.

    A partial is a peak at least 12 dB above the median power of its sixth-octave band (a floor
    taken no lower than 80 dB under the frame's strongest bin) and within 53 dB of that bin, matched
    within 40 cents (or half a bin and 4 % of the fundamental, if less), on a few stretches of the
    series (pianos, strings). A partial counts at most the mean of itself and its neighbours
    (spectral smoothness, so that another note's partials lying on every other slot add little);
    missing partials below the highest one matched cost, the fundamental more; and a series whose
    odd partials lie far below its even ones is the octave above's. A note needs at least four
    partials, among them its first or second and two odd ones, at least three of its own (not the
    partials of a note chosen before it: an octave doubling is heard as the lower note alone), and
    a score that a chance alignment does not reach; a note the frame before held needs less.
    The series of that shape that score less, down to a lower bar, follow the notes, only to be set
    aside, and only their first few partials.

    The finder keeps its working arrays and the last frame's notes between frames; create one per
    analysis and give it the frames in order. */
class HarmonicSeriesFinder
{
public:
    HarmonicSeriesFinder (double sampleRate, int transformLength, int minBin, int maxBin);

    /** The series of one frame, each member with the bins it occupies: the notes first, then
        those only to be set aside. */
    const std::vector<HarmonicSeries>& findSeries (const std::vector<float>& power);

    /** The frame's local floor (the median power of each bin's sixth-octave band, never more than
        80 dB under the frame's strongest bin), as worked out by the last findSeries. */
    const std::vector<float>& localFloor() const noexcept { return floor; }

    /** The peaks of the last frame, ascending in frequency. */
    const std::vector<SpectralPeak>& peaks() const noexcept { return framePeaks; }

    static constexpr float lowestFundamentalHz = 30.0f;
    static constexpr float highestFundamentalHz = 2000.0f;
    static constexpr int highestPartial = 128;

private:
    struct Match
    {
        int partial = 0, peak = 0;
    };

    struct Candidate
    {
        float fundamentalHz = 0.0f, stretch = 0.0f;
        int firstMatch = 0, numMatches = 0; // into matches
        int spanPartials = 0;               // the partials that lie within the scored span
        bool plausible = false;             // the shape a note's series needs, whatever is cancelled
        bool continuing = false;            // the frame before held the same note
        bool taken = false;
    };

    void computeLocalFloor (const std::vector<float>& power);
    void findPeaks (const std::vector<float>& power);
    void matchCandidate (float fundamentalHz, float stretch, Candidate& candidate);
    float scoreOf (const Candidate& candidate) const;
    int bestCandidate (float newBar, float continuingBar, float& bestScore) const;
    HarmonicSeries take (const std::vector<float>& power, Candidate& chosen, float score);
    void occupy (const std::vector<float>& power, SeriesMember& member, float expectedHz) const;
    int nearestPeak (float frequencyHz, float toleranceHz) const noexcept;

    int minBin, maxBin;
    float binHz;
    std::vector<float> floor, scratch;
    float peakFloor = 0.0f; // no peak counts that stands less than 12 dB above this, whatever the floor
    std::vector<int> bandCentres;
    std::vector<float> bandMedians;
    std::vector<SpectralPeak> framePeaks;
    std::vector<float> heightDb, residualDb; // each peak's height above the floor, and what the notes chosen leave of it
    std::vector<bool> claimed; // a partial of a note already chosen
    std::vector<int> byPower;
    std::vector<Match> matches;
    std::vector<Candidate> candidates;
    std::vector<bool> triedFundamental;
    std::vector<float> previousNotes, currentNotes;
    std::vector<HarmonicSeries> series;
};
} // namespace tarnwell

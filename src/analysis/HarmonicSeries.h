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
    level, the power summed over those bins in dB. */
struct SeriesMember
{
    int partial = 0;
    int peakBin = 0;
    float frequencyHz = 0.0f;
    float levelDb = 0.0f;
    int firstBin = 0, lastBin = 0; // inclusive
};

/** The partials of one note found in a frame. */
struct HarmonicSeries
{
    float fundamentalHz = 0.0f;
    float stretch = 0.0f; // the inharmonicity B of f_m = m f0 sqrt(1 + B m^2)
    std::vector<SeriesMember> members;
};

/** The equal-tempered note nearest a frequency, as a MIDI note number (A4 = 69 = 440 Hz). */
int midiNoteForFrequency (float frequencyHz) noexcept;

/** A note's name with its octave, e.g. "D2" or "F#4". */
const char* pitchClassName (int midiNote) noexcept;

/** Finds the harmonic series (the notes) present in one frame's power spectrum, several at once
    for chords. A member is a peak at least 12 dB above the median power of its sixth-octave band;
    a series has at least four members, among them the first or the second partial, and at least
    two odd ones (so that an octave below the true note is no series). Of the series that explain
    a strong peak, the one with the lowest fundamental wins, so that a note whose odd partials are
    weak is not taken for the octave above it. Partials may be stretched (pianos, strings) and
    smeared by up to about 50 cents of vibrato.

    The finder keeps its working arrays between frames; create one per analysis. */
class HarmonicSeriesFinder
{
public:
    HarmonicSeriesFinder (double sampleRate, int transformLength, int minBin, int maxBin);

    /** The series of one frame, each member with the bins it occupies. */
    const std::vector<HarmonicSeries>& findSeries (const std::vector<float>& power);

    /** The frame's local floor (the median power of each bin's sixth-octave band), as worked out
        by the last findSeries. */
    const std::vector<float>& localFloor() const noexcept { return floor; }

    /** The peaks of the last frame, ascending in frequency. */
    const std::vector<SpectralPeak>& peaks() const noexcept { return framePeaks; }

    static constexpr float lowestFundamentalHz = 30.0f;
    static constexpr float highestFundamentalHz = 2000.0f;
    static constexpr int highestPartial = 32;

private:
    void computeLocalFloor (const std::vector<float>& power);
    void findPeaks (const std::vector<float>& power);
    bool matchSeries (float fundamentalHz, float stretch, HarmonicSeries& series) const;
    void occupy (const std::vector<float>& power, SeriesMember& member, float expectedHz) const;
    int nearestPeak (float frequencyHz, float toleranceHz) const noexcept;

    int minBin, maxBin;
    float binHz;
    std::vector<float> floor, scratch;
    std::vector<int> bandCentres;
    std::vector<float> bandMedians;
    std::vector<SpectralPeak> framePeaks;
    std::vector<int> byPower;
    std::vector<bool> explained;
    std::vector<HarmonicSeries> series;
};
} // namespace tarnwell

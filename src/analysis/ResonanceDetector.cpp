#include "analysis/ResonanceDetector.h"

#include "analysis/HarmonicSeries.h"
#include "analysis/NoteModel.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tarnwell
{
namespace
{
    constexpr double loudFrameMeanSquare = 3.1623e-7; // about -65 dBFS
    constexpr double persistenceFactor = 3.981;       // about +6 dB
    constexpr double meanFloor = 1e-14;
    constexpr double relativeLevelFloor = 3.1623e-5; // 45 dB below the strongest bin
    constexpr double absoluteLevelFloor = 1e-13;
    constexpr float minimumProminenceDb = 5.0f;
    constexpr float minimumPersistence = 0.2f;
    constexpr int maximumCuts = 4;
    constexpr float ringingAboveFloor = 3.981f; // a partial still rings while its peak stands 6 dB above the floor

    /** The half-octaves either side of bin k, leaving out the peak's own skirt: bins lo to
        innerLo - 1 and innerHi to hi - 1. */
    struct Neighbourhood
    {
        int lo = 0, innerLo = 0, innerHi = 0, hi = 0;

        int count() const noexcept { return (innerLo - lo) + (hi - innerHi); }

        /** The mean in constant time from the prefix sums of the array. */
        double mean (const std::vector<double>& prefix) const noexcept
        {
            return (prefix[(size_t) innerLo] - prefix[(size_t) lo] + prefix[(size_t) hi] - prefix[(size_t) innerHi]) / count();
        }
    };

    Neighbourhood neighbourhoodOf (int k, int numBins) noexcept
    {
        const auto lo = std::max ((int) (k * 0.7071), 1);
        const auto hi = std::min ((int) (k * 1.4142), numBins - 1);
        const auto w = std::max ((int) (k * 0.045), 2);
        return { lo, std::max (lo, k - w), std::min (k + w, hi), hi };
    }

    /** Sum of squares over a frame, in four interleaved partial sums so that the additions
        need not wait for one another. */
    double sumOfSquares (const float* samples, int count) noexcept
    {
        double partial[4] = {};
        int i = 0;
        for (; i + 4 <= count; i += 4)
            for (int j = 0; j < 4; ++j)
                partial[j] += (double) samples[i + j] * (double) samples[i + j];
        for (; i < count; ++i)
            partial[0] += (double) samples[i] * (double) samples[i];
        return (partial[0] + partial[1]) + (partial[2] + partial[3]);
    }

    /** A frequency's pitch in MIDI note numbers with a fraction. */
    float pitchOfFrequency (float hz) noexcept
    {
        return (float) (69.0 + 12.0 * std::log2 ((double) hz / 440.0));
    }

    template <typename Value>
    void buildPrefixSum (const std::vector<Value>& values, std::vector<double>& prefix) noexcept
    {
        prefix[0] = 0.0;
        for (size_t k = 0; k < values.size(); ++k)
            prefix[k + 1] = prefix[k] + (double) values[k];
    }
} // namespace

float cutGainForProminence (float prominenceDb) noexcept
{
    return -juce::jlimit (2.0f, 9.0f, prominenceDb * 0.17f + 2.0f);
}

float cutQForWidth (float frequencyHz, float widthHz) noexcept
{
    return juce::jlimit (2.0f, 24.0f, frequencyHz / std::max (1.0f, widthHz));
}

juce::String namesOfNotesHeard (const AnalysisResult& result)
{
    juce::StringArray names;
    for (int i = 0; i < result.numNotesHeard; ++i)
        names.add (pitchClassName (result.notesHeard[(size_t) i].note));
    return names.joinIntoString (", ");
}

int transformOrderForRate (double sampleRate) noexcept
{
    return juce::jlimit (12, 17, (int) std::ceil (std::log2 (sampleRate / 3.0)));
}

AnalysisResult findResonances (const juce::AudioBuffer<float>& capture,
                               double sampleRate,
                               const std::function<bool()>& shouldCancel,
                               DetectionFrames* frames,
                               const DetectionOptions& options)
{
    const AnalysisResult notEnoughAudio;
    if (frames != nullptr)
        *frames = {};
    const auto order = transformOrderForRate (sampleRate);
    const auto N = 1 << order;
    const auto H = N / 2;
    const auto numChannels = capture.getNumChannels();
    const auto length = capture.getNumSamples();

    if (numChannels < 1 || length < N)
        return notEnoughAudio;

    juce::dsp::FFT fft (order);
    juce::dsp::WindowingFunction<float> window ((size_t) N, juce::dsp::WindowingFunction<float>::hann);
    std::vector<float> frame ((size_t) (2 * N), 0.0f);
    std::vector<float> framePower ((size_t) H, 0.0f);
    std::vector<float> persistenceCount ((size_t) H, 0.0f);
    std::vector<double> meanPower ((size_t) H, 0.0);
    std::vector<double> prefix ((size_t) H + 1, 0.0);
    // The mean spectrum as it was heard, partials and all: the level of a resonance the notes reveal.
    std::vector<double> heardPower ((size_t) H, 0.0);
    std::vector<bool> setAside ((size_t) H, false);
    std::vector<PartialObservation> observations;
    std::vector<std::pair<int, int>> heldPartials, nowHeld; // bins of the partials set aside in the last loud frame

    int loudFrames = 0, seriesFound = 0;
    double loudSeconds = 0.0;
    const auto minBin = std::max ((int) std::ceil (N * 30.0 / sampleRate), 2);
    const auto maxBin = std::min ((int) std::floor (std::min (0.47 * sampleRate, 18000.0) * N / sampleRate), H - 2);
    const auto powerScale = 4.0 / N;
    const auto channelWeight = 1.0 / numChannels; // exact for one or two channels
    HarmonicSeriesFinder seriesFinder (sampleRate, N, minBin, maxBin);
    const std::vector<HarmonicSeries> noSeries;

    // Which bins stood out in which loud frame, kept only when asked for.
    const auto binsPerFrame = (size_t) std::max (0, maxBin - minBin + 1);
    std::vector<int> loudFrameStarts;
    std::vector<bool> stoodOut;

    // The neighbourhood bounds depend only on the bin: worked out once, not once per frame.
    std::vector<Neighbourhood> neighbourhoods ((size_t) H);
    for (int k = minBin; k <= maxBin; ++k)
        neighbourhoods[(size_t) k] = neighbourhoodOf (k, H);

    // First pass: every loud frame's power spectrum, and the notes in it. The spectra are kept,
    // since what is set aside in a frame depends on how far each note travels over the whole
    // capture.
    const auto framesInCapture = (size_t) ((length - N) / H + 1);
    std::vector<float> loudPowers, loudFloors;
    loudPowers.reserve (framesInCapture * (size_t) H);
    if (options.setNotesAside)
        loudFloors.reserve (framesInCapture * (size_t) H);
    std::vector<std::vector<HarmonicSeries>> loudSeries;
    for (int start = 0; start + N <= length; start += H)
    {
        if (shouldCancel())
            return notEnoughAudio;

        double energy = 0.0;
        for (int c = 0; c < numChannels; ++c)
            energy += sumOfSquares (capture.getReadPointer (c, start), N);
        if (energy / ((double) numChannels * N) < loudFrameMeanSquare)
            continue;

        ++loudFrames;
        loudSeconds += (N * 0.5) / sampleRate;
        if (frames != nullptr)
        {
            loudFrameStarts.push_back (start);
            stoodOut.resize (stoodOut.size() + binsPerFrame, false);
        }

        std::fill (framePower.begin(), framePower.end(), 0.0f);
        for (int c = 0; c < numChannels; ++c)
        {
            std::fill (frame.begin(), frame.end(), 0.0f);
            std::copy_n (capture.getReadPointer (c, start), N, frame.begin());
            window.multiplyWithWindowingTable (frame.data(), (size_t) N);
            fft.performFrequencyOnlyForwardTransform (frame.data());

            for (int k = 0; k < H; ++k)
            {
                const auto a = (double) frame[(size_t) k] * powerScale;
                framePower[(size_t) k] += (float) (a * a * channelWeight);
            }
        }

        for (int k = 0; k < H; ++k)
            heardPower[(size_t) k] += framePower[(size_t) k];

        const auto& series = options.setNotesAside ? seriesFinder.findSeries (framePower) : noSeries;
        seriesFound += (int) series.size();
        // What the notes reveal comes from partials no other note shares: a shared partial's level
        // is two notes' at once. Every partial is set aside all the same.
        for (const auto& s : series)
        {
            // A series only set aside is no note: its levels would name and judge one.
            if (s.setAsideOnly)
                continue;
            const auto pitch = pitchOfFrequency (s.fundamentalHz);
            for (const auto& member : s.members)
                if (! member.shared)
                    observations.push_back ({ loudFrames - 1, pitch, member.partial, member.frequencyHz, member.levelDb });
        }
        loudPowers.insert (loudPowers.end(), framePower.begin(), framePower.end());
        if (options.setNotesAside)
            loudFloors.insert (loudFloors.end(), seriesFinder.localFloor().begin(), seriesFinder.localFloor().end());
        loudSeries.push_back (series);
    }

    // Second pass: the notes' partials give way to the frame's local floor, over the whole range
    // each note's pitch travels in the capture (a singer's vibrato sweeps a partial over more
    // than any one frame shows), and what is left is judged. It does no transform, so the polls of
    // the first pass and of the candidate search keep a cancel prompt.
    const NoteClusters notes (observations);
    const auto binHz = sampleRate / N;
    for (int f = 0; f < loudFrames; ++f)
    {
        std::copy_n (loudPowers.begin() + (std::ptrdiff_t) ((size_t) f * (size_t) H), H, framePower.begin());
        const auto& series = loudSeries[(size_t) f];
        const auto* localFloor = loudFloors.empty() ? nullptr : loudFloors.data() + (size_t) f * (size_t) H;
        for (const auto& s : series)
        {
            const auto pitch = pitchOfFrequency (s.fundamentalHz);
            const auto [lowest, highest] = notes.rangeOf (pitch);
            const auto down = std::exp2 ((double) (lowest - pitch) / 12.0), up = std::exp2 ((double) (highest - pitch) / 12.0);
            for (const auto& member : s.members)
            {
                // Two bins more either side for the window's skirt, as the partial's own spread has.
                const auto first = std::max (1, std::min (member.firstBin, (int) std::floor (member.frequencyHz * down / binHz) - 2));
                const auto last = std::min (H - 2, std::max (member.lastBin, (int) std::ceil (member.frequencyHz * up / binHz) + 2));
                for (auto k = first; k <= last; ++k)
                    setAside[(size_t) k] = true;
            }
        }
        // A note's partial still ringing where its series was found a frame before, though the
        // series is not found again (the note decays, another drowns its upper partials), is still
        // the note's: set aside while a peak stays in its bins, in a frame without a series too.
        // Only a capture with notes somewhere can carry one.
        const auto carried = (int) heldPartials.size();
        nowHeld.clear();
        for (const auto& s : series)
            for (const auto& member : s.members)
                nowHeld.push_back ({ member.firstBin, member.lastBin });
        for (int i = 0; i < carried; ++i)
        {
            const auto [first, last] = heldPartials[(size_t) i];
            if (setAside[(size_t) ((first + last) / 2)])
                continue;
            auto ringing = false;
            for (auto k = std::max (first, 1); k <= std::min (last, H - 2) && ! ringing; ++k)
                ringing = framePower[(size_t) k] > framePower[(size_t) k - 1] && framePower[(size_t) k] >= framePower[(size_t) k + 1]
                          && framePower[(size_t) k] > ringingAboveFloor * localFloor[(size_t) k];
            if (! ringing)
                continue;
            for (auto k = first; k <= last; ++k)
                setAside[(size_t) k] = true;
            nowHeld.push_back ({ first, last });
        }
        std::swap (heldPartials, nowHeld);
        const auto anySetAside = ! series.empty() || ! heldPartials.empty();

        if (anySetAside)
            for (int k = 0; k < H; ++k)
                if (setAside[(size_t) k])
                    framePower[(size_t) k] = localFloor[(size_t) k];

        for (int k = 0; k < H; ++k)
            meanPower[(size_t) k] += framePower[(size_t) k];
        buildPrefixSum (framePower, prefix);

        for (int k = minBin; k <= maxBin; ++k)
        {
            if (anySetAside && setAside[(size_t) k])
                continue;
            const auto& n = neighbourhoods[(size_t) k];
            const auto threshold = std::max ((n.count() < 1 ? 0.0 : n.mean (prefix)) * persistenceFactor, meanFloor);
            if (framePower[(size_t) k] > threshold)
            {
                persistenceCount[(size_t) k] += 1.0f;
                if (frames != nullptr)
                    stoodOut[(size_t) f * binsPerFrame + (size_t) (k - minBin)] = true;
            }
        }
        if (anySetAside)
            std::fill (setAside.begin(), setAside.end(), false);
    }

    if (loudFrames < 3 || loudSeconds < 1.0)
        return notEnoughAudio;

    AnalysisResult result;
    result.enoughAudio = true;
    result.loudFrames = loudFrames;
    result.seriesFound = seriesFound;
    {
        // The notes heard most come first: a short list then holds what was played, not ghosts
        // that happen to lie low.
        auto heard = notesHeard (observations);
        std::stable_sort (heard.begin(), heard.end(), [] (const HeardNote& a, const HeardNote& b) { return a.frames > b.frames; });
        heard.resize (std::min (heard.size(), result.notesHeard.size()));
        std::copy (heard.begin(), heard.end(), result.notesHeard.begin());
        result.numNotesHeard = (int) heard.size();
    }

    for (auto& m : meanPower)
        m /= loudFrames;
    // Levels are judged against the music as it was heard, partials and all: a hum far below the
    // notes stays far below them however much of the spectrum the notes' removal leaves empty.
    // Without notes the two spectra are the same sums in the same order.
    double peak = 0.0;
    for (auto& h : heardPower)
    {
        h /= loudFrames;
        peak = std::max (peak, h);
    }
    buildPrefixSum (meanPower, prefix);
    const auto levelFloor = peak * relativeLevelFloor;

    std::vector<ResonanceCandidate> candidates;
    for (int b = minBin; b <= maxBin; ++b)
    {
        if (shouldCancel())
            return notEnoughAudio;

        const auto v = meanPower[(size_t) b];
        if (v < levelFloor || v < absoluteLevelFloor || meanPower[(size_t) b - 1] > v || meanPower[(size_t) b + 1] >= v)
            continue;

        const auto& n = neighbourhoods[(size_t) b];
        if (n.count() < 2)
            continue;
        const auto prominence = (float) (10.0 * std::log10 (v / std::max (meanFloor, n.mean (prefix))));
        if (prominence < minimumProminenceDb)
            continue;

        const auto persistence = persistenceCount[(size_t) b] / (float) loudFrames;
        if (persistence < minimumPersistence)
            continue;

        // Log-parabolic interpolation of the peak between its neighbours.
        const auto l = std::log (std::max (1e-20, meanPower[(size_t) b - 1]));
        const auto c = std::log (v);
        const auto r = std::log (std::max (1e-20, meanPower[(size_t) b + 1]));
        const auto d = l - 2.0 * c + r;
        const auto offset = std::abs (d) <= 1e-12 ? 0.0 : juce::jlimit (-0.5, 0.5, (l - r) * 0.5 / d);

        ResonanceCandidate candidate;
        candidate.frequencyHz = (float) ((b + offset) * sampleRate / N);

        // Width where the peak has fallen to a quarter of its power (-6 dB).
        const auto quarterPower = v * 0.25;
        auto left = b;
        while (left > 1 && meanPower[(size_t) left] > quarterPower)
            --left;
        auto right = b;
        while (right < H - 2 && meanPower[(size_t) right] > quarterPower)
            ++right;
        const auto widthHz = (float) ((right - left) * sampleRate / N);

        candidate.gainDb = cutGainForProminence (prominence);
        candidate.q = cutQForWidth (candidate.frequencyHz, widthHz);
        candidate.prominenceDb = prominence;

        const auto levelDb = (float) (10.0 * std::log10 (v / peak));
        candidate.score = (persistence * 0.5f + 0.5f) * prominence + levelDb * 0.12f;
        candidate.peakBin = b;
        candidates.push_back (candidate);
    }

    // Resonances the notes revealed, scored as the peaks are: the typical lift stands for the
    // prominence, the frames in which a lifted partial sounded for the persistence.
    std::vector<NoteExcitedResonance> noteResonances;
    if (options.notesRevealResonances && ! observations.empty())
    {
        if (shouldCancel())
            return notEnoughAudio;
        noteResonances = findResonancesInJointModel (observations, loudFrames);
        const auto heardPeak = peak;
        for (size_t i = 0; i < noteResonances.size(); ++i)
        {
            const auto& resonance = noteResonances[i];
            const auto bin = juce::jlimit (minBin, maxBin, (int) std::lround ((double) resonance.frequencyHz * N / sampleRate));
            const auto level = heardPower[(size_t) bin];
            const auto persistence = (float) std::count (resonance.sounded.begin(), resonance.sounded.end(), true) / (float) loudFrames;
            if (level < heardPeak * relativeLevelFloor || level < absoluteLevelFloor || persistence < minimumPersistence)
                continue;
            ResonanceCandidate candidate;
            candidate.frequencyHz = resonance.frequencyHz;
            candidate.gainDb = cutGainForProminence (resonance.liftDb);
            candidate.q = cutQForWidth (resonance.frequencyHz, resonance.widthHz);
            candidate.prominenceDb = resonance.liftDb;
            const auto levelDb = (float) (10.0 * std::log10 (level / heardPeak));
            candidate.score = (persistence * 0.5f + 0.5f) * resonance.liftDb + levelDb * 0.12f;
            candidate.peakBin = bin;
            candidate.noteResonance = (int) i;
            candidates.push_back (candidate);
        }
    }

    std::sort (candidates.begin(), candidates.end(),
               [] (const auto& a, const auto& b) { return a.score > b.score; });

    std::vector<ResonanceCandidate> accepted;
    for (const auto& candidate : candidates)
    {
        const auto tooClose = std::any_of (accepted.begin(), accepted.end(), [&] (const ResonanceCandidate& cut)
        {
            const auto octaves = std::log2 (candidate.frequencyHz / cut.frequencyHz);
            return std::abs ((double) octaves) < 1.0 / 6.0 || std::abs (candidate.frequencyHz - cut.frequencyHz) < 18.0f;
        });
        if (tooClose)
            continue;

        accepted.push_back (candidate);
        if ((int) accepted.size() == maximumCuts)
            break;
    }

    std::sort (accepted.begin(), accepted.end(), [] (const auto& a, const auto& b) { return a.frequencyHz < b.frequencyHz; });
    for (size_t i = 0; i < accepted.size(); ++i)
    {
        result.cuts[i] = { accepted[i].frequencyHz, accepted[i].gainDb, accepted[i].q, accepted[i].prominenceDb };
        result.cuts[i].evidence = accepted[i].noteResonance >= 0 ? Evidence::notes : Evidence::noise;
    }
    result.numCuts = (int) accepted.size();

    if (frames != nullptr)
    {
        frames->frameLength = N;
        frames->loudFrameStarts = std::move (loudFrameStarts);
        frames->partialsHeard = observations;
        for (size_t i = 0; i < frames->proposalStoodOut.size(); ++i)
        {
            auto& verdicts = frames->proposalStoodOut[i];
            verdicts.clear();
            if (i < accepted.size() && accepted[i].noteResonance >= 0)
                verdicts = noteResonances[(size_t) accepted[i].noteResonance].sounded;
            else if (i < accepted.size())
                for (int f = 0; f < loudFrames; ++f)
                    verdicts.push_back (stoodOut[(size_t) f * binsPerFrame + (size_t) (accepted[i].peakBin - minBin)]);
        }
    }
    return result;
}
} // namespace tarnwell

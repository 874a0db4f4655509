/*
 * Resonance analysis of an audio file is done here either on one capture from a chosen start or on
 * a series of windows, with the outcome printed as text or JSON. runAnalyze parses the options and
 * takes one of the two routes; both read captures through readCapture, so they prepare samples
 * identically. A scan makes two passes over the file: the first finds each window's proposals,
 * which are then grouped by frequency, and the second rereads the windows that proposed something
 * to learn each group's behaviour. File reading and result collection stay on the calling thread,
 * while the pool's workers only analyse.
 */
#include "Commands.h"

#include "analysis/DynamicLearning.h"
#include "analysis/HarmonicSeries.h"

#include <deque>
#include <numeric>
#include <thread>

namespace tarnwell::cli
{
// Rounds up, so a fractional product still covers the full eight seconds: a plug-in rate of 44100
// Hz gives 352800 samples. The count comes from the plug-in's rate, yet callers use it to count
// frames of the file.
int captureLengthFor (const AudioFileSource& audio)
{
    return (int) std::ceil (8.0 * pluginRateFor (audio.getSampleRate()));
}

namespace
{
    /** The capture of one window, sanitised and stored as float, as the audio thread stores it. */
    juce::AudioBuffer<float> readCapture (AudioFileSource& audio, juce::int64 first, int captureLength)
    {
        // Samples are read as double, then sanitised before being narrowed to float. Callers check
        // beforehand that first + captureLength lies within the file, as there is no bounds check
        // here.
        juce::AudioBuffer<double> samples (audio.getNumChannels(), captureLength);
        audio.read (first, captureLength, samples);
        juce::AudioBuffer<float> capture (audio.getNumChannels(), captureLength);
        for (int c = 0; c < capture.getNumChannels(); ++c)
            for (int i = 0; i < captureLength; ++i)
                capture.setSample (c, i, (float) sanitiseSample (samples.getSample (c, i)));
        return capture;
    }
} // namespace

// Analyses the one capture that begins at startSeconds. It throws when the start is negative or
// when less than a full capture remains, so a result is never based on a shortened window.
FileAnalysis analyseLikeThePlugin (AudioFileSource& audio, double startSeconds)
{
    FileAnalysis analysis;
    analysis.analysisRate = pluginRateFor (audio.getSampleRate());
    const auto captureLength = captureLengthFor (audio);
    if (startSeconds < 0.0)
        throw CommandError ("--start must not be negative");

    // A start past the end is compared as a double first: rounding a huge one would overflow.
    const auto startFrame = startSeconds * audio.getSampleRate();
    // A start at or past the end becomes the file's length, which makes available 0 and leads to
    // the error below. With 480000 frames at 48000 Hz and a capture of 384000, a start of 1.5 s
    // gives first = 72000 and leaves 408000, which is enough; 2.5 s leaves 360000 and throws.
    const auto first = startFrame < (double) audio.getLength() ? (juce::int64) std::llround (startFrame) : audio.getLength();
    const auto available = audio.getLength() - first;
    if (available < captureLength)
        throw CommandError ("the capture never completes: the plug-in records " + juce::String (captureLength)
                                + " samples (8 seconds at " + juce::String (analysis.analysisRate) + " Hz) but the file holds "
                                + juce::String (std::max<juce::int64> (0, available)) + " from " + juce::String (startSeconds)
                                + " s on; in the plug-in the analysis would stay LISTENING",
                            3);

    analysis.samplesAnalysed = captureLength;
    analysis.result = findResonancesAndBehaviour (readCapture (audio, first, captureLength), analysis.analysisRate, []
                                                  { return false; });
    return analysis;
}

//==============================================================================
namespace
{
    /** Runs job (index) on the pool for every index, reading each window's capture here, in
        order, with a few at most in memory; hands each result to collect in order. */
    template <typename Result, typename Job, typename Collect>
    void overWindows (juce::ThreadPool& pool, int numWorkers, const std::vector<size_t>& indices, AudioFileSource& audio, const std::vector<double>& windowStarts, int captureLength, const char* label, Job job, Collect collect)
    {
        // One more capture than there are workers may be pending, so a worker that finishes can
        // find the next one already read. With 4 workers the queue holds at most 5 entries, which
        // bounds memory on long files.
        const auto maxInFlight = (size_t) std::max (1, numWorkers) + 1;
        std::deque<std::pair<size_t, std::future<Result>>> inFlight;
        ProgressBar progress (label);
        size_t done = 0;
        // Waits for the oldest job, even if later ones have finished, which is what keeps results
        // in the order of indices. get() also rethrows here whatever the job threw. The entry is
        // popped last because index and result are references into it.
        const auto collectOldest = [&]
        {
            auto& [index, result] = inFlight.front();
            collect (index, result.get());
            inFlight.pop_front();
            progress.update ((double) ++done / (double) indices.size());
        };
        for (const auto k : indices)
        {
            // Makes room before the next capture is read, so the calling thread blocks here
            // whenever the workers fall behind.
            if (inFlight.size() >= maxInFlight)
                collectOldest();
            // The start is rounded exactly as in scanLikeThePlugin's loop that accepted this
            // window; a different rounding could push the read past the end of the file.
            auto capture = std::make_shared<juce::AudioBuffer<float>> (
                readCapture (audio, (juce::int64) std::llround (windowStarts[k] * audio.getSampleRate()), captureLength));
            // A packaged_task can be moved but not copied, while the pool's job is stored as a
            // copyable function, so the task is held by a shared_ptr. The capture is shared too,
            // so the lambda carries a pointer and not the samples.
            auto task = std::make_shared<std::packaged_task<Result()>> ([capture, job, k]
                                                                        { return job (k, *capture); });
            // The future has to be taken before the task is handed to the pool, and its place in
            // the deque records the order of collection.
            inFlight.emplace_back (k, task->get_future());
            pool.addJob ([task]
                         { (*task)(); });
        }
        // Drains what is still pending, so by the time this function returns normally every result
        // has been collected and no job still has work to do on the caller's data.
        while (! inFlight.empty())
            collectOldest();
        progress.finish();
    }

    /** Each recurring resonance's behaviour, from the windows that proposed it. In each such
        window the detectors run at the resonances' own frequencies and Q (the cuts that will be
        applied, so that every window's levels are those one band would hear), and each loud frame
        joins the classes of its resonance by that window's verdict for its proposal. */
    void learnRecurringBehaviours (ScanResult& scan, const std::vector<DetectionFrames>& frames, AudioFileSource& audio, juce::ThreadPool& pool, int numWorkers, int captureLength, double rate)
    {
        // Which resonance each window's proposals belong to; a window proposes four at most, each
        // one resonance's, so the four detectors of one pass cover them all.
        std::vector<std::array<int, 4>> resonanceOf (scan.windows.size());
        // -1 marks a proposal slot that belongs to no resonance; the job and the collector both
        // skip such slots.
        for (auto& r : resonanceOf)
            r.fill (-1);
        // Inverts the groups' proposal lists: if resonance 2 contains the pair (window 5, proposal
        // 1), resonanceOf[5][1] becomes 2. Two proposals of one window may share a resonance, and
        // then both slots feed the same pool.
        for (size_t i = 0; i < scan.recurring.size(); ++i)
            for (const auto& [window, proposal] : scan.recurring[i].proposals)
                resonanceOf[window][(size_t) proposal] = (int) i;

        // Windows without a proposal have nothing to teach, so they are not read from the file a
        // second time.
        std::vector<size_t> windowsToRead;
        for (size_t k = 0; k < scan.windows.size(); ++k)
            if (std::any_of (resonanceOf[k].begin(), resonanceOf[k].end(), [] (int r)
                             { return r >= 0; }))
                windowsToRead.push_back (k);

        std::vector<FrameClasses> pooled (scan.recurring.size());
        // Runs on the workers. It reads scan, frames and resonanceOf by reference, and none of
        // them changes until overWindows has returned; what it produces goes into its own classes.
        const auto job = [&scan, &frames, &resonanceOf, rate] (size_t k, const juce::AudioBuffer<float>& capture)
        {
            std::array<ProposedCut, 4> cuts {};
            std::array<const std::vector<bool>*, 4> verdicts {};
            for (size_t p = 0; p < 4; ++p)
                if (const auto r = resonanceOf[k][p]; r >= 0)
                {
                    // The behaviour inside this cut is still the default one, since learning
                    // assigns it only after the last window is collected. Frequency, gain and Q
                    // are the group's medians, not the values this window proposed.
                    cuts[p] = scan.recurring[(size_t) r].asCut();
                    // Points into frames rather than copying, so frames must stay alive and
                    // unresized for the whole pass.
                    verdicts[p] = &frames[k].proposalStoodOut[p];
                }
            std::array<FrameClasses, 4> classes;
            gatherFrameClasses (readDetectors (capture, rate, cuts, samplesHeardBy (frames[k])), frames[k], verdicts, classes, []
                                { return false; });
            return classes;
        };
        // Called on the calling thread in window order, so pooled needs no lock and its levels
        // come out in the same order whatever the number of workers.
        const auto collect = [&] (size_t k, std::array<FrameClasses, 4> classes)
        {
            for (size_t p = 0; p < 4; ++p)
                if (const auto r = resonanceOf[k][p]; r >= 0)
                {
                    auto& into = pooled[(size_t) r];
                    into.onLevelsDb.insert (into.onLevelsDb.end(), classes[p].onLevelsDb.begin(), classes[p].onLevelsDb.end());
                    into.offLevelsDb.insert (into.offLevelsDb.end(), classes[p].offLevelsDb.begin(), classes[p].offLevelsDb.end());
                }
        };
        overWindows<std::array<FrameClasses, 4>> (pool, numWorkers, windowsToRead, audio, scan.windowStarts, captureLength, "learning", job, collect);

        // The behaviour is derived once from the levels of all windows together, so a window with
        // many loud frames weighs more than one with few.
        for (size_t i = 0; i < scan.recurring.size(); ++i)
            scan.recurring[i].behaviour = behaviourFrom (pooled[i]);
    }
} // namespace

// Turns the group into the cut that is measured, printed and proposed, so those uses agree.
// Prominence and evidence keep their defaults, because a group has no single value for them.
ProposedCut RecurringResonance::asCut() const noexcept
{
    ProposedCut cut;
    cut.frequencyHz = frequencyHz;
    cut.gainDb = gainDb;
    cut.q = q;
    applyBehaviour (cut, behaviour);
    return cut;
}

// Finds the resonances of each window, groups them across the file and learns how each group
// behaves. It throws if not even one window fits, so from here on there is at least one.
ScanResult scanLikeThePlugin (AudioFileSource& audio, double hopSeconds, int numWorkers)
{
    const auto captureLength = captureLengthFor (audio);
    const auto rate = pluginRateFor (audio.getSampleRate());
    if (audio.getLength() < captureLength)
        throw CommandError ("the file is shorter than one capture window: the plug-in records " + juce::String (captureLength)
                                + " samples (8 seconds at " + juce::String (rate) + " Hz) but the file holds " + juce::String (audio.getLength()),
                            3);

    ScanResult scan;
    // Divides by the file's own rate, not the plug-in's, because the capture is a count of file
    // frames. This is the span a window covers on the file's timeline, and it differs from eight
    // seconds when the two rates differ.
    scan.windowSeconds = captureLength / audio.getSampleRate();
    // Zero, which runAnalyze passes when no hop was given, places the windows end to end. A longer
    // hop leaves gaps, and a shorter one makes windows overlap.
    scan.hopSeconds = hopSeconds > 0.0 ? hopSeconds : scan.windowSeconds;
    for (juce::int64 k = 0;; ++k)
    {
        // Multiplied out from k rather than summed, so rounding errors do not build up along a
        // long file.
        const auto start = (double) k * scan.hopSeconds;
        // Only whole windows count. For 20 s of audio, 8 s windows and a 4 s hop, the starts are
        // 0, 4, 8 and 12; 12 + 8 ends exactly at 20 and is kept, while 16 would run past. With an
        // 8 s hop the last 4 s are not analysed.
        if ((juce::int64) std::llround (start * audio.getSampleRate()) + captureLength > audio.getLength())
            break;
        scan.windowStarts.push_back (start);
    }
    // Sized in advance so that the collector can store each result by its window number.
    scan.windows.resize (scan.windowStarts.size());

    // The windows are analysed as the plug-in would, keeping when each proposal stood out.
    juce::ThreadPool pool (juce::ThreadPoolOptions {}.withNumberOfThreads (std::max (1, numWorkers)));
    std::vector<DetectionFrames> frames (scan.windows.size());
    std::vector<size_t> everyWindow (scan.windows.size());
    std::iota (everyWindow.begin(), everyWindow.end(), size_t { 0 });
    using Detection = std::pair<AnalysisResult, DetectionFrames>;
    overWindows<Detection> (
        pool, numWorkers, everyWindow, audio, scan.windowStarts, captureLength, "scanning", [rate] (size_t, const juce::AudioBuffer<float>& capture)
        {
            Detection detection;
            // The second half of the pair is filled through the pointer, which keeps the
            // frame-by-frame verdicts for the learning pass.
            detection.first = findResonances (capture, rate, [] { return false; }, &detection.second);
            return detection; },
        [&] (size_t k, Detection detection)
        {
        scan.windows[k] = detection.first;
        frames[k] = std::move (detection.second);
        });

    // Recurring resonances: proposals sorted by frequency, grouped while each lies within a
    // twenty-fourth of an octave of the group's first.
    struct Found
    {
        float frequencyHz, gainDb, q;
        size_t window;
        int proposal;
    };
    std::vector<Found> found;
    for (size_t k = 0; k < scan.windows.size(); ++k)
        for (int i = 0; i < scan.windows[k].numCuts; ++i)
        {
            const auto& cut = scan.windows[k].cuts[(size_t) i];
            found.push_back ({ cut.frequencyHz, cut.gainDb, cut.q, k, i });
        }
    // The grouping below looks only at neighbours, so it depends on this ascending order.
    std::sort (found.begin(), found.end(), [] (const Found& a, const Found& b)
               { return a.frequencyHz < b.frequencyHz; });

    // Takes its values by copy because it sorts them. It needs at least one value, which holds
    // because each group contains its first proposal. An even count averages the middle two: gains
    // of -3 and -6 give -4.5.
    const auto median = [] (std::vector<float> values)
    {
        std::sort (values.begin(), values.end());
        const auto n = values.size();
        return n % 2 == 1 ? values[n / 2] : 0.5f * (values[n / 2 - 1] + values[n / 2]);
    };
    // About 1.0293. A group that starts at 100 Hz takes in proposals up to about 102.93 Hz.
    const auto groupWidth = std::pow (2.0f, 1.0f / 24.0f);
    for (size_t first = 0; first < found.size();)
    {
        auto last = first;
        // Compares with the group's first frequency and not with the previous one, so a chain of
        // close proposals cannot stretch a group. After 100 and 102.5 Hz, 103 Hz opens a new group
        // although it is only 0.5 Hz further on.
        while (last + 1 < found.size() && found[last + 1].frequencyHz <= found[first].frequencyHz * groupWidth)
            ++last;

        RecurringResonance resonance;
        std::vector<float> frequencies, gains, qs;
        std::vector<size_t> windows;
        for (auto i = first; i <= last; ++i)
        {
            frequencies.push_back (found[i].frequencyHz);
            gains.push_back (found[i].gainDb);
            qs.push_back (found[i].q);
            windows.push_back (found[i].window);
            resonance.proposals.emplace_back (found[i].window, found[i].proposal);
        }
        // The proposals arrive in frequency order, so windows are put back in time order and
        // repeats dropped. Proposals from windows 3, 4 and 3 count as two windows, and the merging
        // of time ranges below relies on the ascending order.
        std::sort (windows.begin(), windows.end());
        windows.erase (std::unique (windows.begin(), windows.end()), windows.end());
        std::sort (resonance.proposals.begin(), resonance.proposals.end());

        resonance.windows = (int) windows.size();
        // Each median is taken on its own, so the three values together need not match any single
        // proposal.
        resonance.frequencyHz = median (frequencies);
        resonance.gainDb = median (gains);
        resonance.q = median (qs);
        for (const auto w : windows)
        {
            const juce::Range<double> range (scan.windowStarts[w], scan.windowStarts[w] + scan.windowSeconds);
            auto& ranges = resonance.timeRanges;
            // Overlapping or touching windows are joined: 0-8 and 8-16 become 0-16, while 24-32
            // starts a new range. The small tolerance absorbs rounding, since one edge is a
            // multiple of the hop and the other a sum. Moving the end is enough because windows
            // are equally long and in time order.
            if (! ranges.isEmpty() && range.getStart() <= ranges.getReference (ranges.size() - 1).getEnd() + 1.0e-9)
                ranges.getReference (ranges.size() - 1).setEnd (range.getEnd());
            else
                ranges.add (range);
        }
        // There is no minimum count, so a resonance found in a single window is listed too.
        scan.recurring.push_back (std::move (resonance));
        first = last + 1;
    }
    // Most widespread first, which decides what proposalsFromScan keeps when space runs out. Being
    // stable, the sort leaves groups with equal counts in ascending frequency.
    std::stable_sort (scan.recurring.begin(), scan.recurring.end(), [] (const RecurringResonance& a, const RecurringResonance& b)
                      { return a.windows > b.windows; });

    learnRecurringBehaviours (scan, frames, audio, pool, numWorkers, captureLength, rate);
    return scan;
}

// Packs a scan into the form of a single analysis. Cuts are taken from the front of the sorted
// list until the array is full, so the resonances found in the fewest windows are the ones
// dropped.
AnalysisResult proposalsFromScan (const ScanResult& scan)
{
    AnalysisResult result;
    // Set without consulting the windows' own flags, so a scan with no resonances reads as
    // "NoClearResonances" and not as "NotEnoughAudio".
    result.enoughAudio = true;
    for (const auto& resonance : scan.recurring)
    {
        if (result.numCuts == (int) result.cuts.size())
            break;
        result.cuts[(size_t) result.numCuts++] = resonance.asCut();
    }
    return result;
}

//==============================================================================
juce::String stateNameFor (const AnalysisResult& result)
{
    if (! result.enoughAudio)
        return "NotEnoughAudio";
    return result.numCuts == 0 ? "NoClearResonances" : "CandidatesReady";
}

juce::String headlineFor (const AnalysisResult& result)
{
    if (! result.enoughAudio)
        return "NOT ENOUGH AUDIO";
    // Tested before the plain count, which would otherwise give the general headline to a result
    // with no cuts. The middle dot is spelled as UTF-8 bytes, so the string is built through
    // CharPointer_UTF8 rather than from a plain literal.
    if (result.onlyNotesHeard())
        return juce::String (juce::CharPointer_UTF8 ("NO CLEAR RESONANCES \xc2\xb7 ONLY NOTES HEARD"));
    if (result.numCuts == 0)
        return "NO CLEAR RESONANCES FOUND";
    return juce::String (result.numCuts) + " CANDIDATE RESONANCES";
}

namespace
{
    // "D2 in 45 of 45 frames, A2 in 12 of 45 frames"
    juce::String notesHeardText (const AnalysisResult& result)
    {
        juce::StringArray notes;
        for (int i = 0; i < result.numNotesHeard; ++i)
            notes.add (juce::String (pitchClassName (result.notesHeard[(size_t) i].note)) + " in " + juce::String (result.notesHeard[(size_t) i].frames)
                       + " of " + juce::String (result.loudFrames) + " frames");
        return notes.joinIntoString (", ");
    }

    // Gives "[]" when no notes were heard. The frame counts are out of loudFrames, which
    // runAnalyze writes as a separate field.
    juce::String notesHeardAsJson (const AnalysisResult& result)
    {
        juce::String text ("[");
        for (int i = 0; i < result.numNotesHeard; ++i)
            text << (i == 0 ? "" : ", ") << "{ \"note\": \"" << pitchClassName (result.notesHeard[(size_t) i].note) << "\", \"midiNote\": "
                 << result.notesHeard[(size_t) i].note << ", \"frames\": " << result.notesHeard[(size_t) i].frames << " }";
        return text + "]";
    }

    // Nine significant digits bring a float back exactly.
    juce::String exactFloat (float value)
    {
        // The longest float in this format, such as -1.17549435e-38, takes 15 characters, well
        // within the buffer. 0.1f comes out as 0.100000001.
        char text[32];
        std::snprintf (text, sizeof (text), "%.9g", (double) value);
        return text;
    }

    // What was learned of a cut, as the JSON fields that follow its values.
    juce::String behaviourAsJson (const ProposedCut& cut)
    {
        // Begins with a comma, so it must follow at least one field inside an open JSON object.
        return juce::String (", \"dynamic\": ") + (cut.dynamic ? "true" : "false") + ", \"thresholdDb\": " + exactFloat (cut.thresholdDb)
               + ", \"onLevelDb\": " + exactFloat (cut.onLevelDb) + ", \"offLevelDb\": " + exactFloat (cut.offLevelDb);
    }

    void printBehaviour (const char* indent, const ProposedCut& cut)
    {
        std::printf ("%s%s, threshold %.1f dB (the band heard %.1f dB while it rang, %.1f dB while it did not)\n", indent, cut.dynamic ? "dynamic" : "static", (double) cut.thresholdDb, (double) cut.onLevelDb, (double) cut.offLevelDb);
    }

    // withBehaviour: the learned behaviour of each cut too (a single analysis learns it; a scan
    // learns it for the resonances that recur, not for each window's proposals).
    juce::String cutsAsJson (const AnalysisResult& result, const juce::String& indent, bool withBehaviour = false)
    {
        // indent is that of the line holding the array: entries go two spaces deeper and the
        // closing bracket returns to it. With no cuts the result is "[]" on the same line.
        juce::String text ("[");
        for (int i = 0; i < result.numCuts; ++i)
        {
            const auto& cut = result.cuts[(size_t) i];
            text << (i == 0 ? "\n" : ",\n") << indent << "  { \"frequencyHz\": " << exactFloat (cut.frequencyHz)
                 << ", \"gainDb\": " << exactFloat (cut.gainDb) << ", \"q\": " << exactFloat (cut.q)
                 << ", \"prominenceDb\": " << exactFloat (cut.prominenceDb)
                 << ", \"evidence\": \"" << (cut.evidence == Evidence::notes ? "notes" : "noise") << "\"";
            if (withBehaviour)
                text << behaviourAsJson (cut);
            text << " }";
        }
        return text + (result.numCuts > 0 ? "\n" + indent + "]" : "]");
    }

    void printCuts (const AnalysisResult& result, const char* indent, bool withBehaviour = false)
    {
        for (int i = 0; i < result.numCuts; ++i)
        {
            const auto& cut = result.cuts[(size_t) i];
            std::printf ("%sband %d: %9.1f Hz  %6.2f dB  Q %5.2f  (prominence %.1f dB%s)\n", indent, i + 1, (double) cut.frequencyHz, (double) cut.gainDb, (double) cut.q, (double) cut.prominenceDb, cut.evidence == Evidence::notes ? ", revealed by the notes" : "");
            // The temporary string lives until the call has returned, so its raw pointer remains
            // valid while the line is printed.
            if (withBehaviour)
                printBehaviour ((juce::String (indent) + "        ").toRawUTF8(), cut);
        }
    }

    juce::String timeRangesText (const RecurringResonance& resonance)
    {
        juce::StringArray ranges;
        for (const auto& r : resonance.timeRanges)
            ranges.add (juce::String (r.getStart(), 1) + "-" + juce::String (r.getEnd(), 1) + " s");
        return ranges.joinIntoString (", ");
    }

    // Returns 0 in both formats, even when nothing recurs; a scan that cannot run has already
    // thrown before this point.
    int printScan (const ScanResult& scan, bool json)
    {
        if (json)
        {
            juce::String text;
            text << "{\n  \"windowSeconds\": " << scan.windowSeconds << ",\n  \"hopSeconds\": " << scan.hopSeconds << ",\n  \"windows\": [";
            for (size_t k = 0; k < scan.windows.size(); ++k)
                text << (k == 0 ? "\n" : ",\n") << "    { \"start\": " << scan.windowStarts[k] << ", \"state\": \"" << stateNameFor (scan.windows[k])
                     << "\", \"cuts\": " << cutsAsJson (scan.windows[k], "    ") << " }";
            text << "\n  ],\n  \"recurring\": [";
            for (size_t i = 0; i < scan.recurring.size(); ++i)
            {
                const auto& r = scan.recurring[i];
                text << (i == 0 ? "\n" : ",\n") << "    { \"windows\": " << r.windows << ", \"frequencyHz\": " << exactFloat (r.frequencyHz)
                     << ", \"gainDb\": " << exactFloat (r.gainDb) << ", \"q\": " << exactFloat (r.q) << behaviourAsJson (r.asCut())
                     << ", \"times\": [";
                for (int t = 0; t < r.timeRanges.size(); ++t)
                    text << (t == 0 ? "" : ", ") << "[" << r.timeRanges[t].getStart() << ", " << r.timeRanges[t].getEnd() << "]";
                text << "] }";
            }
            text << (scan.recurring.empty() ? "]\n}\n" : "\n  ]\n}\n");
            // Printed through "%s" so that a percent sign in the text could not be taken for a
            // format.
            std::printf ("%s", text.toRawUTF8());
            return 0;
        }

        for (size_t k = 0; k < scan.windows.size(); ++k)
        {
            std::printf ("%8.1f s  %s\n", scan.windowStarts[k], headlineFor (scan.windows[k]).toRawUTF8());
            printCuts (scan.windows[k], "            ");
        }
        std::printf ("\nRECURRING RESONANCES (%d windows of %.1f s, every %.1f s; proposals within 1/24 octave are one)\n",
                     (int) scan.windows.size(),
                     scan.windowSeconds,
                     scan.hopSeconds);
        for (const auto& r : scan.recurring)
        {
            std::printf ("  %9.1f Hz  %6.2f dB  Q %5.2f  in %d of %d windows: %s\n", (double) r.frequencyHz, (double) r.gainDb, (double) r.q, r.windows, (int) scan.windows.size(), timeRangesText (r).toRawUTF8());
            printBehaviour ("               ", r.asCut());
        }
        if (scan.recurring.empty())
            std::printf ("  none\n");
        return 0;
    }
} // namespace

// Throws on bad options and returns 0 once a result is printed, including one with no resonances
// or too little audio.
int runAnalyze (const juce::StringArray& args)
{
    const juce::String usage ("usage: tarnwell analyze FILE [--start SECONDS] [--json] [--allow-truncated]\n"
                              "       tarnwell analyze FILE --scan [--hop SECONDS] [--workers N] [--json] [--allow-truncated]");
    juce::String path;
    double startSeconds = 0.0, hopSeconds = 0.0;
    bool json = false, scan = false, allowTruncated = false;
    // hardware_concurrency may return 0 when the count is unknown, and then one worker is used.
    int workers = (int) std::max (1u, std::thread::hardware_concurrency());
    // The loop does not skip an option's value itself, so numberOption has to move i onto it;
    // otherwise the number would be taken for the file path on the next turn.
    for (int i = 0; i < args.size(); ++i)
    {
        if (args[i] == "--json")
            json = true;
        else if (args[i] == "--scan")
            scan = true;
        else if (args[i] == "--allow-truncated")
            allowTruncated = true;
        else if (args[i] == "--start")
            startSeconds = numberOption (args, i);
        else if (args[i] == "--hop")
        {
            hopSeconds = numberOption (args, i);
            // Rejected here because scanLikeThePlugin takes zero to mean that no hop was chosen.
            if (hopSeconds <= 0.0)
                throw CommandError ("--hop expects a positive number of seconds");
        }
        else if (args[i] == "--workers")
        {
            const auto value = numberOption (args, i);
            // The comparison with floor turns away fractions such as 2.5, so the cast below loses
            // nothing.
            if (value < 1 || value > 256 || ! juce::exactlyEqual (value, std::floor (value)))
                throw CommandError ("--workers expects a whole number from 1 to 256");
            workers = (int) value;
        }
        else if (args[i].startsWith ("--"))
            throw unknownOption (args[i], { "--start", "--scan", "--hop", "--workers", "--json", "--allow-truncated", "--help" });
        else if (path.isEmpty())
            path = args[i];
        else
            throw CommandError (usage);
    }
    if (path.isEmpty())
        throw CommandError (usage);

    // A relative path is resolved against the working directory; getChildFile returns an absolute
    // path as it is.
    AudioFileSource audio (juce::File::getCurrentWorkingDirectory().getChildFile (path), allowTruncated);
    // A scan covers the file from its beginning and does not use --start, while --hop and
    // --workers matter only on this route.
    if (scan)
        return printScan (scanLikeThePlugin (audio, hopSeconds, workers), json);

    const auto analysis = analyseLikeThePlugin (audio, startSeconds);
    const auto& result = analysis.result;
    if (json)
    {
        juce::String text;
        text << "{\n  \"state\": \"" << stateNameFor (result) << "\",\n"
             << "  \"sampleRate\": " << juce::String (analysis.analysisRate, 1) << ",\n"
             << "  \"samplesAnalysed\": " << analysis.samplesAnalysed << ",\n"
             << "  \"enoughAudio\": " << (result.enoughAudio ? "true" : "false") << ",\n"
             << "  \"numCuts\": " << result.numCuts << ",\n"
             << "  \"loudFrames\": " << result.loudFrames << ",\n"
             << "  \"notesHeard\": " << notesHeardAsJson (result) << ",\n"
             << "  \"cuts\": " << cutsAsJson (result, "  ", true) << "\n}\n";
        std::printf ("%s", text.toRawUTF8());
        return 0;
    }

    std::printf ("%s\n", headlineFor (result).toRawUTF8());
    printCuts (result, "  ", true);
    if (result.numNotesHeard > 0)
        std::printf ("notes heard and set aside: %s\n", notesHeardText (result).toRawUTF8());
    if (! result.enoughAudio)
        std::printf ("Keep audible playback running for eight seconds, then try again.\n");
    return 0;
}
} // namespace tarnwell::cli

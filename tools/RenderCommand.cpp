/*
 * Renders an audio file through the processor offline and writes the result as a new file.
 * Arguments are parsed and checked first, then the paths, and only then is the input opened. The
 * processor is given its layout, parameters and any cuts derived from the same audio before it is
 * prepared. Audio then flows in stretches through one shared buffer: read, processed in place
 * block by block, written. Failures leave as CommandError exceptions, and the output takes its
 * final name only at the closing commit.
 */
#include "Commands.h"

#include <sys/stat.h>
#include <thread>

namespace tarnwell::cli
{
namespace
{
    // Compares from cheap to thorough: path text and link targets first, then the file system's
    // own identity for the two files.
    bool isSameFile (const juce::File& a, const juce::File& b)
    {
        if (a == b || a.getLinkedTarget() == b.getLinkedTarget())
            return true;
        // An output that does not exist yet, the usual case, cannot be the input, and stat would
        // have nothing to report on it.
        if (! a.exists() || ! b.exists())
            return false;
        // Device and inode numbers together identify a file, which catches hard links and paths
        // that pass through a linked folder, where the names differ.
        struct stat sa {}, sb {};
        return ::stat (a.getFullPathName().toRawUTF8(), &sa) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &sb) == 0
            && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    }
} // namespace

int runRender (const juce::StringArray& args)
{
    juce::StringArray positional, assignments;
    int blockSize = 512;
    bool applyCuts = false, scan = false, allowTruncated = false, staticCuts = false, delta = false;
    double startSeconds = 0.0, hopSeconds = 0.0;

    for (int i = 0; i < args.size(); ++i)
    {
        // The option helpers take i by reference and move it onto the value, so the loop's own
        // increment then skips past it.
        const auto arg = args[i];
        if (arg == "--set")
            assignments.add (optionValue (args, i));
        else if (arg.startsWith ("--set="))
            assignments.add (arg.fromFirstOccurrenceOf ("=", false, false));
        else if (arg == "--block")
        {
            // The range test comes before the cast, so the int conversion cannot overflow; 512.5
            // fails because its floor is 512.
            const auto value = numberOption (args, i);
            if (value < 1 || value > 65536 || ! juce::exactlyEqual (value, std::floor (value)))
                throw CommandError ("--block expects a whole number of samples from 1 to 65536");
            blockSize = (int) value;
        }
        else if (arg == "--apply-cuts")
            applyCuts = true;
        else if (arg == "--static-cuts")
            staticCuts = true;
        else if (arg == "--start")
            startSeconds = numberOption (args, i);
        else if (arg == "--scan")
            scan = true;
        else if (arg == "--hop")
        {
            hopSeconds = numberOption (args, i);
            if (hopSeconds <= 0.0)
                throw CommandError ("--hop expects a positive number of seconds");
        }
        else if (arg == "--allow-truncated")
            allowTruncated = true;
        else if (arg == "--delta")
            delta = true;
        else if (arg.startsWith ("--"))
            throw unknownOption (arg, { "--set", "--block", "--apply-cuts", "--static-cuts", "--start", "--scan", "--hop", "--delta", "--allow-truncated", "--help" });
        else
            positional.add (arg);
    }
    if (positional.size() != 2)
        throw CommandError ("usage: tarnwell render IN OUT [--set ID=VALUE ...] [--block N] [--apply-cuts [--static-cuts] [--start SECONDS | --scan [--hop SECONDS]]] [--delta] [--allow-truncated]");
    if (scan && ! applyCuts)
        throw CommandError ("--scan in render goes with --apply-cuts");
    if (staticCuts && ! applyCuts)
        throw CommandError ("--static-cuts goes with --apply-cuts");

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto inFile = cwd.getChildFile (positional[0]);
    const auto outFile = cwd.getChildFile (positional[1]);
    // Commit moves the finished render onto the output path, which would replace the source if
    // both were one file.
    if (isSameFile (inFile, outFile))
        throw CommandError ("refusing to overwrite the input file " + inFile.getFullPathName());
    if (outFile.isDirectory())
        throw CommandError (outFile.getFullPathName() + " is a folder");

    // The source refuses anything but one or two channels, so the mono-or-stereo choice below
    // covers every case. With truncated input allowed, the length is what the file holds.
    AudioFileSource audio (inFile, allowTruncated);
    const auto numChannels = audio.getNumChannels();
    const auto numSamples = audio.getLength();

    TarnwellProcessor processor;
    const auto layout = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (layout);
    buses.outputBuses.add (layout);
    processor.setBusesLayout (buses);
    processor.setNonRealtime (true);
    processor.setProcessingPrecision (juce::AudioProcessor::doublePrecision);

    // Every parameter is set before prepareToPlay, so the render starts settled: nothing ramps.
    for (const auto& assignment : assignments)
        applyParameterAssignment (processor, assignment);

    // Analysis reads the unprocessed input, and its cuts are written after the --set assignments.
    // When none are found, the bands stay as they were.
    if (applyCuts)
    {
        // hardware_concurrency may return 0 when the count is unknown, hence the minimum of one
        // thread.
        auto proposals = scan ? proposalsFromScan (scanLikeThePlugin (audio, hopSeconds, (int) std::max (1u, std::thread::hardware_concurrency())))
                                    : analyseLikeThePlugin (audio, startSeconds).result;
        std::printf ("%s%s\n", headlineFor (proposals).toRawUTF8(), scan ? " (the most frequent across the file)" : "");
        if (staticCuts)
            for (auto& cut : proposals.cuts)
                cut.dynamic = false;
        if (proposals.numCuts > 0)
            processor.writeCutsToBands (proposals);
    }

    // What the EQ takes away, from the first sample: the delta is on before the processor is prepared.
    processor.deltaMonitoring = delta;
    processor.setRateAndBufferSizeDetails (audio.getSampleRate(), blockSize);
    processor.prepareToPlay (audio.getSampleRate(), blockSize);

    // Read, process and write a stretch at a time; the stretches are whole numbers of blocks,
    // so every block is the one a whole-file render would process.
    const auto stretch = blockSize * std::max (1, 65536 / blockSize);
    juce::AudioBuffer<double> buffer (numChannels, stretch);
    FloatWavWriter writer (outFile, audio.getSampleRate(), numChannels);
    juce::MidiBuffer midi;
    ProgressBar progress ("rendering");
    for (juce::int64 stretchStart = 0; stretchStart < numSamples; stretchStart += stretch)
    {
        // With 100000 samples and blocks of 512, the stretches are 65536 and 34464; the second
        // ends in a block of 160.
        const auto stretchLength = (int) std::min<juce::int64> (stretch, numSamples - stretchStart);
        audio.read (stretchStart, stretchLength, buffer);
        for (int start = 0; start < stretchLength; start += blockSize)
        {
            const auto length = std::min (blockSize, stretchLength - start);
            // This buffer refers to the stretch's memory without copying, so processing changes
            // the samples that are written afterwards.
            juce::AudioBuffer<double> block (buffer.getArrayOfWritePointers(), numChannels, start, length);
            processor.processBlock (block, midi);
        }
        writer.write (buffer, stretchLength);
        progress.update ((double) (stretchStart + stretchLength) / (double) numSamples);
    }
    progress.finish();
    processor.releaseResources();
    // An exception before this point destroys the writer uncommitted, which deletes the partial
    // file and leaves an existing output untouched.
    writer.commit();

    std::printf ("wrote %s (%d channel%s, %lld samples at %g Hz)\n", outFile.getFullPathName().toRawUTF8(), numChannels, numChannels == 1 ? "" : "s", (long long) numSamples, audio.getSampleRate());
    return 0;
}
} // namespace tarnwell::cli

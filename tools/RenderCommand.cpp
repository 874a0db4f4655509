#include "Commands.h"

#include <sys/stat.h>

namespace tarnwell::cli
{
namespace
{
    bool isSameFile (const juce::File& a, const juce::File& b)
    {
        if (a == b || a.getLinkedTarget() == b.getLinkedTarget())
            return true;
        if (! a.exists() || ! b.exists())
            return false;
        struct stat sa {}, sb {};
        return ::stat (a.getFullPathName().toRawUTF8(), &sa) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &sb) == 0
            && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    }

    double parseNumber (const juce::String& text, const juce::String& what)
    {
        if (const auto value = parseFiniteNumber (text))
            return *value;
        throw CommandError (what + " expects a number, got \"" + text + "\"");
    }
} // namespace

int runRender (const juce::StringArray& args)
{
    juce::StringArray positional, assignments;
    int blockSize = 512;
    bool applyCuts = false;
    double startSeconds = 0.0;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const auto next = [&]
        {
            if (i + 1 >= args.size())
                throw CommandError (arg + " needs a value");
            return args[++i];
        };

        if (arg == "--set")
            assignments.add (next());
        else if (arg.startsWith ("--set="))
            assignments.add (arg.fromFirstOccurrenceOf ("=", false, false));
        else if (arg == "--block")
        {
            const auto value = parseNumber (next(), "--block");
            if (value < 1 || value > 65536 || ! juce::exactlyEqual (value, std::floor (value)))
                throw CommandError ("--block expects a whole number of samples from 1 to 65536");
            blockSize = (int) value;
        }
        else if (arg == "--apply-cuts")
            applyCuts = true;
        else if (arg == "--start")
            startSeconds = parseNumber (next(), "--start");
        else if (arg.startsWith ("--"))
            throw CommandError ("unknown option " + arg);
        else
            positional.add (arg);
    }
    if (positional.size() != 2)
        throw CommandError ("usage: tarnwell render IN OUT [--set ID=VALUE ...] [--block N] [--apply-cuts [--start SECONDS]]");

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto inFile = cwd.getChildFile (positional[0]);
    const auto outFile = cwd.getChildFile (positional[1]);
    if (isSameFile (inFile, outFile))
        throw CommandError ("refusing to overwrite the input file " + inFile.getFullPathName());
    if (outFile.isDirectory())
        throw CommandError (outFile.getFullPathName() + " is a folder");

    const auto audio = readAudioFile (inFile);
    const auto numChannels = audio.samples.getNumChannels();
    const auto numSamples = audio.samples.getNumSamples();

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

    if (applyCuts)
    {
        const auto analysis = analyseLikeThePlugin (audio, startSeconds);
        std::printf ("%s\n", headlineFor (analysis.result).toRawUTF8());
        if (analysis.result.numCuts > 0)
            processor.writeCutsToBands (analysis.result);
    }

    processor.setRateAndBufferSizeDetails (audio.sampleRate, blockSize);
    processor.prepareToPlay (audio.sampleRate, blockSize);

    juce::AudioBuffer<double> output;
    output.makeCopyOf (audio.samples);
    juce::MidiBuffer midi;
    ProgressBar progress ("rendering");
    for (int start = 0; start < numSamples; start += blockSize)
    {
        const auto length = std::min (blockSize, numSamples - start);
        juce::AudioBuffer<double> block (output.getArrayOfWritePointers(), numChannels, start, length);
        processor.processBlock (block, midi);
        progress.update ((double) (start + length) / numSamples);
    }
    progress.finish();
    processor.releaseResources();

    writeFloatWav (outFile, output, audio.sampleRate);
    std::printf ("wrote %s (%d channel%s, %d samples at %g Hz)\n", outFile.getFullPathName().toRawUTF8(),
                 numChannels, numChannels == 1 ? "" : "s", numSamples, audio.sampleRate);
    return 0;
}
} // namespace tarnwell::cli

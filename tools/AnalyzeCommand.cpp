#include "Commands.h"

namespace tarnwell::cli
{
FileAnalysis analyseLikeThePlugin (const AudioFileData& audio, double startSeconds)
{
    FileAnalysis analysis;
    analysis.analysisRate = pluginRateFor (audio.sampleRate);
    const auto captureLength = (int) std::ceil (8.0 * analysis.analysisRate);
    if (startSeconds < 0.0)
        throw CommandError ("--start must not be negative");

    const auto first = (int) std::llround (startSeconds * audio.sampleRate);
    const auto available = audio.samples.getNumSamples() - first;
    if (available < captureLength)
        throw CommandError ("the capture never completes: the plug-in records " + juce::String (captureLength)
                                + " samples (8 seconds at " + juce::String (analysis.analysisRate) + " Hz) but the file holds "
                                + juce::String (std::max (0, available)) + " from " + juce::String (startSeconds)
                                + " s on; in the plug-in the analysis would stay LISTENING",
                            3);

    juce::AudioBuffer<float> capture (audio.samples.getNumChannels(), captureLength);
    for (int c = 0; c < capture.getNumChannels(); ++c)
        for (int i = 0; i < captureLength; ++i)
            capture.setSample (c, i, (float) sanitiseSample (audio.samples.getSample (c, first + i)));

    analysis.samplesAnalysed = captureLength;
    analysis.result = findResonances (capture, analysis.analysisRate, [] { return false; });
    return analysis;
}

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
    if (result.numCuts == 0)
        return "NO CLEAR RESONANCES FOUND";
    return juce::String (result.numCuts) + " CANDIDATE RESONANCES";
}

namespace
{
    // Nine significant digits bring a float back exactly.
    juce::String exactFloat (float value)
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%.9g", (double) value);
        return text;
    }
} // namespace

int runAnalyze (const juce::StringArray& args)
{
    juce::String path;
    double startSeconds = 0.0;
    bool json = false;
    for (int i = 0; i < args.size(); ++i)
    {
        if (args[i] == "--json")
            json = true;
        else if (args[i] == "--start")
        {
            if (i + 1 >= args.size())
                throw CommandError ("--start needs a value");
            const auto text = args[++i];
            const auto value = parseFiniteNumber (text);
            if (! value.has_value())
                throw CommandError ("--start expects a number of seconds, got \"" + text + "\"");
            startSeconds = *value;
        }
        else if (args[i].startsWith ("--"))
            throw CommandError ("unknown option " + args[i]);
        else if (path.isEmpty())
            path = args[i];
        else
            throw CommandError ("usage: tarnwell analyze FILE [--start SECONDS] [--json]");
    }
    if (path.isEmpty())
        throw CommandError ("usage: tarnwell analyze FILE [--start SECONDS] [--json]");

    const auto audio = readAudioFile (juce::File::getCurrentWorkingDirectory().getChildFile (path));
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
             << "  \"cuts\": [";
        for (int i = 0; i < result.numCuts; ++i)
        {
            const auto& cut = result.cuts[(size_t) i];
            text << (i == 0 ? "\n" : ",\n") << "    { \"frequencyHz\": " << exactFloat (cut.frequencyHz)
                 << ", \"gainDb\": " << exactFloat (cut.gainDb) << ", \"q\": " << exactFloat (cut.q)
                 << ", \"prominenceDb\": " << exactFloat (cut.prominenceDb) << " }";
        }
        text << (result.numCuts > 0 ? "\n  ]\n}\n" : "]\n}\n");
        std::printf ("%s", text.toRawUTF8());
        return 0;
    }

    std::printf ("%s\n", headlineFor (result).toRawUTF8());
    for (int i = 0; i < result.numCuts; ++i)
    {
        const auto& cut = result.cuts[(size_t) i];
        std::printf ("  band %d: %9.1f Hz  %6.2f dB  Q %5.2f  (prominence %.1f dB)\n", i + 1,
                     (double) cut.frequencyHz, (double) cut.gainDb, (double) cut.q, (double) cut.prominenceDb);
    }
    if (! result.enoughAudio)
        std::printf ("Keep audible playback running for eight seconds, then try again.\n");
    return 0;
}
} // namespace tarnwell::cli

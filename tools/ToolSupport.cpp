#include "ToolSupport.h"

#include <cstdio>
#include <unistd.h>

namespace tarnwell::cli
{
AudioFileData readAudioFile (const juce::File& file)
{
    if (! file.existsAsFile())
        throw CommandError ("cannot read " + file.getFullPathName() + ": no such file");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        throw CommandError ("cannot read " + file.getFullPathName() + ": not a WAV or AIFF file this program can decode");
    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw CommandError (file.getFileName() + " has " + juce::String (reader->numChannels)
                            + " channels; only mono and stereo files are supported");
    if (reader->lengthInSamples > std::numeric_limits<int>::max() || reader->sampleRate <= 0.0)
        throw CommandError (file.getFileName() + " is too long or has no valid sample rate");

    const auto length = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> floats ((int) reader->numChannels, length);
    if (! reader->read (&floats, 0, length, 0, true, true))
        throw CommandError ("cannot read the samples of " + file.getFullPathName());

    AudioFileData data;
    data.sampleRate = reader->sampleRate;
    data.samples.makeCopyOf (floats);
    return data;
}

void writeFloatWav (const juce::File& file, const juce::AudioBuffer<double>& samples, double sampleRate)
{
    const auto temporary = file.getSiblingFile ("." + file.getFileName() + ".partial-" + juce::String (juce::Random::getSystemRandom().nextInt64() & 0xffffff));
    {
        auto stream = temporary.createOutputStream();
        if (stream == nullptr)
            throw CommandError ("cannot write " + file.getFullPathName() + ": the folder is not writable");

        juce::WavAudioFormat wav;
        const std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, (unsigned int) samples.getNumChannels(), 32, {}, 0));
        if (writer == nullptr)
        {
            stream.reset();
            temporary.deleteFile();
            throw CommandError ("cannot create a WAV writer for " + file.getFullPathName());
        }
        stream.release(); // the writer owns it now

        juce::AudioBuffer<float> floats;
        floats.makeCopyOf (samples);
        if (! writer->writeFromAudioSampleBuffer (floats, 0, floats.getNumSamples()))
        {
            temporary.deleteFile();
            throw CommandError ("cannot write the samples of " + file.getFullPathName());
        }
    }
    if (! temporary.moveFileTo (file))
    {
        temporary.deleteFile();
        throw CommandError ("cannot move the rendered file into place at " + file.getFullPathName());
    }
}

double pluginRateFor (double hostRate)
{
    return juce::jlimit (8000.0, 384000.0, hostRate);
}

ProgressBar::ProgressBar (juce::String labelToShow)
    : label (std::move (labelToShow)), enabled (isatty (fileno (stderr)) != 0)
{
}

void ProgressBar::update (double fraction)
{
    if (! enabled)
        return;
    const auto percent = juce::jlimit (0, 100, (int) (fraction * 100.0));
    if (percent == lastShown)
        return;
    lastShown = percent;
    const auto filled = percent * 30 / 100;
    std::fprintf (stderr, "\r%s [%s%s] %3d%%", label.toRawUTF8(),
                  juce::String::repeatedString ("#", filled).toRawUTF8(),
                  juce::String::repeatedString ("-", 30 - filled).toRawUTF8(), percent);
    std::fflush (stderr);
}

void ProgressBar::finish()
{
    if (enabled && lastShown >= 0)
        std::fprintf (stderr, "\n");
}

void printWarning (const juce::String& message)
{
    std::fprintf (stderr, "tarnwell: warning: %s\n", message.toRawUTF8());
}

std::optional<double> parseFiniteNumber (const juce::String& text)
{
    const auto* start = text.toRawUTF8();
    char* end = nullptr;
    const auto value = std::strtod (start, &end);
    if (text.isEmpty() || end == start || *end != '\0' || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

void applyParameterAssignment (TarnwellProcessor& processor, const juce::String& assignment)
{
    const auto id = assignment.upToFirstOccurrenceOf ("=", false, false).trim();
    const auto valueText = assignment.fromFirstOccurrenceOf ("=", false, false).trim();
    auto* parameter = processor.parameters.getParameter (id);

    if (! assignment.containsChar ('=') || id.isEmpty())
        throw CommandError ("--set expects ID=VALUE, got \"" + assignment + "\"");
    if (parameter == nullptr)
    {
        juce::StringArray valid;
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                valid.add (ranged->getParameterID());
        throw CommandError ("unknown parameter \"" + id + "\"; valid identifiers: " + valid.joinIntoString (", "));
    }

    const auto parsed = parseFiniteNumber (valueText);
    if (! parsed.has_value())
        throw CommandError ("the value of " + id + " is not a number: \"" + valueText + "\"");
    const auto value = *parsed;

    const auto& range = parameter->getNormalisableRange();
    const auto snapped = range.snapToLegalValue ((float) value);
    if (value < range.start || value > range.end)
        printWarning (id + " = " + valueText + " is outside " + juce::String (range.start) + " to "
                      + juce::String (range.end) + "; using " + juce::String (snapped));
    parameter->setValueNotifyingHost (range.convertTo0to1 (snapped));
}
} // namespace tarnwell::cli

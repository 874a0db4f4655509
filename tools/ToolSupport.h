#pragma once

#include "processor/TarnwellProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <stdexcept>

namespace tarnwell::cli
{
/** A failure that ends the command with a message and a non-zero exit. */
struct CommandError : std::runtime_error
{
    explicit CommandError (const juce::String& message, int code = 1)
        : std::runtime_error (message.toStdString()), exitCode (code) {}
    int exitCode;
};

/** A WAV or AIFF file, mono or stereo, opened for reading in pieces, so that memory does not
    grow with the file. Its length is what the file really holds. */
class AudioFileSource
{
public:
    /** Throws CommandError naming what is wrong: no such file, a folder, unreadable, not a
        supported format, an unsupported channel count, or a file that holds fewer samples than
        its header declares (unless allowTruncated, which then reads only what is there). */
    explicit AudioFileSource (const juce::File& file, bool allowTruncated = false);

    /** The same checks and reading for a file's bytes already in memory, named in messages as
        name. The bytes must outlive the source. */
    AudioFileSource (const juce::String& name, const void* data, size_t size, bool allowTruncated = false);

    int getNumChannels() const noexcept { return numChannels; }
    double getSampleRate() const noexcept { return sampleRate; }
    juce::int64 getLength() const noexcept { return length; }

    /** Frames [start, start + count) as doubles, into the first count samples of destination. */
    void read (juce::int64 start, int count, juce::AudioBuffer<double>& destination);

private:
    using StreamOpener = std::function<std::unique_ptr<juce::InputStream>()>;
    void open (const StreamOpener& openStream, bool allowTruncated);

    juce::String name, fullName;
    std::unique_ptr<juce::AudioFormatReader> reader;
    int numChannels = 0;
    double sampleRate = 0.0;
    juce::int64 length = 0;
    juce::AudioBuffer<float> floats;
};

/** How many whole frames a WAV or AIFF stream holds after its header, or nothing when its
    chunks cannot be followed. */
std::optional<juce::int64> framesPresentIn (juce::InputStream& in, int numChannels, int bitsPerSample);

/** The number of frames an AIFF stream's header declares, limited by its sound-data chunk as the
    framework's reader limits it; nothing for other formats or when no data chunk is found. */
std::optional<juce::int64> aiffDeclaredFramesIn (juce::InputStream& in);

/** A 32-bit float WAV written in pieces to a temporary file beside the target and renamed into
    place by commit(); nothing is left behind when it is destroyed before that. */
class FloatWavWriter
{
public:
    FloatWavWriter (const juce::File& target, double sampleRate, int numChannels);
    ~FloatWavWriter();

    /** Appends the first count frames of samples. */
    void write (const juce::AudioBuffer<double>& samples, int count);
    void commit();

private:
    juce::File target, temporary;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::AudioBuffer<float> floats;
};

/** The sample rate the plug-in would analyse and equalise at for this host rate. */
double pluginRateFor (double hostRate);

/** Text progress on a terminal; silent when stderr is not one. */
class ProgressBar
{
public:
    explicit ProgressBar (juce::String label);
    void update (double fraction);
    void finish();

private:
    juce::String label;
    bool enabled;
    int lastShown = -1;
};

void printWarning (const juce::String& message);

/** The error for an option a command does not know, naming the ones it does. */
CommandError unknownOption (const juce::String& option, const juce::StringArray& validOptions);

/** The whole text as a finite number, or nothing. */
std::optional<double> parseFiniteNumber (const juce::String& text);

/** The value after the option at args[i], moving i onto it; throws when there is none. */
juce::String optionValue (const juce::StringArray& args, int& i);

/** The value after the option at args[i] as a finite number; throws naming the option otherwise. */
double numberOption (const juce::StringArray& args, int& i);

/** Parses "ID=VALUE" onto the processor's parameters as a host would set them: snapped to the
    range, with a warning when the value had to move. */
void applyParameterAssignment (TarnwellProcessor& processor, const juce::String& assignment);
} // namespace tarnwell::cli

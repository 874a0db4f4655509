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

/** A whole audio file in memory, as double samples. */
struct AudioFileData
{
    juce::AudioBuffer<double> samples;
    double sampleRate = 0.0;
};

/** Reads WAV or AIFF, mono or stereo. Throws CommandError with a clear message otherwise. */
AudioFileData readAudioFile (const juce::File& file);

/** Writes 32-bit float WAV through a temporary file beside the target, renamed on success. */
void writeFloatWav (const juce::File& file, const juce::AudioBuffer<double>& samples, double sampleRate);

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

/** The whole text as a finite number, or nothing. */
std::optional<double> parseFiniteNumber (const juce::String& text);

/** Parses "ID=VALUE" onto the processor's parameters as a host would set them: snapped to the
    range, with a warning when the value had to move. */
void applyParameterAssignment (TarnwellProcessor& processor, const juce::String& assignment);
} // namespace tarnwell::cli

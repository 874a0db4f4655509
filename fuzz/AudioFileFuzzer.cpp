// Feeds each input to the command-line program's reading path as a WAV or AIFF file: the same
// opening checks, chunk walk and truncation handling that render and analyze use, then decodes
// every stretch a render would read and the window an analysis would capture. Whatever the
// bytes, the file must either open with a sane length and decode, or be refused with a message;
// nothing may be read outside the input. The detection itself has a fuzzer of its own
// (AnalysisFuzzer.cpp), so that this one stays cheap enough for many inputs a second.
#include "Commands.h"
#include "FuzzSupport.h"

#include <cstdint>

using namespace tarnwell;
using namespace tarnwell::cli;
using tarnwell::fuzz::require;

namespace
{
void requireClearMessage (const CommandError& error)
{
    require (juce::String (error.what()).isNotEmpty() && error.exitCode != 0, "an error without a message or exit code");
}

void decode (AudioFileSource& audio, std::size_t inputSize)
{
    require (audio.getNumChannels() >= 1 && audio.getNumChannels() <= 2, "channel count passed the checks");
    require (std::isfinite (audio.getSampleRate()) && audio.getSampleRate() > 0.0, "sample rate passed the checks");
    const auto length = audio.getLength();
    require (length >= 0, [&]
             { return "negative length " + juce::String (length); });
    // Whatever the header says, what is read comes from the bytes that are there.
    require (length <= (juce::int64) inputSize, [&]
             { return "length " + juce::String (length) + " beyond the " + juce::String ((juce::int64) inputSize) + " bytes of the file"; });

    // The stretches a render reads, in its stretch size.
    constexpr int stretch = 65536;
    juce::AudioBuffer<double> samples (audio.getNumChannels(), stretch);
    for (juce::int64 start = 0; start < length; start += stretch)
    {
        const auto count = (int) std::min<juce::int64> (stretch, length - start);
        audio.read (start, count, samples);
    }

    // The window an analysis captures, when the file holds one.
    const auto captureLength = captureLengthFor (audio);
    if (length >= captureLength)
    {
        juce::AudioBuffer<double> capture (audio.getNumChannels(), captureLength);
        audio.read (0, captureLength, capture);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    tarnwell::fuzz::startInput();

    for (const auto allowTruncated : { false, true })
    {
        try
        {
            AudioFileSource audio ("input.wav", data, size, allowTruncated);
            decode (audio, size);
            break;
        }
        catch (const CommandError& error)
        {
            requireClearMessage (error);
            if (! juce::String (error.what()).contains ("is truncated"))
                break;
            require (! allowTruncated, "--allow-truncated still refused a truncated file");
        }
    }
    return 0;
}

// Feeds each input to the command-line program's reading path as a WAV or AIFF file: the same
// opening checks, truncation handling and capture window that `tarnwell analyze` uses. Whatever
// the bytes, it must either analyse or end with a message, and never read outside the input.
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

void checkAnalysis (const FileAnalysis& analysis)
{
    require (analysis.result.numCuts >= 0 && analysis.result.numCuts <= (int) analysis.result.cuts.size(), "cut count out of range");
    for (int i = 0; i < analysis.result.numCuts; ++i)
    {
        const auto& cut = analysis.result.cuts[(size_t) i];
        require (std::isfinite (cut.frequencyHz) && cut.frequencyHz > 0.0f && cut.frequencyHz < analysis.analysisRate / 2,
                 "cut frequency " + juce::String (cut.frequencyHz));
        require (std::isfinite (cut.gainDb) && std::isfinite (cut.q) && cut.q > 0.0f, "cut gain or Q not finite");
    }
}

void analyse (AudioFileSource& audio)
{
    require (audio.getNumChannels() >= 1 && audio.getNumChannels() <= 2, "channel count passed the checks");
    require (std::isfinite (audio.getSampleRate()) && audio.getSampleRate() > 0.0, "sample rate passed the checks");
    require (audio.getLength() >= 0, "negative length");

    // The stretches a render reads first and last, then the capture the analysis takes.
    juce::AudioBuffer<double> stretch (audio.getNumChannels(), 4096);
    const auto firstCount = (int) std::min<juce::int64> (4096, audio.getLength());
    audio.read (0, firstCount, stretch);
    audio.read (audio.getLength() - firstCount, firstCount, stretch);

    try
    {
        checkAnalysis (analyseLikeThePlugin (audio, 0.0));
    }
    catch (const CommandError& error)
    {
        requireClearMessage (error);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    tarnwell::fuzz::initialiseJuceOnce();

    for (const auto allowTruncated : { false, true })
    {
        try
        {
            AudioFileSource audio ("input.wav", data, size, allowTruncated);
            analyse (audio);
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

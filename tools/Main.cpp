// tarnwell: renders and analyses audio files through the plug-in's own processor.
#include "Commands.h"

namespace
{
const char* const usage = "usage:\n"
                          "  tarnwell render IN OUT [--set ID=VALUE ...] [--block N] [--apply-cuts [--start SECONDS | --scan [--hop SECONDS]]]\n"
                          "                         [--allow-truncated]\n"
                          "  tarnwell analyze FILE [--start SECONDS] [--json] [--allow-truncated]\n"
                          "  tarnwell analyze FILE --scan [--hop SECONDS] [--workers N] [--json] [--allow-truncated]\n"
                          "  tarnwell demo OUT\n"
                          "  tarnwell snapshot DIR [--scale S]\n";
}

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceSystem;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.isEmpty() || args[0] == "--help" || args[0] == "-h")
    {
        std::fputs (usage, args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? 2 : 0;
    }

    const auto command = args[0];
    args.remove (0);
    try
    {
        if (command == "render")
            return tarnwell::cli::runRender (args);
        if (command == "analyze")
            return tarnwell::cli::runAnalyze (args);
        if (command == "demo")
            return tarnwell::cli::runDemo (args);
        if (command == "snapshot")
            return tarnwell::cli::runSnapshot (args);
        std::fprintf (stderr, "tarnwell: unknown command \"%s\"\n%s", command.toRawUTF8(), usage);
        return 2;
    }
    catch (const tarnwell::cli::CommandError& error)
    {
        std::fprintf (stderr, "tarnwell: %s\n", error.what());
        return error.exitCode;
    }
    catch (const std::exception& error)
    {
        std::fprintf (stderr, "tarnwell: %s\n", error.what());
        return 1;
    }
}

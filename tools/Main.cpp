// tarnwell: renders and analyses audio files through the plug-in's own processor.
#include "Commands.h"

namespace
{
// Goes to stdout when help is asked for, and to stderr when the command is absent or unknown. It
// is kept by hand, apart from commandHelp and the option parsing, so a changed option has to be
// changed in each.
const char* const usage = "usage:\n"
                          "  tarnwell render IN OUT [--set ID=VALUE ...] [--block N] [--apply-cuts [--start SECONDS | --scan [--hop SECONDS]]] [--delta]\n"
                          "                         [--allow-truncated]\n"
                          "  tarnwell analyze FILE [--start SECONDS] [--json] [--allow-truncated]\n"
                          "  tarnwell analyze FILE --scan [--hop SECONDS] [--workers N] [--json] [--allow-truncated]\n"
                          "  tarnwell demo OUT [--seconds S] [--rate HZ]\n"
                          "  tarnwell snapshot DIR [--scale S]\n"
                          "tarnwell COMMAND --help describes a command's options.\n";

// One command's help: main compares name with the first argument and prints text as it stands.
struct CommandHelp
{
    const char* name;
    const char* text;
};

// Each name must match a string in main's dispatch. A command without an entry here would have its
// --help passed on to its run function as an ordinary argument. The ranges and defaults in the
// text are copies: those for demo, such as 1 to 86400 seconds, repeat the limits and starting
// values in runDemo and must change with them.
const CommandHelp commandHelp[] = {
    { "render", "tarnwell render IN OUT [options]\n"
                "  Processes IN through Tarnwell exactly as a host would and writes OUT as 32-bit float WAV.\n"
                "  The input is never changed; OUT appears only when it is complete.\n"
                "  --set ID=VALUE     set a parameter: band1Freq..band4Freq (Hz), band1Gain.. (dB), band1Q.., band1On.. (1 or 0),\n"
                "                     output (dB), bypass (1 or 0), band1Dyn.. (1 or 0: the band cuts only while its\n"
                "                     resonance rings), band1Thresh.. (dB: where a dynamic band begins to cut); values\n"
                "                     outside a range are snapped, with a warning\n"
                "  --block N          host block size, 1 to 65536 samples (default 512)\n"
                "  --apply-cuts       analyse first, as ANALYZE would, and write the proposals into the bands, each\n"
                "                     dynamic or static as the analysis learned it\n"
                "  --static-cuts      with --apply-cuts: make every applied cut static\n"
                "  --start SECONDS    with --apply-cuts: where the eight-second capture starts (default 0)\n"
                "  --scan             with --apply-cuts: scan the whole file and apply the four most frequent resonances\n"
                "  --hop SECONDS      with --scan: distance between capture windows (default: the window length)\n"
                "  --delta            write what the EQ takes away (the input minus the output) instead of the output:\n"
                "                     what the bands remove, or with --apply-cuts what the proposals remove\n"
                "  --allow-truncated  process the part of a file cut short that is there, instead of refusing it\n" },
    { "analyze", "tarnwell analyze FILE [options]\n"
                 "  Reports what the plug-in's ANALYZE would propose for eight seconds of FILE, and for each cut\n"
                 "  whether it should be dynamic, its threshold and the levels its band had while the resonance\n"
                 "  rang and while it did not.\n"
                 "  --start SECONDS    where the capture starts (default 0)\n"
                 "  --scan             analyse successive windows across the whole file and summarise recurring resonances\n"
                 "  --hop SECONDS      with --scan: distance between windows (default: the window length)\n"
                 "  --workers N        with --scan: parallel workers, 1 to 256 (default: the number of cores)\n"
                 "  --json             print JSON instead of text\n"
                 "  --allow-truncated  analyse the part of a file cut short that is there, instead of refusing it\n" },
    { "demo", "tarnwell demo OUT [options]\n"
              "  Writes stereo pink noise with resonances at 310, 1250 and 4100 Hz as 32-bit float WAV.\n"
              "  --seconds S        length, 1 to 86400 seconds (default 10)\n"
              "  --rate HZ          sample rate, 8000 to 384000 (default 48000)\n" },
    { "snapshot", "tarnwell snapshot DIR [options]\n"
                  "  Paints the editor, playing the demo signal, to PNG files in DIR: ready, listening, candidates,\n"
                  "  cuts applied, auditioning and the About card. Needs no display.\n"
                  "  --scale S          window scale, 0.9 to 1.5 (default 1)\n" },
};
} // namespace

int main (int argc, char** argv)
{
    // Sets up JUCE's message manager for the whole run and shuts it down on leaving main. As the
    // first local it is destroyed last, after the argument strings and whatever the command made
    // on the stack.
    const juce::ScopedJuceInitialiser_GUI juceSystem;

    juce::StringArray args;
    // Skips argv[0], the program's name. The bytes are decoded as UTF-8 explicitly because
    // juce::String's plain char constructor expects ASCII, which would spoil file names with
    // accents.
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // Help that was asked for is a success, with exit code 0. No arguments at all is a usage
    // error, with code 2 and the text on stderr, so that a script reading stdout gets nothing.
    if (args.isEmpty() || args[0] == "--help" || args[0] == "-h")
    {
        std::fputs (usage, args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? 2 : 0;
    }

    // Copied before the removal, which shifts the rest down: for "demo out.wav --rate 44100" the
    // command receives "out.wav" as its argument 0.
    const auto command = args[0];
    args.remove (0);
    // Help is looked for anywhere among the arguments and before the command runs, so "demo
    // out.wav --help" prints the text and writes no file. An unknown command matches no entry, and
    // even with --help it goes on to the error below.
    for (const auto& help : commandHelp)
        if (command == help.name && (args.contains ("--help") || args.contains ("-h")))
        {
            std::fputs (help.text, stdout);
            return 0;
        }

    // The run functions report failure by throwing as well as by their return value, and both end
    // up as the exit code here. A CommandError brings its own code; another std::exception gives
    // 1.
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
        // Reached only when no command matched, since each branch above returns. The code is 2, as
        // for a call without arguments.
        std::fprintf (stderr, "tarnwell: unknown command \"%s\"; the commands are render, analyze, demo and snapshot\n%s", command.toRawUTF8(), usage);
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

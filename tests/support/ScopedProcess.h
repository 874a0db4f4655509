#pragma once

// A program started by a test, with its own environment additions and output file. It dies with
// the test process (even when a timeout kills the test) and is stopped when it goes out of scope.
#include <juce_core/juce_core.h>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tarnwell::test
{
class ScopedProcess
{
public:
    ScopedProcess (const juce::StringArray& arguments, const juce::StringArray& environmentAdditions, const juce::File& output)
    {
        // Everything the child needs is made before the fork: only async-signal-safe calls after it.
        std::vector<std::string> args, env;
        for (const auto& a : arguments)
            args.push_back (a.toStdString());
        for (char** e = environ; *e != nullptr; ++e)
        {
            if (! containsKey (environmentAdditions, juce::String (*e).upToFirstOccurrenceOf ("=", false, false)))
                env.push_back (*e);
        }
        for (const auto& e : environmentAdditions)
            env.push_back (e.toStdString());
        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back (a.data());
        argv.push_back (nullptr);
        for (auto& e : env)
            envp.push_back (e.data());
        envp.push_back (nullptr);
        const auto outputPath = output.getFullPathName().toStdString();
        const auto parent = getpid();

        pid = fork();
        if (pid == 0)
        {
            prctl (PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit (126);
            setpgid (0, 0);
            const auto fd = open (outputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (fd >= 0)
            {
                dup2 (fd, 1);
                dup2 (fd, 2);
            }
            execvpe (argv[0], argv.data(), envp.data());
            _exit (127);
        }
    }

    ~ScopedProcess() { stop(); }

    bool isRunning()
    {
        if (pid <= 0)
            return false;
        int status = 0;
        if (waitpid (pid, &status, WNOHANG) == pid)
        {
            exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            pid = -1;
            return false;
        }
        return true;
    }

    /** Waits up to the given time for the program to end by itself. */
    bool waitForExit (int milliseconds)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        while (isRunning())
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;
            juce::Thread::sleep (20);
        }
        return true;
    }

    void stop()
    {
        if (! isRunning())
            return;
        kill (-pid, SIGTERM);
        if (! waitForExit (3000))
        {
            kill (-pid, SIGKILL);
            waitForExit (3000);
        }
    }

    int getExitStatus() const { return exitStatus; }

    /** The processor time the running process has used so far, user and system, in seconds;
        negative when it cannot be read. */
    double cpuSecondsUsed() const
    {
        const auto stat = juce::File ("/proc/" + juce::String ((int) pid) + "/stat").loadFileAsString();
        // The fields after the program's name, which stands in parentheses and may hold spaces:
        // the state first, user time 12th and system time 13th.
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", "");
        if (fields.size() < 13)
            return -1.0;
        return (double) (fields[11].getLargeIntValue() + fields[12].getLargeIntValue()) / (double) sysconf (_SC_CLK_TCK);
    }

private:
    static bool containsKey (const juce::StringArray& additions, const juce::String& key)
    {
        for (const auto& a : additions)
            if (a.upToFirstOccurrenceOf ("=", false, false) == key)
                return true;
        return false;
    }

    pid_t pid = -1;
    int exitStatus = -1;
};

/** Runs a program to its end (at most the given time) and returns what it printed. */
inline juce::String runToEnd (const juce::StringArray& arguments, const juce::StringArray& environmentAdditions,
                              const juce::File& scratch, int milliseconds = 10000)
{
    const auto output = scratch.getNonexistentChildFile ("run", ".txt");
    {
        ScopedProcess process (arguments, environmentAdditions, output);
        process.waitForExit (milliseconds);
    }
    const auto text = output.loadFileAsString();
    output.deleteFile();
    return text;
}
} // namespace tarnwell::test

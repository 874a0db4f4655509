// Every test binary runs with JUCE's message and GUI system initialised on the main thread,
// so parameter trees, timers, components and hosted plug-ins behave as they do in a host.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#if TARNWELL_TEST_X11
 #include <X11/Xlib.h>
 #include <cstdio>

namespace
{
// A test binary is no JUCEApplication, so nothing else installs these: without a handler the
// first harmless error of a window on a bare X server would end the process.
int logXError (Display* display, XErrorEvent* event)
{
    // Embedding a plug-in view asks after windows that come and go: say so a few times only.
    static int logged = 0;
    if (++logged > 3)
        return 0;
    char text[256] {};
    XGetErrorText (display, event->error_code, text, (int) sizeof (text));
    std::fprintf (stderr, "X error (ignored): %s, request %d\n", text, (int) event->request_code);
    return 0;
}
} // namespace
#endif

int main (int argc, char** argv)
{
#if TARNWELL_TEST_X11
    XInitThreads();
    XSetErrorHandler (logXError);
#endif
    testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juceSystem;
    return RUN_ALL_TESTS();
}

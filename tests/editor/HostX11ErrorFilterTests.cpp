// The filter that keeps X errors on the framework's own connection away from the host's handler,
// checked with real X errors: a query of the window tree about a window that no longer exists,
// the request that killed Ardour when it destroyed the editor's window first.
// The framework's X window system and its X symbols, which it declares only on request.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "editor/HostX11ErrorFilter.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
 #include <X11/Xproto.h>

namespace tarnwell
{
namespace
{
    /** Stands in for GTK's handler, which ends the host on an error it did not expect. */
    struct HostHandler
    {
        static int record (::Display* display, XErrorEvent* event)
        {
            errors.push_back ({ display, event->request_code, event->error_code });
            return 0;
        }

        struct Error
        {
            ::Display* display;
            unsigned char request, code;
        };
        static inline std::vector<Error> errors;
    };

    int anotherHandler (::Display*, XErrorEvent*) { return 0; }

    /** Asks the server about a window that it has just destroyed, and waits for the answer. */
    void queryTreeOfADestroyedWindow (::Display* display)
    {
        auto* x = juce::X11Symbols::getInstance();
        const auto root = x->xRootWindow (display, x->xDefaultScreen (display));
        const auto window = x->xCreateWindow (display, root, 0, 0, 10, 10, 0, CopyFromParent, InputOutput, nullptr, 0, nullptr);
        x->xDestroyWindow (display, window);
        ::Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned int numChildren = 0;
        x->xQueryTree (display, window, &rootReturn, &parent, &children, &numChildren);
        x->xSync (display, False);
    }

    ::Display* frameworkDisplay()
    {
        auto* windowSystem = juce::XWindowSystem::getInstance();
        return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    }
} // namespace

TEST (HostX11ErrorFilter, KeepsTheFrameworksErrorsFromTheHostAndPassesOnTheRest)
{
    auto* display = frameworkDisplay();
    if (display == nullptr)
        GTEST_SKIP() << "no X display";
    auto* x = juce::X11Symbols::getInstance();
    auto* otherDisplay = x->xOpenDisplay (nullptr);
    ASSERT_NE (otherDisplay, nullptr);

    const auto before = x->xSetErrorHandler (HostHandler::record);
    HostHandler::errors.clear();

    // Without the filter the host sees the error: this is what ended Ardour.
    queryTreeOfADestroyedWindow (display);
    ASSERT_EQ (HostHandler::errors.size(), 1u);
    EXPECT_EQ (HostHandler::errors[0].request, X_QueryTree);
    EXPECT_EQ (HostHandler::errors[0].code, BadWindow);
    HostHandler::errors.clear();

    {
        HostX11ErrorFilter outer;
        HostX11ErrorFilter inner; // a second editor
        EXPECT_TRUE (HostX11ErrorFilter::isInstalled());

        queryTreeOfADestroyedWindow (display);
        EXPECT_TRUE (HostHandler::errors.empty()) << "the framework's error reached the host";

        // Errors on the host's own connections still reach the host's handler.
        queryTreeOfADestroyedWindow (otherDisplay);
        ASSERT_EQ (HostHandler::errors.size(), 1u);
        EXPECT_EQ (HostHandler::errors[0].display, otherDisplay);
        HostHandler::errors.clear();
    }

    // The last filter puts the host's handler back.
    EXPECT_FALSE (HostX11ErrorFilter::isInstalled());
    EXPECT_EQ (x->xSetErrorHandler (HostHandler::record), HostHandler::record);

    // A handler installed over the filter stays when the filter goes.
    {
        HostX11ErrorFilter filter;
        x->xSetErrorHandler (anotherHandler);
    }
    EXPECT_EQ (x->xSetErrorHandler (before), anotherHandler);
    x->xCloseDisplay (otherDisplay);
}
} // namespace tarnwell
#endif

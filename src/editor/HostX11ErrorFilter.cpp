// The framework's X window system and its X symbols, which it declares only on request.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "editor/HostX11ErrorFilter.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarnwell
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
    using ErrorHandler = int (*) (::Display*, XErrorEvent*);

    // Kept after the last filter goes: a handler installed after ours may still pass errors on.
    std::atomic<::Display*> frameworkDisplay { nullptr };
    std::atomic<ErrorHandler> previousHandler { nullptr };
    // Counts active filters only; a plain int is enough on the message thread.
    int numFilters = 0;

    int filterError (::Display* display, XErrorEvent* event)
    {
        if (display == frameworkDisplay.load())
            return 0;

        // Loaded once, so the handler tested is the one called.
        if (auto* previous = previousHandler.load())
            return previous (display, event);

        return 0;
    }
} // namespace

HostX11ErrorFilter::HostX11ErrorFilter()
{
    if (juce::JUCEApplicationBase::isStandaloneApp())
        return;

    auto* windowSystem = juce::XWindowSystem::getInstance();
    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return;

    active = true;
    frameworkDisplay = windowSystem->getDisplay();

    if (numFilters++ == 0)
    {
        const auto previous = juce::X11Symbols::getInstance()->xSetErrorHandler (filterError);
        // If a later handler was left in place and then restored ours, filterError itself comes
        // back here; storing it would make the filter call itself without end.
        if (previous != filterError)
            previousHandler = previous;
    }
}

HostX11ErrorFilter::~HostX11ErrorFilter()
{
    // An inactive filter was never counted. With two active ones, the first to go takes the count
    // from 2 to 1 and leaves the handler installed.
    if (! active || --numFilters > 0)
        return;

    auto* symbols = juce::X11Symbols::getInstance();
    // Xlib only reveals the current handler by replacing it, hence swap first, then undo if it was
    // not ours. A null previousHandler selects Xlib's default.
    const auto current = symbols->xSetErrorHandler (previousHandler.load());
    if (current != filterError)
        symbols->xSetErrorHandler (current);
}

bool HostX11ErrorFilter::isInstalled()
{
    auto* symbols = juce::X11Symbols::getInstance();
    // The same swap serves as a query here, and the next call undoes it.
    const auto current = symbols->xSetErrorHandler (filterError);
    symbols->xSetErrorHandler (current);
    return current == filterError;
}
#else
HostX11ErrorFilter::HostX11ErrorFilter() {}
HostX11ErrorFilter::~HostX11ErrorFilter() {}
bool HostX11ErrorFilter::isInstalled() { return false; }
#endif
} // namespace tarnwell

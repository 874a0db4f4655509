#pragma once

#include <juce_core/juce_core.h>

namespace tarnwell
{
/** Keeps X errors on the framework's own X connection away from the host's X error handler.

    In a plug-in the framework installs no X error handler of its own (it does so only in a
    standalone app), so an error on its connection reaches whatever handler the host installed,
    and GTK's handler ends the program on any error that it did not expect itself. The framework
    asks about windows that the host may already have destroyed: when a host tears down its
    editor window before telling the plug-in (Ardour's "Edit with generic controls", after a
    resize), the framework's queries of the window tree (XQueryTree) about the dead windows fail
    and the host died with a BadWindow error.

    While at least one filter exists, errors on the framework's connection are ignored, as the
    framework does in a standalone app, and every other error goes on to the handler that was in
    place before. The last filter to go puts that handler back, unless someone has replaced the
    filter in the meantime, in which case it leaves their handler alone (it still passes errors
    on). Message thread only; on platforms without X it does nothing. */
class HostX11ErrorFilter final
{
public:
    HostX11ErrorFilter();
    ~HostX11ErrorFilter();

    /** True while a filter is the process's X error handler (for tests). */
    static bool isInstalled();

private:
    bool active = false;

    JUCE_DECLARE_NON_COPYABLE (HostX11ErrorFilter)
};
} // namespace tarnwell

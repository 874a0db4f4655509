#pragma once

// Real input events and screen pictures through the test's own connection to the X server:
// the XTest extension moves the pointer, presses buttons and keys as a user's devices would.
#include <juce_graphics/juce_graphics.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace tarnwell::test
{
/** The test's own connection to the X server, for input events and the screenshot. */
struct XInput
{
    XInput() : display (XOpenDisplay (nullptr)) {}
    ~XInput()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    void moveTo (juce::Point<int> p) { XTestFakeMotionEvent (display, -1, p.x, p.y, CurrentTime), flush(); }
    void button (bool down) { XTestFakeButtonEvent (display, 1, down ? True : False, CurrentTime), flush(); }
    void key (KeySym symbol)
    {
        const auto code = XKeysymToKeycode (display, symbol);
        XTestFakeKeyEvent (display, code, True, CurrentTime);
        XTestFakeKeyEvent (display, code, False, CurrentTime);
        flush();
    }
    /** A key pressed while the modifier keys are held, as a user's chord (Ctrl+Z). */
    void chord (std::initializer_list<KeySym> modifiers, KeySym symbol)
    {
        for (auto modifier : modifiers)
            XTestFakeKeyEvent (display, XKeysymToKeycode (display, modifier), True, CurrentTime);
        key (symbol);
        for (auto modifier : modifiers)
            XTestFakeKeyEvent (display, XKeysymToKeycode (display, modifier), False, CurrentTime);
        flush();
    }
    void flush() { XFlush (display); }

    juce::Image grab (juce::Rectangle<int> area)
    {
        auto* shot = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(), (unsigned) area.getWidth(),
                                (unsigned) area.getHeight(), AllPlanes, ZPixmap);
        if (shot == nullptr)
            return {};
        juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto pixel = XGetPixel (shot, x, y);
                image.setPixelAt (x, y, juce::Colour ((juce::uint8) ((pixel >> 16) & 0xff), (juce::uint8) ((pixel >> 8) & 0xff), (juce::uint8) (pixel & 0xff)));
            }
        XDestroyImage (shot);
        return image;
    }

    /** The icon a window gives the window manager (_NET_WM_ICON: width, height, then ARGB
        pixels, each in a long); its first picture, or an invalid image when it gives none. */
    juce::Image windowIcon (Window window)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        const auto property = XInternAtom (display, "_NET_WM_ICON", False);
        if (XGetWindowProperty (display, window, property, 0, 1 << 20, False, XA_CARDINAL, &type, &format, &count, &remaining, &data) != Success
            || data == nullptr)
            return {};
        juce::Image icon;
        const auto* values = reinterpret_cast<const unsigned long*> (data);
        if (format == 32 && count >= 2 && values[0] > 0 && values[1] > 0 && count >= 2 + values[0] * values[1])
        {
            const auto width = (int) values[0], height = (int) values[1];
            icon = juce::Image (juce::Image::ARGB, width, height, true);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    icon.setPixelAt (x, y, juce::Colour ((juce::uint32) values[2 + (size_t) (y * width + x)]));
        }
        XFree (data);
        return icon;
    }

    /** The first top-level window with this title, or 0. */
    Window findWindow (const juce::String& title)
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
            return 0;
        for (unsigned int i = 0; i < count && found == 0; ++i)
        {
            // The framework stores titles as UTF-8 strings, which XFetchName does not return.
            XTextProperty name {};
            if (XGetWMName (display, children[i], &name) != 0 && name.value != nullptr)
            {
                if (title == juce::String::fromUTF8 ((const char*) name.value, (int) name.nitems))
                    found = children[i];
                XFree (name.value);
            }
        }
        if (children != nullptr)
            XFree (children);
        return found;
    }

    /** A window's area on the screen. */
    juce::Rectangle<int> screenBounds (Window window)
    {
        XWindowAttributes attributes {};
        XGetWindowAttributes (display, window, &attributes);
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child);
        return { x, y, attributes.width, attributes.height };
    }

    void click (juce::Point<int> at)
    {
        moveTo (at);
        button (true);
        button (false);
    }

    Display* display;
};

/** Writes a picture into the build folder's pictures, for a person to look at. */
inline void savePicture (const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::File (TARNWELL_TEST_PICTURES);
    folder.createDirectory();
    auto file = folder.getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

} // namespace tarnwell::test

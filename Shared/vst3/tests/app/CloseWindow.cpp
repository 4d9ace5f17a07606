// Asks a window to close as a window manager does when its close button is clicked (WM_DELETE_WINDOW): the
// tests' private X server runs no window manager, so no window there has a close button.
//   orvel_close_window WINDOW_ID
#include <X11/Xlib.h>
#include <cstdio>
#include <cstdlib>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: orvel_close_window WINDOW_ID\n");
        return 2;
    }
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::fprintf (stderr, "orvel_close_window: no display\n");
        return 1;
    }
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = (Window) std::strtoul (argv[1], nullptr, 0);
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent (display, event.xclient.window, False, NoEventMask, &event) != 0;
    XCloseDisplay (display);   // flushes the request
    return sent ? 0 : 1;
}

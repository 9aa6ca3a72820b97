// Which of SDL's window systems the launcher asks for in a desktop session that offers more than
// one, so that its window has a title bar and sharp text wherever it can.
//
// SDL 3.2 takes X11 through XWayland on every Wayland compositor that lacks the FIFO protocol,
// which a launcher that draws rarely gains nothing from: on a scaled Wayland desktop the window is
// then drawn at one pixel a point and enlarged (blurry). On Wayland, the window has a title bar
// when the compositor draws it (server-side decorations) or when libdecor draws it; where neither
// can, X11 through XWayland gets one from the desktop's window manager.
#pragma once

#include <string>

namespace plat {

// What the session offers, read once before SDL starts.
struct SessionFacts {
    bool driverSet = false;         // SDL_VIDEO_DRIVER is set: the user's choice always wins
    bool wayland = false;           // a Wayland compositor answered
    bool x11 = false;               // an X server is named (DISPLAY), XWayland on a Wayland desktop
    bool serverDecorations = false; // the compositor offers to draw window frames (xdg-decoration)
    bool libdecor = false; // libdecor and a plugin that draws frames can be loaded, and the
                           // compositor offers what they draw with
};

// What SDL is asked for.
// What SDL may do with libdecor on Wayland.
enum class Libdecor { Default, Prefer, Forbid };

struct VideoChoice {
    std::string driver;                    // SDL's video driver hint; empty: SDL decides
    Libdecor libdecor = Libdecor::Default; // Prefer: from the start; Forbid: never
    std::string note;                      // why the window will have no title bar, or empty
};

// The choice for a session: platform-independent, so that every case can be checked.
VideoChoice chooseVideo(const SessionFacts& facts);

// Reads the facts of this process's session (system-specific; nothing to choose on Windows).
SessionFacts readSession();

// Once SDL's video has started: a lost connection to the X server ends the launcher with
// lostMessage on standard error and exit code 1, instead of Xlib's own words and exit.
void watchWindowSystem(const char* lostMessage);
// Whether the connection to the Wayland compositor behind SDL's display pointer broke (the
// compositor ended); false for any other window system.
bool waylandConnectionBroken(void* waylandDisplay);

} // namespace plat

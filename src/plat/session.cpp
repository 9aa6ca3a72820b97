// The window system asked of SDL, from what the session offers (plat/session.h).
#include "plat/session.h"

namespace plat {

VideoChoice chooseVideo(const SessionFacts& facts) {
    VideoChoice choice;
    if (facts.driverSet || !facts.wayland) return choice;
    // With X11 as the second choice: should Wayland fail to start, SDL still opens the window.
    const char* const wayland = facts.x11 ? "wayland,x11" : "wayland";
    // SDL 3.2 switches to libdecor when the compositor asks for client-side frames, and does so
    // from inside its wait for the window's first configure event: the window then never shows
    // (cage asks that). So libdecor is either taken from the start, where it can draw (it asks
    // the compositor to draw the frame where it offers to, and draws it itself where not), or
    // never: without a plugin it draws nothing anyway.
    choice.libdecor = facts.libdecor ? Libdecor::Prefer : Libdecor::Forbid;
    if (facts.libdecor || facts.serverDecorations) {
        choice.driver = wayland;
    } else if (facts.x11) {
        choice.driver = "x11";
        choice.libdecor = Libdecor::Default;
    } else {
        choice.driver = wayland;
        choice.note =
            "the window has no title bar: this Wayland compositor draws no window frames, "
            "libdecor with a plugin that draws them is not installed, and there is no X "
            "server";
    }
    return choice;
}

} // namespace plat

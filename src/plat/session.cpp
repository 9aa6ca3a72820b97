// The window system asked of SDL, from what the session offers (plat/session.h).
#include "plat/session.h"

namespace plat {

VideoChoice chooseVideo(const SessionFacts& facts) {
    VideoChoice choice;
    if (facts.driverSet || !facts.wayland) return choice;
    // With X11 as the second choice: should Wayland fail to start, SDL still opens the window.
    const char* const wayland = facts.x11 ? "wayland,x11" : "wayland";
    if (facts.libdecor) {
        // libdecor asks the compositor to draw the frame where it offers to, and draws it itself
        // where not. Taken from the start: when SDL switches to it after the compositor has asked
        // for client-side frames, it does so inside its own wait for the window's first configure,
        // and under a compositor that asks that (cage) the window then never shows.
        choice.driver = wayland;
        choice.preferLibdecor = true;
    } else if (facts.serverDecorations) {
        choice.driver = wayland;
    } else if (facts.x11) {
        choice.driver = "x11";
    } else {
        choice.driver = wayland;
        choice.note =
            "the window has no title bar: this Wayland compositor draws no window frames, "
            "libdecor with a plugin that draws them is not installed, and there is no X server";
    }
    return choice;
}

} // namespace plat

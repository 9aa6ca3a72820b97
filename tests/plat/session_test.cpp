// The window system asked of SDL for each kind of session: a title bar wherever the compositor or
// libdecor can draw one, sharp text on a scaled Wayland desktop, the user's choice untouched.
#include "plat/session.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

using plat::Libdecor;

struct Case {
    const char* name;
    plat::SessionFacts facts; // driverSet, wayland, x11, serverDecorations, libdecor
    const char* driver;
    Libdecor libdecor;
    bool note;
};

const Case kCases[] = {
    {"the user's SDL_VIDEO_DRIVER wins",
     {true, true, true, false, false},
     "",
     Libdecor::Default,
     false},
    {"an X11 session is left to SDL",
     {false, false, true, false, false},
     "",
     Libdecor::Default,
     false},
    {"no window system at all is left to SDL", {}, "", Libdecor::Default, false},
    // KDE 5.27 and sway: frames drawn by the compositor, so Wayland and its pixel density.
    // libdecor is kept out: should the compositor ask for client-side frames after all (cage), SDL
    // would switch to it inside its wait for the first configure, and the window never shows.
    {"server-side frames, XWayland beside",
     {false, true, true, true, false},
     "wayland,x11",
     Libdecor::Forbid,
     false},
    {"server-side frames, Wayland alone",
     {false, true, false, true, false},
     "wayland",
     Libdecor::Forbid,
     false},
    // GNOME: no server-side frames, libdecor with its plugin draws them.
    {"libdecor draws, XWayland beside",
     {false, true, true, false, true},
     "wayland,x11",
     Libdecor::Prefer,
     false},
    // cage offers the decoration protocol and then asks for client-side frames: libdecor from
    // the start.
    {"libdecor and server-side frames",
     {false, true, true, true, true},
     "wayland,x11",
     Libdecor::Prefer,
     false},
    // GNOME without libdecor: XWayland, where the window manager draws the title bar.
    {"no frames on Wayland, XWayland beside",
     {false, true, true, false, false},
     "x11",
     Libdecor::Default,
     false},
    {"no frames anywhere: Wayland, and said why",
     {false, true, false, false, false},
     "wayland",
     Libdecor::Forbid,
     true},
};

class ChooseVideo : public ::testing::TestWithParam<Case> {};

TEST_P(ChooseVideo, AsksSdlForTheWindowSystemThatGivesATitleBar) {
    const Case& c = GetParam();
    const plat::VideoChoice choice = plat::chooseVideo(c.facts);
    EXPECT_EQ(choice.driver, c.driver);
    EXPECT_EQ(int(choice.libdecor), int(c.libdecor));
    EXPECT_EQ(!choice.note.empty(), c.note) << choice.note;
}

INSTANTIATE_TEST_SUITE_P(Sessions, ChooseVideo, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

} // namespace

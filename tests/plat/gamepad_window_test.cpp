// The real window under an X server, driven by an SDL virtual gamepad as a player on the couch
// would: a shoulder button to Settings, the D-pad and A to choose a size and the borderless
// window, B back to Play, What's new opened with A and closed with B. Each stage is checked in
// video.ini, in the launcher's state and in a screenshot of the frame.
#include "app/app.h"
#include "plat/clock.h"
#include "plat/env.h"
#include "plat/window.h"
#include "render/backdrop.h"
#include "render/canvas.h"
#include "render/frames.h"
#include "support/png_read.h"
#include "support/temp_dir.h"
#include "support/virtual_pad.h"
#include "support/xvfb_screen.h"
#include "ui/frame.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <vector>

namespace {

class GamepadWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (plat::getEnv("DISPLAY").empty()) GTEST_SKIP() << "no X server";
        // On a server of its own: another test's window would take the keyboard focus, and Dear
        // ImGui drops the keys and buttons of a frame that loses it.
        ASSERT_TRUE(display.alone()) << "no private X server";
        std::string error;
        ASSERT_TRUE(openWindow("QM Launcher test", 1120, 760, 1, error)) << error;
        ImGui::StyleColorsDark();
        ui::setupFontsAndStyle();
        app.screen = Screen::Ready;
        app.videoIni = dir.file("video.ini");
        app.launcherIni = dir.file("launcher.ini");
        app.whatsNewText = "### Added\n- Gamepads.\n";
        app.whatsNewVersion = "0.6.1";
        frames(2); // the gamepad subsystem starts after the first frame

        ASSERT_TRUE(pad.attach(error)) << error;
        frames(3);
        ASSERT_TRUE(ImGui::GetIO().BackendFlags & ImGuiBackendFlags_HasGamepad);
    }
    void TearDown() override {
        pad.detach();
        if (mainWindow) shutdownWindow();
    }

    // Passes of the frame loop: the game's end noticed, and nothing drawn while it owns the screen.
    void frames(int count, const std::string& screenshot = "") {
        for (int i = 0; i < count; ++i) {
            pollEvents();
            app.pollGame();
            if (app.gameOwnsScreen) {
                waitEvents(0.01);
                continue;
            }
            beginFrame();
            ui::drawBackground(0, false);
            ui::drawFrame(app);
            if (i == count - 1 && !screenshot.empty()) app.screenshotPath = dir.file(screenshot);
            endFrame(app.screenshotPath);
            app.screenshotPath.clear();
        }
    }
    void press(SDL_GamepadButton button) {
        // Held for one frame: frames drawn by software take long enough for a longer hold to
        // repeat.
        pad.set(button, true);
        frames(1);
        const bool seen = imguiSawPadButton();
        pad.set(button, false);
        frames(2);
        if (!seen) ADD_FAILURE() << "Dear ImGui never saw the pad's button " << int(button);
    }
    static bool imguiSawPadButton() {
        for (int k = ImGuiKey_GamepadStart; k <= ImGuiKey_GamepadR3; ++k)
            if (ImGui::IsKeyDown(ImGuiKey(k))) return true;
        return false;
    }
    static ImGuiID focus() { return GImGui->NavId; }
    static ImGuiID root(const char* label) {
        return ImGui::FindWindowByName("##root")->GetID(label);
    }
    // Presses the button until the focus is on the item; false when it never gets there.
    bool moveTo(SDL_GamepadButton button, const char* label) {
        for (int i = 0; i < 30 && focus() != root(label); ++i)
            press(button);
        return focus() == root(label);
    }
    VideoSettings saved() const {
        VideoSettings v;
        EXPECT_TRUE(loadVideoSettings(app.videoIni, v));
        return v;
    }
    // The screenshot's pixels, after checking it has the window's size.
    std::vector<unsigned char> shot(const std::string& name) {
        PngImage img = readStoredPng(dir.file(name));
        EXPECT_TRUE(img.ok) << name;
        int w = 0, h = 0;
        SDL_GetWindowSizeInPixels(mainWindow, &w, &h);
        EXPECT_EQ(int(img.width), w);
        EXPECT_EQ(int(img.height), h);
        return img.ok ? std::vector<unsigned char>(img.at(0, 0),
                                                   img.at(0, 0) + img.width * img.height * 3)
                      : std::vector<unsigned char>();
    }

    PrivateDisplay display; // first: the window closes before its server ends
    TempDir dir;
    App app;
    VirtualPad pad;
};

TEST_F(GamepadWindow, ShoulderDpadAAndBDriveTheLauncher) {
    frames(1, "play.png");
    const std::vector<unsigned char> play = shot("play.png");

    press(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER);
    ASSERT_EQ(app.tab, 1);
    EXPECT_EQ(focus(), root("Settings##tab1"));
    frames(1, "settings.png");
    EXPECT_NE(shot("settings.png"), play);

    // The size list is under the first of the window modes.
    ASSERT_TRUE(moveTo(SDL_GAMEPAD_BUTTON_DPAD_DOWN, "Borderless window##mode2"));
    ASSERT_TRUE(moveTo(SDL_GAMEPAD_BUTTON_DPAD_LEFT, "Windowed##mode0"));
    ASSERT_TRUE(moveTo(SDL_GAMEPAD_BUTTON_DPAD_DOWN, "##resolution"));
    press(SDL_GAMEPAD_BUTTON_SOUTH);
    press(SDL_GAMEPAD_BUTTON_DPAD_DOWN);
    press(SDL_GAMEPAD_BUTTON_SOUTH);
    EXPECT_EQ(saved().width, 640);
    EXPECT_EQ(saved().height, 480);
    ASSERT_TRUE(moveTo(SDL_GAMEPAD_BUTTON_DPAD_UP, "Windowed##mode0"));
    ASSERT_TRUE(moveTo(SDL_GAMEPAD_BUTTON_DPAD_RIGHT, "Borderless window##mode2"));
    press(SDL_GAMEPAD_BUTTON_SOUTH);
    EXPECT_EQ(saved().mode, "borderless");
    EXPECT_EQ(saved().width, 640);
    frames(1, "borderless.png");
    EXPECT_NE(shot("borderless.png"), shot("settings.png"));

    press(SDL_GAMEPAD_BUTTON_EAST);
    EXPECT_EQ(app.tab, 0);
    frames(1, "back.png");
    EXPECT_EQ(shot("back.png"), play) << "back on Play, the same frame as before";

    ASSERT_TRUE(moveTo(SDL_GAMEPAD_BUTTON_DPAD_DOWN, "What's new ›##whatsnew-footer"));
    press(SDL_GAMEPAD_BUTTON_SOUTH);
    EXPECT_TRUE(ImGui::IsPopupOpen("##whatsnew", ImGuiPopupFlags_AnyPopupId));
    frames(1, "whatsnew.png");
    EXPECT_NE(shot("whatsnew.png"), play);
    press(SDL_GAMEPAD_BUTTON_EAST);
    EXPECT_FALSE(ImGui::IsPopupOpen("##whatsnew", ImGuiPopupFlags_AnyPopupId));
}

// While the game owns the screen the launcher is hidden and holds no gamepad.
TEST_F(GamepadWindow, HiddenLauncherLetsGoOfTheGamepads) {
    hideMainWindow();
    EXPECT_FALSE(SDL_WasInit(SDL_INIT_GAMEPAD));
    showMainWindow();
    frames(3);
    EXPECT_TRUE(SDL_WasInit(SDL_INIT_GAMEPAD));
    press(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER);
    EXPECT_EQ(app.tab, 1) << "the gamepad works again once the launcher is back";
}

// Play, pressed as a player does, starts the game from inside a frame: the window hides in that
// frame, and neither that frame nor any later one while the game runs may make again the kept
// frame and the still layer that hiding let go.
TEST_F(GamepadWindow, PlayFromTheWindowHoldsNoDrawingBuffersWhileTheGameRuns) {
    app.gameExe = dir.file("qm");
    TempDir::writeTo(app.gameExe, "#!/bin/sh\nwhile [ ! -e \"$0.stop\" ]; do sleep 0.05; done\n");
    std::filesystem::permissions(app.gameExe, std::filesystem::perms::owner_all);
    app.gameElf = dir.file("SQMU_404.20");
    app.discIso = dir.file("disc.iso");
    TempDir::writeTo(app.gameElf, "elf");
    TempDir::writeTo(app.discIso, "iso");
    app.gameDir = dir.path();
    app.crashesDir = dir.file("crashes");
    // As after a build: the card's content changes, and Play takes the focus.
    app.screen = Screen::NoDisc;
    frames(2);
    app.screen = Screen::Ready;
    frames(4);
    ASSERT_TRUE(render::canvasHeld() && render::backdropHeld()) << "the window draws through both";

    press(SDL_GAMEPAD_BUTTON_SOUTH); // Play has the focus on the Ready screen
    ASSERT_TRUE(app.gameRunning) << app.gameStartError;
    frames(5);
    EXPECT_FALSE(render::canvasHeld()) << "the kept frame while the game runs";
    EXPECT_FALSE(render::backdropHeld()) << "the still layer while the game runs";

    TempDir::writeTo(app.gameExe + ".stop", "");
    for (const double guard = plat::now() + 60; app.gameRunning && plat::now() < guard;)
        frames(1);
    ASSERT_FALSE(app.gameRunning);
    frames(4);
    EXPECT_TRUE(render::canvasHeld() && render::backdropHeld()) << "both come back with the window";
}

// A stick or a trigger that moves inside the part Dear ImGui ignores must not wake the idle window
// (an event would) nor keep it drawing; a real move must still wake it.
TEST_F(GamepadWindow, OnlyMovesPastTheDeadZoneWakeTheIdleWindow) {
    struct Move {
        SDL_GamepadAxis axis;
        Sint16 value;
        bool wakes;
    };
    // In the pad's own units: a stick from -32768 to 32767, a trigger from 0 (released) to 32767.
    const Move moves[] = {
        {SDL_GAMEPAD_AXIS_LEFTX, 1200, false},         {SDL_GAMEPAD_AXIS_LEFTX, -7999, false},
        {SDL_GAMEPAD_AXIS_RIGHTY, 5000, false},        {SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 3000, false},
        {SDL_GAMEPAD_AXIS_LEFTY, 30000, true},         {SDL_GAMEPAD_AXIS_LEFTY, 0, false},
        {SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 32767, true}, {SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 0, false},
    };
    // The virtual device's triggers span the whole raw range, as a real pad's do.
    auto raw = [](const Move& m) {
        const bool trigger =
            m.axis == SDL_GAMEPAD_AXIS_LEFT_TRIGGER || m.axis == SDL_GAMEPAD_AXIS_RIGHT_TRIGGER;
        return Sint16(trigger ? int(m.value) * 2 - 32767 : int(m.value));
    };
    frames(6);
    ASSERT_TRUE(pictureSettled());
    for (const Move& m : moves) {
        const uint64_t before = presentedFrames();
        // Set as the device would, and read by the wait itself, as in the idle frame loop.
        SDL_SetJoystickVirtualAxis(pad.joystick, m.axis, raw(m));
        EXPECT_EQ(waitEvents(0.2), m.wakes) << "axis " << int(m.axis) << " at " << m.value;
        frames(1);
        if (!m.wakes) {
            EXPECT_TRUE(pictureSettled()) << "axis " << int(m.axis) << " at " << m.value;
            EXPECT_EQ(presentedFrames(), before);
        }
        frames(4);
    }
}

} // namespace

// Real frames in the launcher's own window (OpenGL, under Xvfb in the test runs), saved through
// its screenshot path into <build>/screenshots for people to look at, and read back.
#include "support/png_read.h"
#include "support/temp_dir.h"
#include "support/xvfb_screen.h"
#include "ui/card_states.h"
#include "ui/scene.h"

#include "app/app.h"
#include "plat/clock.h"
#include "plat/env.h"
#include "plat/fs.h"
#include "plat/present.h"
#include "plat/process.h"
#include "plat/window.h"
#include "render/backdrop.h"
#include "render/canvas.h"
#include "render/frames.h"
#include "ui/frame.h"
#include "ui/lang.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

namespace {

const char* const kChangelog =
    "### Added\n"
    "- **Rebuild** only builds what changed since the last build.\n"
    "- The Settings tab offers the window size the game opens with, including the monitor's own\n"
    "  size for a borderless window.\n"
    "\n"
    "### Fixed\n"
    "- A disc image on a network drive is no longer refused as `damaged`.\n"
    "- The launcher comes back in front when the game closes.\n";

struct Shot {
    std::string name;
    std::function<void(App&)> set;
};

std::string shotsDir() {
    return plat::joinPath(plat::parentDir(QM_BIN_DIR), "screenshots");
}

bool haveDisplay() {
    return !plat::getEnv("DISPLAY").empty() || !plat::getEnv("WAYLAND_DISPLAY").empty();
}

// The update check's result that the shots show (the real check never runs here).
UpdateCheckResult shotUpdate;

void drawOnce(App& app, double time, bool poll = true) {
    if (poll) pollEvents();
    app.frameTime = time;
    beginFrame();
    ui::drawBackground(app.frameTime, app.settings.motion);
    ui::drawFrame(app, shotUpdate);
    endFrame(app.screenshotPath);
    app.screenshotPath.clear();
}

// Opens the window (at the design size unless given), takes every shot (a few frames to settle,
// then one captured frame) and returns the window's size in pixels.
ImVec2 takeShots(App& app, float scale, const std::vector<Shot>& shots, int width = 1120,
                 int height = 760) {
    std::string error;
    EXPECT_TRUE(openWindow("QM Launcher", width, height, scale, error)) << error;
    if (!mainWindow) return {};
    ImGui::StyleColorsDark();
    ui::setupFontsAndStyle();
    double time = 0;
    for (const Shot& shot : shots) {
        shotUpdate = {};
        shot.set(app);
        for (int i = 0; i < 12; ++i)
            drawOnce(app, time += 1.0 / 60);
        app.screenshotPath = plat::joinPath(shotsDir(), std::string(shot.name) + ".png");
        drawOnce(app, time += 1.0 / 60);
    }
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(mainWindow, &w, &h);
    shutdownWindow();
    ui::french = false;
    return ImVec2(float(w), float(h));
}

// A picture with the background's gradient, light text and more than a handful of colours.
void expectAPicture(const std::string& name, ImVec2 size) {
    SCOPED_TRACE(name);
    const PngImage img = readStoredPng(plat::joinPath(shotsDir(), name + ".png"));
    ASSERT_TRUE(img.ok);
    EXPECT_EQ(img.width, unsigned(size.x));
    EXPECT_EQ(img.height, unsigned(size.y));
    std::set<uint32_t> colours;
    size_t light = 0;
    for (unsigned y = 0; y < img.height; y += 2)
        for (unsigned x = 0; x < img.width; x += 2) {
            const unsigned char* p = img.at(x, y);
            colours.insert(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
            if (p[0] > 200 && p[1] > 200 && p[2] > 200) ++light;
        }
    EXPECT_GT(colours.size(), 200u);
    EXPECT_GT(light, 200u) << "light text";
}

size_t differingPixels(const std::string& a, const std::string& b) {
    const PngImage x = readStoredPng(plat::joinPath(shotsDir(), a + ".png"));
    const PngImage y = readStoredPng(plat::joinPath(shotsDir(), b + ".png"));
    if (!x.ok || !y.ok || x.pixels.size() != y.pixels.size()) return 0;
    size_t n = 0;
    for (size_t i = 0; i < x.pixels.size(); i += x.channels)
        if (std::memcmp(&x.pixels[i], &y.pixels[i], x.channels) != 0) ++n;
    return n;
}

// A build 700 s in, in its sixth step; the elapsed time it shows counts from this call.
void showPreparing(App& a) {
    a.installState = 0;
    a.screen = Screen::Preparing;
    a.building = true;
    BuildProgress& p = a.progress;
    p.reset(a.clock() - 700);
    const StepState states[] = {StepState::Skipped, StepState::Done,    StepState::Done,
                                StepState::Done,    StepState::Skipped, StepState::Running,
                                StepState::Pending, StepState::Pending};
    for (size_t i = 0; i < p.steps.size(); ++i)
        p.steps[i].state = states[i];
    p.steps[2].seconds = 75;
    p.steps[3].seconds = 3725;
    p.steps[5].percent = 37;
    p.steps[5].startedAt = a.clock() - 400;
}

class UiScreenshots : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveDisplay()) GTEST_SKIP() << "no display (the test runs use Xvfb)";
        std::filesystem::create_directories(shotsDir());
        app.launcherIni = user.file("launcher.ini");
        app.videoIni = user.file("video.ini");
        app.releaseDir = user.path();
        app.settings.motion = false;             // the same picture at any time
        app.clock = clockStoppedAt(plat::now()); // the same build times at any time
        app.whatsNewText = kChangelog;
        app.whatsNewVersion = "0.6.1";
    }
    TempDir user;
    App app;
};

TEST_F(UiScreenshots, MainScreensInBothLanguages) {
    const std::vector<Shot> shots = {
        {"welcome-en", [](App&) {}},
        {"welcome-fr", [](App&) { ui::french = true; }},
        {"settings",
         [](App& a) {
             ui::french = false;
             a.screen = Screen::Ready;
             a.tab = 1;
             a.video.exists = true;
         }},
        {"refused",
         [](App& a) {
             a.screen = Screen::NoDisc;
             a.tab = 0;
             a.discMessage = "This is the European disc. Only the USA disc (SQMU-40420) is "
                             "supported.";
             a.discDetail = "the disc's serial is SLES-50321, the European release";
         }},
        {"whats-new", [](App& a) { a.showWhatsNew = true; }},
    };
    const ImVec2 size = takeShots(app, 1.0f, shots);
    EXPECT_EQ(size.x, 1120);
    EXPECT_EQ(size.y, 760);
    for (const Shot& shot : shots)
        expectAPicture(shot.name, size);
    EXPECT_GT(differingPixels("welcome-en", "welcome-fr"), 2000u) << "the texts changed language";
}

TEST_F(UiScreenshots, ScaledWindowKeepsItsSize) {
    const std::vector<Shot> shots = {{"settings-x2", [](App& a) {
                                          a.screen = Screen::Ready;
                                          a.tab = 1;
                                          a.video.mode = "borderless";
                                      }}};
    const ImVec2 size = takeShots(app, 2.0f, shots);
    EXPECT_GT(size.x, 1120);
    expectAPicture("settings-x2", size);
}

// The Play tab's blocks, the two panels and the Maintenance tab, in states with their longest
// texts, to be looked at for overlaps at the design size.
TEST_F(UiScreenshots, CardScreensAtTheDesignSize) {
    Scene::layOut(app, user.path());
    Scene::acceptDisc(app);
    Scene::buildGame(app);
    const std::vector<Shot> shots = {
        {"play-ready",
         [](App& a) {
             a.statusMessage = "The game is ready. Prepared in 14:07.";
             a.statusColour = 0x4FE0A3;
             a.gameFailed = true;
             a.gameExitCode = -1073741819;
         }},
        {"play-update",
         [](App& a) {
             ui::french = true;
             a.statusMessage.clear();
             a.gameFailed = false;
             shotUpdate = newerRelease();
             a.installState = 4;
             a.installError = "Le téléchargement a échoué : HTTP 404.";
         }},
        {"play-downloading",
         [](App& a) {
             ui::french = false;
             a.installState = 1;
             a.installVersion = "0.7.0";
             a.installGot = 52'600'000;
             a.installTotal = 131'000'000;
         }},
        {"preparing", showPreparing},
        {"failure-fr",
         [](App& a) {
             ui::french = true;
             a.building = false;
             a.screen = Screen::Failed;
             a.progress.failedStep = "compile";
             a.progress.error = "ninja: build stopped: subcommand failed. (voir compile.log, "
                                "ligne 4127 : error: C:\\Jeux\\Quillmere\\build\\gen\\"
                                "func_0042a1c0.c: No space left on device)";
         }},
        {"play-pending",
         [](App& a) {
             ui::french = false;
             a.screen = Screen::Ready;
             a.settings.build_pending = true;
             a.statusMessage = "Stopped. Preparing continues from there next time.";
             a.statusColour = 0xFFC35C;
             a.discMessage = "This disc image is another game.";
             a.discDetail = "SLUS-20001 boots another game";
         }},
        {"play-rebuild-fr",
         [](App& a) {
             ui::french = true;
             a.settings.build_pending = false;
             a.statusMessage.clear();
             a.discMessage.clear();
             a.sourceVersion = "0.7.0";
             a.sourceCommit = "9f3c1e0";
         }},
        {"maintenance",
         [](App& a) {
             ui::french = false;
             a.screen = Screen::Ready;
             a.tab = 2;
             a.userDir = "/home/ann/.local/share/ZO_Duzoru";
             shotUpdate = newerRelease();
         }},
    };
    const ImVec2 size = takeShots(app, 1.0f, shots);
    EXPECT_EQ(size.x, 1120);
    EXPECT_EQ(size.y, 760);
    for (const Shot& shot : shots)
        expectAPicture(shot.name, size);
}

// The shorter layout of a small screen, for people to look at: the tallest cards at 800 × 600
// and 1024 × 600, in both languages.
class UiSmallScreenshots : public UiScreenshots, public ::testing::WithParamInterface<ImVec2> {};

TEST_P(UiSmallScreenshots, TallestCards) {
    Scene::layOut(app, user.path());
    Scene::acceptDisc(app);
    Scene::buildGame(app);
    const std::string x =
        "-" + std::to_string(int(GetParam().x)) + "x" + std::to_string(int(GetParam().y));
    const std::vector<Shot> shots = {
        {"small-preparing-fr" + x,
         [](App& a) {
             ui::french = true;
             showPreparing(a);
         }},
        {"small-preparing-en" + x, [](App&) { ui::french = false; }},
        {"small-update" + x,
         [](App& a) {
             a.building = false;
             a.screen = Screen::Ready;
             a.installState = 1;
             a.installVersion = "0.7.0";
             a.installGot = 1'200'000;
         }},
        {"small-maintenance" + x,
         [](App& a) {
             a.installState = 0;
             a.tab = 2;
             shotUpdate = newerRelease();
         }},
        {"small-settings" + x, [](App& a) { a.tab = 1; }},
    };
    const ImVec2 size = takeShots(app, 1.0f, shots, int(GetParam().x), int(GetParam().y));
    EXPECT_EQ(size.x, GetParam().x);
    EXPECT_EQ(size.y, GetParam().y);
    for (const Shot& shot : shots)
        expectAPicture(shot.name, size);
}

INSTANTIATE_TEST_SUITE_P(Sizes, UiSmallScreenshots,
                         ::testing::Values(ImVec2(800, 600), ImVec2(1024, 600)),
                         [](const ::testing::TestParamInfo<ImVec2>& info) {
                             return std::to_string(int(info.param.x)) + "x" +
                                    std::to_string(int(info.param.y));
                         });

// The screens the kept and skipped frames are checked on.
std::vector<Shot> comparedScreens() {
    return {
        {"welcome", [](App& a) { a.screen = Screen::NoDisc; }},
        {"ready", [](App& a) { a.screen = Screen::Ready; }},
        {"preparing", showPreparing},
        {"settings",
         [](App& a) {
             a.building = false;
             a.screen = Screen::Ready;
             a.tab = 1;
         }},
        {"whats-new", [](App& a) { a.showWhatsNew = true; }},
    };
}

// Every compared screen in both languages, with the motion off and on: calls shot(screen, name).
void forEachComparedShot(App& app, float scale,
                         const std::function<void(const Shot&, const std::string&)>& shot) {
    const std::string x = "-x" + std::to_string(int(scale));
    for (bool motion : {false, true})
        for (bool french : {false, true}) {
            app.settings.motion = motion;
            ui::french = french;
            app.tab = 0;
            app.showWhatsNew = false;
            for (const Shot& screen : comparedScreens())
                shot(screen,
                     screen.name + x + (french ? "-fr" : "-en") + (motion ? "-motion" : ""));
        }
}

const double kShotTime = 12.5;
// The frames before a shot: far apart, so that bars move by pixels and change colour, then a
// display frame apart, so that they move by a fraction of a pixel. With the motion off they are
// all the same picture.
const double kLeadIn[] = {kShotTime - 1.6, kShotTime - 0.7, kShotTime - 0.25, kShotTime - 1.0 / 60};

// The window system's word that the window's pixels were lost, as when another window covered it:
// the next frame is drawn whole.
void exposeWindow() {
    SDL_Event e{};
    e.type = SDL_EVENT_WINDOW_EXPOSED;
    e.window.windowID = SDL_GetWindowID(mainWindow);
    ASSERT_TRUE(SDL_PushEvent(&e)) << SDL_GetError();
}

// The new way: frames at the lead-in times, then the shot at kShotTime; the window exposed before
// lead-in frame exposeBefore, if any.
void shootNewWay(App& app, const Shot& screen, const std::string& path, int exposeBefore = -1) {
    setPresentEveryFrame(false);
    for (int i = 0; i < int(std::size(kLeadIn)); ++i) {
        if (i == exposeBefore) exposeWindow();
        drawOnce(app, kLeadIn[i]);
    }
    screen.set(app); // the timed texts count from here, for every way alike
    app.screenshotPath = path;
    drawOnce(app, kShotTime);
}

// The old way: every frame drawn whole at kShotTime.
void shootOldWay(App& app, const Shot& screen, const std::string& path) {
    setPresentEveryFrame(true);
    for (size_t i = 0; i < std::size(kLeadIn); ++i)
        drawOnce(app, kShotTime);
    screen.set(app);
    app.screenshotPath = path;
    drawOnce(app, kShotTime);
}

void openShotWindow(float scale) {
    std::string error;
    ASSERT_TRUE(openWindow("QM Launcher", 1120, 760, scale, error)) << error;
    ImGui::StyleColorsDark();
    ui::setupFontsAndStyle();
}

// Each screen saved twice in one window: the new way, after frames that left the picture on
// screen unchanged or drew only what changed, with the background's still layers copied from where
// they were kept, and the old way, with every frame drawn in full and presented. The files must be
// the same byte for byte, at both scales, in both languages, with the motion on and off, after the
// window was hidden and shown again, and after it changed its size. With the motion on, each
// screen is also saved the new way after a frame drawn whole in the lead-in (the window exposed),
// so that the frames after it must draw every pixel that changed since, with no help from what
// earlier frames left. One scale a process: the launcher opens its window once, and a second
// window in one process crashed in ImGui's OpenGL loader under AddressSanitizer. The window is
// alone on a private X server where there is one: another test's window over it would expose it
// at any moment, and frames the test counts on being left out would be drawn.
class UiSkippedFrames : public UiScreenshots, public ::testing::WithParamInterface<float> {};

TEST_P(UiSkippedFrames, ChangeNoPixel) {
    Scene::layOut(app, user.path());
    Scene::acceptDisc(app);
    Scene::buildGame(app);
    const std::string dir = plat::joinPath(shotsDir(), "same");
    std::filesystem::create_directories(dir);
    const PrivateDisplay display;
    const uint64_t settle = std::size(kLeadIn);
    uint64_t stillFrames = 0, stillPresents = 0, newWayCopies = 0;
    auto compareWays = [&](const Shot& screen, const std::string& name) {
        SCOPED_TRACE(name);
        screen.set(app);
        const std::string skipped = plat::joinPath(dir, name + "-skipped.png");
        const std::string every = plat::joinPath(dir, name + "-every.png");
        const uint64_t before = presentedFrames();
        shootNewWay(app, screen, skipped);
        if (!app.settings.motion) {
            stillFrames += settle + 1;
            stillPresents += presentedFrames() - before;
        }
        const uint64_t presented = presentedFrames(), copied = render::backdropCopies();
        EXPECT_GT(copied, newWayCopies) << "the new way copies the still layers";
        newWayCopies = copied;
        shootOldWay(app, screen, every);
        EXPECT_EQ(presentedFrames() - presented, settle + 1) << "the old way presents all";
        EXPECT_EQ(render::backdropCopies(), copied) << "the old way draws all";
        const std::string a = readBytes(skipped), b = readBytes(every);
        EXPECT_GT(a.size(), 1000u);
        EXPECT_TRUE(a == b) << "the pictures differ";
        if (!app.settings.motion) return;
        const std::string exposed = plat::joinPath(dir, name + "-exposed.png");
        shootNewWay(app, screen, exposed, 2);
        EXPECT_TRUE(readBytes(exposed) == b) << "the pictures differ after a frame drawn whole";
    };
    const float scale = GetParam();
    const std::string x = "-x" + std::to_string(int(scale));
    openShotWindow(scale);
    const uint64_t parts = render::canvasPartFrames();
    forEachComparedShot(app, scale, compareWays);
    // The comparison means something only if the new way really left frames out, and, where the
    // last frame is kept, drew the moving bars alone.
    EXPECT_LT(stillPresents, stillFrames * 3 / 4);
    if (render::canvasOn()) {
        EXPECT_GT(render::canvasPartFrames() - parts, 20u);
    }
    // Hidden while a game runs, the window lets its layer go and makes it again when shown.
    app.settings.motion = true;
    hideMainWindow();
    showMainWindow();
    ui::french = false;
    const Shot welcome = comparedScreens()[0];
    compareWays(welcome, welcome.name + x + "-en-motion-shown-again");
    // A window of another size gets still layers of its size.
    int w = 0, h = 0;
    SDL_GetWindowSize(mainWindow, &w, &h);
    SDL_SetWindowSize(mainWindow, w - 130, h - 70);
    SDL_SyncWindow(mainWindow);
    ui::french = false;
    compareWays(welcome, welcome.name + x + "-en-motion-resized");
    int sized = 0;
    SDL_GetWindowSize(mainWindow, &sized, &h);
    EXPECT_EQ(sized, w - 130) << "the window took its new size";
    setPresentEveryFrame(false);
    shutdownWindow();
}

INSTANTIATE_TEST_SUITE_P(Scales, UiSkippedFrames, ::testing::Values(1.0f, 2.0f),
                         [](const ::testing::TestParamInfo<float>& info) {
                             return "x" + std::to_string(int(info.param));
                         });

// The kept frame against the window as the launcher drew before it kept frames, on the screen of
// a private X server: a child process of this test shows every compared screen the old way, in a
// multisampled window of its own (QM_PRESENT_EVERY_FRAME=1 opens one), and another the new way,
// each reading back what the server shows after each shot. The screens must be the same byte for
// byte, and the new way's screenshot must be what it showed. (The old way's own screenshots are
// read back from the multisampled buffer through another resolve, and differ from what it showed
// in antialiased edges.)
class UiKeptFrame : public UiScreenshots, public ::testing::WithParamInterface<float> {};

std::string screenFile(const std::string& dir, const std::string& name) {
    return plat::joinPath(dir, name + ".rgb");
}

// In the child: every compared screen shown one way, with the server's picture of the window
// after each shot kept beside the screenshot.
void showScreens(App& app, float scale, bool newWay, const std::string& dir,
                 const std::string& serverFile) {
    openShotWindow(scale);
    EXPECT_EQ(render::canvasOn(), newWay);
    const uint64_t parts = render::canvasPartFrames();
    forEachComparedShot(app, scale, [&](const Shot& screen, const std::string& name) {
        const std::string shot = plat::joinPath(dir, name + ".png");
        screen.set(app); // so that the shot's frame differs from the one before by the motion only
        if (newWay)
            shootNewWay(app, screen, shot);
        else
            shootOldWay(app, screen, shot);
        SDL_SyncWindow(mainWindow); // the server has drawn what was presented
        int x = 0, y = 0, w = 0, h = 0;
        SDL_GetWindowPosition(mainWindow, &x, &y);
        SDL_GetWindowSizeInPixels(mainWindow, &w, &h);
        const std::vector<unsigned char> rgb = readScreen(serverFile, x, y, w, h);
        EXPECT_FALSE(rgb.empty()) << "the server's screen could not be read";
        std::ofstream(screenFile(dir, name), std::ios::binary)
            .write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
    });
    if (newWay) {
        EXPECT_GT(render::canvasPartFrames() - parts, 20u) << "the kept frame drew what changed";
    }
    shutdownWindow();
}

TEST_P(UiKeptFrame, ShowsWhatTheMultisampledWindowShowed) {
    Scene::layOut(app, user.path());
    Scene::acceptDisc(app);
    Scene::buildGame(app);
    const float scale = GetParam();
    const std::string role = plat::getEnv("QM_TEST_SCREEN_ROLE");
    if (!role.empty()) {
        showScreens(app, scale, role == "new", plat::getEnv("QM_TEST_SCREEN_DIR"),
                    plat::getEnv("QM_TEST_SCREEN_FILE"));
        return;
    }
    const std::string dir =
        plat::joinPath(plat::joinPath(shotsDir(), "kept"), "x" + std::to_string(int(scale)));
    std::filesystem::remove_all(dir);
    for (const char* sub : {"server", "old", "new"})
        std::filesystem::create_directories(plat::joinPath(dir, sub));
    XvfbScreen server;
    std::string error;
    if (!server.start(plat::joinPath(dir, "server"), error)) GTEST_SKIP() << error;
    const ::testing::TestInfo* me = ::testing::UnitTest::GetInstance()->current_test_info();
    auto show = [&](const char* way) {
        SCOPED_TRACE(way);
        const std::string display = plat::getEnv("DISPLAY");
        plat::setEnv("DISPLAY", server.display());
        plat::setEnv("QM_TEST_SCREEN_ROLE", way);
        plat::setEnv("QM_TEST_SCREEN_DIR", plat::joinPath(dir, way));
        plat::setEnv("QM_TEST_SCREEN_FILE", server.file());
        plat::setEnv("QM_PRESENT_EVERY_FRAME", std::string(way) == "old" ? "1" : "");
        plat::Process child;
        const bool started =
            child.start(plat::exePath(),
                        {std::string("--gtest_filter=") + me->test_suite_name() + "." + me->name()},
                        dir, true, error);
        plat::setEnv("DISPLAY", display);
        for (const char* name : {"QM_TEST_SCREEN_ROLE", "QM_TEST_SCREEN_DIR", "QM_TEST_SCREEN_FILE",
                                 "QM_PRESENT_EVERY_FRAME"})
            plat::setEnv(name, "");
        ASSERT_TRUE(started) << error;
        for (int i = 0; i < 1800 && child.running(); ++i)
            SDL_Delay(100);
        child.waitOutput(2000);
        std::string output;
        for (const std::string& line : child.takeLines())
            output += line + "\n";
        EXPECT_EQ(child.exitCode(), 0) << output;
    };
    show("old");
    show("new");
    size_t compared = 0;
    forEachComparedShot(app, scale, [&](const Shot&, const std::string& name) {
        SCOPED_TRACE(name);
        const std::string old = readBytes(screenFile(plat::joinPath(dir, "old"), name));
        const std::string now = readBytes(screenFile(plat::joinPath(dir, "new"), name));
        EXPECT_GT(now.size(), 1000u);
        EXPECT_TRUE(old == now) << "the screens differ";
        const PngImage shot =
            readStoredPng(plat::joinPath(plat::joinPath(dir, "new"), name + ".png"));
        ASSERT_TRUE(shot.ok);
        std::string rgb;
        for (size_t i = 0; i < shot.pixels.size(); i += shot.channels)
            rgb.append(reinterpret_cast<const char*>(&shot.pixels[i]), 3);
        EXPECT_TRUE(rgb == now) << "the screenshot is not what the screen showed";
        ++compared;
    });
    EXPECT_EQ(compared, 20u);
}

// The X server may give the window another size between a swap and the next frame's drawing,
// before this process hears of it: the driver then draws at the server's size (it asks at the first
// drawing after a swap), and a region of the size this process knows may reach past that picture,
// which the server refuses. Here the window shrinks from another X client while no event is read.
// No present may be refused, and once the change is heard of, frames show regions again.
TEST_F(UiScreenshots, ARegionNeverReachesPastTheDriversPicture) {
    const PrivateDisplay display;
    if (!display.alone()) GTEST_SKIP() << "needs an X server of its own";
    if (std::system("xdotool version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
    Scene::layOut(app, user.path());
    app.settings.motion = true; // the bars change every frame, across the window's width
    openShotWindow(1);
    if (!render::canvasOn() || plat::regionPresentsRefused()) {
        shutdownWindow();
        GTEST_SKIP() << "no region presents here";
    }
    double time = 1;
    for (int i = 0; i < 4; ++i)
        drawOnce(app, time += 0.5);
    SDL_SetWindowSize(mainWindow, 1200, 800);
    SDL_SyncWindow(mainWindow);
    drawOnce(app, time += 0.5); // the change of size is heard of: the first frame is swapped
    const auto xid = SDL_GetNumberProperty(SDL_GetWindowProperties(mainWindow),
                                           SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0);
    const std::string shrink =
        "xdotool windowsize --sync " + std::to_string(xid) + " 640 420 >/dev/null 2>&1";
    ASSERT_EQ(std::system(shrink.c_str()), 0);
    for (int i = 0; i < 4; ++i)
        drawOnce(app, time += 0.5, false);
    EXPECT_FALSE(plat::regionPresentsRefused()) << "a region reached past the driver's picture";
    // Shown again as regions, not only drawn in part and then swapped whole.
    const uint64_t regions = render::canvasRegionPresents();
    for (int i = 0; i < 6; ++i)
        drawOnce(app, time += 0.5);
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(mainWindow, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 420);
    EXPECT_GT(render::canvasRegionPresents(), regions) << "regions are shown again";
    EXPECT_FALSE(plat::regionPresentsRefused());
    shutdownWindow();
}

INSTANTIATE_TEST_SUITE_P(Scales, UiKeptFrame, ::testing::Values(1.0f, 2.0f),
                         [](const ::testing::TestParamInfo<float>& info) {
                             return "x" + std::to_string(int(info.param));
                         });

} // namespace

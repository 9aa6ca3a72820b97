// The scripted self-test: set-up, the step machinery and the script.
//
// Sections: set-up and stepping · small steps · the script · disc and build tests · game tests
#include "selftest/selftest.h"

#include "app/app.h"
#include "app/options.h"
#include "app/settings.h"
#include "plat/clock.h"
#include "plat/env.h"
#include "plat/fs.h"
#include "plat/window.h"
#include "ui/desktop.h"
#include "ui/lang.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>

// --- set-up and stepping ------------------------------------------------------------------------

void Selftest::setUp(App& app, const LaunchOptions& opts) {
    // Copies the options the steps read and creates the screenshot folder, which is the release's
    // selftest folder unless shots names one. build comes last because it reads screens,
    // wrongDisc, errorDemo and crashSeconds.
    disc = opts.selftest;
    shotsDir = opts.shots.empty() ? plat::joinPath(opts.release, "selftest") : opts.shots;
    plat::makeDirs(shotsDir);
    wrongDisc = opts.wrong;
    errorDemo = opts.errorDemo;
    cancel = opts.cancel;
    screens = opts.screens;
    playSeconds = opts.playSeconds;
    crashSeconds = opts.crashSeconds;
    // The log is opened before the first note.
    openLog();
    note("release %s, user folder %s", app.releaseDir, app.userDir);
    note("window system %s", windowSystemName());
    build();
}

// Runs the current step once per call, and a step that returns true hands over to the next.
// stepStart 0 marks a step not yet begun, so its first call sees elapsed exactly 0, which the
// steps use to start their work once.
void Selftest::step(App& app) {
    if (current >= steps.size()) return;
    noteWindowSize();
    double now = plat::now();
    if (stepStart == 0) stepStart = now;
    double elapsed = now - stepStart;
    // A tiny nonzero difference is raised to one microsecond, so 0.0000003 becomes 0.000001, while
    // exactly 0 is left as it is.
    if (elapsed != 0 && elapsed < 0.000001) elapsed = 0.000001;
    if (steps[current].run(app, elapsed)) {
        ++current;
        stepStart = 0;
    }
}

// A window manager may give the window another size than it asked for (a tiling one, a kiosk):
// the log says each size the window takes, which the screenshots that follow have.
void Selftest::noteWindowSize() {
    const ui::WindowSize size = ui::windowPixels();
    // Logs only when the size changes, and never while the width is 0 or less.
    if (size.width <= 0 || (size.width == loggedWidth && size.height == loggedHeight)) return;
    loggedWidth = size.width;
    loggedHeight = size.height;
    note("window %sx%s", std::to_string(size.width), std::to_string(size.height));
}

// The first call keeps the environment's capture folder. Each call then points the variable at a
// subfolder of that first value, so crash becomes a sibling of play rather than a folder inside
// it. Nothing happens when the variable was empty.
void Selftest::setCaptureDir(const char* name) {
    if (captureDir.empty()) captureDir = plat::getEnv("ZOLT_CAPTURE_WINDOW_DIR");
    if (captureDir.empty()) return;
    std::string dir = plat::joinPath(captureDir, name);
    plat::makeDirs(dir);
    plat::setEnv("ZOLT_CAPTURE_WINDOW_DIR", dir);
}

// --- small steps ---------------------------------------------------------------------------------

SelftestStep Selftest::shot(const std::string& name, double wait) {
    // requested is shared by every copy of the lambda and lasts as long as the step. After wait
    // seconds the step hands the path to the app, then waits until screenshotPath is empty again
    // before logging the shot and moving on.
    auto requested = std::make_shared<bool>(false);
    return {"shot " + name, [this, name, wait, requested](App& app, double elapsed) {
                if (elapsed < wait) return false;
                if (!*requested) {
                    app.screenshotPath = plat::joinPath(shotsDir, name + ".png");
                    *requested = true;
                    return false;
                }
                if (!app.screenshotPath.empty()) return false;
                note("screenshot %s", name);
                return true;
            }};
}

SelftestStep Selftest::discCheck() {
    return {"check the disc", [this](App& app, double elapsed) {
                // The check starts on the first call. The step ends once checkingDisc is false,
                // but never before 0.2 s.
                if (elapsed == 0) app.startDiscCheck(disc);
                if (elapsed < 0.2 || app.checkingDisc) return false;
                // An empty discMessage is logged as ok.
                note("disc check: %s", app.discMessage.empty() ? "ok" : app.discMessage);
                return true;
            }};
}

// Runs the action on the step's first call and moves on at once.
SelftestStep Selftest::instant(const char* name, std::function<void(App&)> action) {
    return {name, [action](App& app, double) {
                action(app);
                return true;
            }};
}

// --- the script ----------------------------------------------------------------------------------

void (*Selftest::testScript)(Selftest&) = nullptr;

// A set testScript replaces the whole script, and screens replaces the default one. Otherwise
// steps run in the order pushed, and the shot names are numbered in that order.
void Selftest::build() {
    steps.clear();
    if (testScript) {
        testScript(*this);
        return;
    }
    if (screens) {
        buildScreens();
        return;
    }
    steps.push_back(shot("01-welcome", 1.5));
    steps.push_back(instant("french welcome", [](App&) { ui::french = true; }));
    steps.push_back(shot("02-welcome-fr", 0.8));
    steps.push_back(instant("english", [](App&) { ui::french = false; }));
    // Optional steps keep their numbers when they are left out, so a run without them has no 03 or
    // 04 file.
    if (!wrongDisc.empty()) {
        steps.push_back({"check the wrong disc", [this](App& app, double elapsed) {
                             if (elapsed == 0) app.startDiscCheck(wrongDisc);
                             return elapsed > 0.2 && !app.checkingDisc;
                         }});
        steps.push_back(shot("03-wrong-disc", 0.8));
    }
    if (errorDemo) {
        steps.push_back(vanishingDiscTest());
        // Waits, with no time limit, until the build started by vanishingDiscTest ends.
        steps.push_back({"wait for the error", [](App& app, double) { return !app.building; }});
        steps.push_back(shot("04-build-error", 0.8));
    }
    steps.push_back(discCheck());
    steps.push_back(shot("05-ready", 0.8));
    steps.push_back(buildTest());
    steps.push_back(shot("09-built", 1));
    steps.push_back(instant("settings", [](App& app) { app.tab = 1; }));
    steps.push_back(shot("10-settings", 0.8));
    // Writes the video settings file and marks the settings as present, so the next shot shows the
    // saved state.
    steps.push_back(instant("video change", [](App& app) {
        app.video.mode = "windowed";
        app.video.width = 1280;
        app.video.height = 960;
        saveVideoSettings(app.video, app.videoIni);
        app.video.exists = true;
    }));
    steps.push_back(shot("11-settings-saved", 0.8));
    steps.push_back(instant("maintenance", [](App& app) { app.tab = 2; }));
    steps.push_back(shot("12-maintenance", 0.8));
    steps.push_back(instant("french", [](App& app) {
        ui::french = true;
        app.tab = 0;
    }));
    steps.push_back(shot("13-play-fr", 0.8));
    steps.push_back(instant("french settings", [](App& app) { app.tab = 1; }));
    steps.push_back(shot("14-settings-fr", 0.8));
    steps.push_back(instant("english", [](App& app) {
        ui::french = false;
        app.tab = 0;
    }));
    steps.push_back(playTest());
    steps.push_back(shot("15-after-play", 1.5));
    if (crashSeconds > 0) {
        steps.push_back(crashTest());
        steps.push_back(shot("16-crash", 1.5));
    }
    steps.push_back(instant("quit", [this](App& app) {
        note("selftest done");
        app.quitNow = true;
    }));
}

// --- disc and build tests ------------------------------------------------------------------------

SelftestStep Selftest::vanishingDiscTest() {
    // The disc is hard-linked into the screenshot folder and checked. The link is removed before
    // startBuild, so the build meets a disc that passed the check but is gone. Any earlier file at
    // that path is removed before linking.
    std::string path = plat::joinPath(shotsDir, "vanishing-disc.iso");
    return {"check a disc that then vanishes", [this, path](App& app, double elapsed) {
                if (elapsed == 0) {
                    plat::removePath(path);
                    plat::hardLink(disc, path);
                    app.startDiscCheck(path);
                    return false;
                }
                if (elapsed < 0.2 || app.checkingDisc) return false;
                plat::removePath(path);
                note("disc check: %s", app.discMessage.empty() ? "ok" : app.discMessage);
                app.startBuild();
                return true;
            }};
}

namespace {

// Shared by every call of the build step. shotSteps holds each step name already photographed, so
// each step gets one picture.
struct BuildTestState {
    std::set<std::string> shotSteps;
    bool stoppedAtCompile = false;
    bool halfShotTaken = false;
    int resumeState = 0; // 0 none, 1 stopped and photographed, 2 resumed
};

// Formats with %f, which gives six decimals: 2.5 becomes 2.500000.
std::string fixed6(double v) {
    char buf[64];
    snprintf(buf, sizeof buf, "%f", v);
    return buf;
}

} // namespace

SelftestStep Selftest::buildTest() {
    auto st = std::make_shared<BuildTestState>();
    return {"build", [this, st](App& app, double elapsed) {
                if (elapsed == 0) {
                    buildStart = plat::now();
                    app.startBuild();
                    note("build started");
                    return false;
                }
                // While a requested screenshot is pending, nothing else happens. This way two
                // pictures never overlap, and the stop, the resume and the end each wait for the
                // picture before them.
                if (!app.screenshotPath.empty()) return false;
                // resumeState 1 means 08-stopped has just been taken, so the build is started
                // again.
                if (st->resumeState == 1) {
                    st->resumeState = 2;
                    note("build resumed");
                    app.startBuild();
                    return false;
                }
                if (app.building) {
                    int i = app.progress.runningStep();
                    if (i < 0) return false;
                    const BuildStep& s = app.progress.steps[size_t(i)];
                    // A step is photographed once it has run for more than a second. For example,
                    // a running step at index 2 named compile gives 06-build-3-compile.png.
                    if (!st->shotSteps.count(s.name) && plat::now() - s.startedAt > 1) {
                        st->shotSteps.insert(s.name);
                        note("step %s", s.name);
                        app.screenshotPath = plat::joinPath(
                            shotsDir, "06-build-" + std::to_string(i + 1) + "-" + s.name + ".png");
                    }
                    if (s.name != "compile") return false;
                    // With cancel, the build is stopped once, when compile reaches 40 percent.
                    if (cancel && !st->stoppedAtCompile) {
                        if (s.percent < 40) return false;
                        st->stoppedAtCompile = true;
                        note("stop at compile %s %%", std::to_string(s.percent));
                        if (app.building) app.stopBuild();
                    }
                    // The half-way picture is taken once, when compile passes 49 percent, whether
                    // or not a stop was asked for.
                    if (!st->halfShotTaken && s.percent > 49) {
                        st->halfShotTaken = true;
                        app.screenshotPath = plat::joinPath(shotsDir, "07-build-compile-half.png");
                    }
                    return false;
                }
                // After the stop the launcher is back at Ready. The stopped screen is
                // photographed, and the next call resumes the build.
                if (app.screen == Screen::Ready && st->stoppedAtCompile && st->resumeState == 0) {
                    app.screenshotPath = plat::joinPath(shotsDir, "08-stopped.png");
                    st->resumeState = 1;
                    return false;
                }
                // From here the build has ended for good, and each step's time, or skipped, is
                // logged.
                for (const BuildStep& s : app.progress.steps)
                    note("  %s", s.name + " " +
                                     (s.state == StepState::Skipped ? std::string("skipped")
                                                                    : fixed6(s.seconds) + " s"));
                std::string result = app.screen == Screen::Ready ? std::string("ready")
                                                                 : "failed: " + app.progress.error;
                note("build ended after %s s: %s", fixed6(plat::now() - buildStart), result);
                note("notice: %s (launcher.ini last_build_seconds %s)", app.statusMessage,
                     fixed6(app.settings.last_build_seconds));
                // In the error demo a failed build is expected, so the step passes without the
                // checks.
                if (errorDemo) return true;
                if (app.screen == Screen::Ready && pathExists(app.gameExe) &&
                    pathExists(app.gameElf))
                    return true;
                // Without a Ready screen and both game files, the self-test fails and quits at
                // once, so the later steps never run.
                note("FAIL build did not produce a playable game");
                failed = true;
                app.quitNow = true;
                return true;
            }};
}

// --- game tests ----------------------------------------------------------------------------------

void Selftest::logGameEnd(App& app) {
    note("game exited, code %s, crash report: %s", std::to_string(app.gameExitCode),
         app.crashReport.empty() ? "none" : app.crashReport);
}

SelftestStep Selftest::playTest() {
    auto killed = std::make_shared<bool>(false);
    // Said once, at the first call from the play time on: a hidden launcher polls about ten
    // times a second, and on a busy machine no call may fall close after the play time.
    auto asked = std::make_shared<bool>(false);
    return {"play", [this, killed, asked](App& app, double elapsed) {
                // The capture folder is pointed at play before the game is launched.
                if (elapsed == 0) {
                    setCaptureDir("play");
                    app.launchGame();
                    note("game started (pid %s)", std::to_string(app.game.pid()));
                    if (!errorDemo && !app.gameRunning) {
                        note("FAIL game did not start");
                        failed = true;
                        app.quitNow = true;
                    }
                    return false;
                }
                // After playSeconds, the close request is repeated on every call, and 30 s later
                // the game is killed. asked and killed keep each message to one line in the log.
                if (app.gameRunning) {
                    if (elapsed < playSeconds) return false;
                    if (!*asked) note("asking the game to close");
                    *asked = true;
                    app.game.closeWindows();
                    if (app.game.running() && elapsed >= playSeconds + 30) {
                        if (!*killed) note("the game did not close: ending it");
                        app.game.kill();
                        *killed = true;
                    }
                    return false;
                }
                logGameEnd(app);
                // A nonzero exit code fails the test, except in the error demo.
                if (!errorDemo && app.gameExitCode != 0) failed = true;
                return true;
            }};
}

SelftestStep Selftest::crashTest() {
    return {"crash", [this](App& app, double elapsed) {
                if (elapsed == 0) {
                    setCaptureDir("crash");
                    // The crash time reaches the game as whole seconds through the environment,
                    // capped at 1e15 so the conversion to long long stays in range; 2.7 becomes 2.
                    // Both variables are cleared right after the launch, so later launches do not
                    // inherit them.
                    plat::setEnv("ZOLT_TEST_CRASH", std::to_string((long long)std::trunc(
                                                        std::min(crashSeconds, 1e15))));
                    plat::setEnv("ZOLT_NO_DIALOGS", "1");
                    app.launchGame();
                    plat::setEnv("ZOLT_TEST_CRASH", "");
                    plat::setEnv("ZOLT_NO_DIALOGS", "");
                    note("game started to crash (pid %s)", std::to_string(app.game.pid()));
                    if (!errorDemo && !app.gameRunning) {
                        failed = true;
                        app.quitNow = true;
                        note("FAIL crash-test game did not start");
                    }
                    return false;
                }
                if (app.gameRunning) {
                    // A game still running 90 s after its crash time is killed, and the kill
                    // repeats on each call until it has ended.
                    if (elapsed > 90 + crashSeconds) app.game.kill();
                    return false;
                }
                logGameEnd(app);
                // Passes only when the game ended with a nonzero code and left a crash report,
                // except in the error demo.
                if (!errorDemo && !(app.gameExitCode != 0 && !app.crashReport.empty()))
                    failed = true;
                return true;
            }};
}

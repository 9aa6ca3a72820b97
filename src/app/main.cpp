// The launcher's entry: read the command line, then run the text mode or the window mode.
#include "app/app.h"
#include "app/frame_loop.h"
#include "app/options.h"
#include "plat/env.h"
#include "plat/fs.h"
#include "plat/window.h"
#include "render/frames.h"
#include "selftest/selfcheck.h"
#include "selftest/selftest.h"
#include "ui/frame.h"
#include "ui/icon.h"

#include <imgui.h>

#include <cstdio>
#include <memory>

// Builds the version report, lets runSelfCheck add its results to that report when a self-check is
// asked for, and writes it to stdout or to the opts.report file; if that file cannot be opened
// nothing is written, and the exit code still depends only on the self-check: 0 when it passed or
// none ran.
static int runTextMode(const LaunchOptions& opts) {
    std::string report = versionReport();
    bool ok = true;
    if (!opts.selfCheck.empty()) ok = runSelfCheck(opts, report);
    if (opts.report.empty()) {
        fwrite(report.data(), 1, report.size(), stdout);
        fflush(stdout);
    } else if (FILE* f = plat::openFile(opts.report, "wb")) {
        fwrite(report.data(), 1, report.size(), f);
        fclose(f);
    }
    return ok ? 0 : 1;
}

static int runWindowMode(const LaunchOptions& opts, const std::vector<std::string>& args) {
    // The App is heap-allocated and opened before the window exists, so its settings and language
    // are loaded before any drawing; its destructor still stops and joins the download thread on
    // every return below.
    auto app = std::make_unique<App>();
    app->openRelease(opts.release, OpenFor::Use);
    std::string error;
    if (!openWindow("QM Launcher", 1120, 760, opts.uiScale, error)) {
        plat::errorBox("QM Launcher", error);
        return 1;
    }
    setMinimumWindowSize(980, 700);
    setWindowIcon(ui::drawIcon);
    ImGui::StyleColorsDark();
    ui::setupFontsAndStyle();
    // Command-line overrides are applied after openRelease and before the update check starts, so
    // that first check already uses an overriding URL.
    if (!opts.updateUrl.empty()) app->updateUrl = opts.updateUrl;
    if (!opts.downloadPrefix.empty()) app->downloadPrefix = opts.downloadPrefix;
    app->args = args;
    app->updateNowPending = opts.updateNow;
    if (app->settings.update_check) app->updateCheck.start(app->updateUrl, false);

    Selftest selftest;
    if (!opts.selftest.empty()) selftest.setUp(*app, opts);
    runFrameLoop(*app, selftest);
    // The self-test's failure note must come before closeLog, or it would not reach the log.
    const bool lost = windowSystemLost();
    if (lost) {
        selftest.note("FAIL the connection to the window system was lost");
        std::fputs(kLostMessage, stderr);
    }
    shutdownWindow();
    selftest.closeLog();
    if (lost) return 1;
    // Exits with 1 when a self-test was set up and either did not finish or recorded a failure; a
    // lost window system has already returned 1.
    bool incomplete = selftest.active() && (!selftest.finished() || selftest.failed);
    return incomplete ? 1 : 0;
}

int main(int argc, char** argv) {
    std::vector<std::string> args = plat::commandLineArgs(argc, argv);
    LaunchOptions opts = parseOptions(args, plat::exeDir());
    if (textMode(opts)) return runTextMode(opts);
    return runWindowMode(opts, args);
}

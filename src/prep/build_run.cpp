// The build run: start, stop and follow the build script, then decide ready, stopped or failed.
#include "app/app.h"
#include "plat/clock.h"
#include "plat/fs.h"
#include "prep/duration.h"
#include "prep/kit_start.h"
#include "ui/lang.h"

#include <algorithm>

// Every path handed to a child is absolute: the child runs in another working folder, where a
// relative --release would name something else.
static std::string buildStartError(const std::string& why) {
    return ui::tr("The build could not start: ", "La préparation n'a pas pu démarrer : ") + why;
}

// The interpreter's path and flags come first in every run of the script; -I runs Python in
// isolated mode, ignoring the user's Python environment variables and site packages, and -X utf8
// turns on its UTF-8 mode.
std::vector<std::string> App::scriptArgs() const {
    return {"-I", "-X", "utf8", plat::absolutePath(buildScript)};
}

void App::startBuild() {
    // A second start while a run is going, or a start with no disc chosen, does nothing.
    if (building || settings.disc.empty()) return;
    std::vector<std::string> a = scriptArgs();
    a.insert(a.end(), {"--disc", plat::absolutePath(settings.disc), "--out",
                       plat::absolutePath(buildDir), "--game", plat::absolutePath(gameDir)});
    progress.reset(plat::now());
    stopRequested = false;
    buildTimeCounted = false;
    // Time from a stopped run is kept while a build is still pending: a run stopped after 120
    // seconds leaves 120 here, and the next run's time is added to it.
    if (!settings.build_pending) settings.pending_build_seconds = 0;
    statusMessage.clear();

    std::string err;
    if (build.start(pythonExe, a, sourceDir, true, err)) {
        building = true;
        // The pending flag is saved as soon as the run starts, along with the total carried so
        // far.
        settings.build_pending = true;
        saveLauncherSettings(settings, launcherIni);
        screen = Screen::Preparing;
        tab = 0;
    } else {
        progress.failedStep = "verify";
        progress.error = buildStartError(kitStartWords(plat::absolutePath(pythonExe), err));
        screen = Screen::Failed;
    }
}

// Adds this run's working time to the pending total, once per run.
static void countRunTime(App& app, double now) {
    // stopBuild counts the time when it kills the script, and pollBuild counts again once the
    // process has ended; this flag keeps the second call from adding the same run twice.
    if (app.buildTimeCounted) return;
    app.buildTimeCounted = true;
    app.settings.pending_build_seconds += now - app.progress.runStart;
    saveLauncherSettings(app.settings, app.launcherIni);
}

void App::stopBuild() {
    stopRequested = true;
    build.kill();
    countRunTime(*this, plat::now());
}

void App::pollBuild() {
    if (!building) return;
    double now = plat::now();
    progress.feed(build.takeLines(), now);
    if (build.running()) return;
    // The process has ended; its last lines may still be arriving, so they are waited for (bounded
    // by 2000) and fed with the same time.
    build.waitOutput(2000);
    progress.feed(build.takeLines(), now);
    building = false;
    int code = build.exitCode();
    countRunTime(*this, now);

    // Ready needs both the script's own finished mark and an exit code of 0; either alone counts
    // as a failure.
    if (progress.finished && code == 0) {
        settings.last_build_seconds = settings.pending_build_seconds;
        settings.pending_build_seconds = 0;
        settings.build_pending = false;
        settings.built = true;
        saveLauncherSettings(settings, launcherIni);
        loadReleaseIdentity();
        screen = Screen::Ready;
        std::string d = formatDuration(settings.last_build_seconds);
        statusMessage = ui::french ? "Le jeu est prêt. Préparé en " + d + "."
                                   : "The game is ready. Prepared in " + d + ".";
        statusColour = 0x4FE0A3;
    } else if (stopRequested) {
        screen = Screen::Ready;
        statusMessage = ui::tr("Stopped. Preparing continues from there next time.",
                               "Arrêté. La préparation reprendra à partir de là.");
        statusColour = 0xFFC35C;
    } else {
        // An interpreter that never ran says so in its first lines.
        const auto& out = progress.output;
        // At most the first 8 lines; a shorter output is taken whole.
        std::vector<std::string> first(out.begin(),
                                       out.begin() + std::min<long>(8, long(out.size())));
        std::string kitWords;
        // Only when the script itself reported no error is the interpreter suspected.
        if (progress.error.empty() &&
            kitDidNotRun(plat::absolutePath(pythonExe), first, code, kitWords)) {
            // The script never ran: no step of it failed.
            progress.failedStep = "verify";
            progress.error = buildStartError(kitWords);
        }
        if (progress.error.empty()) {
            // With no step running, failedStep is left empty.
            int i = progress.runningStep();
            progress.failedStep = i >= 0 ? progress.steps[size_t(i)].name : "";
            std::string c = std::to_string(code);
            progress.error = ui::french ? "La préparation s'est arrêtée (code " + c + ")."
                                        : "The build stopped unexpectedly (exit code " + c + ").";
        }
        screen = Screen::Failed;
    }
}

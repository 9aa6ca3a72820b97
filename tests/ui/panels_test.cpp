// The preparing and failure panels used as a user would: a real build script run and stopped,
// the step grid's notes and the estimate, the failure's advice, the details on the clipboard and
// the step's log.
//
// Sections: preparing panel · failure panel
#include "ui/sandbox.h"
#include "ui/scene.h"

#include "plat/clock.h"
#include "plat/fs.h"
#include "ui/lang.h"
#include "ui/screens.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using UiPreparing = UiScene;
using S = StepState;

// Counts matches of part in text, restarting the search one character after each match, so
// overlapping matches count: "aaa" holds "aa" twice.
size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// --- preparing panel -----------------------------------------------------------------------------

// A build script that reports the first step at 40 % and then works until it is stopped.
const char* const kSlowBuild = "import time\n"
                               "print('PROGRESS verify', flush=True)\n"
                               "print('PERCENT verify 40', flush=True)\n"
                               "time.sleep(120)\n";

// Runs a real child process for the build script, which reports 40 % and then sleeps, and checks
// the panel while it runs, the stop request, and the Play tab once the run has ended.
TEST_F(UiPreparing, StopEndsTheRunAndThePlayTabOffersToContinue) {
    Scene::acceptDisc(app);
    app.pythonExe = "/usr/bin/python3";
    app.sourceDir = dir.path();
    app.buildScript = dir.write("qm_build.py", kSlowBuild);
    ui.frames(app, 2);
    operate("Prepare the game");
    ASSERT_TRUE(app.building) << app.progress.error;
    // settle calls pollBuild, which is how the script's PERCENT line reaches steps[0]; the frames
    // below would otherwise draw the panel before any progress arrived.
    ASSERT_TRUE(settle([&] { return app.progress.steps[0].percent == 40; }));

    ui.frames(app, 2);
    EXPECT_TRUE(has("Preparing the game"));
    EXPECT_TRUE(has("Checking the disc"));
    EXPECT_TRUE(has("40 %"));
    EXPECT_TRUE(has("Elapsed "));
    // While building, Prepare is gone from the Tab order, so a second run cannot be started from
    // the panel.
    EXPECT_FALSE(reachable().count(root("Prepare the game")));

    operate("Stop");
    EXPECT_TRUE(app.stopRequested);
    ui.frame(app);
    EXPECT_TRUE(has("Stopping…"));
    // The Stop button turns into a disabled "Stopping…" once a stop is requested, so it is drawn
    // but Tab skips it.
    EXPECT_FALSE(reachable().count(root("Stopping…"))) << "a second stop is impossible";

    // The script sleeps 120 s and settle gives up after 60 s, so the run can only end in time
    // because the stop ended the child.
    ASSERT_TRUE(settle([&] { return !app.building; }));
    EXPECT_EQ(app.screen, Screen::Ready);
    ui.frames(app, 2);
    EXPECT_TRUE(has("Preparing was stopped"));
    EXPECT_TRUE(has("It continues where it left off."));
    EXPECT_TRUE(has("Stopped. Preparing continues from there next time."));
    // After a stopped run the focus lands on Continue preparing, so Enter resumes the run.
    EXPECT_EQ(Headless::focusId(), root("Continue preparing"));
}

TEST_F(UiPreparing, StepsShowTheirStateNotesAndTheEstimate) {
    app.screen = Screen::Preparing;
    app.building = true;
    BuildProgress& p = app.progress;
    // The run started 700 s ago, which gives the elapsed time and the estimate an observed rate to
    // work from.
    p.reset(plat::now() - 700);
    // The loop below reads states[i] for each step, so this table must have at least as many
    // entries as p.steps.
    const S states[] = {S::Skipped, S::Done,    S::Done,    S::Done,
                        S::Skipped, S::Running, S::Pending, S::Failed};
    for (size_t i = 0; i < p.steps.size(); ++i)
        p.steps[i].state = states[i];
    // Durations under a second are not shown: 0.6 s would read 0:01, which is checked to be
    // absent.
    p.steps[1].seconds = 0.6; // too short to show
    // 75 s reads 1:15; 3725 s is 1 h 2 min 5 s and reads 1:02:05.
    p.steps[2].seconds = 75;
    p.steps[3].seconds = 3725;
    p.steps[5].percent = 37;
    // The running step shows its own 37 % and has been running for 400 s of the run's 700.
    p.steps[5].startedAt = plat::now() - 400;
    ui.frames(app, 2);
    // Weights 2 + 60 + 7 done and 37 % of 280 out of 405: 42 %. The observed rate (over 6 s per
    // unit) is held at 6, so 232.4 units left are 1394 s, shown as 31 minutes.
    EXPECT_TRUE(has("42 %"));
    EXPECT_TRUE(has("37 %"));
    EXPECT_TRUE(has("1:15"));
    EXPECT_TRUE(has("1:02:05"));
    EXPECT_FALSE(has("0:01"));
    // Steps 0 and 4 are Skipped, and each Skipped step gets one "done before" note.
    EXPECT_EQ(occurrences(ui.texts(), "done before"), 2u);
    EXPECT_TRUE(has("  ·  about 31 min left"));
    for (const char* label : {"Checking the disc", "Converting textures",
                              "Compiling (the long part)", "Assembling the game folder"})
        EXPECT_TRUE(has(label)) << label;

    // Switching the language takes effect on the next frame, with the same two notes and the same
    // estimate.
    ui::french = true;
    ui.frame(app);
    EXPECT_EQ(occurrences(ui.texts(), "déjà fait"), 2u);
    EXPECT_TRUE(has("Écoulé "));
    EXPECT_TRUE(has("  ·  environ 31 min restantes"));
    EXPECT_TRUE(has("Conversion des textures"));
}

TEST_F(UiPreparing, EarlyRunHasNoEstimateAndARunningStepShowsItsPercentFromOne) {
    app.screen = Screen::Preparing;
    app.building = true;
    // The third second of the run, however long the frames take: the estimate comes at the fifth.
    app.clock = clockStoppedAt(plat::now());
    // With the clock stopped, the run is exactly 3 s old, so elapsed reads 0:03; "0:0" matches it
    // but not 0:10 or later.
    app.progress.reset(app.clock() - 3);
    app.progress.steps[0].state = S::Running;
    ui.frames(app, 2);
    EXPECT_TRUE(has("Elapsed 0:0"));
    EXPECT_FALSE(has("left"));
    // Step 0 runs at 0 %, which gets no note of its own, so the only "0 %" is the overall figure.
    EXPECT_EQ(occurrences(ui.texts(), "0 %"), 1u) << "the overall figure, and no note at 0 %";

    // At 1 % the running step gets its note, and "1 %" appears once.
    app.progress.steps[0].percent = 1;
    ui.frame(app);
    EXPECT_EQ(occurrences(ui.texts(), "1 %"), 1u);
}

// --- failure panel -------------------------------------------------------------------------------

class UiFailurePanel : public UiScene {
protected:
    // Puts the app on the Failed screen for one step key and error text; loops call it once per
    // case, so it sets anew every field the panel reads.
    void fail(const char* step, const char* error) {
        Scene::acceptDisc(app);
        app.screen = Screen::Failed;
        app.progress.reset(plat::now());
        app.progress.failedStep = step;
        app.progress.error = error;
    }
};

// The error text picks the advice and the step key picks the "At:" label. An unknown key such as
// "link" is shown as it stands, and the disc-moved advice needs both the "does not exist" words
// and the verify step: the same words at extract get the general advice.
TEST_F(UiFailurePanel, AdviceFollowsTheReason) {
    const struct {
        const char* step;
        const char* error;
        bool french;
        const char* at;
        const char* advice;
    } cases[] = {
        {"compile", "ninja: error: No space left on device", false, "At: Compiling (the long part)",
         "The drive is full. Free some space and try again."},
        {"packs", "needs 6 GB of free space", true, "Étape : Conversion des textures",
         "Le disque est plein. Libérez de la place et réessayez."},
        {"verify", "the disc image \"/discs/q.iso\" does not exist", false, "At: Checking the disc",
         "The disc image is no longer where it was. Select it again."},
        {"extract", "the disc image \"/discs/q.iso\" does not exist", false,
         "At: Reading the disc's files",
         "Try again. If it stops at the same place, copy the details and send them to us."},
        // Words of a path the reason quotes are the user's, not the build's.
        {"verify", "\"/discs/does not exist/q.iso\" is not an ISO9660 disc image", false,
         "At: Checking the disc",
         "Try again. If it stops at the same place, copy the details and send them to us."},
        {"packs", "Permission denied (\"/games/free space/build/packs/A.png\")", false,
         "At: Converting textures",
         "Try again. If it stops at the same place, copy the details and send them to us."},
        {"link", "the linker gave up", false, "At: link",
         "Try again. If it stops at the same place, copy the details and send them to us."},
        {"verify", "La préparation n'a pas pu démarrer : Permission non accordée", true,
         "Étape : Vérification du disque",
         "Réessayez. Si cela s'arrête au même endroit, copiez les détails et envoyez-les nous."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        fail(c.step, c.error);
        ui::french = c.french;
        ui.frame(app);
        // The heading follows the language each case sets before the frame.
        EXPECT_TRUE(has(c.french ? "La préparation s'est arrêtée" : "Preparing stopped"));
        EXPECT_TRUE(has(c.at));
        EXPECT_TRUE(has(c.advice));
        // The panel quotes the error text unchanged, whatever advice it picked.
        EXPECT_TRUE(has(c.error)) << "the build's own words as the detail";
    }
}

TEST_F(UiFailurePanel, CopyDetailsPutsTheReportOnTheClipboardAndSaysSoForTwoSeconds) {
    fail("compile", "ninja: build stopped: subcommand failed.");
    app.progress.output = {"PROGRESS compile", "ERROR compile ninja: build stopped"};
    Scene::writeBuildLog(app, "compile", "[1/2] cc a.c\n[2/2] cc b.c\nerror: b.c:3\n");
    ui.frames(app, 2);
    operate("Copy details");
    // The clipboard holds exactly what failureDetails() builds, and that report includes the
    // failed step's log.
    EXPECT_EQ(std::string(ImGui::GetClipboardText()), app.failureDetails());
    EXPECT_NE(app.failureDetails().find("error: b.c:3"), std::string::npos);
    // SetUp sets ui::copiedAt to -10, so a positive value shows the button recorded the copy time.
    const double copiedAt = ui::copiedAt;
    EXPECT_GT(copiedAt, 0);
    ui.frame(app);
    EXPECT_TRUE(has("Copied"));
    // While "Copied" is shown, it takes the place of the Copy details label.
    EXPECT_FALSE(has("Copy details"));

    // The frame adds a sixtieth of a second, 1.95 + 0.0167 = 1.967 s after the copy, which is
    // still under two seconds.
    ui.time = copiedAt + 1.95;
    ui.frame(app); // the frame's time is a sixtieth later: still under two seconds
    EXPECT_TRUE(has("Copied"));
    // Three more frames reach 1.95 + 4/60 = 2.017 s, past the two seconds, so the label returns.
    ui.frames(app, 3);
    EXPECT_TRUE(has("Copy details"));
}

TEST_F(UiFailurePanel, OpenLogOpensTheStepsLogOrElseTheFolder) {
    fail("packs", "texture 0x3f failed");
    // Only the logs folder exists, with no log for packs, so Open log falls back to the folder.
    Scene::writeBuildLog(app, "", "");
    ui.frames(app, 2);
    operate("Open log");
    EXPECT_EQ(waitForOpened(1), std::vector<std::string>{fileAddress(app.buildLogsDir)});

    // Once packs.log exists, the same button opens the step's own log, the second address the
    // opener receives.
    Scene::writeBuildLog(app, "packs", "converted 12 of 13\n");
    operate("Open log");
    const std::vector<std::string> expected = {fileAddress(app.buildLogsDir),
                                               fileAddress(app.stepLogPath())};
    EXPECT_EQ(waitForOpened(2), expected);
}

TEST_F(UiFailurePanel, TryAgainHasTheFocusAndChangeDiscOpensTheDialog) {
    fail("compile", "ninja: build stopped: subcommand failed.");
    ui.frames(app, 2);
    // After a failure the focus starts on Try again, so Enter retries the run.
    ASSERT_EQ(Headless::focusId(), root("Try again"));
    // No kit in this release: the new run cannot start, and says so.
    operate("Try again");
    // The retried run fails again, this time at its first step, and replaces the old failedStep.
    EXPECT_EQ(app.progress.failedStep, "verify");
    // rfind(prefix, 0) == 0 means the error starts with the prefix.
    EXPECT_EQ(app.progress.error.rfind("The build could not start: ", 0), 0u) << app.progress.error;

    operate("Change disc image");
    const std::vector<std::string> args = lastDialogArgs();
    EXPECT_NE(std::find(args.begin(), args.end(), "Select your Quillmere disc image"), args.end());
}

} // namespace

// The Play tab used as a user would, on real files and real child processes: the disc variant,
// the ready variant with a real game run, the game's result, the rebuild notice and the update
// block.
//
// Sections: disc variant · ready variant and the game · game result · rebuild notice · updates
#include "ui/card_states.h"
#include "ui/sandbox.h"
#include "ui/scene.h"

#include "plat/fs.h"
#include "plat/http.h"
#include "ui/lang.h"
#include "ui/screens.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using UiPlay = UiScene;

// --- disc variant --------------------------------------------------------------------------------

TEST(UiPlayTexts, LowSpaceWarningKeepsAFullStopInBothLanguages) {
    // gib is 2^30 bytes: the "GB" in the text is counted in these units.
    const uint64_t gib = uint64_t(1) << 30;
    const struct {
        uint64_t bytes;
        bool french;
        const char* expected;
    } cases[] = {
        {gib * 7 / 2, false, "Only 3.5 GB free on this drive."},
        {gib * 7 / 2, true, "Seulement 3.5 Go libres sur ce disque."},
        {uint64_t(4.96 * double(gib)), false, "Only 5.0 GB free on this drive."},
        {gib * 5, false, ""}, // 5.0 GiB is enough
        {gib * 5 - 1, true, "Seulement 5.0 Go libres sur ce disque."},
        {0, false, ""}, // a query that failed
        {1, false, "Only 0.0 GB free on this drive."},
    };
    for (const auto& c : cases) {
        ui::french = c.french;
        EXPECT_EQ(ui::lowSpaceWarning(c.bytes), c.expected) << c.bytes;
    }
    // A plain TEST has no fixture TearDown to reset the language, so it is reset here for the
    // tests that follow.
    ui::french = false;
}

TEST_F(UiPlay, FreshDiscOffersToPrepareWithTheFocusOnIt) {
    Scene::acceptDisc(app);
    ui.frames(app, 2);
    EXPECT_TRUE(has("Your disc is ready"));
    // The variant and code of the disc and the image's file name, on one line.
    EXPECT_TRUE(has("USA disc (SQMU-40420)  ·  Quillmere (USA).iso"));
    EXPECT_TRUE(has("It takes a few minutes and about 10 GB of free space."));
    // A fresh disc puts the focus on Prepare the game, so Enter starts it.
    EXPECT_EQ(Headless::focusId(), root("Prepare the game"));
    EXPECT_FALSE(has("Ready to play"));

    // The release has no kit here, so the build cannot start: the failure shows instead.
    operate("Prepare the game");
    EXPECT_EQ(app.screen, Screen::Failed);
    // rfind(prefix, 0) == 0 checks that the error starts with the prefix.
    EXPECT_EQ(app.progress.error.rfind("The build could not start: ", 0), 0u) << app.progress.error;
}

TEST_F(UiPlay, MovedImageAsksForItAgainInsteadOfPreparing) {
    Scene::acceptDisc(app);
    const std::string moved = app.settings.disc;
    // Renaming the accepted image leaves settings.disc pointing at a path that no longer exists.
    std::filesystem::rename(moved, moved + ".elsewhere");
    ui::french = true;
    ui.frames(app, 2);
    EXPECT_TRUE(has("L'image disque n'est plus à son emplacement. Choisissez-la à nouveau."));
    EXPECT_TRUE(has(moved));
    const std::set<ImGuiID> ids = reachable();
    // With the image gone, Prepare is not reachable and only the choice of a new image is offered.
    EXPECT_FALSE(ids.count(root("Préparer le jeu")));
    EXPECT_TRUE(ids.count(root("Choisir votre image disque…")));
    operate("Choisir votre image disque…");
    const std::vector<std::string> args = lastDialogArgs();
    EXPECT_NE(std::find(args.begin(), args.end(), "Choisir l'image disque de Quillmere"),
              args.end());
}

// --- ready variant and the game ------------------------------------------------------------------

TEST_F(UiPlay, PlayHasTheFocusIsDisabledWhileTheGameRunsAndItsEndIsReported) {
    Scene::acceptDisc(app);
    // The game runs until the test lets it end, then ends with exit code 3 and no report.
    Scene::buildGame(app, "#!/bin/sh\nwhile [ ! -e \"$0.end\" ]; do sleep 0.02; done\nexit 3\n");
    ui.frames(app, 2);
    EXPECT_TRUE(has("Ready to play"));
    EXPECT_TRUE(has("Quillmere (USA).iso"));
    EXPECT_TRUE(has("F2"));
    EXPECT_TRUE(has("In the game, F2 opens the settings: controls, video and cheats."));
    EXPECT_FALSE(has("Your disc is ready"));
    // On the ready variant the focus starts on Play, whose id carries the "##play" suffix.
    ASSERT_EQ(Headless::focusId(), root("Play##play"));

    operate("Play##play");
    // If the launch failed, gameStartError says why.
    ASSERT_TRUE(app.gameRunning) << app.gameStartError;
    ui.frame(app);
    // While the game runs, Play is gone from the Tab order, so a second copy cannot be started.
    EXPECT_FALSE(reachable().count(root("Play##play")));

    TempDir::writeTo(app.gameExe + ".end", "");
    // settle calls pollGame, which notices the exit and records the exit code.
    ASSERT_TRUE(settle([&] { return !app.gameRunning; }));
    ui.frames(app, 2);
    EXPECT_TRUE(has("The game closed unexpectedly."));
    EXPECT_TRUE(has("exit code 3"));
    const std::set<ImGuiID> ids = reachable();
    EXPECT_TRUE(ids.count(root("Play##play")));
    EXPECT_TRUE(ids.count(root("Open log")));
    // The script leaves no crash report, so only Open log is offered.
    EXPECT_FALSE(ids.count(root("Open crash report")));
}

TEST_F(UiPlay, PlayIsAbsentWhileTheGameIsBeingPrepared) {
    Scene::acceptDisc(app);
    Scene::buildGame(app);
    app.screen = Screen::Preparing;
    app.building = true;
    // The progress is reset to a run starting at time 0, so the preparing panel has steps to draw.
    app.progress.reset(0);
    ui.frames(app, 2);
    EXPECT_TRUE(has("Preparing the game"));
    EXPECT_FALSE(reachable().count(root("Play##play")));
    app.launchGame(); // what the button would do: nothing while building
    EXPECT_FALSE(app.gameRunning);
}

// --- game result ---------------------------------------------------------------------------------

TEST_F(UiPlay, GameResultNamesWhatHappenedAndOffersWhatHelps) {
    const struct {
        const char* name;
        bool french;
        std::string report, startError;
        int32_t exitCode;
        const char* heading;
        std::string detail;
    } cases[] = {
        {"report", false, "crash-1.txt", "", 0, "The game closed unexpectedly.", "crash-1.txt"},
        {"start error", false, "", "Exec format error", 0, "The game could not start.",
         "Exec format error"},
        {"negative code", false, "", "", -1073741819, "The game closed unexpectedly.",
         "exit code -1073741819"},
        {"negative code fr", true, "", "", -1073741819, "Le jeu s'est fermé de façon inattendue.",
         "exit code -1073741819"},
        {"start error fr", true, "", "Exec format error", 0, "Le jeu n'a pas pu démarrer.",
         "Exec format error"},
    };
    Scene::acceptDisc(app);
    Scene::buildGame(app);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui::french = c.french;
        // Each case with a report name gets a crash report path inside crashesDir; the other cases
        // get an empty path.
        app.crashReport = c.report.empty() ? "" : plat::joinPath(app.crashesDir, c.report);
        app.gameStartError = c.startError;
        app.gameExitCode = c.exitCode;
        // gameFailed holds only when there is no report and the exit code is not zero. The
        // start-error cases exit with 0, so they are not failures; their heading comes from the
        // start error.
        app.gameFailed = c.report.empty() && c.exitCode != 0;
        ui.frames(app, 2);
        EXPECT_TRUE(has(c.heading));
        EXPECT_TRUE(has(c.detail));
        // The crash report button is drawn exactly when the case has a report.
        EXPECT_EQ(has(ui::french ? "Ouvrir le rapport de plantage" : "Open crash report"),
                  !c.report.empty());
        EXPECT_TRUE(has(ui::french ? "Ouvrir le journal" : "Open log"));
    }
}

TEST_F(UiPlay, ResultButtonsOpenTheReportAndTheLogFolder) {
    Scene::acceptDisc(app);
    Scene::buildGame(app);
    // Both folders exist, because the opener is given addresses of existing paths.
    std::filesystem::create_directories(app.crashesDir);
    std::filesystem::create_directories(app.logsDir);
    // The file name contains a space, and the expected address comes from the same fileAddress.
    app.crashReport = plat::joinPath(app.crashesDir, "crash 1.txt");
    TempDir::writeTo(app.crashReport, "what went wrong");
    ui.frames(app, 2);
    operate("Open crash report");
    EXPECT_EQ(waitForOpened(1), std::vector<std::string>{fileAddress(app.crashReport)});
    // Space works on the button as Enter does. Open log opens the log folder, not a file.
    operate("Open log", ImGuiKey_Space);
    const std::vector<std::string> expected = {fileAddress(app.crashReport),
                                               fileAddress(app.logsDir)};
    EXPECT_EQ(waitForOpened(2), expected);
}

// --- rebuild notice ------------------------------------------------------------------------------

TEST_F(UiPlay, RebuildNoticeHidesTheUpdateOfferUntilTheGameIsRebuilt) {
    Scene::acceptDisc(app);
    Scene::buildGame(app);
    // The source commit differs from builtFromCommit, which buildGame set, so a rebuild is due and
    // its notice takes the place of the update offer.
    app.sourceVersion = "0.7.0-rc1";
    app.sourceCommit = "9f3c1e0";
    app.whatsNewText = "### Added\n- Rebuilds only what changed.\n";
    app.whatsNewVersion = "0.7.0-rc1";
    ui.update = newerRelease();
    ui.frames(app, 2);
    EXPECT_TRUE(has("Version 0.7.0-rc1 is installed."));
    EXPECT_TRUE(has("Rebuild the game to play it: only what changed is built again."));
    EXPECT_FALSE(has("is available."));

    operate("What's new");
    ui.frame(app);
    EXPECT_EQ(Headless::focusWindow(), "##whatsnew");
    // Opening What's new moves the focus into its window, and its Close button is found by id
    // inside "##whatsnew".
    ASSERT_TRUE(ui.focus(app, Headless::idIn("##whatsnew", "Close")));
    ui.press(app, ImGuiKey_Enter);

    app.gameRunning = true;
    ui.frame(app);
    // Rebuild now leaves the Tab order while the game runs.
    EXPECT_FALSE(reachable().count(root("Rebuild now")));
    app.gameRunning = false;

    // With the game built from the source commit, the notice goes away and the pending update
    // offer shows again.
    app.builtFromCommit = app.sourceCommit;
    ui::french = true;
    ui.frames(app, 2);
    EXPECT_FALSE(has("est installée."));
    EXPECT_TRUE(has("La version 0.7.0 est disponible."));
}

// --- updates -------------------------------------------------------------------------------------

TEST_F(UiPlay, DownloadShowsWholeMegabytesAndStopWakesTheDownload) {
    Scene::acceptDisc(app);
    Scene::buildGame(app);
    app.installState = 1;
    app.installVersion = "0.7.0";
    app.installGot = 52'600'000;
    app.installTotal = 131'000'000;
    ui.frames(app, 2);
    EXPECT_TRUE(has("Updating to version 0.7.0…"));
    // Megabytes here are 10^6 bytes, rounded to whole ones: 52,600,000 reads 53, and 131,000,000
    // reads 131.
    EXPECT_TRUE(has("Downloading: 53 of 131 MB."));
    ui::french = true;
    app.installTotal = 0; // not declared (yet)
    ui.frame(app);
    EXPECT_TRUE(has("Mise à jour vers la version 0.7.0…"));
    // An unknown total of 0 is still shown as 0.
    EXPECT_TRUE(has("Téléchargement : 53 sur 0 Mo."));
    // The download's request, waiting for a host that sends nothing: Stop must wake it, not only
    // set the flag it reads when it wakes by itself.
    plat::HttpWatch request(plat::HttpCancel{&app.installStop, 0});
    bool woken = false;
    request.wakeWith([&] { woken = true; });
    operate("Arrêter");
    EXPECT_TRUE(app.installStop);
    EXPECT_TRUE(woken);
    // After the wake-up the watch reports "stopped" as its reason.
    EXPECT_EQ("stopped", request.reason());
}

// installState 2 takes its text from installPhase, and an empty phase reads as finishing. State 3
// reads as finishing whatever its phase. Neither state offers Stop.
TEST_F(UiPlay, InstallerStepsHaveTheirOwnTexts) {
    const struct {
        int state;
        const char* phase;
        const char* en;
        const char* fr;
    } cases[] = {
        {2, "verify", "Checking the download.", "Vérification du téléchargement."},
        {2, "extract", "Unpacking.", "Décompression."},
        {2, "install", "Installing.", "Installation."},
        {2, "", "Finishing.", "Finalisation."},
        {3, "done", "Finishing.", "Finalisation."},
    };
    Scene::acceptDisc(app);
    app.installVersion = "0.7.0";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phase);
        app.installState = c.state;
        app.installPhase = c.phase;
        for (bool fr : {false, true}) {
            ui::french = fr;
            ui.frame(app);
            EXPECT_TRUE(has(fr ? c.fr : c.en));
            EXPECT_FALSE(has(fr ? "Arrêter" : "Stop")) << "only a download can be stopped";
        }
    }
}

TEST_F(UiPlay, UpdateOfferOpensTheReleasePageAndStartsTheDownload) {
    Scene::acceptDisc(app);
    Scene::buildGame(app);
    app.downloadPrefix = "http://127.0.0.1:9/"; // nobody listens: the download fails at once
    ui.update = newerRelease();
    app.building = true; // (on another tab) no update while building
    app.tab = 0;
    ui.frames(app, 2);
    EXPECT_TRUE(has("Version 0.7.0 is available."));
    EXPECT_TRUE(has("Update downloads and installs it here, then the launcher restarts"));
    // Update is not reachable while a build runs, even with the Play tab open instead of the
    // build's tab.
    EXPECT_FALSE(reachable().count(root("Update")));
    app.building = false;
    ui.frame(app);

    operate("Open the release page");
    // The release page opens at its URL as it stands, with no file address.
    EXPECT_EQ(waitForOpened(1), std::vector<std::string>{ui.update.releasePageUrl});
    operate("Update");
    EXPECT_EQ(app.installVersion, "0.7.0");
    EXPECT_NE(app.installState, 0);
    // With no listener on port 9 the download fails at once, and state 4 is the failed download.
    ASSERT_TRUE(settle([&] { return app.installState == 4; }));
    ui.frames(app, 2);
    EXPECT_TRUE(has(app.installError));
    EXPECT_EQ(app.installError.rfind("The download failed: ", 0), 0u) << app.installError;
    // After the failure, Try again is reachable to start the download over.
    EXPECT_TRUE(reachable().count(root("Try again")));
}

} // namespace

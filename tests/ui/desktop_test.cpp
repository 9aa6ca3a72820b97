// The desktop services against stand-ins of the programs SDL starts (see sandbox.h): the file
// dialog's texts and answers, opening files and addresses, and the size fallbacks.
#include "support/temp_dir.h"
#include "ui/sandbox.h"
#include "ui/scene.h"

#include "app/app.h"
#include "render/frames.h"
#include "ui/desktop.h"
#include "ui/lang.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Every test starts and ends with the dialog set to print nothing and exit with status 1, the
// cancel answer, so an answer set by one test cannot carry into the next.
class UiDialog : public ::testing::Test {
protected:
    void SetUp() override { setDialogAnswer("", 1); }
    void TearDown() override { setDialogAnswer("", 1); }
    // answer sets what the next dialog runs print and the status they exit with; askedWith gives
    // the arguments of the last run, so a test can check what was asked as well as what came back.
    static void answer(const std::string& printed, int status) { setDialogAnswer(printed, status); }
    static std::vector<std::string> askedWith() { return lastDialogArgs(); }
};

// Only whole arguments match, so a filter written with other spacing or punctuation counts as
// absent.
bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The printed answer ends in a newline that the result must not keep; the path's spaces, accented
// letters and parentheses must come through unchanged. Each filter argument is its label, the
// patterns in parentheses joined by ", ", then " | " and the same patterns joined by spaces.
TEST_F(UiDialog, ReturnsTheChosenFileAfterTheDialogClosed) {
    const std::string chosen = "/home/ann/Jeux été/Quillmere (USA).iso";
    answer(chosen + "\n", 0);
    EXPECT_EQ(ui::openDiscImageDialog(nullptr, "Pick it", "Disc images", "All files"), chosen);
    const std::vector<std::string> args = askedWith();
    EXPECT_TRUE(contains(args, "--file-selection"));
    EXPECT_FALSE(contains(args, "--multiple"));
    EXPECT_TRUE(contains(args, "Pick it")) << "the title";
    EXPECT_TRUE(
        contains(args, "--file-filter=Disc images (*.iso, *.bin, *.cue) | *.iso *.bin *.cue"));
    EXPECT_TRUE(contains(args, "--file-filter=All files (*.*) | *.*"));
}

// Both cases give "", the second one although a path was printed: the result rests on the exit
// status, not only on the output.
TEST_F(UiDialog, CancelAndFailureGiveEmptyText) {
    answer("", 1); // cancelled: zenity prints nothing
    EXPECT_EQ(ui::openDiscImageDialog(nullptr, "t", "i", "a"), "");
    EXPECT_FALSE(askedWith().empty()) << "the dialog did run";
    answer("/some/file.iso\n", 5); // failed
    EXPECT_EQ(ui::openDiscImageDialog(nullptr, "t", "i", "a"), "");
}

// The language is switched only around the first chooseDisc and set back at once, because this
// fixture's TearDown does not reset it and the second half must ask in English.
TEST_F(UiDialog, ChooseDiscAsksInTheInterfaceLanguage) {
    App app;
    ui::french = true;
    answer("", 1);
    app.chooseDisc();
    ui::french = false;
    EXPECT_EQ(app.discUnderCheck, "") << "a cancel starts nothing";
    const std::vector<std::string> args = askedWith();
    EXPECT_TRUE(contains(args, "Choisir l'image disque de Quillmere"));
    EXPECT_TRUE(
        contains(args, "--file-filter=Images disque (*.iso, *.bin, *.cue) | *.iso *.bin *.cue"));
    EXPECT_TRUE(contains(args, "--file-filter=Tous les fichiers (*.*) | *.*"));

    answer("", 1);
    app.chooseDisc();
    EXPECT_TRUE(contains(askedWith(), "Select your Quillmere disc image"));
    EXPECT_TRUE(contains(askedWith(), "--file-filter=All files (*.*) | *.*"));
}

TEST_F(UiDialog, AChosenFileGoesToTheDiscCheck) {
    TempDir source;
    App app;
    app.pythonExe = "/bin/true"; // stands in for the kit's interpreter: the check only has to start
    app.sourceDir = source.path();
    answer("/discs/Quillmere (USA).iso\n", 0);
    // With status 0 the chosen path, without its newline, becomes the disc under check and the
    // check starts.
    app.chooseDisc();
    EXPECT_TRUE(app.checkingDisc);
    EXPECT_EQ(app.discUnderCheck, "/discs/Quillmere (USA).iso");
}

// The dialog beside the launcher's real window, on the display the test is given: X11 here, and
// Wayland in e2e.wayland, where SDL hands the dialog a window of another kind.
TEST_F(UiDialog, AnswersBesideTheOpenWindow) {
    // The window is shut at the end because UiSizes, later in this file, expects windowSize() to
    // report 0 with no window open.
    std::string error;
    ASSERT_TRUE(openWindow("QM Launcher test", 1120, 760, 1, error)) << error;
    ASSERT_NE(ui::windowSize().width, 0) << "the window is open";
    const std::string chosen = "/home/ann/Jeux été/Quillmere (USA).iso";
    answer(chosen + "\n", 0);
    EXPECT_EQ(
        ui::openDiscImageDialog(ui::nativeWindowHandle(), "Pick it", "Disc images", "All files"),
        chosen);
    EXPECT_TRUE(contains(askedWith(), "Pick it"));
    answer("", 1);
    EXPECT_EQ(ui::openDiscImageDialog(ui::nativeWindowHandle(), "t", "i", "a"), "");
    EXPECT_FALSE(askedWith().empty()) << "the dialog did run";
    shutdownWindow();
}

// --- opening things ------------------------------------------------------------------------------

TEST(UiShellOpen, OpensExistingPathsAsFileAddressesAndWebAddressesAsTheyAre) {
    // Removes what earlier runs recorded, so that waitForOpened counts only the openings made
    // here.
    std::filesystem::remove(fakeDesktopDir() + "/opened");
    TempDir dir;
    const std::string folder = dir.file("logs et crash #1");
    std::filesystem::create_directory(folder);

    // The missing folder and the empty text open nothing, so exactly two openings are awaited: the
    // web address unchanged, space included, and the existing folder as a file address with its
    // space as %20 and its # as %23.
    ui::shellOpen(dir.file("no such folder"));
    ui::shellOpen("");
    ui::shellOpen("https://tallyglass.github.io/?a=b c");
    ui::shellOpen(folder);

    std::vector<std::string> opened = waitForOpened(2);
    // Sorted so the comparison does not rest on the order in which the two openings are recorded.
    std::sort(opened.begin(), opened.end());
    const std::vector<std::string> expected = {"file://" + dir.path() + "/logs%20et%20crash%20%231",
                                               "https://tallyglass.github.io/?a=b c"};
    EXPECT_EQ(opened, expected);
}

// --- sizes ---------------------------------------------------------------------------------------

TEST(UiSizes, FallBackWithoutAWindowOrADisplay) {
    // No window is open here, so its size is 0 × 0 and there is no native handle, while the
    // desktop size comes out as 1920 × 1080.
    const ui::WindowSize window = ui::windowSize();
    EXPECT_EQ(window.width, 0);
    EXPECT_EQ(window.height, 0);
    EXPECT_EQ(ui::nativeWindowHandle(), nullptr);
    const ui::WindowSize desktop = ui::desktopSize();
    EXPECT_EQ(desktop.width, 1920);
    EXPECT_EQ(desktop.height, 1080);
}

} // namespace

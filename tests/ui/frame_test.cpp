// The frame used as a user would: with the keyboard (Tab, arrows, Enter, Space, Escape) and the
// mouse, headless. Settings reach the real files of a temporary user folder.
#include "support/temp_dir.h"
#include "ui/harness.h"
#include "ui/sandbox.h"

#include "app/app.h"
#include "app/identity.h"
#include "ui/frame.h"
#include "ui/lang.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <set>

namespace {

// Carries a heading, bold, code and a link; the What's new test expects them drawn as "Added" and
// "• A new kit, with a guide.", with the markup gone and a bullet in front.
const char* const kChangelog =
    "### Added\n- A **new** `kit`, with a [guide](https://x.invalid/g).\n";

// Each test gets a fresh temporary user folder, an App whose two settings files point into it, and
// a headless interface at scale 1. SetUp forces English and a cancelling dialog; TearDown restores
// English and fails the test when the harness recorded any problem during its frames.
class UiFrame : public ::testing::Test {
public:
    void SetUp() override {
        ui::french = false;
        app.launcherIni = user.file("launcher.ini");
        app.videoIni = user.file("video.ini");
        setDialogAnswer("", 1);
    }
    void TearDown() override {
        ui::french = false;
        EXPECT_TRUE(ui.problems().empty()) << ::testing::PrintToString(ui.problems());
    }

    // Identifiers are looked up in the "##root" window from the full label, "##" suffix included,
    // so a label that changes with a setting's state changes the identifier too.
    static ImGuiID root(const char* label) { return Headless::idIn("##root", label); }
    // Walks the focus with Tab through the current frame; an item missing from the set cannot be
    // reached from the keyboard.
    std::set<ImGuiID> reachable() {
        std::set<ImGuiID> ids;
        for (const Headless::Item& item : ui.tabThrough(app))
            ids.insert(item.id);
        return ids;
    }
    // Substring search over every text the last frame drew.
    bool has(const char* text) const { return ui.texts().find(text) != std::string::npos; }
    // Tabs to the item and presses key on it.
    void operate(ImGuiID id, ImGuiKey key = ImGuiKey_Enter) {
        // A failing ASSERT here returns only from operate: the key is not pressed, but the calling
        // test goes on.
        ASSERT_TRUE(ui.focus(app, id));
        ui.press(app, key);
    }
    // Reads the file back from disk, so it checks what was written rather than the App's copy in
    // memory; the EXPECT fails when the file cannot be loaded.
    LauncherSettings savedLauncher() const {
        LauncherSettings s;
        EXPECT_TRUE(loadLauncherSettings(app.launcherIni, s));
        return s;
    }
    VideoSettings savedVideo() const {
        VideoSettings v;
        EXPECT_TRUE(loadVideoSettings(app.videoIni, v));
        return v;
    }
    // Goes straight to the Ready screen; the tab labels below show 0 as Play, 1 as Settings and 2
    // as Maintenance.
    void ready(int tab) {
        app.screen = Screen::Ready;
        app.tab = tab;
    }

    TempDir user;
    App app;
    Headless ui{1.0f};
};

// --- header --------------------------------------------------------------------------------------

TEST_F(UiFrame, LanguagePillBeforeADiscIsAcceptedAndTabsAfter) {
    ui.frames(app, 2);
    // On the first screen only the language pill is reachable and no tab; on the Ready screen it
    // is the other way round.
    std::set<ImGuiID> ids = reachable();
    EXPECT_TRUE(ids.count(root("Français##lang")));
    EXPECT_FALSE(ids.count(root("Play##tab0")));

    ready(0);
    ui.frames(app, 2);
    ids = reachable();
    EXPECT_FALSE(ids.count(root("Français##lang")));
    for (const char* tab : {"Play##tab0", "Settings##tab1", "Maintenance##tab2"})
        EXPECT_TRUE(ids.count(root(tab))) << tab;
}

TEST_F(UiFrame, TabsFollowClicksAndEscapeReturnsToPlay) {
    ready(0);
    ui.frames(app, 2);
    // Clicks the centre of the Settings tab's rectangle, as found during the Tab walk.
    for (const Headless::Item& item : ui.tabThrough(app))
        if (item.id == root("Settings##tab1")) ui.click(app, item.rect.GetCenter());
    EXPECT_EQ(app.tab, 1);
    ui.press(app, ImGuiKey_Escape);
    EXPECT_EQ(app.tab, 0);

    // Space activates a tab just as a click does, and Escape returns to Play from any other tab.
    operate(root("Maintenance##tab2"), ImGuiKey_Space);
    EXPECT_EQ(app.tab, 2);
    ui.press(app, ImGuiKey_Escape);
    EXPECT_EQ(app.tab, 0);
}

TEST_F(UiFrame, LanguagePillSwitchesEveryTextOnTheNextFrame) {
    ui.frames(app, 2);
    EXPECT_TRUE(has("This launcher turns your own copy of Quillmere into a PC game."));
    // The language and its saved value change at once, but the texts only on the next frame, hence
    // ui.frame before looking for French.
    operate(root("Français##lang"));
    EXPECT_TRUE(ui::french);
    EXPECT_EQ(savedLauncher().language, "fr");
    ui.frame(app);
    EXPECT_TRUE(has("Ce lanceur transforme votre propre copie de Quillmere en jeu PC."));
    EXPECT_TRUE(
        has("Il vous faut une image disque de la version américaine (SQMU-40420) : un .iso"));
    EXPECT_FALSE(has("This launcher"));
    EXPECT_FALSE(has("You need a disc image"));
    // After the switch the pill offers the other language, under a new identifier.
    EXPECT_TRUE(reachable().count(root("English##lang")));
}

// --- welcome and missing files -------------------------------------------------------------------

TEST_F(UiFrame, WelcomeButtonHasTheFocusAndEnterOpensTheDialog) {
    ui.frames(app, 2);
    // The label ends with a single ellipsis character, not three dots, and the identifier must
    // match it exactly.
    const ImGuiID select = root("Select your disc image…");
    EXPECT_EQ(Headless::focusId(), select);
    ui.press(app, ImGuiKey_Tab); // shows the focus where it is
    EXPECT_EQ(Headless::focusId(), select);
    // The dialog runs with the cancel answer from SetUp, so nothing starts, yet its arguments are
    // recorded.
    ui.press(app, ImGuiKey_Enter);
    const std::vector<std::string> args = lastDialogArgs();
    EXPECT_NE(std::find(args.begin(), args.end(), "Select your Quillmere disc image"), args.end());
}

TEST_F(UiFrame, WelcomeWhileCheckingHidesTheButtonAndFocusReturnsAfter) {
    // While a disc is checked only its file name is shown, not its folder, and the select button
    // is gone; once the check ends the focus is back on the button without a key press.
    app.checkingDisc = true;
    app.discUnderCheck = "/discs/USA/Quillmere (USA).iso";
    ui.frames(app, 2);
    EXPECT_TRUE(has("Checking the disc…"));
    EXPECT_TRUE(has("Quillmere (USA).iso"));
    EXPECT_FALSE(has("/discs/USA"));
    EXPECT_FALSE(reachable().count(root("Select your disc image…")));

    app.checkingDisc = false;
    ui.frames(app, 2);
    EXPECT_EQ(Headless::focusId(), root("Select your disc image…"));
}

TEST_F(UiFrame, MissingFilesScreenNamesTheItemAndHasNoButtons) {
    // On this screen, in French, the only reachable items are the language pill and the site link,
    // exactly these two.
    app.screen = Screen::Missing;
    app.missingItem = "kit/python.exe";
    app.releaseDir = "/opt/quillmere";
    ui::french = true;
    ui.frames(app, 2);
    EXPECT_TRUE(has("Le lanceur ne trouve pas kit/python.exe à côté de lui."));
    EXPECT_TRUE(has("/opt/quillmere"));
    const std::set<ImGuiID> expected = {root("English##lang"), root("Tallyglass ›##site")};
    EXPECT_EQ(reachable(), expected);
}

// --- settings ------------------------------------------------------------------------------------

TEST_F(UiFrame, EverySettingsPillWorksFromTheKeyboardAndIsSavedAtOnce) {
    // Each step tabs to a pill, presses its key, then reads the settings back. The order matters:
    // the mode pills go to full screen, borderless, then windowed so each press changes the saved
    // mode; motion and update checks start on so one press saves them off; Français then English
    // leaves the language as the fixture expects. The tab stays 1 throughout, and one more frame
    // shows the saved note.
    ready(1);
    ui.frames(app, 2);
    const struct {
        const char* label;
        ImGuiKey key;
        std::function<void(UiFrame&)> check;
    } steps[] = {
        {"Full screen##mode1", ImGuiKey_Enter,
         [](UiFrame& f) { EXPECT_EQ(f.savedVideo().mode, "fullscreen"); }},
        {"Borderless window##mode2", ImGuiKey_Space,
         [](UiFrame& f) {
             EXPECT_EQ(f.savedVideo().mode, "borderless");
             // One more frame so the hint of the borderless mode is drawn.
             f.ui.frame(f.app);
             EXPECT_TRUE(f.has("The monitor's own size."));
         }},
        {"Windowed##mode0", ImGuiKey_Enter,
         [](UiFrame& f) { EXPECT_EQ(f.savedVideo().mode, "windowed"); }},
        {"Background motion: on##motion", ImGuiKey_Enter,
         [](UiFrame& f) {
             EXPECT_FALSE(f.savedLauncher().motion);
             // The pill's label, and so its identifier, changed; the focus stayed on it.
             EXPECT_EQ(Headless::focusId(), root("Background motion: off##motion"));
         }},
        {"Check for updates at start: on##updates", ImGuiKey_Space,
         [](UiFrame& f) { EXPECT_FALSE(f.savedLauncher().update_check); }},
        {"Français##fr", ImGuiKey_Enter,
         [](UiFrame& f) {
             EXPECT_TRUE(ui::french);
             EXPECT_EQ(f.savedLauncher().language, "fr");
         }},
        {"English##en", ImGuiKey_Enter,
         [](UiFrame& f) {
             EXPECT_FALSE(ui::french);
             EXPECT_EQ(f.savedLauncher().language, "en");
         }},
    };
    // SCOPED_TRACE puts the step's label into any failure inside it.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.label);
        operate(root(step.label), step.key);
        step.check(*this);
    }
    EXPECT_EQ(app.tab, 1);
    ui.frame(app);
    EXPECT_TRUE(has("Saved. The game uses it the next time it starts."));
}

TEST_F(UiFrame, ArrowsMoveAlongTheModePills) {
    ready(1);
    ui.frames(app, 2);
    // Arrows move the focus along the mode pills in order 0, 1, 2 and back.
    ASSERT_TRUE(ui.focus(app, root("Windowed##mode0")));
    ui.press(app, ImGuiKey_RightArrow);
    EXPECT_EQ(Headless::focusId(), root("Full screen##mode1"));
    ui.press(app, ImGuiKey_RightArrow);
    EXPECT_EQ(Headless::focusId(), root("Borderless window##mode2"));
    ui.press(app, ImGuiKey_LeftArrow);
    EXPECT_EQ(Headless::focusId(), root("Full screen##mode1"));
}

TEST_F(UiFrame, SizeListByKeyboardSavesTheChoiceAndTheDefaultAs640x448) {
    ready(1);
    ui.frames(app, 2);
    // No saved note before anything has been changed.
    EXPECT_FALSE(has("Saved."));
    operate(root("##resolution"));
    // The open list is its own window, whose name contains "##Combo".
    ASSERT_NE(Headless::focusWindow().find("##Combo"), std::string::npos);
    // Choosing a listed size stores it in the App and in the file and marks the video settings as
    // existing.
    ui.press(app, ImGuiKey_DownArrow); // from the game default to the smallest size
    ui.press(app, ImGuiKey_Enter);
    EXPECT_EQ(app.video.width, 640);
    EXPECT_EQ(app.video.height, 480);
    EXPECT_EQ(savedVideo().width, 640);
    EXPECT_EQ(savedVideo().height, 480);
    EXPECT_TRUE(app.video.exists);

    operate(root("##resolution"));
    // Going back to the default stores 0 × 0 in the App but 640 × 448 in the file, and the preview
    // names that size as the game default.
    ui.press(app, ImGuiKey_UpArrow); // from the chosen size back to the default
    ui.press(app, ImGuiKey_Enter);
    EXPECT_EQ(app.video.width, 0);
    EXPECT_EQ(app.video.height, 0);
    EXPECT_EQ(savedVideo().width, 640);
    EXPECT_EQ(savedVideo().height, 448);
    ui.frame(app);
    EXPECT_TRUE(has("Game default (640 × 448)"));
}

TEST_F(UiFrame, StoredSizeOutsideTheListShowsInThePreview) {
    ready(1);
    // A stored size that is not in the list still shows in the windowed preview; in borderless no
    // size shows, yet the App keeps it.
    app.video.width = 1000;
    app.video.height = 700;
    ui.frames(app, 2);
    EXPECT_TRUE(has("1000 × 700"));
    app.video.mode = "borderless";
    ui.frame(app);
    EXPECT_FALSE(has("1000 × 700"));
    EXPECT_EQ(app.video.width, 1000) << "borderless keeps the stored size";
}

TEST_F(UiFrame, EscapeClosesTheOpenListBeforeLeavingTheTab) {
    ready(1);
    ui.frames(app, 2);
    // The first Escape closes only the list and gives the focus back to the "##root" window; the
    // second leaves the Settings tab.
    operate(root("##resolution"));
    ASSERT_NE(Headless::focusWindow().find("##Combo"), std::string::npos);
    ui.press(app, ImGuiKey_Escape);
    EXPECT_EQ(app.tab, 1);
    EXPECT_EQ(Headless::focusWindow(), "##root");
    ui.press(app, ImGuiKey_Escape);
    EXPECT_EQ(app.tab, 0);
}

// --- footer --------------------------------------------------------------------------------------

TEST_F(UiFrame, VersionLineMarksAnAvailableUpdate) {
    ready(0);
    // The name and version, two spaces, a middle dot, two spaces, then the first 10 characters of
    // the commit; with ui.update.state at 3 the update note is appended in the same way, in the
    // interface language.
    const std::string version =
        std::string("ZO_Duzoru 0.6.1  ·  ") + std::string(launcherCommit()).substr(0, 10);
    ui.frames(app, 2);
    EXPECT_TRUE(has(version.c_str()));
    EXPECT_FALSE(has("update available"));
    ui.update.state = 3;
    ui.frame(app);
    EXPECT_TRUE(has((version + "  ·  update available").c_str()));
    ui::french = true;
    ui.frame(app);
    EXPECT_TRUE(has((version + "  ·  mise à jour disponible").c_str()));
}

// The footer link is reachable only once the What's new text is not empty, one frame after it is
// set.
TEST_F(UiFrame, WhatsNewLinkOnlyWithAText) {
    ready(1);
    ui.frames(app, 2);
    EXPECT_FALSE(reachable().count(root("What's new ›##whatsnew-footer")));
    app.whatsNewText = kChangelog;
    ui.frame(app);
    EXPECT_TRUE(reachable().count(root("What's new ›##whatsnew-footer")));
}

// --- modal windows -------------------------------------------------------------------------------

TEST_F(UiFrame, WhatsNewOpensFromTheFooterAndEscapeClosesIt) {
    ready(1);
    app.whatsNewText = kChangelog;
    app.whatsNewVersion = "0.6.1";
    ui.frames(app, 2);
    // The click is taken on the next frame: the request flag is cleared and the "##whatsnew" popup
    // holds the focus. Escape closes the popup and leaves the tab as it was.
    operate(root("What's new ›##whatsnew-footer"));
    ui.frame(app);
    EXPECT_FALSE(app.showWhatsNew);
    EXPECT_EQ(Headless::focusWindow(), "##whatsnew");
    EXPECT_TRUE(has("Added"));
    EXPECT_TRUE(has("• A new kit, with a guide."));
    ui.press(app, ImGuiKey_Escape);
    EXPECT_EQ(app.tab, 1) << "Escape closed the window, not the tab";
    EXPECT_NE(Headless::focusWindow(), "##whatsnew");
    EXPECT_FALSE(ImGui::IsPopupOpen("##whatsnew", ImGuiPopupFlags_AnyPopupId));

    // Setting the flag directly opens the popup again; its Close button is looked up inside
    // "##whatsnew", not in the root window.
    app.showWhatsNew = true;
    ui.frames(app, 2);
    ASSERT_EQ(Headless::focusWindow(), "##whatsnew");
    operate(Headless::idIn("##whatsnew", "Close"));
    EXPECT_NE(Headless::focusWindow(), "##whatsnew");
}

TEST_F(UiFrame, QuitConfirmationKeepGoingIsTheDefaultAndStopQuits) {
    // The quit question is opened from quitAsked, which is then cleared, with Keep going focused
    // as the default. Escape leaves the question open; Keep going closes it with the build still
    // running and no quit; the French stop button sets quitNow.
    app.screen = Screen::Preparing;
    app.tab = 1;
    app.building = true;
    app.quitAsked = true;
    ui.frames(app, 2);
    EXPECT_FALSE(app.quitAsked);
    ASSERT_EQ(Headless::focusWindow(), "##quit");
    EXPECT_EQ(Headless::focusId(), Headless::idIn("##quit", "Keep going"));
    ui.press(app, ImGuiKey_Escape);
    EXPECT_EQ(Headless::focusWindow(), "##quit") << "Escape does not answer the question";
    EXPECT_EQ(app.tab, 1);
    operate(Headless::idIn("##quit", "Keep going"));
    EXPECT_NE(Headless::focusWindow(), "##quit");
    EXPECT_FALSE(app.quitNow);
    EXPECT_TRUE(app.building);

    ui::french = true;
    app.quitAsked = true;
    ui.frames(app, 2);
    operate(Headless::idIn("##quit", "Arrêter et quitter"));
    EXPECT_TRUE(app.quitNow);
}

// --- gamepad -------------------------------------------------------------------------------------

// A gamepad as the SDL back end reports one: its buttons arrive as Dear ImGui's gamepad keys.
class UiGamepad : public UiFrame {
public:
    void SetUp() override {
        UiFrame::SetUp();
        // Set after the base SetUp so that navigation takes gamepad keys into account from the
        // first frame.
        ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_HasGamepad;
    }
};

TEST_F(UiGamepad, ShouldersStepThroughTheTabsWithTheFocusAndBGoesBackToPlay) {
    ready(0);
    ui.frames(app, 2);
    // R1 steps forward and L1 back, wrapping at both ends: from 2, R1 gives 0, and from 0, L1
    // gives 2. B returns to Play.
    const struct {
        ImGuiKey key;
        int tab;
        const char* focus; // "" when the tab's own default button takes the focus
    } steps[] = {
        {ImGuiKey_GamepadR1, 1, "Settings##tab1"},
        {ImGuiKey_GamepadR1, 2, "Maintenance##tab2"},
        {ImGuiKey_GamepadR1, 0, ""}, // round to the first tab
        {ImGuiKey_GamepadL1, 2, "Maintenance##tab2"},
        {ImGuiKey_GamepadL1, 1, "Settings##tab1"},
        {ImGuiKey_GamepadFaceRight, 0, ""},
    };
    for (const auto& s : steps) {
        ui.press(app, s.key);
        EXPECT_EQ(app.tab, s.tab) << int(s.key);
        // The focus is checked only for steps that name an item, and the navigation cursor must
        // then be visible, as after a key press.
        if (*s.focus) {
            EXPECT_EQ(Headless::focusId(), root(s.focus));
            EXPECT_TRUE(GImGui->NavCursorVisible);
        }
    }
}

TEST_F(UiGamepad, BClosesWhatsNewAndKeepsGoingOnTheQuitQuestion) {
    app.whatsNewText = kChangelog;
    app.whatsNewVersion = "0.6.1";
    ready(1);
    app.showWhatsNew = true;
    ui.frames(app, 2);
    ASSERT_EQ(Headless::focusWindow(), "##whatsnew");
    // While the popup is open R1 does not change the tab; B closes the popup, and on the quit
    // question B answers Keep going without quitting.
    ui.press(app, ImGuiKey_GamepadR1);
    EXPECT_EQ(app.tab, 1) << "the shoulders do not reach under an open window";
    ui.press(app, ImGuiKey_GamepadFaceRight);
    EXPECT_FALSE(ImGui::IsPopupOpen("##whatsnew", ImGuiPopupFlags_AnyPopupId));
    EXPECT_EQ(app.tab, 1) << "B closed the window, not the tab";

    app.screen = Screen::Preparing;
    app.building = true;
    app.quitAsked = true;
    ui.frames(app, 2);
    ASSERT_EQ(Headless::focusWindow(), "##quit");
    ui.press(app, ImGuiKey_GamepadFaceRight);
    EXPECT_NE(Headless::focusWindow(), "##quit");
    EXPECT_FALSE(app.quitNow);
    EXPECT_EQ(app.tab, 1);
}

TEST_F(UiGamepad, DpadAndAChooseASizeAndTheWindowMode) {
    ready(0);
    ui.frames(app, 2);
    ui.press(app, ImGuiKey_GamepadR1);
    ASSERT_EQ(Headless::focusId(), root("Settings##tab1"));
    // Moves until the item is reached; false when the D-pad never gets there.
    auto moveTo = [&](ImGuiKey key, ImGuiID id) {
        for (int i = 0; i < 30 && Headless::focusId() != id; ++i)
            ui.press(app, key);
        return Headless::focusId() == id;
    };
    ASSERT_TRUE(moveTo(ImGuiKey_GamepadDpadDown, root("##resolution")));
    // A opens the list, the D-pad picks the smallest size and A chooses it; switching to
    // borderless afterwards keeps the saved width of 640.
    ui.press(app, ImGuiKey_GamepadFaceDown);
    ASSERT_NE(Headless::focusWindow().find("##Combo"), std::string::npos);
    ui.press(app, ImGuiKey_GamepadDpadDown); // from the game default to the smallest size
    ui.press(app, ImGuiKey_GamepadFaceDown);
    EXPECT_EQ(savedVideo().width, 640);
    EXPECT_EQ(savedVideo().height, 480);
    EXPECT_EQ(app.tab, 1) << "choosing closes the list, not the tab";

    ASSERT_TRUE(moveTo(ImGuiKey_GamepadDpadUp, root("Windowed##mode0")));
    ASSERT_TRUE(moveTo(ImGuiKey_GamepadDpadRight, root("Borderless window##mode2")));
    ui.press(app, ImGuiKey_GamepadFaceDown);
    EXPECT_EQ(savedVideo().mode, "borderless");
    EXPECT_EQ(savedVideo().width, 640);

    ui.press(app, ImGuiKey_GamepadFaceRight);
    EXPECT_EQ(app.tab, 0);
}

// The background's triangles of one frame, each as the bits of its three corners (position, uv,
// colour), sorted.
using Corners = std::array<uint32_t, 15>;
// Each vertex is copied bit for bit into five words, so any difference, even a rounding of a
// coordinate, counts as a change. Commands with a user callback are skipped, indices are offset by
// the command's vertex offset, and sorting lets two frames be compared as sets whatever their
// drawing order.
std::vector<Corners> backgroundTriangles() {
    const ImDrawList& l = *ImGui::GetBackgroundDrawList();
    std::vector<Corners> out;
    for (const ImDrawCmd& cmd : l.CmdBuffer)
        for (unsigned i = 0; !cmd.UserCallback && i + 2 < cmd.ElemCount; i += 3) {
            Corners c{};
            for (int k = 0; k < 3; ++k) {
                const ImDrawVert& v =
                    l.VtxBuffer[int(cmd.VtxOffset + l.IdxBuffer[int(cmd.IdxOffset + i + k)])];
                std::memcpy(&c[size_t(5 * k)], &v, sizeof v);
            }
            out.push_back(c);
        }
    std::sort(out.begin(), out.end());
    return out;
}

// Every triangle of the background that a frame adds or leaves out lies inside the regions the
// background tells the kept frame, which draws only those again. Pixels are not enough: where a
// long triangle changes, a pixel of it far from the change may shift by one level in one frame in
// a hundred, as the rasteriser shades it from all its corners.
TEST(UiBackgroundChanges, HoldEveryTriangleThatChanged) {
    // A few chosen instants, one of them a sixtieth of a second before 12.5, then 180 frames at 60
    // a second starting at 13.
    std::vector<double> times = {10.9, 11.8, 12.25, 12.5 - 1.0 / 60, 12.5};
    for (int f = 0; f < 180; ++f)
        times.push_back(13 + f / 60.0);
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        Headless ui(scale);
        // The 1120 × 760 window in pixels at this scale.
        const int W = int(1120 * scale), H = int(760 * scale);
        std::vector<Corners> was;
        size_t checked = 0;
        for (size_t n = 0; n < times.size(); ++n) {
            std::vector<Corners> now;
            ui.run([&] {
                ui::drawBackground(times[n], true);
                now = backgroundTriangles();
            });
            if (n > 0) {
                // Marks every pixel covered by any region told, each region widened outward to
                // whole pixels and clipped to the window.
                std::vector<char> told(size_t(W) * size_t(H), 0);
                for (const render::Region& r : ui::backgroundChanges())
                    for (int y = std::max(0, int(std::floor(r.y0)));
                         y < std::min(H, int(std::ceil(r.y1))); ++y)
                        for (int x = std::max(0, int(std::floor(r.x0)));
                             x < std::min(W, int(std::ceil(r.x1))); ++x)
                            told[size_t(y) * size_t(W) + size_t(x)] = 1;
                std::vector<Corners> changed;
                // Both the triangles this frame added and those it left out; both lists must be
                // sorted.
                std::set_symmetric_difference(was.begin(), was.end(), now.begin(), now.end(),
                                              std::back_inserter(changed));
                // Each step must change something, or the coverage check would have nothing to
                // test.
                EXPECT_FALSE(changed.empty()) << "the bars move at " << times[n];
                for (const Corners& c : changed) {
                    float x[3], y[3];
                    for (int k = 0; k < 3; ++k) {
                        std::memcpy(&x[k], &c[size_t(5 * k)], 4);
                        std::memcpy(&y[k], &c[size_t(5 * k + 1)], 4);
                    }
                    // The triangle's bounding box, widened to whole pixels and clipped; every
                    // pixel of it must be told, which asks more than the triangle itself covers.
                    const int x0 = std::max(0, int(std::floor(std::min({x[0], x[1], x[2]})))),
                              x1 = std::min(W, int(std::ceil(std::max({x[0], x[1], x[2]})))),
                              y0 = std::max(0, int(std::floor(std::min({y[0], y[1], y[2]})))),
                              y1 = std::min(H, int(std::ceil(std::max({y[0], y[1], y[2]}))));
                    bool inside = true;
                    for (int py = y0; py < y1 && inside; ++py)
                        for (int px = x0; px < x1 && inside; ++px)
                            inside = told[size_t(py) * size_t(W) + size_t(px)] != 0;
                    // The ASSERT stops at the first uncovered triangle instead of reporting every
                    // later one.
                    ASSERT_TRUE(inside)
                        << "a triangle over (" << x0 << ", " << y0 << ") to (" << x1 << ", " << y1
                        << ") changed at " << times[n] << " outside the regions told";
                    ++checked;
                }
            }
            was = std::move(now);
        }
        // Guards against passing while having checked almost no triangles.
        EXPECT_GT(checked, 1000u);
    }
}

} // namespace

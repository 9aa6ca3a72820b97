// The window's size rules, apart from SDL.
#include "plat/window.h"

#include <gtest/gtest.h>

namespace {

struct FitCase {
    const char* name;
    float scale;
    bool haveMode;
    int modeW, modeH;
    float wantScale;
    int wantW, wantH;
};

class WindowFitRules : public ::testing::TestWithParam<FitCase> {};

TEST_P(WindowFitRules, ScaleAndSize) {
    const FitCase& c = GetParam();
    WindowFit f = fitWindow(1120, 760, c.scale, c.haveMode, c.modeW, c.modeH);
    EXPECT_NEAR(f.scale, c.wantScale, 1e-4);
    EXPECT_EQ(f.width, c.wantW);
    EXPECT_EQ(f.height, c.wantH);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowFitRules,
    ::testing::Values(
        // 2 does not fit 1920 x 1080: the largest scale that does is min(1000/760, 1880/1120).
        FitCase{"two_on_full_hd", 2, true, 1920, 1080, 1000.0f / 760, 1473, 1000},
        FitCase{"fits_as_asked", 1.2f, true, 1920, 1080, 1.2f, 1344, 912},
        FitCase{"never_below_one", 0.75f, true, 1920, 1080, 1, 1120, 760},
        FitCase{"half_is_one", 0.5f, true, 1920, 1080, 1, 1120, 760},
        FitCase{"clamped_to_three_first", 5, true, 3840, 2160, 2080.0f / 760, 3065, 2080},
        FitCase{"no_scale_small_desktop", 0, true, 1280, 720, 1, 1120, 640},
        FitCase{"no_mode_keeps_scale", 2, false, 0, 0, 2, 2240, 1520},
        // Too small even for half the design size: the clamped scale stays, the window is cut.
        FitCase{"tiny_desktop", 2, true, 600, 400, 2, 560, 320}),
    [](const auto& info) { return std::string(info.param.name); });

// The minimum is the design's at the fitted scale, cut toward zero, and never larger than the
// window as it opened: on a 1280 × 720 screen the window opens 640 high, and a window manager that
// honours a minimum of 700 would push its bottom off the screen.
TEST(Window, MinimumSizeIsTheDesignsAtTheFittedScaleAndNeverMoreThanTheWindow) {
    struct Case {
        WindowFit fit;
        int wantW, wantH;
    };
    const Case cases[] = {
        {fitWindow(1120, 760, 2, true, 1920, 1080), 1289, 921},
        {fitWindow(1120, 760, 1, true, 1920, 1080), 980, 700},
        {fitWindow(1120, 760, 0, true, 1280, 720), 980, 640},
        {fitWindow(1120, 760, 1, true, 800, 600), 760, 520},
        {fitWindow(1120, 760, 2, true, 600, 400), 560, 320},
    };
    for (const Case& c : cases) {
        const WindowFit least = minimumWindowSize(c.fit, 980, 700);
        EXPECT_EQ(least.width, c.wantW) << c.fit.width << "x" << c.fit.height;
        EXPECT_EQ(least.height, c.wantH) << c.fit.width << "x" << c.fit.height;
    }
}

} // namespace

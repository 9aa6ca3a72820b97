// The real window under an X server: one screenshot through the frame's end.
#include "plat/env.h"
#include "plat/window.h"
#include "render/frames.h"
#include "support/png_read.h"
#include "support/temp_dir.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

namespace {

TEST(Frames, ScreenshotHasTheWindowSizeAndTheClearColour) {
    // Skipped rather than failed when DISPLAY is empty, because openWindow needs an X server to
    // open the window.
    if (plat::getEnv("DISPLAY").empty()) GTEST_SKIP() << "no X server";
    TempDir dir;
    std::string error;
    ASSERT_TRUE(openWindow("QM Launcher test", 1120, 760, 1, error)) << error;
    for (int frame = 0; frame < 3; ++frame) {
        pollEvents();
        beginFrame();
        // Only the third call of endFrame gets a file path, so the screenshot is taken after two
        // full frames have already been drawn.
        endFrame(frame == 2 ? dir.file("shot.png") : "");
    }
    int w = 0, h = 0;
    // The window's size in pixels is read before shutdownWindow, so that it can be compared with
    // the screenshot's width and height.
    SDL_GetWindowSizeInPixels(mainWindow, &w, &h);
    shutdownWindow();

    PngImage img = readStoredPng(dir.file("shot.png"));
    ASSERT_TRUE(img.ok);
    EXPECT_EQ(int(img.width), w);
    EXPECT_EQ(int(img.height), h);
    // readStoredPng gives 3 channels for any colour type other than 6, so this checks that the
    // screenshot was written as RGB without alpha.
    EXPECT_EQ(img.channels, 3u);
    for (auto [x, y] :
         {std::pair{0u, 0u}, {img.width / 2, img.height / 2}, {img.width - 1, img.height - 1}}) {
        const unsigned char* p = img.at(x, y);
        EXPECT_EQ(p[0], 1);
        EXPECT_EQ(p[1], 3);
        EXPECT_EQ(p[2], 10);
    }
}

} // namespace

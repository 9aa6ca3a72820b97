// The frames: which are drawn, where they are drawn, and how they are shown.
//
// Sections: state · opening · events and frames · the frame's end · shutting down
#include "render/frames.h"

#include "plat/env.h"
#include "plat/present.h"
#include "plat/window.h"
#include "render/backdrop.h"
#include "render/canvas.h"
#include "render/draw_snapshot.h"
#include "render/gl_calls.h"

#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include <cstdio>

// --- state ---------------------------------------------------------------------------------------

namespace {

// Unchanged frames: the picture on screen is kept while the draw data stays the same. Dear ImGui
// settles some interactions over two or three frames (a window sizing itself, a popup appearing),
// so the loop only starts waiting after a few unchanged frames in a row.
const int kSettleFrames = 3;
render::DrawSnapshot shown;
int unchangedFrames = 0;
bool animating = false;
bool presentEveryFrame = false;
uint64_t presents = 0;

// A driver may learn the window's new size only at a swap of its buffers: Mesa's software GLX keeps
// its back buffer at the old size until the first drawing after one. So after a change of size the
// next two frames are drawn, even unchanged, and swapped whole: the first makes the driver take the
// new size, the second shows a frame drawn at it. Whether a later frame may show regions is the
// kept frame's to judge (it asks the driver for the size it took).
const int kSwapsAfterResize = 2;
int wholeSwapsDue = 0;

// For the benchmarks (bench/run_bench.py) only: with QM_BENCH_MARK set, the moment the first frame
// has been presented is announced on standard error, so that the time to the first frame can be
// taken from outside, and the shut-down reports the frames presented after it, so that processor
// time can be divided by frames. One look at the environment per run; a count in later frames.
bool firstFramePending = true;
bool benchMark = false;
uint64_t benchFrames = 0;
uint64_t benchFirstNs = 0;

void announceFirstFrame() {
    firstFramePending = false;
    benchMark = !plat::getEnv("QM_BENCH_MARK").empty();
    if (!benchMark) return;
    benchFirstNs = SDL_GetTicksNS();
    std::fputs("qm-bench: first frame\n", stderr);
    std::fflush(stderr);
}

void reportFrames() {
    if (!benchMark) return;
    std::fprintf(stderr, "qm-bench: %llu frames in %.3f s\n", (unsigned long long)benchFrames,
                 double(SDL_GetTicksNS() - benchFirstNs) / 1e9);
    std::fflush(stderr);
}

// The picture on screen (or in the kept frame) may be gone: the next frame is drawn and shown
// whole.
void forgetPicture() {
    shown.forget();
    render::forgetCanvas();
}

} // namespace

// --- opening -------------------------------------------------------------------------------------

bool openWindow(const char* title, int width, int height, float requestedScale,
                std::string& error) {
    if (!startVideo(error)) return false;
    presentEveryFrame = plat::getEnv("QM_PRESENT_EVERY_FRAME") == "1";
    // A kept frame carries the samples; the window then needs none of its own.
    bool canvas = !presentEveryFrame && render::canvasWanted();
    if (!createMainWindow(title, width, height, requestedScale, !canvas, error)) return false;
    render::gl::load(); // a missing entry point only disables what needs it
    // The kept frame is drawn exactly as the window draws only with the window's orientation
    // (clip control), and pays only on a software rasteriser: elsewhere the window keeps its own
    // samples and draws every frame whole, swapped in step with the display.
    if (canvas &&
        (!render::gl::canKeepFrames() || !plat::softwareRasteriser(render::gl::renderer()))) {
        canvas = false;
        if (!remakeMainWindow(true, error)) return false;
        render::gl::load();
    }
    plat::guardPresents(mainWindow);
    if (canvas) render::openCanvas(mainWindow);
    if (!showNewMainWindow() || !ImGui_ImplOpenGL3_Init("#version 330")) {
        error = "ImGui's SDL3 / OpenGL 3 backends could not start";
        return false;
    }
    render::setBackdropEnabled(!presentEveryFrame);
    restartPacing();
    return true;
}

// --- events and frames ---------------------------------------------------------------------------

namespace {
bool lostWindowSystem = false; // for good: the connection does not come back
} // namespace

bool windowSystemLost() {
    return lostWindowSystem;
}

bool pollEvents() {
    const WindowEvents seen = pollWindowEvents();
    if (seen.lost) lostWindowSystem = true;
    if (seen.any) unchangedFrames = 0;
    if (seen.pictureLost) forgetPicture();
    if (seen.resized) wholeSwapsDue = kSwapsAfterResize;
    return seen.close;
}

void beginFrame() {
    animating = false;
    ImGui_ImplOpenGL3_NewFrame();
    beginWindowFrame();
    ImGui::NewFrame();
}

void restartFramePacing() {
    restartPacing();
    forgetPicture();
}

bool pictureSettled() {
    if (presentEveryFrame || animating || unchangedFrames < kSettleFrames) return false;
    // Events Dear ImGui spreads over several frames (a press and its release) are not handled yet.
    return GImGui && GImGui->InputEventsQueue.empty() && GImGui->ActiveId == 0;
}

void keepAnimating() {
    animating = true;
}

bool presentsEveryFrame() {
    return presentEveryFrame;
}

void setPresentEveryFrame(bool on) {
    presentEveryFrame = on;
    render::setBackdropEnabled(!on);
    forgetPicture();
}

uint64_t presentedFrames() {
    return presents;
}

void hideMainWindow() {
    setMainWindowHidden(true);
    // The game wants the memory more than the hidden window wants its layer and kept frame.
    render::freeBackdrop();
    render::freeCanvas();
}

void showMainWindow() {
    setMainWindowHidden(false);
    restartFramePacing();
}

// --- the frame's end -----------------------------------------------------------------------------

namespace {

// The still layer, made after the frame that asked for it was shown.
void makeStillLayer(const ImDrawData& data, int w, int h) {
    if (render::makeBackdrop(data, w, h)) render::forgetCanvas();
}

} // namespace

void endFrame(const std::string& screenshotPath) {
    // The frame that started the game hid the window: it is not drawn, and makes again none of the
    // buffers that hiding let go.
    if (mainWindowHidden()) {
        ImGui::EndFrame();
        return;
    }
    ImGui::Render();
    int w = 0, h = 0;
    if (mainWindow) SDL_GetWindowSizeInPixels(mainWindow, &w, &h);
    // A frame the window system refused was never shown: this one is, whole.
    if (plat::takePresentRefusal()) forgetPicture();
    // Taken on every frame, so that the old way's frames leave the snapshot current too.
    const ImDrawData& data = *ImGui::GetDrawData();
    const bool same = shown.sameAsLast(data, w, h);
    const bool swapWhole = wholeSwapsDue > 0;
    if (same && !presentEveryFrame && screenshotPath.empty() && !swapWhole) {
        ++unchangedFrames;
        render::skipCanvas();
        makeStillLayer(data, w, h);
        paceFrame();
        return;
    }
    unchangedFrames = 0;
    const bool clearFirst = !render::backdropCoversFrame();
    const bool kept = render::canvasOn() &&
                      render::drawCanvas(data, w, h, presentEveryFrame, clearFirst, swapWhole);
    if (!kept) {
        if (clearFirst) render::gl::clearFrame(w, h);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    }
    // The exact frame about to be presented; a zero-sized (minimised) window writes nothing.
    if (!screenshotPath.empty()) render::gl::saveBackBuffer(screenshotPath, w, h);
    if (kept)
        render::presentCanvas();
    else
        SDL_GL_SwapWindow(mainWindow);
    ++presents;
    if (swapWhole) --wholeSwapsDue;
    if (firstFramePending)
        announceFirstFrame();
    else
        benchFrames += benchMark;
    windowFrameShown();
    makeStillLayer(data, w, h);
    paceFrame();
}

// --- shutting down -------------------------------------------------------------------------------

void shutdownWindow() {
    reportFrames();
    render::releaseBackdrop();
    render::releaseCanvas();
    if (ImGui::GetCurrentContext()) ImGui_ImplOpenGL3_Shutdown();
    closeMainWindow();
}

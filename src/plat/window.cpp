// The window, its OpenGL context, Dear ImGui's set-up, the frame's end and its pacing.
//
// Sections: size rules · opening · events and frames · shutting down
#include "plat/window.h"

#include "app/app.h"
#include "plat/backdrop.h"
#include "plat/canvas.h"
#include "plat/draw_snapshot.h"
#include "plat/env.h"
#include "plat/gl_calls.h"
#include "plat/present.h"

#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl3.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

float uiScale = 1.0f;
SDL_Window* mainWindow = nullptr;

namespace {

SDL_GLContext glContext = nullptr;
uint64_t lastPresentNs = 0;
const uint64_t kFramePeriodNs = 16666666;

// Unchanged frames: the picture on screen is kept while the draw data stays the same. Dear ImGui
// settles some interactions over two or three frames (a window sizing itself, a popup appearing),
// so the loop only starts waiting after a few unchanged frames in a row.
const int kSettleFrames = 3;
plat::DrawSnapshot shown;
int unchangedFrames = 0;
bool animating = false;
bool presentEveryFrame = false;
uint64_t presents = 0;

// A driver may learn the window's new size only at a swap of its buffers: Mesa's software GLX keeps
// its back buffer, and the shared image it copies regions from, at the old size until the frame
// drawn after one. A region of a grown frame then reaches past that image, and the X server refuses
// the copy. So after a change of size the next two frames are drawn and swapped whole: the first
// makes the driver take the new size, the second shows a frame drawn at it.
const int kSwapsAfterResize = 2;
int wholeSwapsDue = 0;
bool hidden = false; // by hideMainWindow, while the game runs

void setMultisample(bool on) {
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, on ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, on ? 4 : 0);
}

const SDL_WindowFlags kWindowFlags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE;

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

// Gamepads start after the first frame: finding them can take a while, and the window must not
// wait for it. While the game owns the screen the launcher lets go of them, so that it takes no
// input meant for the game and holds no device the game wants.
bool gamepadsOn = false;
bool gamepadsPending = false; // from the window's opening to its first frame
bool gamepadsAllowed = false; // from then until it is shut down

// Dear ImGui reads the pads' sticks and triggers itself each frame, and counts nothing inside a
// stick's dead zone (8000 of 32767) or below a tenth of a trigger's travel as pressed. An axis
// event there changes nothing on screen: a worn stick's noise would only keep waking the idle
// window and drawing frames for it. Such events are dropped before they reach the queue. (A raw
// joystick axis event cannot be: SDL makes the pad's own events from it after the filter.)
bool SDLCALL dropAxisNoise(void*, SDL_Event* e) {
    if (e->type != SDL_EVENT_GAMEPAD_AXIS_MOTION) return true;
    const bool trigger = e->gaxis.axis == SDL_GAMEPAD_AXIS_LEFT_TRIGGER ||
                         e->gaxis.axis == SDL_GAMEPAD_AXIS_RIGHT_TRIGGER;
    return std::abs(int(e->gaxis.value)) >= (trigger ? 3277 : 8000);
}

// Reads the pads (SDL no longer does, see startGamepads). Their raw axis events have served: the
// pads' own events, sorted by dropAxisNoise, are what the interface gets.
void readGamepads() {
    if (!gamepadsOn) return;
    SDL_UpdateJoysticks();
    SDL_FlushEvent(SDL_EVENT_JOYSTICK_AXIS_MOTION);
}

void startGamepads() {
    if (gamepadsOn || !gamepadsAllowed) return;
    // The pads are read by pollEvents and waitEvents: left to SDL, every wait for events would
    // poll them each millisecond.
    SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
    gamepadsOn = SDL_InitSubSystem(SDL_INIT_GAMEPAD);
    if (!gamepadsOn) return;
    SDL_SetEventFilter(dropAxisNoise, nullptr);
    // Sent after every reading that changed anything, noise included; nothing here needs them.
    SDL_SetEventEnabled(SDL_EVENT_GAMEPAD_UPDATE_COMPLETE, false);
    SDL_SetEventEnabled(SDL_EVENT_JOYSTICK_UPDATE_COMPLETE, false);
    ImGui_ImplSDL3_SetGamepadMode(ImGui_ImplSDL3_GamepadMode_AutoAll);
}

void stopGamepads() {
    if (!gamepadsOn) return;
    ImGui_ImplSDL3_SetGamepadMode(ImGui_ImplSDL3_GamepadMode_Manual, nullptr, 0);
    SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
    gamepadsOn = false;
}

// Large enough for a task bar at scale 2.
const int kIconSize = 64;
std::vector<unsigned char> (*iconDrawer)(int size) = nullptr;

void showIcon() {
    if (!mainWindow || !iconDrawer) return;
    std::vector<unsigned char> pixels = iconDrawer(kIconSize);
    // SDL copies the pixels; the surface only borrows them for the call.
    SDL_Surface* surface = SDL_CreateSurfaceFrom(kIconSize, kIconSize, SDL_PIXELFORMAT_RGBA32,
                                                 pixels.data(), kIconSize * 4);
    if (!surface) return;
    SDL_SetWindowIcon(mainWindow, surface);
    SDL_DestroySurface(surface);
}

} // namespace

// --- size rules ----------------------------------------------------------------------------------

WindowFit fitWindow(int width, int height, float scale, bool haveMode, int modeW, int modeH) {
    float l = 1.0f;
    int availW = modeW - 40, availH = modeH - 80;
    if (scale > 0) {
        float s = scale < 1 ? 1 : (scale > 3 ? 3 : scale);
        if (!haveMode) {
            l = s;
        } else if (s <= 1) {
            l = 1;
        } else {
            float fit = float(availH) / float(height);
            float fitW = float(availW) / float(width);
            if (fitW < fit) fit = fitW;
            if (fit > 0.5f && s > fit)
                l = fit > 1 ? fit : 1;
            else
                l = s;
        }
    }
    int w = int(float(width) * l), h = int(float(height) * l);
    if (haveMode) {
        if (availW < w) w = availW;
        if (availH < h) h = availH;
    }
    return {l, w, h};
}

// --- opening -------------------------------------------------------------------------------------

namespace {

// The window and its current context, without samples where the driver offers none.
// Wayland gives a scaled desktop as the window's pixel density rather than as a content scale:
// drawn at that density, the interface (text included) is as sharp as at the same scale on X11,
// not stretched by the compositor. Elsewhere sizes are pixels already.
SDL_WindowFlags windowFlags() {
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool wayland = driver && std::strcmp(driver, "wayland") == 0;
    return kWindowFlags | (wayland ? SDL_WINDOW_HIGH_PIXEL_DENSITY : 0);
}

bool createWindow(const char* title, const WindowFit& fit, std::string& error) {
    const SDL_WindowFlags flags = windowFlags();
    mainWindow = SDL_CreateWindow(title, fit.width, fit.height, flags);
    if (!mainWindow) {
        setMultisample(false);
        mainWindow = SDL_CreateWindow(title, fit.width, fit.height, flags);
    }
    if (!mainWindow) {
        error = std::string("the window could not be opened: ") + SDL_GetError();
        return false;
    }
    const std::string glError = "OpenGL 3.3 is not available (update the graphics driver): ";
    glContext = SDL_GL_CreateContext(mainWindow);
    if (!glContext) {
        setMultisample(false);
        SDL_DestroyWindow(mainWindow);
        mainWindow = SDL_CreateWindow(title, fit.width, fit.height, flags);
        if (mainWindow) glContext = SDL_GL_CreateContext(mainWindow);
        if (!mainWindow || !glContext) {
            error = glError + SDL_GetError();
            return false;
        }
    }
    if (!SDL_GL_MakeCurrent(mainWindow, glContext)) {
        error = glError + SDL_GetError();
        return false;
    }
    SDL_GL_SetSwapInterval(1);
    plat::gl::load(); // a missing entry point only disables what needs it
    return true;
}

void closeWindow() {
    if (glContext) SDL_GL_DestroyContext(glContext);
    if (mainWindow) SDL_DestroyWindow(mainWindow);
    glContext = nullptr;
    mainWindow = nullptr;
}

} // namespace

bool openWindow(const char* title, int width, int height, float requestedScale,
                std::string& error) {
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // The desktop entry's name: a Wayland desktop finds the icon and groups the windows by it, and
    // X11 gets it as the window's class. Not from the environment, which the game inherits.
    SDL_SetAppMetadata("QM Launcher", QM_VERSION, "qm-launcher");
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        error = std::string("SDL could not start: ") + SDL_GetError();
        return false;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    presentEveryFrame = plat::getEnv("QM_PRESENT_EVERY_FRAME") == "1";
    hidden = false;
    // A kept frame carries the samples; the window then needs none of its own.
    bool canvas = !presentEveryFrame && plat::canvasWanted();
    setMultisample(!canvas);

    SDL_DisplayID display = SDL_GetPrimaryDisplay();
    float scale = requestedScale > 0 ? requestedScale : 0;
    if (scale <= 0) {
        float content = SDL_GetDisplayContentScale(display);
        if (content > 0) scale = content;
    }
    const SDL_DisplayMode* mode = SDL_GetDesktopDisplayMode(display);
    WindowFit fit =
        fitWindow(width, height, scale, mode != nullptr, mode ? mode->w : 0, mode ? mode->h : 0);
    uiScale = fit.scale;

    if (!createWindow(title, fit, error)) return false;
    // The kept frame is drawn exactly as the window draws only with the window's orientation
    // (clip control), and pays only on a software rasteriser: elsewhere the window keeps its own
    // samples and draws every frame whole, swapped in step with the display.
    if (canvas && (!plat::gl::canKeepFrames() || !plat::softwareRasteriser(plat::gl::renderer()))) {
        canvas = false;
        closeWindow();
        setMultisample(true);
        if (!createWindow(title, fit, error)) return false;
    }
    plat::guardPresents(mainWindow);
    if (canvas) plat::openCanvas(mainWindow);

    SDL_SetWindowPosition(mainWindow, SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                          SDL_WINDOWPOS_CENTERED_DISPLAY(display));
    SDL_ShowWindow(mainWindow);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    // No layout file and no log file: set before the first frame, which is when ImGui would read.
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().LogFilename = nullptr;
    if (!ImGui_ImplSDL3_InitForOpenGL(mainWindow, glContext) ||
        !ImGui_ImplOpenGL3_Init("#version 330")) {
        error = "ImGui's SDL3 / OpenGL 3 backends could not start";
        return false;
    }
    plat::setBackdropEnabled(!presentEveryFrame);
    lastPresentNs = SDL_GetTicksNS();
    gamepadsPending = true;
    return true;
}

void setMinimumWindowSize(int width, int height) {
    if (mainWindow) SDL_SetWindowMinimumSize(mainWindow, width, height);
}

void setWindowIcon(std::vector<unsigned char> (*draw)(int size)) {
    iconDrawer = draw;
}

// --- events and frames ---------------------------------------------------------------------------

bool pollEvents() {
    bool close = false;
    readGamepads();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        ImGui_ImplSDL3_ProcessEvent(&e);
        unchangedFrames = 0;
        // The window system may have lost what was on screen: present the next frame again.
        if (e.type == SDL_EVENT_WINDOW_EXPOSED || e.type == SDL_EVENT_WINDOW_SHOWN ||
            e.type == SDL_EVENT_WINDOW_RESTORED || e.type == SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED) {
            shown.forget();
            plat::forgetCanvas();
        }
        if (e.type == SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED) wholeSwapsDue = kSwapsAfterResize;
        if (e.type == SDL_EVENT_QUIT) close = true;
        if (e.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED && mainWindow &&
            e.window.windowID == SDL_GetWindowID(mainWindow))
            close = true;
    }
    return close;
}

bool waitEvents(double seconds) {
    int32_t ms = int32_t(seconds * 1000);
    if (!gamepadsOn) return SDL_WaitEventTimeout(nullptr, ms);
    // SDL reads open pads every millisecond while it waits; they are read once a frame period
    // instead, which is as soon as a frame could show what they did.
    const int32_t slice = int32_t(kFramePeriodNs / 1000000);
    for (;;) {
        readGamepads();
        if (SDL_WaitEventTimeout(nullptr, std::min(ms, slice))) return true;
        if (ms <= slice) return false;
        ms -= slice;
    }
}

void beginFrame() {
    animating = false;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL3_NewFrame();
    ImGui::NewFrame();
}

void restartFramePacing() {
    lastPresentNs = SDL_GetTicksNS();
    shown.forget();
    plat::forgetCanvas();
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
    plat::setBackdropEnabled(!on);
    shown.forget();
    plat::forgetCanvas();
}

uint64_t presentedFrames() {
    return presents;
}

void hideMainWindow() {
    if (mainWindow) SDL_HideWindow(mainWindow);
    hidden = true;
    stopGamepads();
    // The game wants the memory more than the hidden window wants its layer and kept frame.
    plat::freeBackdrop();
    plat::freeCanvas();
}

void showMainWindow() {
    if (mainWindow) {
        SDL_ShowWindow(mainWindow);
        SDL_RaiseWindow(mainWindow);
    }
    hidden = false;
    startGamepads();
    restartFramePacing();
}

namespace {

void pace() {
    uint64_t now = SDL_GetTicksNS();
    if (now - lastPresentNs <= kFramePeriodNs - 1)
        SDL_DelayPrecise(lastPresentNs + kFramePeriodNs - now);
    lastPresentNs = SDL_GetTicksNS();
}

} // namespace

void endFrame(App& app) {
    // The frame that started the game hid the window: it is not drawn, and makes again none of the
    // buffers that hiding let go.
    if (hidden) {
        ImGui::EndFrame();
        return;
    }
    ImGui::Render();
    int w = 0, h = 0;
    if (mainWindow) SDL_GetWindowSizeInPixels(mainWindow, &w, &h);
    // A frame the window system refused was never shown: this one is, whole.
    if (plat::takePresentRefusal()) {
        shown.forget();
        plat::forgetCanvas();
    }
    // Taken on every frame, so that the old way's frames leave the snapshot current too.
    const bool same = shown.sameAsLast(*ImGui::GetDrawData(), w, h);
    const bool swapWhole = wholeSwapsDue > 0;
    if (same && !presentEveryFrame && app.screenshotPath.empty() && !swapWhole) {
        ++unchangedFrames;
        plat::skipCanvas();
        plat::makeBackdrop(*ImGui::GetDrawData(), w, h);
        pace();
        return;
    }
    unchangedFrames = 0;
    const bool clearFirst = !plat::backdropCoversFrame();
    const bool kept =
        plat::canvasOn() &&
        plat::drawCanvas(*ImGui::GetDrawData(), w, h, presentEveryFrame, clearFirst, swapWhole);
    if (!kept) {
        if (clearFirst) plat::gl::clearFrame(w, h);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    }
    // The exact frame about to be presented; a zero-sized (minimised) window writes nothing.
    if (!app.screenshotPath.empty()) plat::gl::saveBackBuffer(app.screenshotPath, w, h);
    if (kept)
        plat::presentCanvas();
    else
        SDL_GL_SwapWindow(mainWindow);
    ++presents;
    if (swapWhole) --wholeSwapsDue;
    if (firstFramePending)
        announceFirstFrame();
    else
        benchFrames += benchMark;
    if (gamepadsPending) {
        gamepadsPending = false;
        gamepadsAllowed = true;
        showIcon();
        startGamepads();
    }
    plat::makeBackdrop(*ImGui::GetDrawData(), w, h);
    pace();
}

// --- shutting down -------------------------------------------------------------------------------

void shutdownWindow() {
    reportFrames();
    stopGamepads();
    gamepadsPending = gamepadsAllowed = false;
    plat::releaseBackdrop();
    plat::releaseCanvas();
    if (ImGui::GetCurrentContext()) {
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplSDL3_Shutdown();
        ImGui::DestroyContext();
    }
    closeWindow();
    SDL_Quit();
}

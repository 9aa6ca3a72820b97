// The window, its OpenGL context, Dear ImGui's SDL3 side, the events, the gamepads and the pace of
// the frames.
//
// Sections: size rules · opening · events and frames · shutting down
#include "plat/window.h"

#include "plat/desktop.h"
#include "plat/env.h"
#include "plat/session.h"
#include "plat/start_limit.h"

#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

float uiScale = 1.0f;
const char* const kLostMessage =
    "qm-launcher: the connection to the window system was lost (the Wayland compositor or the X "
    "server ended). A build that was running goes on from where it stopped at the next start.\n";
SDL_Window* mainWindow = nullptr;

namespace {

SDL_GLContext glContext = nullptr;
uint64_t lastPresentNs = 0;
const uint64_t kFramePeriodNs = 16666666;
bool hidden = false; // while the game runs

// Kept to make the window again, and to place it once made.
std::string windowTitle;
WindowFit windowFit{1, 0, 0};
SDL_DisplayID windowDisplay = 0;

void setMultisample(bool on) {
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, on ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, on ? 4 : 0);
}

const SDL_WindowFlags kWindowFlags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE;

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

// With QM_TRACE_WINDOW=1 each change of the window's state is named on standard error as the
// launcher takes it in ("qm-window: maximized"): a test that drives the window from another
// client waits for one change to be taken in before it makes the next.
bool traceWindow = false;

void traceWindowEvent(const SDL_Event& e) {
    static const std::pair<Uint32, const char*> kNames[] = {
        {SDL_EVENT_WINDOW_SHOWN, "shown"},
        {SDL_EVENT_WINDOW_HIDDEN, "hidden"},
        {SDL_EVENT_WINDOW_EXPOSED, "exposed"},
        {SDL_EVENT_WINDOW_RESIZED, "resized"},
        {SDL_EVENT_WINDOW_MINIMIZED, "minimized"},
        {SDL_EVENT_WINDOW_MAXIMIZED, "maximized"},
        {SDL_EVENT_WINDOW_RESTORED, "restored"},
        {SDL_EVENT_WINDOW_FOCUS_GAINED, "focus gained"},
        {SDL_EVENT_WINDOW_FOCUS_LOST, "focus lost"},
    };
    for (const auto& [type, name] : kNames) {
        if (e.type != type) continue;
        if (type == SDL_EVENT_WINDOW_RESIZED)
            std::fprintf(stderr, "qm-window: %s %dx%d\n", name, int(e.window.data1),
                         int(e.window.data2));
        else
            std::fprintf(stderr, "qm-window: %s\n", name);
        std::fflush(stderr);
    }
}

// --- the window system
// ----------------------------------------------------------------------------

const double kWindowLimitSeconds = 60;
const char* const kWindowLateMessage =
    "qm-launcher: the window did not appear within %d s: the window system (the Wayland "
    "compositor or the X server) does not answer. Nothing was changed.\n";

// The window system SDL is asked for, where the session offers more than one (plat/session.h).
void chooseWindowSystem() {
    const plat::VideoChoice video = plat::chooseVideo(plat::readSession());
    if (!video.driver.empty()) SDL_SetHint(SDL_HINT_VIDEO_DRIVER, video.driver.c_str());
    if (video.libdecor == plat::Libdecor::Prefer)
        SDL_SetHint(SDL_HINT_VIDEO_WAYLAND_PREFER_LIBDECOR, "1");
    if (video.libdecor == plat::Libdecor::Forbid)
        SDL_SetHint(SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR, "0");
    if (!video.note.empty()) std::fprintf(stderr, "qm-launcher: %s\n", video.note.c_str());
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
    // The pads are read by pollWindowEvents and waitEvents: left to SDL, every wait for events
    // would poll them each millisecond.
    SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
    gamepadsOn = SDL_InitSubSystem(SDL_INIT_GAMEPAD);
    if (!gamepadsOn) return;
    plat::keepGamepadLibraries();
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

WindowFit minimumWindowSize(const WindowFit& fit, int width, int height) {
    const int w = int(float(width) * fit.scale), h = int(float(height) * fit.scale);
    return {fit.scale, std::min(w, fit.width), std::min(h, fit.height)};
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
    return true;
}

void closeWindow() {
    if (glContext) SDL_GL_DestroyContext(glContext);
    if (mainWindow) SDL_DestroyWindow(mainWindow);
    glContext = nullptr;
    mainWindow = nullptr;
}

} // namespace

bool startVideo(std::string& error) {
    // From here until the window shows, a window system that does not answer ends the launcher
    // with words of its own (QM_WINDOW_LIMIT: other seconds, for tests).
    const double limit = plat::getEnv("QM_WINDOW_LIMIT").empty()
                             ? kWindowLimitSeconds
                             : std::atof(plat::getEnv("QM_WINDOW_LIMIT").c_str());
    char late[256];
    std::snprintf(late, sizeof late, kWindowLateMessage, int(limit));
    plat::startStartLimit(limit, late);
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // The desktop entry's name: a Wayland desktop finds the icon and groups the windows by it, and
    // X11 gets it as the window's class. Not from the environment, which the game inherits.
    SDL_SetAppMetadata("QM Launcher", QM_VERSION, "qm-launcher");
    traceWindow = plat::getEnv("QM_TRACE_WINDOW") == "1";
    chooseWindowSystem();
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        plat::stopStartLimit();
        error = std::string("SDL could not start: ") + SDL_GetError();
        return false;
    }
    plat::watchWindowSystem(kLostMessage);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    return true;
}

bool createMainWindow(const char* title, int width, int height, float requestedScale, bool samples,
                      std::string& error) {
    hidden = false;
    setMultisample(samples);
    windowDisplay = SDL_GetPrimaryDisplay();
    float scale = requestedScale > 0 ? requestedScale : 0;
    if (scale <= 0) {
        float content = SDL_GetDisplayContentScale(windowDisplay);
        if (content > 0) scale = content;
    }
    const SDL_DisplayMode* mode = SDL_GetDesktopDisplayMode(windowDisplay);
    windowFit =
        fitWindow(width, height, scale, mode != nullptr, mode ? mode->w : 0, mode ? mode->h : 0);
    uiScale = windowFit.scale;
    windowTitle = title;
    return createWindow(title, windowFit, error);
}

bool remakeMainWindow(bool samples, std::string& error) {
    closeWindow();
    setMultisample(samples);
    return createWindow(windowTitle.c_str(), windowFit, error);
}

bool showNewMainWindow() {
    SDL_SetWindowPosition(mainWindow, SDL_WINDOWPOS_CENTERED_DISPLAY(windowDisplay),
                          SDL_WINDOWPOS_CENTERED_DISPLAY(windowDisplay));
    SDL_ShowWindow(mainWindow);
    plat::stopStartLimit();

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    // No layout file and no log file: set before the first frame, which is when ImGui would read.
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().LogFilename = nullptr;
    gamepadsPending = true;
    return ImGui_ImplSDL3_InitForOpenGL(mainWindow, glContext);
}

void setMinimumWindowSize(int width, int height) {
    const WindowFit least = minimumWindowSize(windowFit, width, height);
    if (mainWindow) SDL_SetWindowMinimumSize(mainWindow, least.width, least.height);
}

void setWindowIcon(std::vector<unsigned char> (*draw)(int size)) {
    iconDrawer = draw;
}

// --- events and frames ---------------------------------------------------------------------------

WindowEvents pollWindowEvents() {
    WindowEvents seen;
    readGamepads();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        ImGui_ImplSDL3_ProcessEvent(&e);
        if (traceWindow) traceWindowEvent(e);
        seen.any = true;
        if (e.type == SDL_EVENT_WINDOW_EXPOSED || e.type == SDL_EVENT_WINDOW_SHOWN ||
            e.type == SDL_EVENT_WINDOW_RESTORED || e.type == SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED)
            seen.pictureLost = true;
        if (e.type == SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED) seen.resized = true;
        if (e.type == SDL_EVENT_QUIT) {
            seen.close = true;
            // SDL says a lost Wayland connection with a quit event, as it says a signal.
            seen.lost =
                seen.lost || plat::waylandConnectionBroken(SDL_GetPointerProperty(
                                 SDL_GetGlobalProperties(),
                                 SDL_PROP_GLOBAL_VIDEO_WAYLAND_WL_DISPLAY_POINTER, nullptr));
        }
        if (e.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED && mainWindow &&
            e.window.windowID == SDL_GetWindowID(mainWindow))
            seen.close = true;
    }
    return seen;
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

void beginWindowFrame() {
    ImGui_ImplSDL3_NewFrame();
}

void windowFrameShown() {
    if (!gamepadsPending) return;
    gamepadsPending = false;
    gamepadsAllowed = true;
    showIcon();
    startGamepads();
}

void paceFrame() {
    uint64_t now = SDL_GetTicksNS();
    if (now - lastPresentNs <= kFramePeriodNs - 1)
        SDL_DelayPrecise(lastPresentNs + kFramePeriodNs - now);
    lastPresentNs = SDL_GetTicksNS();
}

void restartPacing() {
    lastPresentNs = SDL_GetTicksNS();
}

void setMainWindowHidden(bool hide) {
    if (hide) {
        if (mainWindow) SDL_HideWindow(mainWindow);
        hidden = true;
        stopGamepads();
        return;
    }
    if (mainWindow) {
        SDL_ShowWindow(mainWindow);
        SDL_RaiseWindow(mainWindow);
    }
    hidden = false;
    startGamepads();
}

bool mainWindowHidden() {
    return hidden;
}

// --- shutting down -------------------------------------------------------------------------------

const char* windowSystemName() {
    const char* name = SDL_GetCurrentVideoDriver();
    return name ? name : "none";
}

void closeMainWindow() {
    stopGamepads();
    gamepadsPending = gamepadsAllowed = false;
    if (ImGui::GetCurrentContext()) {
        ImGui_ImplSDL3_Shutdown();
        ImGui::DestroyContext();
    }
    closeWindow();
    SDL_Quit();
}

// The launcher's one window: SDL3 with an OpenGL 3.3 core context, Dear ImGui's SDL3 back end on
// top, its events, its gamepads and the pace of its frames. What is drawn into it, and how, is the
// drawing engine's (render/frames.h), which opens and closes it through these.
#pragma once

#include <string>
#include <vector>

struct SDL_Window;

// The interface scale, 1 to 3, settled when the window opens and never changed afterwards.
extern float uiScale;
extern SDL_Window* mainWindow;

// Starts SDL's video and asks for an OpenGL 3.3 core context. On failure error holds the text for
// the start-up error box, as for the calls below.
bool startVideo(std::string& error);
// Makes the window, hidden, at a size that fits the display and the scale, with its context
// current; with samples of its own when asked and the driver offers them.
bool createMainWindow(const char* title, int width, int height, float requestedScale, bool samples,
                      std::string& error);
// Makes the window again, the same but for its samples.
bool remakeMainWindow(bool samples, std::string& error);
// Shows the new window in the middle of its display and starts Dear ImGui on it with its SDL3 back
// end; false when the back end cannot start.
bool showNewMainWindow();
// The smallest the window may be made, at interface scale 1 (see minimumWindowSize).
void setMinimumWindowSize(int width, int height);
// The icon the desktop shows for the window: draw(size) gives size × size RGBA pixels, top row
// first. It is drawn once the first frame is shown, which must not wait for it.
void setWindowIcon(std::vector<unsigned char> (*draw)(int size));

// What the events handed to the interface by one poll said.
struct WindowEvents {
    bool any = false;
    bool close = false;       // closing was requested
    bool pictureLost = false; // the window system may have lost what was on screen
    bool resized = false;     // the window's pixels changed size
    bool lost = false;        // the connection to the window system is gone (with close)
};
// Said on standard error when the connection to the window system is lost.
extern const char* const kLostMessage;
WindowEvents pollWindowEvents();
// Returns when an event is pending (true) or the time has passed (false).
bool waitEvents(double seconds);
// The SDL3 back end's part of a new Dear ImGui frame.
void beginWindowFrame();
// After every frame shown: the first one after the window opened brings the icon and the gamepads.
void windowFrameShown();
// Holds a frame back until a display period has passed since the one before.
void paceFrame();
// Restarts the frame pacing clock, so the first frame after a pause is not held back.
void restartPacing();
// Hidden while the game owns the screen, with the gamepads let go; shown again in front of other
// windows afterwards, with the gamepads taken again.
void setMainWindowHidden(bool hidden);
bool mainWindowHidden();
// Lets go of the gamepads, Dear ImGui, the window and SDL.
void closeMainWindow();
// The window system SDL took ("x11", "wayland", "windows"), or "none" before it started.
const char* windowSystemName();

// The scale and size rules, apart from SDL so they can be checked without a display.
struct WindowFit {
    float scale;
    int width;
    int height;
};
WindowFit fitWindow(int width, int height, float scale, bool haveMode, int modeW, int modeH);
// The smallest size of a window opened at fit: width × height at its scale (cut toward zero), but
// never more than the size it opened at. A window fitted to a small desktop (1280 × 720, a
// handheld) would otherwise be held larger than the screen by a window manager that honours the
// minimum; below the design's height the layout shortens itself instead.
WindowFit minimumWindowSize(const WindowFit& fit, int width, int height);

// The window's frames: the window opened with what the drawing engine needs, each frame drawn
// through the kept frame and the still layers (or not at all when it shows the picture already on
// screen), saved when a screenshot is asked for, shown and paced.
#pragma once

#include <cstdint>
#include <string>

// Opens the window (plat/window.h) at a size that fits the display and the scale, with Dear ImGui's
// OpenGL 3 back end. On failure error holds the text for the start-up error box.
bool openWindow(const char* title, int width, int height, float requestedScale, std::string& error);
// Hands every pending event to the interface; true when closing was requested.
bool pollEvents();
// True once the connection to the window system was seen to be gone: nothing more can be shown.
bool windowSystemLost();
void beginFrame();
// Renders, saves the screenshot to screenshotPath unless it is empty, presents and paces. A frame
// that would show the picture already on screen is only paced: no screenshot is asked for, and its
// draw data and window size are those of the last presented frame.
void endFrame(const std::string& screenshotPath);
// True when the picture has stayed the same for a few frames in a row and no input waits to be
// handled: the loop may wait for an event instead of drawing the same picture again.
bool pictureSettled();
// Keeps the frames coming at the display's rate for this frame, for a picture that changes at a
// set moment without changing before it (a label shown for a while).
void keepAnimating();
// For tests and benchmarks: draw the old way, rendering and presenting every frame in full, as the
// launcher did before it skipped unchanged frames and kept the background's still layers
// (render/backdrop.h) and the last frame (render/canvas.h). Set in a window with a kept frame,
// frames are drawn whole into it; QM_PRESENT_EVERY_FRAME=1 sets it when the window opens, and opens
// the multisampled window of before instead.
void setPresentEveryFrame(bool on);
bool presentsEveryFrame();
// How many frames were presented (swapped to the screen) since the process started.
uint64_t presentedFrames();
// Restarts the frame pacing clock, so the first frame after a pause is not held back.
void restartFramePacing();
// Hidden while the game owns the screen, its drawing buffers let go; shown again in front of other
// windows afterwards.
void hideMainWindow();
void showMainWindow();
void shutdownWindow();

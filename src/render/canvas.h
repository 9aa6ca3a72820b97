// The kept frame: where the window system can show part of a frame (plat/present.h), each frame is
// drawn into a multisampled buffer that keeps it, only where it changed since the frame before,
// and only those regions are resolved into the window and shown. The regions are drawn with every
// command and triangle that reaches them, in the frame's order, so the picture is the same to the
// bit as a frame drawn whole.
#pragma once

#include "render/draw_damage.h"

#include <cstdint>

struct ImDrawData;
struct ImDrawList;
struct SDL_Window;

namespace render {

// Decided before the window opens: true to draw through a kept frame (the window is then made
// without samples of its own).
bool canvasWanted();
// After the window's context is current; off when the window system cannot show regions.
void openCanvas(SDL_Window* window);
bool canvasOn();
// Draws the frame into the kept frame (whole when asked, or where it changed), clearing what it
// draws first when asked, and resolves what it drew into the window's back buffer, which then
// holds the whole frame until presentCanvas. With swap, the frame is drawn and resolved whole and
// shown by a swap of the back buffer instead of by regions. False when no kept frame can be made:
// the frame is then drawn into the window, as every later one.
bool drawCanvas(const ImDrawData& data, int width, int height, bool whole, bool clearFirst,
                bool swap);
// For a frame that is not drawn because nothing changed.
void skipCanvas();
// Shows what drawCanvas resolved.
void presentCanvas();
// The next frame is drawn whole (the picture on screen or in the buffer was lost).
void forgetCanvas();
// Frees the buffer while the window is hidden; made again at the next frame.
void freeCanvas();
void releaseCanvas();
// Frames drawn in part since the process started.
uint64_t canvasPartFrames();
// Frames shown by copying regions of the back buffer, without a swap, since the process started.
uint64_t canvasRegionPresents();
// True while the kept frame's buffer exists.
bool canvasHeld();
// For the interface: list changed since the last frame only inside regions (see FrameDamage).
void listChangedIn(const ImDrawList* list, const std::vector<Region>& regions);

} // namespace render

// The still layers behind the interface: a picture that depends only on the window's size, drawn
// once into an offscreen buffer and copied into each frame instead of being drawn again. The copy
// moves samples unchanged, so a frame that copies the layer is the same to the bit as one that
// draws it.
#pragma once

#include "render/gl_calls.h"

#include <cstdint>
#include <vector>

struct ImDrawCmd;
struct ImDrawData;
struct ImDrawList;
struct SDL_Window;

namespace render {

// Draws the layer into list for a window of width x height (Dear ImGui's units), exactly as the
// frame would draw it.
using LayerPainter = void (*)(ImDrawList& list, float width, float height);

// True when paint's layer is ready for window, of width x height: the caller adds copyBackdrop as
// a callback where the layer belongs instead of drawing it. Else the caller draws the layer this
// frame, and the layer is made after a frame or two at the same size.
bool backdropReady(LayerPainter paint, float width, float height, SDL_Window* window);
// The draw callback that turns the current program's projection over (gl::turnProjectionOver),
// for lists drawn into an offscreen buffer with the window's orientation.
void turnOver(const ImDrawList* list, const ImDrawCmd* cmd);
// The draw callback that copies the layer into the frame being rendered.
void copyBackdrop(const ImDrawList* list, const ImDrawCmd* cmd);
// Copies the layer into each box of the kept frame canvas, sample by sample, as raw data
// (gl::copyLayerRegions). False where it cannot: copyBackdrop then copies it a box at a time.
bool copyBackdropInto(const gl::Layer& canvas, const std::vector<gl::PixelBox>& boxes);
// How many frames copied the layer since the process started.
uint64_t backdropCopies();
// True while a still layer's buffer exists.
bool backdropHeld();

// Where the frames are drawn, as the kept frame (render/canvas.h) tells whenever that changes: into
// the window itself, or into a kept frame of that many samples, which lies the same way up as the
// layer and is held in buffer once made.
struct FrameTarget {
    int samples = -1; // -1: the window
    const gl::Layer* buffer = nullptr;
};
void setBackdropTarget(const FrameTarget& target);

// For the frame's end: true when this frame copies the layer, which covers every pixel, so that
// clearing the frame first would be wasted.
bool backdropCoversFrame();
// For the frame's end: makes the layer once a frame asked for it, after that frame was shown. True
// when the new layer was copied into the kept frame, which must then be drawn whole again.
bool makeBackdrop(const ImDrawData& frame, int pixelWidth, int pixelHeight);
// Off: every frame draws its layer itself, as before layers were kept.
void setBackdropEnabled(bool on);
// Frees the layer while the window is hidden; frames that ask for it again get it made again.
void freeBackdrop();
// Frees the layer and forgets every setting; before the OpenGL context goes.
void releaseBackdrop();

} // namespace render

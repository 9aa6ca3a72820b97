// The few OpenGL calls the launcher and the game make themselves; everything else is drawn by
// Dear ImGui, whose back end loads its own. Looked up through SDL once a context is current.
#pragma once

#include <string>
#include <vector>

namespace render::gl {

// Looks the six entry points up; false when one is missing (the others are still usable). The
// offscreen layers' entry points are looked up too, but only layers need them.
bool load();
// Sets the viewport to w x h pixels and clears it to the colour.
void clear(int w, int h, float r, float g, float b);
// The same, to the colour every launcher frame starts from.
void clearFrame(int w, int h);
// Saves the back buffer's w x h pixels as an RGB PNG, rows top-down. False without glReadPixels.
bool saveBackBuffer(const std::string& path, int w, int h);
// True when the window's buffer, as the driver holds it now, is w x h pixels; true when it cannot
// be read. Waits for the driver to finish what was drawn (llvmpipe does before any present).
bool windowBufferIs(int w, int h);

// Rows y0..y1-1 and columns x0..x1-1 of a picture, top-down.
struct PixelBox {
    int x0, y0, x1, y1;
};

// An offscreen colour buffer with the window's own number of samples, for a picture drawn once and
// copied into many frames.
struct Layer {
    unsigned framebuffer = 0, renderbuffer = 0;
    unsigned texture = 0; // instead of the renderbuffer when sampled: read by draws, copied raw
    unsigned stencil = 0; // a stencil buffer of the same samples, when asked for
    int width = 0, height = 0, samples = 0;
};
// False without framebuffer objects, or when the driver refuses the buffer. samples < 0: the
// window's own number. sampled: the colours in a multisample texture (see beginResolve).
bool createLayer(Layer& layer, int w, int h, int samples = -1, bool stencil = false,
                 bool sampled = false);
void destroyLayer(Layer& layer);
// Draws into the layer, cleared like a frame, until drawToWindow.
void drawToLayer(const Layer& layer);
void drawToWindow();
// The window's buffer holds its top row first and an offscreen one its bottom row first. Drawn
// upside down, with the projection of the current program turned over, the layer holds every
// sample where the window would: the copy then moves samples and never moves a sample's position.
void turnProjectionOver();
// Copies the whole layer into the window's back buffer, turning it the right way up. Leaves the
// scissor test and the read framebuffer as it found them.
void copyLayerToWindow(const Layer& layer);
// Copies the rows y0..y1-1 and columns x0..x1-1 of the layer into the same place of the framebuffer
// bound for drawing, which is the same way up.
void copyLayerRegion(const Layer& layer, int x0, int y0, int x1, int y1);

// Copies the boxes of one layer into the same places of another of the same size and samples,
// sample by sample, as raw data: no draw, so llvmpipe copies at once when nothing drawn waits (a
// glBlitFramebuffer binds a framebuffer of its own, and llvmpipe then rasterises everything queued
// so far and waits for its threads, twice a box). Both layers' colours must be textures (sampled);
// false without them or without glCopyImageSubData.
bool copyLayerRegions(const Layer& from, const Layer& to, const std::vector<PixelBox>& boxes);

// The kept frame: a multisampled buffer that holds the last frame drawn, its first row the
// picture's top as in a layer, so that a frame can draw again only what changed. Resolved into the
// window by regions.
void drawToCanvas(const Layer& canvas);
// Draws with the window's own orientation (glClipControl's upper-left origin): into an offscreen
// buffer, every vertex then lands where the window itself would put it, with the same arithmetic,
// and the buffer's first row is the picture's top. False where the driver has no clip control.
bool drawTopDown(bool on);
// True when frames can be kept offscreen and drawn there exactly as in the window: framebuffer
// objects and clip control.
bool canKeepFrames();
// The driver's name for itself (GL_RENDERER), or "" when it does not say.
std::string renderer();
// Clears the rows y0..y1-1, columns x0..x1-1, of the framebuffer bound for drawing to the colour
// every frame starts from.
void clearFrameRegion(int x0, int y0, int x1, int y1);
// Resolves the canvas's region (its rows run top-down, like the picture's) into the window's back
// buffer, the right way up, and binds the window for drawing again.
void resolveCanvasRegion(const Layer& canvas, int x0, int y0, int x1, int y1);
// The same for many regions at once, to the bit: a draw of our own does what the driver's resolve
// does (the samples added in order, then a quarter of the sum), into the window bound once. Each
// resolveCanvasRegion binds a framebuffer of its own, and llvmpipe then rasterises everything
// queued so far and waits for its threads. beginResolve is false where the program cannot be made
// or the canvas's colours are no texture (createLayer's sampled): resolve region by region then.
// Leaves the window bound.
bool beginResolve(const Layer& canvas);
void resolveRegion(const PixelBox& b);
void endResolve();
// Frees the program; before the context goes.
void releaseResolve();

// The stencil test that keeps a frame's drawing inside marked boxes, sample by sample (unlike the
// scissor test, which llvmpipe lets reach half the samples of the pixels left of and below its
// box). markBoxes: every later draw writes the number given by markBox into the stencil instead
// of colours, until drawInsideBoxes: colours again, each draw only where the number given by
// drawInsideBox was written. endBoxes: colours everywhere, stencil test off. Without clear, the
// numbers outside the marked boxes are left from earlier frames, and a draw may reach the samples
// there that bear its number.
void markBoxes(bool clear);
void markBox(int n);
void drawInsideBoxes();
void drawInsideBox(int n);
void endBoxes();

// True when no call since the last look failed. Reads every pending error, which may wait for the
// driver: for checks once in a while, not in every frame.
bool noErrors();
} // namespace render::gl

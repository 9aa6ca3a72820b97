// Showing part of a frame: where the window system can copy a region of the back buffer to the
// screen, a frame that changed in a few places is presented by those places alone.
#pragma once

#include <string_view>

struct SDL_Window;

namespace plat {

// The kept frame pays where the processor draws every pixel (Mesa's llvmpipe and softpipe): a frame
// that draws only what changed saves most of its cost. A graphics card draws a whole frame for less
// than the kept frame's copies, and only a swap keeps it in step with the display (vsync); the
// kept frame's resolve is also Mesa's own, so its pixels are shown identical only there.
bool softwareRasteriser(std::string_view glRenderer);
// Region presents: a software rasteriser, and a window system that can copy part of the back
// buffer to the screen (GLX_MESA_copy_sub_buffer among its extensions).
bool regionPresentsFor(std::string_view glRenderer, std::string_view windowSystemExtensions);

// True where region presents may be had (an X11 window): the window is then made without samples
// of its own, and the frame is drawn into a multisampled buffer kept from frame to frame.
bool regionPresentsLikely();
// Keeps a present that the window system refuses from ending the process: the refusal is reported
// once on standard error, and region presents stop for the rest of the run.
void guardPresents(SDL_Window* window);
// Looks for the window system's region copy once the window's context is current; false without.
bool openRegionPresents(SDL_Window* window);
// True once the window system refused a present: regions are no longer shown.
bool regionPresentsRefused();
// True when a present was refused since the last call: that frame was not shown.
bool takePresentRefusal();
// Copies the back buffer's region to the screen (x and y from the bottom-left corner, as OpenGL
// counts). Only after openRegionPresents said yes. Leaves the back buffer as it is.
void presentRegion(int x, int y, int w, int h);

} // namespace plat

// Region presents on X11 through GLX_MESA_copy_sub_buffer, looked up through SDL, and the guard
// that keeps a refused present from ending the process. Xlib's functions are taken from the
// library SDL has loaded, so that the launcher links no X11 library of its own.
#include "plat/present.h"

#include <SDL3/SDL.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/shmproto.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace plat {

namespace {

using QueryExtensions = const char* (*)(void* display, int screen);
using CopySubBuffer = void (*)(void* display, unsigned long drawable, int x, int y, int w, int h);
CopySubBuffer copySubBuffer = nullptr;
void* xDisplay = nullptr;
unsigned long xWindow = 0;

using GetString = const unsigned char* (*)(unsigned int name);
const unsigned int kRenderer = 0x1F01; // GL_RENDERER

// --- refused presents ----------------------------------------------------------------------------
// Xlib's default answer to an error is to end the process. The drivers present by putting images
// (a swap and a region copy alike), so an error on such a request means a frame was not shown:
// that is reported once and survived, and region presents stop for the rest of the run. Every
// other error goes on to the handler that was there before, so that no fault is hidden.

using SetErrorHandler = XErrorHandler (*)(XErrorHandler);
using GetErrorText = int (*)(Display*, int, char*, int);
using QueryExtension = Bool (*)(Display*, const char*, int*, int*, int*);

struct Guard {
    bool installed = false;
    XErrorHandler before = nullptr;
    GetErrorText errorText = nullptr;
    int shmMajor = -1; // MIT-SHM's request number on this display, -1 without it
    bool refused = false;
    bool refusedSinceAsked = false;
};
Guard guard;

bool isPresent(const XErrorEvent& e) {
    return e.request_code == X_PutImage ||
           (guard.shmMajor > 0 && e.request_code == guard.shmMajor &&
            e.minor_code == X_ShmPutImage);
}

int onXError(Display* display, XErrorEvent* e) {
    if (!isPresent(*e)) return guard.before ? guard.before(display, e) : 0;
    if (!guard.refused) {
        char reason[160] = "?";
        if (guard.errorText) guard.errorText(display, e->error_code, reason, sizeof reason);
        std::fprintf(stderr,
                     "qm-launcher: the X server refused to show a frame: %s (request %d.%d); "
                     "frames are shown whole from now on\n",
                     reason, e->request_code, e->minor_code);
        std::fflush(stderr);
    }
    guard.refused = guard.refusedSinceAsked = true;
    copySubBuffer = nullptr;
    return 0;
}

void installGuard(Display* display) {
    if (guard.installed || !display) return;
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!x11) return;
    auto setHandler = reinterpret_cast<SetErrorHandler>(dlsym(x11, "XSetErrorHandler"));
    auto query = reinterpret_cast<QueryExtension>(dlsym(x11, "XQueryExtension"));
    guard.errorText = reinterpret_cast<GetErrorText>(dlsym(x11, "XGetErrorText"));
    int event = 0, error = 0;
    if (!query || !query(display, "MIT-SHM", &guard.shmMajor, &event, &error)) guard.shmMajor = -1;
    if (setHandler) {
        guard.before = setHandler(onXError);
        guard.installed = true;
    }
    dlclose(x11); // SDL holds the library open for as long as the window lives
}

} // namespace

bool regionPresentsLikely() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, "x11") == 0;
}

void guardPresents(SDL_Window* window) {
    if (!window || !regionPresentsLikely()) return;
    const SDL_PropertiesID props = SDL_GetWindowProperties(window);
    installGuard(static_cast<Display*>(
        SDL_GetPointerProperty(props, SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr)));
}

bool openRegionPresents(SDL_Window* window) {
    copySubBuffer = nullptr;
    if (!window || !regionPresentsLikely() || guard.refused) return false;
    const SDL_PropertiesID props = SDL_GetWindowProperties(window);
    xDisplay = SDL_GetPointerProperty(props, SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr);
    xWindow = (unsigned long)SDL_GetNumberProperty(props, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0);
    const int screen = int(SDL_GetNumberProperty(props, SDL_PROP_WINDOW_X11_SCREEN_NUMBER, 0));
    // glXGetProcAddress answers for any name, so the extension string decides.
    auto query =
        reinterpret_cast<QueryExtensions>(SDL_GL_GetProcAddress("glXQueryExtensionsString"));
    auto renderer = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (!xDisplay || !xWindow || !query || !renderer) return false;
    const char* name = reinterpret_cast<const char*>(renderer(kRenderer));
    const char* extensions = query(xDisplay, screen);
    if (!regionPresentsFor(name ? name : "", extensions ? extensions : "")) return false;
    copySubBuffer = reinterpret_cast<CopySubBuffer>(SDL_GL_GetProcAddress("glXCopySubBufferMESA"));
    return copySubBuffer != nullptr;
}

bool regionPresentsRefused() {
    return guard.refused;
}

bool takePresentRefusal() {
    const bool was = guard.refusedSinceAsked;
    guard.refusedSinceAsked = false;
    return was;
}

void presentRegion(int x, int y, int w, int h) {
    if (copySubBuffer && w > 0 && h > 0) copySubBuffer(xDisplay, xWindow, x, y, w, h);
}

} // namespace plat

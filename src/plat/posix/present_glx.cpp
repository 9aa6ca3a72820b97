// Region presents on X11 through GLX_MESA_copy_sub_buffer, looked up through SDL so that the
// launcher needs no X11 headers or libraries of its own.
#include "plat/present.h"

#include <SDL3/SDL.h>

#include <cstring>

namespace plat {

namespace {

using QueryExtensions = const char* (*)(void* display, int screen);
using CopySubBuffer = void (*)(void* display, unsigned long drawable, int x, int y, int w, int h);
CopySubBuffer copySubBuffer = nullptr;
void* xDisplay = nullptr;
unsigned long xWindow = 0;

bool hasToken(const char* list, const char* token) {
    const size_t n = std::strlen(token);
    for (const char* p = list; p && (p = std::strstr(p, token)); p += n)
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    return false;
}

} // namespace

bool regionPresentsLikely() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, "x11") == 0;
}

bool openRegionPresents(SDL_Window* window) {
    copySubBuffer = nullptr;
    if (!window || !regionPresentsLikely()) return false;
    const SDL_PropertiesID props = SDL_GetWindowProperties(window);
    xDisplay = SDL_GetPointerProperty(props, SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr);
    xWindow = (unsigned long)SDL_GetNumberProperty(props, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0);
    const int screen = int(SDL_GetNumberProperty(props, SDL_PROP_WINDOW_X11_SCREEN_NUMBER, 0));
    // glXGetProcAddress answers for any name, so the extension string decides.
    auto query =
        reinterpret_cast<QueryExtensions>(SDL_GL_GetProcAddress("glXQueryExtensionsString"));
    if (!xDisplay || !xWindow || !query) return false;
    if (!hasToken(query(xDisplay, screen), "GLX_MESA_copy_sub_buffer")) return false;
    copySubBuffer = reinterpret_cast<CopySubBuffer>(SDL_GL_GetProcAddress("glXCopySubBufferMESA"));
    return copySubBuffer != nullptr;
}

void presentRegion(int x, int y, int w, int h) {
    if (copySubBuffer && w > 0 && h > 0) copySubBuffer(xDisplay, xWindow, x, y, w, h);
}

} // namespace plat

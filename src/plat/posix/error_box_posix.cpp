// The start-up error box on POSIX systems, apart from the environment: only this needs SDL.
#include "plat/env.h"

#include <SDL3/SDL_messagebox.h>
#include <cstdio>

namespace plat {

void errorBox(const std::string& title, const std::string& text) {
    // Without a display SDL cannot show a box; the text then goes to the terminal that started us.
    if (!SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), nullptr)) {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    }
}

} // namespace plat

// Windows has no region copy for an OpenGL back buffer: every frame is swapped whole.
#include "plat/present.h"

namespace plat {

bool regionPresentsLikely() {
    return false;
}

void guardPresents(SDL_Window*) {}

bool openRegionPresents(SDL_Window*) {
    return false;
}

bool regionPresentsRefused() {
    return false;
}

bool takePresentRefusal() {
    return false;
}

void presentRegion(int, int, int, int) {}

} // namespace plat

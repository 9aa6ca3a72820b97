// Where the kept frame and region presents pay, from what the driver says of itself.
#include "plat/present.h"

namespace plat {

namespace {

bool hasToken(std::string_view list, std::string_view token) {
    for (size_t at = list.find(token); at != std::string_view::npos;
         at = list.find(token, at + 1)) {
        const size_t end = at + token.size();
        if ((at == 0 || list[at - 1] == ' ') && (end == list.size() || list[end] == ' '))
            return true;
    }
    return false;
}

} // namespace

bool softwareRasteriser(std::string_view renderer) {
    // Mesa's own names; a card's driver may name LLVM too ("AMD Radeon ... (radeonsi, LLVM ...)"),
    // and zink on lavapipe goes through Vulkan, whose resolve the kept frame does not copy.
    return renderer.starts_with("llvmpipe") || renderer.starts_with("softpipe");
}

bool regionPresentsFor(std::string_view renderer, std::string_view windowSystemExtensions) {
    return softwareRasteriser(renderer) &&
           hasToken(windowSystemExtensions, "GLX_MESA_copy_sub_buffer");
}

} // namespace plat

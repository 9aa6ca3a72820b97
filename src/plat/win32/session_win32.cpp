// Windows has one window system: nothing to choose.
#include "plat/session.h"

namespace plat {

SessionFacts readSession() {
    return {};
}

void watchWindowSystem(const char*) {}

bool waylandConnectionBroken(void*) {
    return false;
}

} // namespace plat

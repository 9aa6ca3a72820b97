// The start-up error box on Windows, apart from the environment, as on POSIX systems.
#include "plat/env.h"

#include "plat/win32/wide.h"

namespace plat {

void errorBox(const std::string& title, const std::string& text) {
    MessageBoxW(nullptr, win::toWide(text).c_str(), win::toWide(title).c_str(),
                MB_OK | MB_ICONERROR);
}

} // namespace plat

// The system's text for the calling thread's last error (errno).
#include "plat/process.h"

#include <cerrno>
#include <cstring>

namespace plat {

std::string lastErrorText() {
    int code = errno;
    char buf[256];
    std::string text = strerror_r(code, buf, sizeof buf);
    // glibc makes up "Unknown error N" for codes it has no text for (the launcher keeps the C
    // locale's messages). Asked by its text, not by strerrordesc_np, which glibc 2.31 lacks.
    if (text.rfind("Unknown error ", 0) == 0) return "error " + std::to_string(code);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == '.'))
        text.pop_back();
    if (text.empty()) return "error " + std::to_string(code);
    return text;
}

} // namespace plat

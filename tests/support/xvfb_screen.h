// What an X server really shows: a private Xvfb that keeps its screen in a file (-fbdir), read
// back as RGB. The pictures a window presented can then be compared with no OpenGL read-back in
// between, which is what a user would see.
#pragma once

#include "plat/env.h"
#include "plat/process.h"
#include "support/temp_dir.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

// The first Xvfb on PATH, or "" when there is none.
inline std::string findXvfb() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    for (size_t at = 0; at <= dirs.size();) {
        const size_t end = std::min(dirs.find(':', at), dirs.size());
        const std::filesystem::path candidate =
            std::filesystem::path(dirs.substr(at, end - at)) / "Xvfb";
        if (end > at && std::filesystem::exists(candidate)) return candidate.string();
        at = end + 1;
    }
    return "";
}

// A private X server of 1920 × 1080 at 24 bits whose screen lives in dir/Xvfb_screen0, with no
// pointer drawn into it.
class XvfbScreen {
public:
    bool start(const std::string& dir, std::string& error) {
        const std::string xvfb = findXvfb();
        if (xvfb.empty()) {
            error = "no Xvfb on PATH";
            return false;
        }
        fb_ = (std::filesystem::path(dir) / "Xvfb_screen0").string();
        if (!server_.start(xvfb,
                           {"-displayfd", "1", "-screen", "0", "1920x1080x24", "-fbdir", dir,
                            "-nocursor", "-nolisten", "tcp", "-noreset"},
                           dir, true, error))
            return false;
        // -displayfd writes the display's number once the server accepts clients.
        for (int i = 0; i < 300 && display_.empty() && server_.running(); ++i) {
            for (const std::string& line : server_.takeLines())
                if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
                    display_ = ":" + line;
            if (display_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (display_.empty()) error = "Xvfb did not start";
        return !display_.empty();
    }
    const std::string& display() const { return display_; }
    const std::string& file() const { return fb_; }

private:
    plat::Process server_; // ends with the test
    std::string display_, fb_;
};

// The windows this process opens while it lives go to a private X server, where DISPLAY names a
// shared one: another test's window on the shared server could cover them, expose them again at
// any moment or take their focus. Where no Xvfb starts they stay on the shared server (alone()
// says which).
class PrivateDisplay {
public:
    PrivateDisplay() : shared_(plat::getEnv("DISPLAY")) {
        std::string error;
        if (!shared_.empty() && server_.start(dir_.path(), error)) {
            plat::setEnv("DISPLAY", server_.display());
            alone_ = true;
        }
    }
    ~PrivateDisplay() {
        if (alone_) plat::setEnv("DISPLAY", shared_);
    }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;
    bool alone() const { return alone_; }

private:
    TempDir dir_;
    XvfbScreen server_; // ends after DISPLAY is given back
    std::string shared_;
    bool alone_ = false;
};

inline uint32_t xwdField(const std::vector<unsigned char>& f, int n) {
    const unsigned char* p = f.data() + 4 * n;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The w × h pixels at x, y of the screen file (XWD, 32 bits a pixel, least significant byte
// first), as RGB rows top-down; empty when the file is not such a screen.
inline std::vector<unsigned char> readScreen(const std::string& file, int x, int y, int w, int h) {
    const std::string bytes = readBytes(file);
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::vector<unsigned char> f(b, b + bytes.size());
    if (f.size() < 100 || xwdField(f, 11) != 32 || xwdField(f, 7) != 0) return {};
    const size_t perLine = xwdField(f, 12), width = xwdField(f, 4), height = xwdField(f, 5);
    const size_t start = xwdField(f, 0) + size_t(xwdField(f, 19)) * 12;
    if (x < 0 || y < 0 || size_t(x + w) > width || size_t(y + h) > height ||
        start + perLine * height > f.size())
        return {};
    std::vector<unsigned char> rgb;
    rgb.reserve(size_t(w) * size_t(h) * 3);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const unsigned char* p = &f[start + size_t(y + r) * perLine + size_t(x + c) * 4];
            rgb.insert(rgb.end(), {p[2], p[1], p[0]});
        }
    return rgb;
}

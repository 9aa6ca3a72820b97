// Releases and disc images made by the fixture scripts, for the tests that run the real build
// script through the App.
#pragma once

#include "app/app.h"
#include "plat/env.h"
#include "support/temp_dir.h"
#include "ui/lang.h"

#include <cstdio>
#include <memory>
#include <string>

namespace prep_test {

inline std::string sh(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    char buf[4096];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    if (p) pclose(p);
    return out;
}

// The folder of the fixture images, made at the first call and kept for the whole program.
inline const std::string& fixtureDiscs() {
    static TempDir tmp;
    static const std::string dir = [] {
        sh("python3 " QM_SOURCE_DIR "/fixtures/make_discs.py " + tmp.path() + " >/dev/null 2>&1");
        return tmp.path();
    }();
    return dir;
}

// A complete release in dir, with the launcher's helpers from this build.
inline void makeRelease(const std::string& dir) {
    sh("python3 " QM_SOURCE_DIR "/fixtures/make_release.py " + dir +
       " --bin " QM_BIN_DIR " >/dev/null");
}

// A complete release in `release`, the user folder `user`, English, and an App opened on them.
inline std::unique_ptr<App> openNewRelease(const std::string& release, const std::string& user) {
    makeRelease(release);
    plat::setEnv("ZOLT_USER_DIR", user);
    ui::french = false;
    auto app = std::make_unique<App>();
    app->openRelease(release);
    return app;
}

} // namespace prep_test

// The built launcher's text mode, run as a real program.
#include "support/paths.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sys/wait.h>

namespace {

struct Outcome {
    std::string out;
    int code = -1;
};

// Runs the built launcher through the shell with stderr discarded, so out holds stdout only; code
// is -1 when popen fails or the process did not exit normally.
Outcome launcher(const std::string& args) {
    Outcome r;
    std::string cmd = qmtest::binFile("qm-launcher") + " " + args + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    int status = pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// regex_match needs the whole text to match, so nothing may precede or follow the two lines: the
// version and a 40-digit lowercase hex commit, each ending in a newline.
const std::regex kVersionReport("version 0\\.6\\.1\ncommit [0-9a-f]{40}\n");

TEST(TextMode, VersionPrintsTwoLinesAndOpensNoWindow) {
    // No display at all: a window attempt would fail, so success proves none was tried.
    Outcome r = launcher("--version");
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(std::regex_match(r.out, kVersionReport)) << r.out;
}

TEST(TextMode, ReportGoesIntoTheFileOnly) {
    TempDir dir;
    Outcome r = launcher("--report " + dir.file("report.txt") + " --version");
    EXPECT_EQ(r.code, 0);
    // With --report the two lines go to the file only, and stdout stays empty.
    EXPECT_EQ(r.out, "");
    std::string file = readBytes(dir.file("report.txt"));
    EXPECT_TRUE(std::regex_match(file, kVersionReport)) << file;
}

TEST(TextMode, UnwritableReportLosesTheReportButKeepsTheVerdict) {
    TempDir dir;
    // The report's folder does not exist, so the file cannot be written; the exit code stays 0 and
    // nothing falls back to stdout.
    Outcome r = launcher("--version --report " + dir.file("missing/report.txt"));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "");
}

TEST(TextMode, CommitMatchesTheSourceCheckout) {
    std::string cmd = std::string("git -C ") + QM_SOURCE_DIR + " rev-parse HEAD 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    char buf[64] = {};
    size_t n = fread(buf, 1, sizeof buf - 1, p);
    // A successful rev-parse prints 40 hex digits and a newline, so exit 0 with at least 40 bytes
    // read means the sources are a git checkout; otherwise the launcher must report forty zeros.
    bool isCheckout = pclose(p) == 0 && n >= 40;
    Outcome r = launcher("--version");
    std::string commit = r.out.substr(r.out.find("commit ") + 7, 40);
    if (isCheckout)
        EXPECT_EQ(commit, std::string(buf, 40));
    else
        EXPECT_EQ(commit, std::string(40, '0'));
}

TEST(WindowMode, NoDisplayShowsTheSdlErrorAndExitsOne) {
    TempDir dir;
    // Both display variables are unset so no window can open; stderr is merged into the captured
    // output so the SDL message can be found.
    std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY ZOLT_USER_DIR=" + dir.path() + " " +
                      qmtest::binFile("qm-launcher") + " --release " + dir.path() + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    int status = pclose(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_NE(out.find("SDL could not start: "), std::string::npos) << out;
}

} // namespace

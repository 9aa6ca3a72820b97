// A kit interpreter that cannot start: the disc check and the build name the interpreter and give
// the system's own words (the loader's line, or the failed exec's error), never a verdict on the
// disc.
#include "app/app.h"
#include "plat/clock.h"
#include "plat/env.h"
#include "plat/fs.h"
#include "prep/kit_start.h"
#include "prep/prep_support.h"
#include "support/temp_dir.h"
#include "ui/lang.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>

namespace {

namespace fs = std::filesystem;

// One way to leave the kit interpreter unable to start, together with the words the system gives
// for it.
struct KitCase {
    const char* name;
    // Puts the interpreter at `path`; returns what the system says after "PATH: ".
    std::function<std::string(const std::string& path)> make;
};

// Google Test prints a parameter with this, so failures show the case name instead of the struct's
// bytes.
void PrintTo(const KitCase& c, std::ostream* os) {
    *os << c.name;
}

// Overwrites any file at `to`, then sets exactly perms; returns `to`.
std::string copyProgram(const std::string& from, const std::string& to, fs::perms perms) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, perms);
    return to;
}

// The first 64 bytes of an executable for 64-bit ARM: a real header, for another machine.
std::string armHeader() {
    std::string h(64, '\0');
    // A valid ELF identification with a foreign machine field makes exec refuse the file with
    // ENOEXEC instead of running it as a script.
    const unsigned char ident[] = {0x7f, 'E', 'L', 'F', 2, 1, 1};
    std::memcpy(h.data(), ident, sizeof ident);
    h[16] = 2;   // ET_EXEC
    h[18] = 183; // EM_AARCH64
    h[20] = 1;   // EV_CURRENT
    h[52] = 64;  // header size
    return h;
}

// Owner rwx, group r-x, nothing for others: runnable by the test's own user.
const fs::perms kRun = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;

const KitCase kCases[] = {
    {"MissingLibrary",
     [](const std::string& path) {
         // A built program linked against a library that is not installed, so the dynamic loader
         // prints this line and fails.
         copyProgram(QM_BIN_DIR "/qm_test_needs_gone", path, kRun);
         return std::string("error while loading shared libraries: libqm_test_gone.so: cannot "
                            "open shared object file: No such file or directory");
     }},
    {"AnotherSystemsBinary",
     [](const std::string& path) {
         TempDir::writeTo(path, armHeader());
         fs::permissions(path, kRun);
         // The expected text is the C library's own message for the errno, so it matches whatever
         // locale wording strerror gives.
         return std::string(std::strerror(ENOEXEC));
     }},
    {"NoRunBit",
     [](const std::string& path) {
         // A real program without any execute bit: exec fails with EACCES.
         copyProgram("/bin/true", path, fs::perms::owner_read | fs::perms::owner_write);
         return std::string(std::strerror(EACCES));
     }},
    {"NoStandardLibrary",
     [](const std::string& path) {
         // What CPython prints when it finds no standard library beside it or where it was
         // built (shortened: its report of the library folders is some thirty lines).
         TempDir::writeTo(path, "#!/bin/sh\n"
                                "echo 'Could not find platform independent libraries <prefix>'\n"
                                "echo 'Python path configuration:'\n"
                                "echo \"  stdlib dir = '/usr/lib/python3.11'\"\n"
                                "echo 'Fatal Python error: init_fs_encoding: failed to get the "
                                "Python codec of the filesystem encoding'\n"
                                "echo 'Python runtime state: core initialized'\n"
                                "echo \"ModuleNotFoundError: No module named 'encodings'\"\n"
                                "exit 1\n");
         fs::permissions(path, kRun);
         return std::string("Fatal Python error: init_fs_encoding: failed to get the Python "
                            "codec of the filesystem encoding");
     }},
    {"CLibraryTooOld",
     [](const std::string& path) {
         // The loader's words for a symbol version the system's glibc lacks, with its exit code.
         TempDir::writeTo(path,
                          "#!/bin/sh\n"
                          "echo \"$0: /lib/x86_64-linux-gnu/libm.so.6: version \\`GLIBC_2.35' "
                          "not found (required by $0)\" >&2\n"
                          "exit 1\n");
         fs::permissions(path, kRun);
         // The script's $0 expands to the interpreter path, so the expected words contain that
         // path too.
         return "/lib/x86_64-linux-gnu/libm.so.6: version `GLIBC_2.35' not found (required by " +
                path + ")";
     }},
    {"LinkToAnAbsentPython",
     [](const std::string& path) {
         // A dangling symlink: exec follows it and fails with ENOENT.
         fs::create_symlink("/nonexistent/bin/python3.11", path);
         return std::string(std::strerror(ENOENT));
     }},
};

class KitStart : public testing::TestWithParam<KitCase> {
protected:
    TempDir release, user, discs;
    std::unique_ptr<App> app;
    std::string interpreter, words;

    void SetUp() override {
        app = prep_test::openNewRelease(release.path(), user.path());
        // Absolute, because the expected detail starts with the interpreter's full path.
        interpreter = plat::absolutePath(app->pythonExe);
        // The release's own interpreter is removed first so make can place its replacement;
        // create_symlink and writeTo need the name free.
        fs::remove(interpreter);
        // For example, for NoRunBit words becomes "<interpreter>: Permission denied", the text
        // each test expects after its lead-in.
        words = interpreter + ": " + GetParam().make(interpreter);
    }
    void TearDown() override { ui::french = false; }

    // Both polls run because a test may wait on either the disc check or the build. A failed
    // ASSERT here returns only from waitFor, and the test's checks then run on the unfinished
    // state.
    void waitFor(const std::function<bool()>& done) {
        double t0 = plat::now();
        while (!done() && plat::now() - t0 < 60) {
            app->pollDiscCheck();
            app->pollBuild();
            plat::sleepMs(10);
        }
        ASSERT_TRUE(done());
    }
};

TEST_P(KitStart, TheDiscCheckNamesTheInterpreterInTheSystemsWords) {
    // The file's contents never matter: the interpreter cannot start.
    app->startDiscCheck(discs.write("any.iso", "not a disc"));
    waitFor([&] { return !app->checkingDisc; });
    EXPECT_EQ(app->discMessage, "The disc could not be checked.");
    EXPECT_EQ(app->discDetail, "The kit's Python could not start: " + words);
    // A check that could not run does not accept the disc.
    EXPECT_TRUE(app->settings.disc.empty());
}

TEST_P(KitStart, TheBuildSaysItCouldNotStartInTheSystemsWords) {
    app->settings.disc = discs.write("any.iso", "not a disc");
    app->startBuild();
    waitFor([&] { return !app->building; });
    EXPECT_EQ(app->screen, Screen::Failed);
    EXPECT_EQ(app->progress.failedStep, "verify");
    // The failure is pinned to the verify step, where the interpreter is first needed.
    EXPECT_EQ(app->progress.error, "The build could not start: " + words);
}

TEST_P(KitStart, FrenchHasItsOwnLeadIn) {
    ui::french = true;
    app->startDiscCheck(discs.write("any.iso", "not a disc"));
    waitFor([&] { return !app->checkingDisc; });
    EXPECT_EQ(app->discMessage, "Le disque n'a pas pu être vérifié.");
    EXPECT_EQ(app->discDetail, "Le Python du kit n'a pas pu démarrer : " + words);
}

INSTANTIATE_TEST_SUITE_P(Cases, KitStart, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A script that merely mentions the interpreter's path and fails is the script's verdict.
TEST(KitStartVerdict, AScriptThatFailsIsNotAnInterpreterThatDidNotStart) {
    TempDir release, user, discs;
    std::unique_ptr<App> opened = prep_test::openNewRelease(release.path(), user.path());
    App& app = *opened;
    const std::string interpreter = plat::absolutePath(app.pythonExe);
    fs::remove(interpreter);
    // The script prefixes its line with its own path, like a loader message, yet it starts and
    // exits 1: that is a verdict, not a failed start.
    TempDir::writeTo(interpreter, "#!/bin/sh\necho \"$0: ERROR verify not an ISO9660 disc image\"\n"
                                  "exit 1\n");
    fs::permissions(interpreter, kRun);
    app.startDiscCheck(discs.write("any.iso", "x"));
    // Polls only the disc check, for at most 60 seconds.
    for (double t0 = plat::now(); app.checkingDisc && plat::now() - t0 < 60; plat::sleepMs(10))
        app.pollDiscCheck();
    EXPECT_EQ(app.discMessage, "This file is not a PS2 disc image.");
    EXPECT_EQ(app.discDetail, interpreter + ": ERROR verify not an ISO9660 disc image");
}

// A script that crashed after Python had started is the script's failure, not the kit's.
TEST(KitStartVerdict, AFatalErrorOfARunningScriptIsNotAnInterpreterThatDidNotStart) {
    std::string words;
    // Python printed the INFO line and later died (139 is the shell's 128 plus SIGSEGV), so it did
    // start.
    EXPECT_FALSE(kitDidNotRun("/r/kit/python/bin/python3",
                              {"INFO verify", "Fatal Python error: Segmentation fault",
                               "Python runtime state: initialized"},
                              139, words));
    // Exit code 0 counts as a run even with a loader-like line in the output.
    EXPECT_FALSE(kitDidNotRun("/r/kit/python/bin/python3",
                              {"/r/kit/python/bin/python3: error while loading shared libraries: "
                               "libz.so.1: cannot open shared object file: No such file"},
                              0, words))
        << "a run that succeeded";
}

} // namespace

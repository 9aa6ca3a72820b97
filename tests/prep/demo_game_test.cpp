// The game program as the launcher meets it: started as a child with its command line and
// environment, judged by its exit, its log, its crash reports and its window captures.
//
// Sections: running the game · refused starts · the window it opens · how it ends
#include "support/paths.h"
#include "support/png_read.h"
#include "support/temp_dir.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The process's environment list, which GameChild walks to build the child's environment; POSIX
// leaves declaring it to the program.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::string>;

// --- running the game ----------------------------------------------------------------------------

std::string gamePath() {
    return qmtest::binFile("qm");
}

// An empty DISPLAY counts as no display, so the window tests skip rather than fail when no X
// server is reachable.
bool haveDisplay() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

// The game as a child process. Its environment is ours without any ZOLT_ variable, plus env;
// a value of "-" removes a variable instead. Its output goes to a file.
class GameChild {
public:
    // All argument and environment strings are built first and only then turned into char
    // pointers, because pointers into the strings stay valid only while neither vector grows. The
    // strings outlive the fork, and the child uses its own copy of them for execve.
    GameChild(const std::vector<std::string>& args, const Env& env, const std::string& outFile) {
        std::vector<std::string> envText;
        for (char** e = environ; *e; ++e) {
            // The key is the text before the first '='; an entry with no '=' yields the whole
            // entry as its key.
            std::string kv = *e, key = kv.substr(0, kv.find('='));
            // Keeping ours only when env does not name the key means env replaces a variable
            // rather than adding a second copy. For example, {"DISPLAY", "-"} drops our DISPLAY
            // here, and the loop below adds nothing back.
            if (key.rfind("ZOLT_", 0) != 0 && !env.count(key)) envText.push_back(kv);
        }
        for (const auto& [k, v] : env)
            if (v != "-") envText.push_back(k + "=" + v);
        // argv[0] is a full path, because execve does no PATH search.
        std::vector<std::string> argText{gamePath()};
        argText.insert(argText.end(), args.begin(), args.end());
        std::vector<char*> argv, envp;
        for (std::string& a : argText)
            argv.push_back(a.data());
        for (std::string& e : envText)
            envp.push_back(e.data());
        // execve needs both arrays to end with a null pointer.
        argv.push_back(nullptr);
        envp.push_back(nullptr);

        // If fork fails, pid_ stays -1 and started() reports false; only the child (pid 0) runs
        // the block below.
        pid_ = fork();
        if (pid_ == 0) {
            // A crash on purpose must not leave a core file behind.
            struct rlimit noCore {
                0, 0
            };
            // A soft and hard limit of 0 means a SIGABRT from the crash test dumps no core.
            setrlimit(RLIMIT_CORE, &noCore);
            // The file is opened in the child, so the parent's descriptors are untouched. If the
            // open fails, the game writes to the test's own stdout and stderr.
            int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out >= 0) {
                dup2(out, 1);
                dup2(out, 2);
            }
            // execve returns only on failure. _exit skips the atexit handlers and the stdio
            // buffers the child shares with the test, so exitedWith(127) is the only trace.
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
    }
    // Reaping here leaves no zombie and no running game behind a test that stopped early on a
    // failed ASSERT.
    ~GameChild() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
        }
    }
    GameChild(const GameChild&) = delete;
    GameChild& operator=(const GameChild&) = delete;

    bool started() const { return pid_ > 0; }
    void signal(int sig) { kill(pid_, sig); }
    // The wait only bounds a test whose game hangs.
    bool waitEnd(int seconds = 30) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            // waitpid is called only until the child is reaped, since a reaped pid cannot be
            // waited on again and status_ must keep its value.
            if (!ended_) ended_ = waitpid(pid_, &status_, WNOHANG) == pid_;
            if (ended_ || std::chrono::steady_clock::now() >= until) return ended_;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // Both checks are false before the end is seen, and each rules out the other kind of ending.
    bool exitedWith(int code) const {
        return ended_ && WIFEXITED(status_) && WEXITSTATUS(status_) == code;
    }
    bool killedBy(int sig) const {
        return ended_ && WIFSIGNALED(status_) && WTERMSIG(status_) == sig;
    }
    int status() const { return status_; }

private:
    pid_t pid_ = -1;
    // The raw waitpid status, which means something only once ended_ is set.
    int status_ = 0;
    bool ended_ = false;
};

// A user folder with the two files the game needs, as the launcher's release has them.
struct GameFolder {
    // Members initialise in declaration order, so dir exists before the paths below are made from
    // it. Only user is a folder path, and the constructor body creates it.
    TempDir dir;
    std::string user = dir.file("user");
    // Short text contents, not a real program or disc image.
    std::string elf = dir.write("SQMU_404.20", "elf");
    std::string iso = dir.write("disc.iso", "iso");
    // Read anew on each call, so polling sees text as the game appends it.
    std::string log() const { return readBytes(user + "/logs/qm.log"); }
    std::string output() const { return readBytes(dir.file("output.txt")); }
    std::vector<std::string> args() const { return {"--elf", elf, "--iso", iso}; }
    // These two keys overwrite any same keys in more.
    Env env(Env more = {}) const {
        more["ZOLT_USER_DIR"] = user;
        more["ZOLT_NO_DIALOGS"] = "1";
        return more;
    }
    GameFolder() { fs::create_directories(user); }
};

// Polls the game's log until it holds text; the wait only bounds a test whose game hangs.
bool logShows(const GameFolder& f, GameChild& game, const std::string& text, int seconds = 30) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (f.log().find(text) != std::string::npos) return true;
        // Once the game has ended, a last read catches text written just before exit; then the
        // poll stops instead of running out the timeout.
        if (game.waitEnd(0)) return f.log().find(text) != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::string monitorSizeText() {
    // On failure "?" makes the borderless expectations unmatchable, so those cases fail visibly.
    // SDL_Quit runs before the game starts, so the test holds no video connection meanwhile.
    if (!SDL_Init(SDL_INIT_VIDEO)) return "?";
    SDL_Rect r{};
    SDL_GetDisplayBounds(SDL_GetPrimaryDisplay(), &r);
    SDL_Quit();
    return std::to_string(r.w) + "x" + std::to_string(r.h);
}

std::string videoIni(const std::string& size, const std::string& mode,
                     const std::string& extra = "") {
    // videoIni("800x600", "windowed") gives "[video]\nsize = 800x600\nmode = windowed\n", with any
    // extra lines after it.
    return "[video]\nsize = " + size + "\nmode = " + mode + "\n" + extra;
}

// --- refused starts ------------------------------------------------------------------------------

// Without both files the game must not open a window at all: no display is given here.
TEST(DemoGameStart, RefusesWithoutItsFilesAndOpensNoWindow) {
    struct Case {
        const char* name;
        std::vector<std::string> args; // "ELF" and "ISO" stand for the real files
    };
    const Case cases[] = {
        {"no arguments", {}},
        {"only --elf", {"--elf", "ELF"}},
        {"only --iso", {"--iso", "ISO"}},
        {"--elf names nothing", {"--elf", "missing.elf", "--iso", "ISO"}},
        {"--iso names nothing", {"--elf", "ELF", "--iso", "missing.iso"}},
        {"--iso without its file", {"--elf", "ELF", "--iso"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameFolder f;
        std::vector<std::string> args;
        for (const std::string& a : c.args)
            args.push_back(a == "ELF" ? f.elf : a == "ISO" ? f.iso : a);
        // With both display variables removed, a start that tried to open a window would show up
        // as a failure. Exit code 2 and the log's refusal line must come first.
        GameChild game(args, f.env({{"DISPLAY", "-"}, {"WAYLAND_DISPLAY", "-"}}),
                       f.dir.file("output.txt"));
        ASSERT_TRUE(game.started());
        ASSERT_TRUE(game.waitEnd());
        EXPECT_TRUE(game.exitedWith(2)) << "status " << game.status();
        EXPECT_NE(f.output().find("cannot start"), std::string::npos) << f.output();
        EXPECT_NE(f.log().find("refused to start"), std::string::npos) << f.log();
        // The spaces around "window" match the log's window line, not a word inside another one.
        EXPECT_EQ(f.log().find(" window "), std::string::npos) << f.log();
    }
}

// --- the window it opens -------------------------------------------------------------------------

TEST(DemoGameWindow, OpensAsVideoIniAndTheEnvironmentSay) {
    if (!haveDisplay()) GTEST_SKIP() << "no X server";
    // Measured in the test process before the game starts; it is the size the borderless cases
    // expect.
    const std::string monitor = monitorSizeText();
    struct Case {
        const char* name;
        std::string ini; // empty: no video.ini
        Env env;
        std::string expected; // a whole line of the log, after its time stamp
    };
    const Case cases[] = {
        {"video.ini's size", videoIni("800x600", "windowed"), {}, "window 800x600 windowed"},
        {"no video.ini: the default size", "", {}, "window 640x448 windowed"},
        {"size overridden",
         videoIni("800x600", "windowed"),
         {{"ZOLT_WINDOW_SIZE", "1024x768"}},
         "window 1024x768 windowed"},
        {"0x0 overrides with the default size",
         videoIni("800x600", "windowed"),
         {{"ZOLT_WINDOW_SIZE", "0x0"}},
         "window 640x448 windowed"},
        {"invalid overrides are ignored",
         videoIni("800x600", "windowed"),
         {{"ZOLT_WINDOW_SIZE", "100x100"}, {"ZOLT_WINDOW_MODE", "Fullscreen"}},
         "window 800x600 windowed"},
        {"borderless from video.ini covers the monitor",
         videoIni("800x600", "borderless"),
         {},
         "window " + monitor + " borderless"},
        {"mode overridden",
         videoIni("800x600", "windowed"),
         {{"ZOLT_WINDOW_MODE", "borderless"}},
         "window " + monitor + " borderless"},
        {"video.ini's scale and frame rate",
         videoIni("800x600", "windowed", "render_scale = 2\nframe_rate = 30\n"),
         {},
         "render scale 2, frame rate 30 (30 frames a second)"},
        {"scale and frame rate overridden",
         videoIni("800x600", "windowed", "render_scale = 2\nframe_rate = 30\n"),
         {{"ZOLT_RENDER_SCALE", "0.5"}, {"ZOLT_FRAME_RATE", "game"}},
         "render scale 0.5, frame rate game (60 frames a second)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameFolder f;
        const std::string iniPath = f.user + "/video.ini";
        // An empty ini writes no file, which is what the last check relies on.
        if (!c.ini.empty()) TempDir::writeTo(iniPath, c.ini);
        std::vector<std::string> args = f.args();
        args.push_back("--unknown-option"); // ignored, as every option but --elf and --iso
        GameChild game(args, f.env(c.env), f.dir.file("output.txt"));
        ASSERT_TRUE(game.started());
        // The render-scale line is taken as the sign the start settings have been logged; the
        // expected line is looked for only after the game has ended.
        EXPECT_TRUE(logShows(f, game, " render scale ")) << f.log() << f.output();
        game.signal(SIGTERM);
        ASSERT_TRUE(game.waitEnd());
        EXPECT_TRUE(game.exitedWith(0)) << "status " << game.status();
        // A leading space and a trailing newline make this a whole-line match. "window 800x600
        // windowed" cannot match inside a longer line.
        EXPECT_NE(f.log().find(" " + c.expected + "\n"), std::string::npos) << f.log();
        // The overrides live only in the game's memory.
        if (c.ini.empty())
            EXPECT_FALSE(fs::exists(iniPath));
        else
            EXPECT_EQ(readBytes(iniPath), c.ini);
    }
}

// --- how it ends ---------------------------------------------------------------------------------

TEST(DemoGameEnd, TermSignalEndsWithZeroAfterALastCapture) {
    if (!haveDisplay()) GTEST_SKIP() << "no X server";
    GameFolder f;
    TempDir::writeTo(f.user + "/video.ini", videoIni("800x600", "windowed"));
    // The test does not create this folder; the captures prove the game made it.
    const std::string captures = f.dir.file("captures/play"); // created by the game
    GameChild game(f.args(), f.env({{"ZOLT_CAPTURE_WINDOW_DIR", captures}}),
                   f.dir.file("output.txt"));
    ASSERT_TRUE(game.started());
    EXPECT_TRUE(logShows(f, game, "qm-0001.png")) << f.log() << f.output();
    game.signal(SIGTERM);
    ASSERT_TRUE(game.waitEnd());
    EXPECT_TRUE(game.exitedWith(0)) << "status " << game.status();
    EXPECT_NE(f.log().find("exit code 0\n"), std::string::npos) << f.log();

    // qm-0001.png is the first capture during play; qm-last.png is the one the TERM path leaves.
    for (const char* name : {"qm-0001.png", "qm-last.png"}) {
        SCOPED_TRACE(name);
        PngImage img = readStoredPng(captures + "/" + name);
        ASSERT_TRUE(img.ok);
        EXPECT_EQ(img.width, 800u);
        EXPECT_EQ(img.height, 600u);
        // The scene covers the whole window: a capture of an unrendered buffer would be black.
        size_t lit = 0;
        // Stepping by channels reads only the first three bytes of each pixel, whether the image
        // has 3 or 4 channels. A pixel counts as lit if any of them is nonzero.
        for (size_t i = 0; i < img.pixels.size(); i += img.channels)
            lit += (img.pixels[i] | img.pixels[i + 1] | img.pixels[i + 2]) != 0;
        // For 800x600 that is more than 240000 lit pixels.
        EXPECT_GT(lit, size_t(img.width) * img.height / 2);
    }
}

TEST(DemoGameEnd, TestCrashAbortsAfterWritingANewReport) {
    if (!haveDisplay()) GTEST_SKIP() << "no X server";
    GameFolder f;
    const std::string crashes = f.user + "/crashes";
    fs::create_directories(crashes);
    // The earlier report must survive untouched and must not count as the new one.
    TempDir::writeTo(crashes + "/old.txt", "an earlier report\n");
    const std::string captures = f.dir.file("crash");
    GameChild game(f.args(),
                   f.env({{"ZOLT_TEST_CRASH", "1"}, {"ZOLT_CAPTURE_WINDOW_DIR", captures}}),
                   f.dir.file("output.txt"));
    ASSERT_TRUE(game.started());
    ASSERT_TRUE(game.waitEnd());
    // The crash ends by SIGABRT, not with an exit code.
    EXPECT_TRUE(game.killedBy(SIGABRT)) << "status " << game.status() << "\n" << f.output();

    std::vector<fs::path> reports;
    for (const auto& e : fs::directory_iterator(crashes))
        if (e.path().filename() != "old.txt") reports.push_back(e.path());
    // Exactly one file besides old.txt: the report of this run.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].extension(), ".txt");
    EXPECT_EQ(readBytes(crashes + "/old.txt"), "an earlier report\n");
    std::string report = readBytes(reports[0].string());
    EXPECT_NE(report.find(std::string("version: ") + QM_VERSION + "\n"), std::string::npos)
        << report;
    EXPECT_NE(report.find("ZOLT_TEST_CRASH"), std::string::npos) << report;
    // No video.ini was written, so the report carries the default window line.
    EXPECT_NE(report.find(" window 640x448 windowed\n"), std::string::npos) << report;
    EXPECT_NE(f.log().find("crash report " + reports[0].string()), std::string::npos) << f.log();
    PngImage last = readStoredPng(captures + "/qm-last.png");
    EXPECT_TRUE(last.ok);
    // Without a video.ini, the last capture has the default width.
    EXPECT_EQ(last.width, 640u);
}

} // namespace

// The WinHTTP client against the stand-in release host (fixtures/release_host.py), which the
// Wine lane starts on 127.0.0.1 and names in QM_TEST_HOST ("http://127.0.0.1:PORT"):
// addresses · status and body · size limits · downloads · failures · redirects.
#include "plat/env.h"
#include "plat/fs.h"
#include "plat/http.h"
#include "win/win_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// The user agent sent with every request. SendsTheAgentAndTheHeaderLines expects it back verbatim.
const std::string kAgent = "QM-Launcher/0.6.1";

// Empty when QM_TEST_HOST is unset, which NEED_HOST turns into a skip.
std::string host() {
    return plat::getEnv("QM_TEST_HOST");
}

// Expands to an if without braces, so it must stand alone as a statement at the top of a test.
#define NEED_HOST()                                                                                \
    if (host().empty()) GTEST_SKIP() << "QM_TEST_HOST names no release host"

// status starts at -1, so a test can tell whether httpGet set it, as the refused addresses expect
// 0.
struct Get {
    bool ok = false;
    long status = -1;
    std::string body, err;
};

// body is preset to "old" so tests can see that a refused request clears it. The default limit 1
// << 30 is 1 GiB, far above any body here.
Get get(const std::string& url, unsigned long long maxBytes = 1 << 30) {
    Get g;
    g.body = "old";
    g.ok = plat::httpGet(url, kAgent, g.body, g.status, g.err, maxBytes);
    return g;
}

// got and total carry the download's last progress counts back to the test.
struct Download {
    bool ok = false;
    std::string err;
    unsigned long long got = 0, total = 0;
};

// The counters start at 99 so a test sees they were written. For example, a download without a
// length must set total back to 0.
Download download(const std::string& url, const std::string& path,
                  unsigned long long maxBytes = 1 << 30) {
    std::atomic<unsigned long long> got{99}, total{99};
    std::atomic<bool> stop{false};
    Download d;
    d.ok = plat::httpDownload(url, kAgent, path, got, total, stop, d.err, maxBytes);
    d.got = got;
    d.total = total;
    return d;
}

// Byte i is i mod 256, so 300 bytes run 0 to 255 then 0 to 43. The tests compare the host's
// /bytes/N bodies against this.
std::string pattern(size_t n) {
    std::string bytes;
    for (size_t i = 0; i < n; ++i)
        bytes += char(i % 256);
    return bytes;
}

} // namespace

// --- addresses -----------------------------------------------------------------------------------

TEST(WinHttp, AddressesThatAreNotHttpAreRefused) {
    // The directory only checks that a refused download never creates its file.
    wintest::TempDir dir;
    // None of these is an http address with a host, and every one must fail the same way before
    // any connection.
    for (const std::string url : {"ftp://127.0.0.1/bytes/3", "127.0.0.1/bytes/3", "http://", "",
                                  "file:///C:/windows/win.ini"}) {
        SCOPED_TRACE(url);
        Get g = get(url);
        EXPECT_FALSE(g.ok);
        EXPECT_EQ(g.err, "bad URL");
        EXPECT_EQ(g.status, 0);
        EXPECT_EQ(g.body, "");
        Download d = download(url, dir.file("x"));
        EXPECT_EQ(d.err, "bad URL");
        EXPECT_FALSE(pathExists(dir.file("x")));
    }
}

// --- status and body -----------------------------------------------------------------------------

TEST(WinHttp, AnErrorStatusIsAnAnswerWithItsBody) {
    // An HTTP error status still counts as a received answer: httpGet returns true and hands back
    // the host's body.
    NEED_HOST();
    Get g = get(host() + "/status/404");
    EXPECT_TRUE(g.ok) << g.err;
    EXPECT_EQ(g.status, 404);
    EXPECT_EQ(g.body, "status 404\n");
}

// The /headers path echoes the request's header lines, so each expected line is searched for in
// the body.
TEST(WinHttp, SendsTheAgentAndTheHeaderLines) {
    NEED_HOST();
    Get g = get(host() + "/headers");
    ASSERT_TRUE(g.ok) << g.err;
    for (const char* line :
         {"User-Agent: QM-Launcher/0.6.1\n", "Accept: application/vnd.github+json\n",
          "X-GitHub-Api-Version: 2022-11-28\n"})
        EXPECT_NE(g.body.find(line), std::string::npos) << line << g.body;
}

// Plain, length-less and chunked bodies of 300000 bytes must all arrive byte for byte. Comparing
// with EXPECT_TRUE avoids printing 300 kB when it fails.
TEST(WinHttp, BodiesOfEveryTransferModeArriveWhole) {
    NEED_HOST();
    for (const char* mode : {"plain", "nolength", "chunked"}) {
        Get g = get(host() + "/bytes/300000?mode=" + mode);
        EXPECT_TRUE(g.ok) << mode << " " << g.err;
        EXPECT_EQ(g.status, 200);
        EXPECT_TRUE(g.body == pattern(300000)) << mode << " " << g.body.size();
    }
}

// With a limit of 5000 a 5000-byte body passes and a 5001-byte body fails, so the limit is
// inclusive.
TEST(WinHttp, SizeLimitIsInclusive) {
    NEED_HOST();
    Get exact = get(host() + "/bytes/5000", 5000);
    EXPECT_TRUE(exact.ok) << exact.err;
    Get over = get(host() + "/bytes/5001", 5000);
    EXPECT_FALSE(over.ok);
    EXPECT_EQ(over.err, "response too large");
}

// --- downloads -----------------------------------------------------------------------------------

TEST(WinHttp, DownloadWritesTheWholeBodyToAJapanesePath) {
    // 1048577 bytes is 1 MiB plus one, and the file name is not ASCII. Both counters must end at
    // the full length.
    NEED_HOST();
    wintest::TempDir dir;
    std::string path = dir.file("更新.zip");
    Download d = download(host() + "/bytes/1048577", path);
    ASSERT_TRUE(d.ok) << d.err;
    EXPECT_EQ(d.got, 1048577u);
    EXPECT_EQ(d.total, 1048577u);
    EXPECT_TRUE(wintest::readFile(path) == pattern(1048577));
}

// Without a Content-Length the total stays 0, while got still counts all 7000 bytes.
TEST(WinHttp, DownloadWithoutLengthLeavesTotalAtZero) {
    NEED_HOST();
    wintest::TempDir dir;
    Download d = download(host() + "/bytes/7000?mode=nolength", dir.file("x"));
    ASSERT_TRUE(d.ok) << d.err;
    EXPECT_EQ(d.got, 7000u);
    EXPECT_EQ(d.total, 0u);
}

// The download's size error reads "download too large", unlike httpGet's "response too large".
// After the failed cases, a download exactly at the limit into the same path must succeed.
TEST(WinHttp, FailedDownloadsLeaveNoFile) {
    NEED_HOST();
    wintest::TempDir dir;
    struct Case {
        std::string path;
        unsigned long long max;
        const char* err;
    } cases[] = {{"/status/404", 1 << 20, "HTTP 404"},
                 {"/bytes/5001", 5000, "download too large"},
                 {"/status/500", 1 << 20, "HTTP 500"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Download d = download(host() + c.path, dir.file("x"), c.max);
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.err, c.err);
        EXPECT_FALSE(pathExists(dir.file("x")));
    }
    Download exact = download(host() + "/bytes/5000", dir.file("x"), 5000);
    EXPECT_TRUE(exact.ok) << exact.err;
}

// The drip mode sends slowly, so the stopper thread sees the first bytes and calls stopHttp
// mid-transfer. The partial file must then be gone.
TEST(WinHttp, StopEndsADownloadAndDeletesTheFile) {
    NEED_HOST();
    wintest::TempDir dir;
    std::atomic<unsigned long long> got{0}, total{0};
    std::atomic<bool> stop{false};
    std::string err;
    std::thread stopper([&] {
        while (got.load() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        plat::stopHttp(stop);
    });
    bool ok = plat::httpDownload(host() + "/bytes/40?mode=drip", kAgent, dir.file("x"), got, total,
                                 stop, err, 1 << 20);
    stopper.join();
    EXPECT_FALSE(ok);
    EXPECT_EQ(err, "stopped");
    EXPECT_FALSE(pathExists(dir.file("x")));
}

// Stop wakes the download itself. The host holds its answer silent until the client hangs up, so
// nothing but the stop can end the download before WinHTTP's 30 s receive time-out, which would
// end it with a time-out's error instead.
TEST(WinHttp, StopEndsADownloadWhileTheHostHoldsItsAnswer) {
    // One case stops after bytes arrived, the other before any answer. Both must end with
    // "stopped" and no file.
    NEED_HOST();
    const struct {
        const char* name;
        const char* path;
        bool bytesFirst; // stopped once the first bytes arrived, else once the host holds it
    } cases[] = {
        {"silent after its first bytes", "/bytes/100?mode=stall", true},
        {"silent before any answer", "/bytes/300", false},
    };
    // %5E and %24 percent-encode ^ and $, so the mute fault matches exactly /bytes/300 and leaves
    // the control paths alone.
    ASSERT_TRUE(get(host() + "/_control/fault?name=mute&match=%5E/bytes/300%24").ok);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wintest::TempDir dir;
        std::atomic<unsigned long long> got{0}, total{0};
        std::atomic<bool> stop{false};
        std::string err;
        std::thread stopper([&] {
            // /_control/held answers "1\n" while the host is holding an answer. The stopper polls
            // it before stopping the second case.
            auto held = [] { return get(host() + "/_control/held").body == "1\n"; };
            while (c.bytesFirst ? got.load() == 0 : !held())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            plat::stopHttp(stop);
        });
        bool ok = plat::httpDownload(host() + c.path, kAgent, dir.file("x"), got, total, stop, err,
                                     1 << 20);
        stopper.join();
        EXPECT_FALSE(ok);
        EXPECT_EQ(err, "stopped");
        EXPECT_FALSE(pathExists(dir.file("x")));
    }
    get(host() + "/_control/fault?name=none");
}

// The time limit holds whether the host trickles (each byte comes before the receive time-out)
// or falls silent before or after the headers (nothing comes for 8 s, the receive time-out, or,
// under Wine before the headers, until the host gives up).
TEST(WinHttp, ATimeLimitEndsAnAnswerThatTricklesOrFallsSilent) {
    // Each case must end with the 2000 limit's error well before the receive time-out. The fault
    // is cleared after every case so the next one starts clean.
    NEED_HOST();
    struct Case {
        const char* path;
        const char* fault;
    } cases[] = {{"/bytes/100?mode=drip", ""},
                 {"/bytes/100?mode=stall", ""},
                 {"/bytes/100", "/_control/fault?name=mute&match=%5E/bytes/100%24"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + std::string(" ") + c.fault);
        // Only the muted case sets a fault; the other two get their silence from the query's mode.
        if (*c.fault) {
            ASSERT_TRUE(get(host() + c.fault).ok);
        }
        std::string body, err;
        long status = 0;
        // Timed with the steady clock, so wall-clock changes cannot distort the bound checked
        // below.
        const auto started = std::chrono::steady_clock::now();
        bool ok = plat::httpGet(host() + c.path, kAgent, body, status, err, 1 << 20, 2000);
        const auto ended = std::chrono::steady_clock::now();
        get(host() + "/_control/fault?name=none");
        EXPECT_FALSE(ok);
        EXPECT_EQ(err, "no complete answer within 2 seconds");
        // The bound is the behaviour: the 2 s limit ended it, not the 30 s receive time-out. Wide
        // enough for a busy machine under Wine.
        EXPECT_LT(ended - started, std::chrono::seconds(15));
    }
}

// --- failures and redirects ----------------------------------------------------------------------

TEST(WinHttp, SilenceEndsAtTheReceiveTimeOut) {
    // The stall mode sends headers then nothing more. The request fails with some error, yet
    // status 200 and length 100 were already reported.
    NEED_HOST();
    long status = 0;
    unsigned long long length = 0;
    std::string err, body;
    bool ok = plat::httpRequest(host() + "/bytes/100?mode=stall", kAgent, "", 1500, status, length,
                                err, [&](const char* b, std::size_t n) {
                                    body.append(b, n);
                                    return true;
                                });
    EXPECT_FALSE(ok);
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(status, 200);
    EXPECT_EQ(length, 100u);
}

// Nobody listens on this loopback port, so the request must fail with a non-empty error instead of
// hanging.
TEST(WinHttp, NobodyListeningIsAFailureWithAText) {
    NEED_HOST();
    Get g = get("http://127.0.0.1:9/bytes/3");
    EXPECT_FALSE(g.ok);
    EXPECT_FALSE(g.err.empty());
}

// Checks that a redirect to another loopback name is followed and that the final answer's status
// and body are returned.
TEST(WinHttp, RedirectsAreFollowedToTheFinalAnswer) {
    NEED_HOST();
    std::string port = host().substr(host().rfind(':') + 1);
    // /bytes/12 is sent on to the other loopback name, where the answer comes from /bytes/11
    // (the host appends the asked path, which lands in the query).
    Get g = get(host() + "/_control/fault?name=redirect-http&match=%5E/bytes/12%24&to=" +
                "http://localhost:" + port + "/bytes/11%3Ffrom=");
    // Sets the redirect fault. %3F percent-encodes ?, so the asked path lands in from= and
    // /bytes/11 answers with 11 bytes.
    ASSERT_TRUE(g.ok) << g.err;
    Get r = get(host() + "/bytes/12");
    get(host() + "/_control/fault?name=none");
    EXPECT_TRUE(r.ok) << r.err;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, pattern(11));
}

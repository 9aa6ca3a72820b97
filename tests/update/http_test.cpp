// The HTTP client against a real server on 127.0.0.1 (fixtures/release_host.py):
// addresses · status and body · size limits · downloads · network failures · redirects · TLS ·
// without libcurl.
#include "plat/http.h"
#include "support/temp_dir.h"
#include "update/host_support.h"

#include "plat/clock.h"
#include "plat/env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

using namespace qmupdate;

namespace {

// The User-Agent every request here sends; EachCallSendsItsOwnHeaderLines checks it arrives
// exactly.
const std::string kAgent = "QM-Launcher/0.6.1";

struct Download {
    bool ok = false;
    std::string err;
    unsigned long long got = 0, total = 0;
};

// Runs httpDownload synchronously with a stop flag that is never set; the counters start at 99 so
// a reported 0 shows httpDownload wrote them. The default limit 1 << 30 is 1 GiB.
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

// Byte i is i % 256, e.g. pattern(3) is the bytes 0, 1, 2; bodies fetched from /bytes/N are
// compared against it byte for byte.
std::string pattern(size_t n) {
    std::string bytes;
    for (size_t i = 0; i < n; ++i)
        bytes += char(i % 256);
    return bytes;
}

// --- addresses -----------------------------------------------------------------------------------

TEST(Http, AddressesThatAreNotHttpAreRefusedBeforeAnythingIsSent) {
    ReleaseHost host;
    ASSERT_TRUE(host.started());
    const std::string port = std::to_string(host.port());
    TempDir dir;
    // Each address lacks an http or https scheme or a host: another scheme, no scheme,
    // scheme-relative, scheme only, empty, and a local file.
    const std::vector<std::string> urls = {"ftp://127.0.0.1:" + port + "/bytes/3",
                                           "127.0.0.1:" + port + "/bytes/3",
                                           "//127.0.0.1:" + port + "/bytes/3",
                                           "http://",
                                           "",
                                           "file:///etc/passwd"};
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        // body and status start non-empty so the expectations below show that a refused address
        // resets them to "" and 0.
        std::string body = "old", err;
        long status = 7;
        EXPECT_FALSE(plat::httpGet(url, kAgent, body, status, err, 100));
        EXPECT_EQ("bad URL", err);
        EXPECT_EQ(0, status);
        EXPECT_EQ("", body);
        Download d = download(url, dir.file("x"));
        EXPECT_FALSE(d.ok);
        EXPECT_EQ("bad URL", d.err);
        EXPECT_FALSE(std::filesystem::exists(dir.file("x")));
    }
    // Some of the addresses name this host's own port, so an empty log shows that none of them
    // reached the network.
    EXPECT_TRUE(host.log().empty());
}

// --- status and body -----------------------------------------------------------------------------

TEST(Http, AnErrorStatusIsAnAnswerWithItsBody) {
    ReleaseHost host;
    ASSERT_TRUE(host.started());
    std::string body, err;
    long status = 0;
    // A 404 is still a successful exchange: httpGet returns true and reports the status and the
    // host's body.
    ASSERT_TRUE(plat::httpGet(host.base() + "/status/404", kAgent, body, status, err, 1000));
    EXPECT_EQ(404, status);
    EXPECT_EQ("status 404\n", body);
}

TEST(Http, EachCallSendsItsOwnHeaderLines) {
    ReleaseHost host;
    ASSERT_TRUE(host.started());
    std::string body, err;
    long status = 0;
    ASSERT_TRUE(plat::httpGet(host.base() + "/headers", kAgent, body, status, err, 10000)) << err;
    EXPECT_NE(std::string::npos, body.find("User-Agent: QM-Launcher/0.6.1\n")) << body;
    EXPECT_NE(std::string::npos, body.find("Accept: application/vnd.github+json\n")) << body;
    EXPECT_NE(std::string::npos, body.find("X-GitHub-Api-Version: 2022-11-28\n")) << body;

    TempDir dir;
    // /headers echoes the request's header lines as the body, so the downloaded file shows what
    // the download sent.
    ASSERT_TRUE(download(host.base() + "/headers", dir.file("h")).ok);
    body = readBytes(dir.file("h"));
    EXPECT_NE(std::string::npos, body.find("Accept: application/octet-stream\n")) << body;
    EXPECT_EQ(std::string::npos, body.find("X-GitHub-Api-Version")) << body;
}

// --- size limits ---------------------------------------------------------------------------------

TEST(Http, SizeLimitsCountWhatArrivesHoweverItIsFramed) {
    ReleaseHost host;
    ASSERT_TRUE(host.started());
    TempDir dir;
    // Three framings are tried: "plain" declares a length, "nolength" ends by closing, "chunked"
    // sends chunks.
    const unsigned long long limit = 300000; // spans several chunks
    for (const char* mode : {"plain", "nolength", "chunked"}) {
        for (unsigned long long size : {limit, limit + 1}) {
            SCOPED_TRACE(std::string(mode) + " " + std::to_string(size));
            const std::string url =
                host.base() + "/bytes/" + std::to_string(size) + "?mode=" + mode;
            // Exactly the limit fits and one byte more fails, e.g. 300001 > 300000, even where no
            // length is declared, so the count is of bytes received.
            const bool fits = size <= limit;

            std::string body, err;
            long status = 0;
            EXPECT_EQ(fits, plat::httpGet(url, kAgent, body, status, err, limit));
            // httpGet and httpDownload report an oversize answer with different words.
            EXPECT_EQ(fits ? "" : "response too large", err);
            if (fits) {
                EXPECT_EQ(pattern(size), body);
            }

            Download d = download(url, dir.file("f"), limit);
            EXPECT_EQ(fits, d.ok);
            EXPECT_EQ(fits ? "" : "download too large", d.err);
            // A download over the limit leaves no file, not even a partial one.
            EXPECT_EQ(fits, std::filesystem::exists(dir.file("f")));
            if (fits) {
                EXPECT_EQ(pattern(size), readBytes(dir.file("f")));
            }
        }
    }
}

// --- downloads -----------------------------------------------------------------------------------

TEST(Http, TotalIsTheDeclaredLengthOrZeroWithoutOne) {
    ReleaseHost host;
    ASSERT_TRUE(host.started());
    TempDir dir;
    struct Case {
        const char* mode;
        unsigned long long total;
    };
    // got is always the 5000 bytes received; total is the declared length, which only "plain"
    // sends.
    for (Case c : {Case{"plain", 5000}, Case{"nolength", 0}, Case{"chunked", 0}}) {
        SCOPED_TRACE(c.mode);
        Download d = download(host.base() + "/bytes/5000?mode=" + c.mode, dir.file("f"));
        ASSERT_TRUE(d.ok) << d.err;
        EXPECT_EQ(5000u, d.got);
        EXPECT_EQ(c.total, d.total);
    }
}

TEST(Http, ADownloadAnsweredWithAnErrorStatusLeavesNoFile) {
    ReleaseHost host;
    ASSERT_TRUE(host.started());
    TempDir dir;
    // A file already at the path is removed too when the answer is an error status.
    const std::string path = dir.write("f", "an older file of the same name");
    Download d = download(host.base() + "/status/404", path);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ("HTTP 404", d.err);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(Http, StoppingADownloadDeletesThePartialFile) {
    ReleaseHost host;
    ASSERT_TRUE(host.started());
    TempDir dir;
    // The counters and flag are shared with the worker thread, hence atomics.
    std::atomic<unsigned long long> got{0}, total{0};
    std::atomic<bool> stop{false};
    std::string err;
    bool ok = true;
    std::thread worker([&] {
        ok = plat::httpDownload(host.base() + "/bytes/60?mode=drip", kAgent, dir.file("f"), got,
                                total, stop, err, 1000);
    });
    const double guard = plat::now() + 30;
    // Waits up to 30 s for the first dripped byte, so the stop lands mid-transfer.
    while (got == 0 && plat::now() < guard)
        plat::sleepMs(10);
    EXPECT_GT(got.load(), 0u);
    // total already holds the declared 60 before the stop, since the headers arrive before the
    // first byte.
    EXPECT_EQ(60u, total.load());
    // ok and err are written by the worker, so they are read only after join.
    stop = true;
    worker.join();
    EXPECT_FALSE(ok);
    EXPECT_EQ("stopped", err);
    EXPECT_FALSE(std::filesystem::exists(dir.file("f")));
}

// Stop wakes the request itself. The host holds its answer silent for the whole test and the
// receive time-out is an hour, so nothing but stopHttp's wake can end the request; the wait for
// its end has a guard only against hanging. The host then sees the client hang up. curl wakes a
// transfer by itself for a while after connecting (until its 5 s connect time-out would have
// passed), so the last case stops it only once the host has held it for longer than that.
TEST(Http, StopEndsARequestAtOnceWhileTheHostHoldsItsAnswer) {
    // The anchors make "mute" match only the exact path "/bytes/500"; the other two cases get
    // "stall" from their query.
    ReleaseHost host({"--fault", "mute@^/bytes/500$"});
    ASSERT_TRUE(host.started());
    const struct {
        const char* name;
        const char* path;
        bool bytesFirst; // stopped once the first bytes arrived, else once the host holds it
        int heldMs;      // and after that long
    } cases[] = {
        {"silent after its first bytes", "/bytes/1000?mode=stall", true, 0},
        {"silent before any answer", "/bytes/500", false, 0},
        {"silent for longer than connecting may take", "/bytes/1000?mode=stall", true, 6000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> stop{false}, ended{false};
        std::atomic<size_t> got{0};
        bool ok = true;
        long status = 0;
        unsigned long long length = 0;
        std::string err;
        std::thread worker([&] {
            // The one-hour receive time-out (3600 * 1000 ms) leaves the stop as the only way out;
            // the body callback counts bytes and returns true to keep receiving.
            ok = plat::httpRequest(
                host.base() + c.path, kAgent, "", 3600 * 1000, status, length, err,
                [&](const char*, size_t n) {
                    got += n;
                    return true;
                },
                plat::HttpCancel{&stop, 0});
            ended = true;
        });
        // A stalled case is ready once bytes arrive; a mute one once the host reports one answer
        // held.
        auto reached = [&] { return c.bytesFirst ? got > 0 : host.held() == 1; };
        const double guard = plat::now() + 30;
        while (!reached() && plat::now() < guard)
            plat::sleepMs(10);
        EXPECT_TRUE(reached());
        plat::sleepMs(c.heldMs);

        plat::stopHttp(stop);
        const double hang = plat::now() + 60;
        while (!ended && plat::now() < hang)
            plat::sleepMs(10);
        // If the stop failed, release() makes the host answer so the worker can finish and join
        // does not hang.
        if (!ended) {
            ADD_FAILURE() << "the stop did not end the request";
            host.release(); // frees the worker
        }
        worker.join();
        EXPECT_FALSE(ok);
        EXPECT_EQ("stopped", err);
        // Shares the hang deadline: the host needs a moment to notice the hang-up before its held
        // count drops to 0.
        while (host.held() != 0 && plat::now() < hang)
            plat::sleepMs(10);
        EXPECT_EQ(0, host.held()) << "the connection outlived the request";
    }
}

TEST(Http, AFileThatCannotBeCreatedIsReportedWithTheSystemsReason) {
    ReleaseHost host;
    ASSERT_TRUE(host.started());
    TempDir dir;
    // The missing folder makes the file unopenable, reported as the system's text; the empty log
    // shows this happens before any request is sent.
    Download d = download(host.base() + "/bytes/3", dir.file("no-such-folder/f"));
    EXPECT_FALSE(d.ok);
    EXPECT_EQ("No such file or directory", d.err);
    EXPECT_TRUE(host.log().empty());
}

// --- network failures ----------------------------------------------------------------------------

TEST(Http, BrokenTransfersFailWithCurlsOwnWords) {
    ReleaseHost host({"--fault", "redirect-loop@/loop"});
    ASSERT_TRUE(host.started());
    // A host started and stopped at once leaves an address whose port nothing listens on.
    ReleaseHost gone;
    ASSERT_TRUE(gone.started());
    const std::string closedPort = gone.base();
    gone.stop();
    TempDir dir;
    struct Case {
        std::string url;
        const char* words; // part of the reason
    };
    for (const Case& c : {Case{host.base() + "/bytes/5000?mode=truncated", "transfer closed"},
                          Case{closedPort + "/bytes/3", "onnect"},
                          Case{host.base() + "/loop", "redirects followed"}}) {
        SCOPED_TRACE(c.url);
        std::string body, err;
        long status = 0;
        EXPECT_FALSE(plat::httpGet(c.url, kAgent, body, status, err, 1 << 20));
        EXPECT_NE(std::string::npos, err.find(c.words)) << err;
        Download d = download(c.url, dir.file("f"));
        EXPECT_FALSE(d.ok);
        EXPECT_NE(std::string::npos, d.err.find(c.words)) << d.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("f")));
    }
}

// The two slow tests: a server that goes silent is given up after the 8 s receive time-out ...
TEST(Http, ASilentServerIsGivenUpAfterTheReceiveTimeOut) {
    ReleaseHost host;
    ASSERT_TRUE(host.started());
    std::string body, err;
    long status = 0;
    // "stall" sends headers and then falls silent, so httpGet fails after 8 s yet still reports
    // status 200.
    EXPECT_FALSE(
        plat::httpGet(host.base() + "/bytes/1000?mode=stall", kAgent, body, status, err, 5000));
    EXPECT_EQ("Timeout was reached: nothing received for 8 seconds", err);
    EXPECT_EQ(200, status);
}

// The time-out is a limit on silence, not on speed: an answer that keeps trickling in, longer in
// all than the time-out, arrives whole.
TEST(Http, ASlowButSteadyAnswerIsNotCutOff) {
    ReleaseHost host;
    ASSERT_TRUE(host.started());
    std::string body, err;
    long status = 0;
    // "drip" sends one byte a second, so these 11 bytes take longer in all than the 8 s time-out
    // yet arrive whole.
    EXPECT_TRUE(plat::httpGet(host.base() + "/bytes/11?mode=drip", kAgent, body, status, err, 100))
        << err;
    EXPECT_EQ(pattern(11), body);
}

// --- redirects -----------------------------------------------------------------------------------

TEST(Http, RedirectsAreFollowedAndTheFinalAnswerCounts) {
    ReleaseHost first;
    ReleaseHost second;
    ASSERT_TRUE(first.started() && second.started());
    // The first host redirects every /bytes/ path to the second, which serves the body.
    first.fault("redirect-http", "/bytes/", second.base());
    TempDir dir;
    struct Case {
        const char* mode;
        unsigned long long total; // the final answer's, never the redirect's own 12
    };
    // total follows the final answer: 777 declared for "plain", 0 for "nolength".
    for (Case c : {Case{"plain", 777}, Case{"nolength", 0}}) {
        SCOPED_TRACE(c.mode);
        Download d = download(first.base() + "/bytes/777?mode=" + c.mode, dir.file("f"));
        ASSERT_TRUE(d.ok) << d.err;
        EXPECT_EQ(c.total, d.total);
        EXPECT_EQ(pattern(777), readBytes(dir.file("f")));
    }

    first.clearFaults();
    // A redirect that ends in 503 is still a successful exchange reporting the final status and
    // body.
    first.fault("redirect-http", "/status/", second.base());
    std::string body, err;
    long status = 0;
    ASSERT_TRUE(plat::httpGet(first.base() + "/status/503", kAgent, body, status, err, 1000));
    EXPECT_EQ(503, status);
    EXPECT_EQ("status 503\n", body);
}

// --- TLS -----------------------------------------------------------------------------------------

class HttpTls : public ::testing::Test {
protected:
    // Clears the trusted CA file so a certificate trusted in one test does not carry into the
    // next.
    void TearDown() override { plat::setHttpTestCaFile(""); }
    TempDir dir;
};

TEST_F(HttpTls, ATrustedCertificateWorksAndAnUntrustedOneIsRefused) {
    std::string cert, key;
    ASSERT_TRUE(makeCertificate(dir.path(), "IP:127.0.0.1", cert, key));
    ReleaseHost host({"--https", cert, key}, true);
    ASSERT_TRUE(host.started());
    std::string body, err;
    long status = 0;

    // Before the certificate is trusted, the self-signed host is refused.
    EXPECT_FALSE(plat::httpGet(host.base() + "/bytes/3", kAgent, body, status, err, 100));
    EXPECT_NE(std::string::npos, err.find("certificate problem")) << err;

    plat::setHttpTestCaFile(cert);
    // err still holds the first failure's text, so it is cleared before the second call.
    err.clear();
    ASSERT_TRUE(plat::httpGet(host.base() + "/bytes/3", kAgent, body, status, err, 100)) << err;
    EXPECT_EQ(200, status);
    EXPECT_EQ(pattern(3), body);
}

TEST_F(HttpTls, ACertificateForAnotherHostIsRefusedEvenWhenTrusted) {
    std::string cert, key;
    ASSERT_TRUE(makeCertificate(dir.path(), "DNS:other.invalid", cert, key));
    ReleaseHost host({"--https", cert, key}, true);
    ASSERT_TRUE(host.started());
    plat::setHttpTestCaFile(cert);
    std::string body, err;
    long status = 0;
    EXPECT_FALSE(plat::httpGet(host.base() + "/bytes/3", kAgent, body, status, err, 100));
    EXPECT_NE(std::string::npos, err.find("host name '127.0.0.1'")) << err;
}

TEST_F(HttpTls, AnHttpsAddressNeverFollowsARedirectToHttp) {
    std::string cert, key;
    ASSERT_TRUE(makeCertificate(dir.path(), "IP:127.0.0.1", cert, key));
    ReleaseHost plain;
    ASSERT_TRUE(plain.started());
    ReleaseHost secure(
        {"--https", cert, key, "--fault", "redirect-http", "--redirect-to", plain.base()}, true);
    ASSERT_TRUE(secure.started());
    plat::setHttpTestCaFile(cert);
    std::string body, err;
    long status = 0;
    EXPECT_FALSE(plat::httpGet(secure.base() + "/bytes/3", kAgent, body, status, err, 100));
    // An empty log on the plain host shows the redirect was refused before any request was sent
    // there.
    EXPECT_NE(std::string::npos, err.find("Protocol \"http\" not supported")) << err;
    EXPECT_TRUE(plain.log().empty());

    TempDir files;
    // A download from the same address is refused the same way and leaves no file.
    Download d = download(secure.base() + "/bytes/3", files.file("f"));
    EXPECT_FALSE(d.ok);
    EXPECT_FALSE(std::filesystem::exists(files.file("f")));
    EXPECT_TRUE(plain.log().empty());
}

// --- without libcurl ----------------------------------------------------------------------------

// libcurl is opened at the first request. A loader that finds a broken libcurl.so.4 first stands
// for a system without a usable one: the launcher still starts, and a request fails with the
// loader's reason and leaves no file, where a linked libcurl would have stopped the program
// before main.
TEST(Http, WithoutAUsableLibcurlTheLauncherStartsAndRequestsFailWithTheLoadersReason) {
    ReleaseHost host;
    ASSERT_TRUE(host.started());
    TempDir dir;
    // A text file named libcurl.so.4, found first through LD_LIBRARY_PATH, which the child
    // processes inherit.
    putFile(dir.file("lib/libcurl.so.4"), "not a library\n");
    const std::string saved = plat::getEnv("LD_LIBRARY_PATH");
    plat::setEnv("LD_LIBRARY_PATH", dir.file("lib"));
    const Finished version = runToEnd(qmtest::binFile("qm-launcher"), {"--version"});
    const Finished child =
        runToEnd(qmtest::binFile("qm_test_child"), {"get", host.base() + "/bytes/3", "download",
                                                    host.base() + "/bytes/3", dir.file("out.bin")});
    // Restored before the first ASSERT, whose early return would otherwise leave the changed path
    // for later tests.
    plat::setEnv("LD_LIBRARY_PATH", saved);

    EXPECT_EQ(0, version.exitCode);
    EXPECT_FALSE(version.lines.empty());
    ASSERT_EQ(0, child.exitCode);
    ASSERT_EQ(2u, child.lines.size());
    const std::string reason =
        "failed: libcurl could not be loaded: " + dir.file("lib/libcurl.so.4");
    // find returning 0 means the line starts with that text; the reason ends with the broken
    // library's path.
    EXPECT_EQ(0u, child.lines[0].find("get " + reason)) << child.lines[0];
    EXPECT_EQ(0u, child.lines[1].find("download " + reason)) << child.lines[1];
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.bin")));
}

// Stand-ins for libcurl builds the launcher must not trust, each with every function the launcher
// looks up except those it leaves out. A libcurl older than 7.68 has no curl_multi_poll and no
// curl_multi_wakeup, by which Stop wakes a transfer; one that takes no option limiting the
// protocols would let an https address be redirected to plain http. Their requests fail with the
// reason rather than run without a Stop or without the limit.
struct WeakLibcurl {
    const char* name;
    bool multiWakeup;       // has curl_multi_poll and curl_multi_wakeup
    const char* setoptBody; // curl_easy_setopt's body
    const char* line;       // what the download prints
};

TEST(Http, ALibcurlThatCannotBeTrustedFailsRequestsNamingWhy) {
    // The first stub lacks curl_multi_poll and curl_multi_wakeup and accepts every option; the
    // second has both but answers every curl_easy_setopt with 48.
    const WeakLibcurl cases[] = {
        {"older than 7.68", false, "return 0;", "download failed: libcurl lacks curl_multi_poll"},
        {"no protocol limits", true, "return 48; /* CURLE_UNKNOWN_OPTION */",
         "download failed: this libcurl cannot limit redirects to http and https"},
    };
    ReleaseHost host;
    ASSERT_TRUE(host.started());
    for (const WeakLibcurl& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder each time, so each case's library is built on its own.
        TempDir dir;
        // A handle for the transfer and the address, and a host for whatever address is parsed.
        std::string stubs = "static int handle;\n"
                            "static char host[] = \"127.0.0.1\";\n"
                            "void* curl_easy_init(void) { return &handle; }\n"
                            "void* curl_url(void) { return &handle; }\n"
                            "int curl_url_get(void* u, int part, char** out, unsigned f) "
                            "{ (void)u; (void)part; (void)f; *out = host; return 0; }\n"
                            "int curl_easy_setopt(void) { ";
        stubs += c.setoptBody;
        stubs += " }\n";
        std::vector<const char*> names = {"curl_global_init",
                                          "curl_easy_getinfo",
                                          "curl_easy_cleanup",
                                          "curl_easy_strerror",
                                          "curl_free",
                                          "curl_slist_append",
                                          "curl_slist_free_all",
                                          "curl_url_cleanup",
                                          "curl_url_set",
                                          "curl_multi_init",
                                          "curl_multi_add_handle",
                                          "curl_multi_remove_handle",
                                          "curl_multi_perform",
                                          "curl_multi_info_read",
                                          "curl_multi_cleanup",
                                          "curl_multi_strerror"};
        if (c.multiWakeup) {
            names.push_back("curl_multi_poll");
            names.push_back("curl_multi_wakeup");
        }
        // Every other looked-up symbol is a stub returning 0; its signature does not matter, only
        // that the name resolves.
        for (const char* name : names)
            stubs += std::string("int ") + name + "(void) { return 0; }\n";
        putFile(dir.file("old.c"), stubs);
        std::filesystem::create_directories(dir.file("lib"));
        // cc builds the stub source into a shared library named libcurl.so.4.
        ASSERT_EQ(0, runToEnd("/usr/bin/cc", {"-shared", "-fPIC", "-o",
                                              dir.file("lib/libcurl.so.4"), dir.file("old.c")})
                         .exitCode);
        const std::string saved = plat::getEnv("LD_LIBRARY_PATH");
        plat::setEnv("LD_LIBRARY_PATH", dir.file("lib"));
        const Finished child =
            runToEnd(qmtest::binFile("qm_test_child"),
                     {"download", host.base() + "/bytes/3", dir.file("out.bin")});
        // Restored before the ASSERTs below, for the same early-return reason as in the test
        // above.
        plat::setEnv("LD_LIBRARY_PATH", saved);
        ASSERT_EQ(0, child.exitCode);
        ASSERT_EQ(1u, child.lines.size());
        EXPECT_EQ(c.line, child.lines[0]);
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.bin")));
        // An empty log shows the untrusted libcurl was refused before any request reached the
        // host.
        EXPECT_TRUE(host.log().empty());
    }
}

} // namespace

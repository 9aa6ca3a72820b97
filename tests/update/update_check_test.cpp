// The update check: the tag search on its own · whole checks against the stand-in release host ·
// a second start while one runs.
#include "update/update_check.h"

#include "plat/clock.h"
#include "update/host_support.h"

#include <gtest/gtest.h>

using namespace qmupdate;

namespace {

// --- the tag search ------------------------------------------------------------------------------

TEST(FindReleaseTag, SearchesTheTextWithoutParsingIt) {
    // Each case pairs a raw answer body with the tag the search must return. An empty expected tag
    // means the search found nothing usable. The name is streamed with a failed expectation to
    // show which case broke.
    struct Case {
        const char* name;
        std::string body;
        std::string tag;
    };
    // tag63 is accepted as a whole tag, while the case with one more character expects an empty
    // result, so the accepted length is at most 63 characters.
    const std::string tag63(63, '7');
    const Case cases[] = {
        {"plain", R"({"url": "x", "tag_name": "v0.7.0", "name": "n"})", "v0.7.0"},
        {"compact", R"({"tag_name":"0.7.0"})", "0.7.0"},
        {"blank kinds before the value", "{\"tag_name\" :\r\n\t \"0.7.0-rc.1+b5\"}",
         "0.7.0-rc.1+b5"},
        {"first key wins", R"({"tag_name": "v1", "tag_name": "v2"})", "v1"},
        {"63 characters", "{\"tag_name\": \"" + tag63 + "\"}", tag63},
        {"64 characters", "{\"tag_name\": \"" + tag63 + "7\"}", ""},
        {"empty", R"({"tag_name": ""})", ""},
        {"blank inside", R"({"tag_name": "v0.7 .0"})", ""},
        {"slash inside", R"({"tag_name": "v0.7/0"})", ""},
        {"escape is not interpreted", R"({"tag_name": "v0.7\"0"})", ""},
        {"not a text", R"({"tag_name": 7})", ""},
        {"unquoted key", R"({tag_name: "v0.7.0"})", ""},
        {"longer key", R"({"tag_name2": "v0.7.0"})", ""},
        {"no colon", R"({"tag_name" "v0.7.0"})", ""},
        {"key at the very end", R"({"tag_name")", ""},
        {"no closing quote", R"({"tag_name": "v0.7.0)", ""},
        {"no key", R"({"name": "v0.7.0"})", ""},
        {"not JSON at all", "<html>tag_name</html>", ""},
    };
    // All cases run in one test, so the case name after the expectation is the only way to tell
    // which body failed.
    for (const Case& c : cases)
        EXPECT_EQ(c.tag, findReleaseTag(c.body)) << c.name;
}

// --- whole checks --------------------------------------------------------------------------------

UpdateCheckResult finish(UpdateCheck& check) {
    // Polls snapshot every 10 ms while the state is 1, the state a check reports while it is
    // running. It gives up after 60 seconds, so a hung check fails the test instead of blocking
    // the whole run.
    const double guard = plat::now() + 60;
    UpdateCheckResult r = check.snapshot();
    while (r.state == 1 && plat::now() < guard) {
        plat::sleepMs(10);
        r = check.snapshot();
    }
    // The last snapshot is still returned after the guard runs out, so the caller's own
    // expectations report what the check showed last.
    EXPECT_NE(1, r.state) << "the check did not end";
    return r;
}

// status and body are what the release host is told to answer. state and latestOrError are what
// the finished check must then report.
struct CheckCase {
    const char* name;
    int status;
    std::string body;
    int state;
    std::string latestOrError; // the latest version in states 2 and 3, the error in state 4
};

// Puts the tag inside a multi-line object between other keys, so the check has to find tag_name
// within surrounding text.
std::string answer(const std::string& tag) {
    return "{\n  \"url\": \"x\",\n  \"tag_name\": \"" + tag + "\",\n  \"assets\": []\n}";
}

// The cases give state 3 for a tag newer than the running release. They give state 2 for the same,
// older, pre-release or unparsable versions. State 4 comes when no tag is found or the host
// answers with an error status. A leading v or V is dropped from latestVersion.
TEST(UpdateCheck, StatesFromTheReleaseHostsAnswers) {
    ReleaseHost host;
    ASSERT_TRUE(host.started());
    const std::string url = host.base() + kLatestPath;
    const CheckCase cases[] = {
        {"newer with v", 200, answer("v0.7.0"), 3, "0.7.0"},
        {"newer with V", 200, answer("V0.7.0"), 3, "0.7.0"},
        {"same version", 200, answer("v0.6.1"), 2, "0.6.1"},
        {"pre-release of the same", 200, answer("0.6.1-rc1"), 2, "0.6.1-rc1"},
        {"older", 200, answer("v0.6.0"), 2, "0.6.0"},
        {"not a version", 200, answer("v0.7"), 2, "0.7"},
        {"blank in the tag", 200, answer("v0.7 .0"), 4, "HTTP 200"},
        {"slash in the tag", 200, answer("v0.7/0"), 4, "HTTP 200"},
        {"64 characters", 200, answer("v0.7.0-" + std::string(57, 'a')), 4, "HTTP 200"},
        {"no tag", 200, "{\"name\": \"v0.7.0\"}", 4, "HTTP 200"},
        {"no release yet", 404, "{\"message\": \"Not Found\"}", 4, "no release published yet"},
        {"server error", 500, "oops", 4, "HTTP 500"},
    };
    // One check serves every case in turn. Each start comes only after finish saw the previous run
    // end, because a start during a run is ignored.
    UpdateCheck check;
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        host.latest(c.status, c.body);
        // The second argument marks the check as asked for by the user, and every result must echo
        // it as userAsked.
        check.start(url, true);
        UpdateCheckResult r = finish(check);
        EXPECT_EQ(c.state, r.state);
        EXPECT_TRUE(r.userAsked);
        if (c.state == 4) {
            EXPECT_EQ(c.latestOrError, r.error);
            continue;
        }
        EXPECT_EQ(c.latestOrError, r.latestVersion);
        // The expected tag comes from the search tested above. For example, "v0.7.0" stays
        // "v0.7.0" in r.tag, while latestVersion is "0.7.0".
        const std::string tag = findReleaseTag(c.body);
        EXPECT_EQ(tag, r.tag);
        EXPECT_EQ("https://github.com/Kettlewise/ZO_Duzoru/releases/tag/" + tag, r.releasePageUrl);
    }
}

// A failed check changes only its state and error. The tag, version and release page of the last
// successful check stay in the result.
TEST(UpdateCheck, AFailedCheckKeepsTheLastRelease) {
    ReleaseHost host;
    ASSERT_TRUE(host.started());
    UpdateCheck check;
    host.latest(200, answer("v0.7.0"));
    check.start(host.base() + kLatestPath, false);
    ASSERT_EQ(3, finish(check).state);

    // The fault makes the host send an oversized answer, which the check refuses with "response
    // too large" rather than parsing.
    host.fault("big", "/releases/latest"); // over the 1 MiB the check accepts
    check.start(host.base() + kLatestPath, true);
    UpdateCheckResult r = finish(check);
    EXPECT_EQ(4, r.state);
    EXPECT_EQ("response too large", r.error);
    EXPECT_EQ("v0.7.0", r.tag);
    EXPECT_EQ("0.7.0", r.latestVersion);
    EXPECT_NE(std::string::npos, r.releasePageUrl.find("/releases/tag/v0.7.0"));

    // A non-http address fails with "bad URL", and the release fields kept from before are not
    // what this line checks.
    check.start("ftp://127.0.0.1/latest", true);
    EXPECT_EQ("bad URL", finish(check).error);
}

// A host that keeps sending a byte a second never meets the receive time-out; the check's own
// limit (30 s, shortened here) ends it, so that its button does not stay disabled for minutes.
TEST(UpdateCheck, ATricklingHostFailsTheCheckAtItsTimeLimit) {
    // The drip fault makes the host send its answer slowly. That way each byte arrives before any
    // receive time-out could fire.
    ReleaseHost host({"--fault", "drip@/releases/latest"});
    ASSERT_TRUE(host.started());
    host.latest(200, answer("v0.7.0") + std::string(200, ' ')); // 200 s and more at that pace
    UpdateCheck check;
    // With a limit of 3000 the error names 3 seconds, as the expected text below shows.
    check.setLimitForTests(3000);
    check.start(host.base() + kLatestPath, true);
    UpdateCheckResult r = finish(check);
    EXPECT_EQ(4, r.state);
    EXPECT_EQ("no complete answer within 3 seconds", r.error);
    EXPECT_TRUE(r.tag.empty());
}

// The stalled host keeps the first check running. The second start's different URL and userAsked
// flag let the test see that it was ignored.
TEST(UpdateCheck, ASecondStartWhileOneRunsChangesNothing) {
    ReleaseHost host({"--fault", "stall@/releases/latest"});
    ASSERT_TRUE(host.started());
    UpdateCheck check;
    check.start(host.base() + kLatestPath, false);
    // Had this start run, "bad URL" would appear at once. Instead the snapshot still shows state 1
    // and userAsked false, both from the first start.
    check.start("ftp://nowhere/", true); // would fail at once if it ran
    UpdateCheckResult r = check.snapshot();
    EXPECT_EQ(1, r.state);
    EXPECT_FALSE(r.userAsked);
    // Stopping the host ends the stalled request, so the first check finishes with some error
    // other than "bad URL".
    host.stop(); // the stalled answer ends with the host
    r = finish(check);
    EXPECT_EQ(4, r.state);
    EXPECT_NE("bad URL", r.error);
    EXPECT_FALSE(r.userAsked);
}

// The check is destroyed inside the block while its request still stalls. The worker must outlive
// it and end on its own.
TEST(UpdateCheck, DestroyingTheCheckDoesNotWaitForItsWorker) {
    ReleaseHost host({"--fault", "stall@/releases/latest"});
    ASSERT_TRUE(host.started());
    {
        UpdateCheck check;
        check.start(host.base() + kLatestPath, false);
    }
    // The detached worker still owns the shared result; ending its request must not touch the
    // destroyed object (the sanitizer builds watch this).
    EXPECT_GE(UpdateCheck::workersRunning(), 1) << "the worker runs on, detached";
    // Ending the host is what lets the detached worker's request return.
    host.stop();
    // Polls the static worker count until it reaches zero. The test fails if that takes more than
    // 60 seconds.
    for (const double guard = plat::now() + 60; UpdateCheck::workersRunning() > 0;) {
        ASSERT_LT(plat::now(), guard) << "the detached worker never ended";
        plat::sleepMs(10);
    }
}

} // namespace

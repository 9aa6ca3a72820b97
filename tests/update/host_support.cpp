// The stand-in release host and the other real-process helpers of the update tests.
#include "update/host_support.h"

#include "plat/clock.h"
#include "plat/http.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace qmupdate {

// Creates the parent folders before writing, so a path several folders deep works in an empty temp
// folder; with executable set, the mode becomes 0755 (rwxr-xr-x) after the text is written.
void putFile(const std::string& path, const std::string& text, bool executable) {
    fs::create_directories(fs::path(path).parent_path());
    TempDir::writeTo(path, text);
    if (executable) fs::permissions(path, fs::perms(0755));
}

// Lays out a 0.6.1 release: a launcher script, a release.ini naming version 0.6.1, the
// repository's apply_update.py copied in, and a changelog whose top entry is 0.6.1.
void makeOldRelease(const std::string& release) {
    putFile(release + "/qm-launcher", "#!/bin/sh\n");
    putFile(release + "/source/release.ini", "[release]\nversion = 0.6.1\ncommit = 1111\n");
    // copy_file does not create the destination's folder, and with default options it throws if
    // the target already exists, so this expects a fresh release folder.
    fs::create_directories(release + "/source/tools");
    fs::copy_file(repoFile("release_kit/source/tools/apply_update.py"),
                  release + "/source/tools/apply_update.py");
    putFile(release + "/CHANGELOG.md", "# Changelog\n\n## [0.6.1]\n- Old.\n");
}

// Starts program with its output captured and polls every 10 ms until it exits or 120 s pass. If
// it cannot start, a non-fatal failure is recorded and exitCode stays -1 with no lines.
Finished runToEnd(const std::string& program, const std::vector<std::string>& args,
                  const std::string& workDir) {
    Finished done;
    plat::Process p;
    std::string err;
    if (!p.start(program, args, workDir, true, err)) {
        ADD_FAILURE() << "cannot start " << program << ": " << err;
        return done;
    }
    const double guard = plat::now() + 120;
    while (p.running() && plat::now() < guard)
        plat::sleepMs(10);
    // A program still running at the guard fails the test, but its output and exit code are still
    // collected and returned.
    EXPECT_FALSE(p.running()) << program << " still runs after the guard time";
    p.waitOutput(5000);
    done.lines = p.takeLines();
    done.exitCode = p.exitCode();
    return done;
}

// --- the release host ----------------------------------------------------------------------------

ReleaseHost::ReleaseHost(const std::vector<std::string>& options, bool https) : https_(https) {
    // The script path goes first and the caller's options follow, so release_host.py receives them
    // as its own arguments.
    std::vector<std::string> args = {repoFile("fixtures/release_host.py")};
    args.insert(args.end(), options.begin(), options.end());
    std::string err;
    if (!process_.start(kPython, args, "", true, err)) {
        ADD_FAILURE() << "cannot start the release host: " << err;
        return;
    }
    const double guard = plat::now() + 30;
    // Reads the host's output for up to 30 s for the line announcing its port; port_ stays 0, and
    // started() false, if the host never reports it.
    while (plat::now() < guard) {
        for (const std::string& line : process_.takeLines()) {
            int port = 0;
            // Only a line beginning with the literal text matches, e.g. "listening on 41234" sets
            // port_ to 41234; takeLines consumes what it returns, so each line is checked once.
            if (sscanf(line.c_str(), "listening on %d", &port) == 1) port_ = port;
        }
        // Stops waiting as soon as the port is known, or when the host has already exited and can
        // report nothing more.
        if (port_ != 0 || !process_.running()) break;
        plat::sleepMs(10);
    }
    if (port_ == 0) ADD_FAILURE() << "the release host did not report its port";
}

std::string ReleaseHost::base() const {
    return std::string(https_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::string ReleaseHost::control(const std::string& what, const std::string& query) {
    std::string body, err;
    long status = 0;
    // The '?' is always appended, so control("held") requests "/_control/held?"; the body is
    // capped at 1 << 24 bytes (16 MiB).
    bool ok = plat::httpGet(base() + "/_control/" + what + "?" + query, "qm-test", body, status,
                            err, 1 << 24);
    // A failed request is only a non-fatal expectation; the body, possibly empty, is still
    // returned.
    EXPECT_TRUE(ok && status == 200) << what << "?" << query << ": " << err << " " << status;
    return body;
}

void ReleaseHost::fault(const std::string& name, const std::string& match, const std::string& to) {
    // Each value is URL-encoded so a pattern such as "\.zip$" reaches the host intact, as
    // "%5C.zip%24".
    control("fault",
            "name=" + urlEncode(name) + "&match=" + urlEncode(match) + "&to=" + urlEncode(to));
}

void ReleaseHost::latest(int status, const std::string& body) {
    control("latest", "status=" + std::to_string(status) + "&body=" + urlEncode(body));
}

int ReleaseHost::held() {
    // atoi yields 0 for an empty or non-numeric body, so a failed control request reads as nothing
    // held.
    return std::atoi(control("held").c_str());
}

std::vector<std::string> ReleaseHost::log() {
    std::vector<std::string> paths;
    std::string text = control("log");
    size_t i = 0;
    // Splits on '\n'. A trailing newline adds no empty entry because the loop ends at i == size:
    // "a\nb\n" gives {"a", "b"}, and an empty body gives no paths.
    while (i < text.size()) {
        size_t end = text.find('\n', i);
        if (end == std::string::npos) end = text.size();
        paths.push_back(text.substr(i, end - i));
        i = end + 1;
    }
    return paths;
}

void ReleaseHost::stop() {
    // Waits up to 30 s for the host to exit after the kill, so its port is no longer served when
    // stop returns.
    process_.kill();
    const double guard = plat::now() + 30;
    while (process_.running() && plat::now() < guard)
        plat::sleepMs(10);
}

std::string urlEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // Letters, digits and "-_.~" pass unchanged; every other byte becomes %XX in upper-case
        // hex, e.g. a space becomes %20 and '/' becomes %2F.
        if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            // High nibble first, then low: 0x1B gives "%1B".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool makeCertificate(const std::string& folder, const std::string& san, std::string& cert,
                     std::string& key) {
    // The file names are fixed, so a second call with the same folder overwrites the first pair.
    cert = (fs::path(folder) / "cert.pem").string();
    key = (fs::path(folder) / "key.pem").string();
    // openssl req -x509 makes a self-signed certificate in one step, with an unencrypted key
    // (-nodes), valid for 2 days, and the given subjectAltName.
    Finished made =
        runToEnd("/usr/bin/openssl",
                 {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-keyout", key,
                  "-out", cert, "-subj", "/CN=qm-test", "-addext", "subjectAltName=" + san});
    // Success needs both openssl's exit code 0 and both files present.
    return made.exitCode == 0 && fs::exists(cert) && fs::exists(key);
}

// --- file trees ----------------------------------------------------------------------------------

std::map<std::string, std::string> treeOf(const std::string& root,
                                          const std::vector<std::string>& skipTop) {
    std::map<std::string, std::string> tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::path rel = fs::relative(it->path(), root);
        // Only entries directly under root are checked against skipTop, so a nested folder named
        // "update" is still recorded; disable_recursion_pending keeps the iterator from descending
        // into a skipped folder.
        if (it.depth() == 0 &&
            std::find(skipTop.begin(), skipTop.end(), rel.string()) != skipTop.end()) {
            it.disable_recursion_pending();
            continue;
        }
        // symlink_status describes a link itself rather than its target, so a link is recorded by
        // its target path and never followed.
        const fs::file_status st = it->symlink_status();
        // The value is the type number, the permission bits in decimal and the content, e.g. a
        // 0755 file holding "x" gives "<type> 493 x"; folders end with an empty content.
        std::string value = std::to_string(int(st.type())) + " " +
                            std::to_string(int(st.permissions() & fs::perms::mask)) + " ";
        if (fs::is_symlink(st))
            value += fs::read_symlink(it->path()).string();
        else if (fs::is_regular_file(st))
            value += readBytes(it->path().string());
        // Keys use '/' separators, so two trees compare equal only when every entry's path, type,
        // permissions and content match.
        tree[rel.generic_string()] = value;
    }
    return tree;
}

} // namespace qmupdate

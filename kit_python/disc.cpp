// Sections: text helpers · image files · ISO 9660 volume · identification
#include "disc.h"

#include "sha1.h"
#include "support.h"

#include "plat/fs.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

namespace {

// SHA-1 over the 2048-byte user data of every sector of the image, so an .iso and the .bin/.cue
// of the same disc hash alike.
const std::map<std::string, std::string> kKnownGood = {
    {"7bed3f9929b32b53cbe58cc1109601223ef24f30", "USA 1.00, compact image"},
    {"31385b4590208a637f1890395f9fef353860f454", "USA 1.00, full image"},
};
const char* const kEuropeanSerials[] = {"SQME_502.13"};
const unsigned kRawSector = 2352;
const unsigned char kSync[12] = {0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0};

// --- text helpers ------------------------------------------------------------------------------

bool isBlank(unsigned char c) {
    // Besides the space and tab to carriage-return range, the four ASCII separator codes 0x1c to
    // 0x1f also count as blanks.
    return c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1c && c <= 0x1f);
}

// An all-blank or empty string gives an empty result, because the second scan stops where the
// first one ended.
std::string strip(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && isBlank(s[a]))
        ++a;
    while (b > a && isBlank(s[b - 1]))
        --b;
    return s.substr(a, b - a);
}

std::string upper(std::string s) {
    // Only ASCII a to z change and no locale is consulted, so the keyword and serial comparisons
    // behave the same everywhere.
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

// Bytes read as ASCII: anything above 127 becomes the replacement character.
std::string ascii(const std::string& bytes) {
    std::string out;
    // Each byte of 128 or more becomes a three-byte sequence, so the output can be longer than the
    // input.
    for (unsigned char c : bytes)
        out += c < 128 ? std::string(1, char(c)) : std::string("\xEF\xBF\xBD");
    return out;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string cur;
    // CR, LF and CRLF each end a line, and the skip below counts a CRLF once. Empty lines in the
    // middle are kept: "a\n\nb" gives "a", "", "b".
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(cur);
            cur.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            cur += c;
        }
    }
    // A final line without a terminator is kept only if it is non-empty, so "a\n" gives just "a".
    if (!cur.empty()) lines.push_back(cur);
    return lines;
}

// "WORD<blanks>rest", the word compared without regard to case; rest without its blanks.
bool keyword(const std::string& line, const char* word, std::string& rest) {
    size_t n = std::strlen(word);
    // The word must be upper case, because only the line's prefix is uppercased. At least one
    // blank must follow it, so "FILEX" and a bare "FILE" both fail.
    if (line.size() <= n || upper(line.substr(0, n)) != word || !isBlank(line[n])) return false;
    rest = strip(line.substr(n));
    return true;
}

std::string firstWord(const std::string& s) {
    size_t n = 0;
    while (n < s.size() && !isBlank(s[n]))
        ++n;
    return s.substr(0, n);
}

// Reads four bytes little-endian, and the caller must make sure at+3 is in range. For example, the
// bytes 01 02 00 00 give 513.
uint32_t le32(const std::string& d, size_t at) {
    return uint32_t((unsigned char)d[at]) | uint32_t((unsigned char)d[at + 1]) << 8 |
           uint32_t((unsigned char)d[at + 2]) << 16 | uint32_t((unsigned char)d[at + 3]) << 24;
}

std::string number(uint64_t v) {
    return std::to_string(v);
}

} // namespace

// --- image files -------------------------------------------------------------------------------

DiscImage::~DiscImage() {
    // Only a file that open managed to open is closed.
    if (file_) std::fclose(file_);
}

bool DiscImage::open(const std::string& path, std::string& reason) {
    // dataPath_ starts out equal to path and fromCue replaces it with the track file; the
    // comparison further down uses that to tell the two cases apart.
    path_ = dataPath_ = path;
    if (!pathExists(path)) {
        reason = "the disc image " + quoted(path) + " does not exist";
        return false;
    }
    if (plat::isDirectory(path)) {
        reason = quoted(path) + " is a folder, not an ISO9660 disc image";
        return false;
    }
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    // The extension test ignores case, so "DISC.CUE" also goes through the cue sheet.
    if (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".cue") == 0) {
        if (!fromCue(reason)) return false;
    }
    // For a cue sheet this opens the track file, so size_ is the track's size, not the sheet's.
    file_ = plat::openFile(dataPath_, "rb");
    uint64_t written = 0;
    if (!file_ || !plat::fileInfo(dataPath_, size_, written)) {
        reason = "the disc image " + quoted(path) + " could not be read: " + std::strerror(errno);
        return false;
    }
    // Raw sectors are detected by content only for images opened directly; a cue sheet's sector
    // layout comes from its TRACK mode instead.
    if (dataPath_ == path) {
        unsigned char head[16];
        if (std::fread(head, 1, 16, file_) == 16 && std::memcmp(head, kSync, 12) == 0 &&
            (head[15] == 1 || head[15] == 2)) {
            sectorSize_ = kRawSector;
            userOffset_ = head[15] == 1 ? 16 : 24;
            kind_ = "raw MODE" + number(head[15]) + "/2352 sectors";
        }
    }
    // Integer division drops a trailing partial sector: 10 raw sectors plus 100 bytes give 10
    // sectors.
    sectors_ = size_ / sectorSize_;
    return true;
}

bool DiscImage::fromCue(std::string& reason) {
    FILE* f = plat::openFile(path_, "rb");
    if (!f) {
        reason = "the disc image " + quoted(path_) + " could not be read: " + std::strerror(errno);
        return false;
    }
    // Reads at most 64 KiB of the sheet and then shrinks the buffer to the bytes actually read;
    // anything beyond that is ignored.
    std::string text(65536, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), f));
    std::fclose(f);
    std::string name, mode, rest;
    bool haveName = false;
    for (const std::string& line : splitLines(text)) {
        std::string words = strip(line);
        // Only the first FILE line is used. rest is never empty here, because the line was
        // stripped and keyword demands a blank after the word, so a non-blank must follow.
        if (!haveName && keyword(words, "FILE", rest)) {
            // Empty quotes fail the end > 1 test and fall back to firstWord, which then returns
            // the two quote characters.
            size_t end = rest[0] == '"' ? rest.find('"', 1) : std::string::npos;
            // A quoted name, or else the first word (an unclosed quote then belongs to it).
            name = end != std::string::npos && end > 1 ? rest.substr(1, end - 1) : firstWord(rest);
            haveName = true;
        }
        // Only the first TRACK line with a number, a blank and a mode counts: "TRACK 01
        // mode2/2352" gives "MODE2/2352", since the mode is uppercased.
        if (mode.empty() && keyword(words, "TRACK", rest)) {
            size_t digits = 0;
            while (digits < rest.size() && std::isdigit((unsigned char)rest[digits]))
                ++digits;
            if (digits > 0 && digits < rest.size() && isBlank(rest[digits]))
                mode = upper(firstWord(strip(rest.substr(digits))));
        }
    }
    if (!haveName || mode.empty()) {
        reason =
            "the cue sheet " + quoted(path_) + " names no track file: not an ISO9660 disc image";
        return false;
    }
    // Both raw modes switch to 2352-byte sectors, MODE1/2048 keeps the plain layout, and any other
    // mode is rejected.
    if (mode == "MODE1/2352" || mode == "MODE2/2352") {
        sectorSize_ = kRawSector;
        // mode[4] is the digit after "MODE", which picks the offset of the user data.
        userOffset_ = mode[4] == '1' ? 16 : 24;
    } else if (mode != "MODE1/2048") {
        reason = "the cue sheet " + quoted(path_) + " starts with a " + quoted(mode) +
                 " track: not an ISO9660 disc image";
        return false;
    }
    // The track's name is resolved against the folder of the cue sheet, not the working directory.
    dataPath_ = plat::joinPath(plat::parentDir(plat::absolutePath(path_)), name);
    uint64_t size = 0, written = 0;
    // Only the track file's existence is checked here; open then opens it and reads its size.
    if (!plat::fileInfo(dataPath_, size, written)) {
        reason = "the track file " + quoted(dataPath_) + " named by " + quoted(path_) +
                 " does not exist";
        return false;
    }
    kind_ = "cue sheet, " + mode + " track in " + plat::fileName(dataPath_);
    return true;
}

bool DiscImage::read(uint64_t lba, uint64_t count, std::string& out, std::string& reason) {
    // The message names the last sector asked for: with 100 sectors, read(99, 2) reports sector
    // 100.
    if (lba + count > sectors_) {
        reason = quoted(path_) + " is cut short: sector " + number(lba + count - 1) +
                 " lies beyond its end";
        return false;
    }
    // On success out always holds count times 2048 bytes, whatever the image's sector layout.
    std::string raw(count * sectorSize_, '\0');
    if (!plat::seekFile(file_, lba * sectorSize_) ||
        std::fread(raw.data(), 1, raw.size(), file_) != raw.size()) {
        reason = "the disc image " + quoted(path_) + " could not be read: " + std::strerror(errno);
        return false;
    }
    // In the plain layout the raw bytes already are the user data, so they are moved out without a
    // copy.
    if (sectorSize_ == kSector) {
        out = std::move(raw);
        return true;
    }
    out.clear();
    // Each raw sector gives up the 2048 bytes that start at userOffset_ (16 for MODE1, 24 for
    // MODE2).
    for (uint64_t i = 0; i < count; ++i)
        out.append(raw, i * sectorSize_ + userOffset_, kSector);
    return true;
}

bool DiscImage::userData(const std::function<void(const std::string&)>& fn, std::string& reason) {
    // 512 sectors per call, so the callback sees up to 1 MiB of user data at a time.
    const uint64_t chunk = 512;
    if (sectorSize_ == kSector) {
        // The whole file, a last partial sector included, as the hash of an .iso always was.
        std::string buf(chunk * kSector, '\0');
        if (!plat::seekFile(file_, 0)) return false;
        size_t got;
        while ((got = std::fread(buf.data(), 1, buf.size(), file_)) > 0)
            fn(buf.substr(0, got));
        if (std::ferror(file_)) {
            reason =
                "the disc image " + quoted(path_) + " could not be read: " + std::strerror(errno);
            return false;
        }
        return true;
    }
    // Raw images give whole sectors only, so trailing bytes after the last full sector are never
    // hashed.
    std::string data;
    for (uint64_t lba = 0; lba < sectors_; lba += chunk) {
        // The last chunk is shorter: 1000 sectors are handed over as 512 and then 488.
        if (!read(lba, std::min(chunk, sectors_ - lba), data, reason)) return false;
        fn(data);
    }
    return true;
}

// --- ISO 9660 volume ---------------------------------------------------------------------------

namespace {

// Holds the fields of one directory record as record decodes them.
struct Record {
    unsigned length = 0;
    std::string ident;
    uint32_t lba = 0, size = 0;
    bool isDir = false;
};

// Needs the 33-byte fixed part. Length is at 0, extent start at 2, data length at 10, flags at 25
// (bit 1 marks a directory) and the identifier length at 32. The identifier is cut at the end of
// the buffer.
bool record(const std::string& d, size_t pos, Record& r) {
    if (pos + 33 > d.size()) return false;
    r.length = (unsigned char)d[pos];
    r.lba = le32(d, pos + 2);
    r.size = le32(d, pos + 10);
    r.isDir = ((unsigned char)d[pos + 25] & 2) != 0;
    size_t n = (unsigned char)d[pos + 32];
    r.ident = d.substr(pos + 33, std::min(n, d.size() - (pos + 33)));
    return true;
}

struct Volume {
    std::string id, system;
    uint32_t rootLba = 0, rootSize = 0;
};

// Scans the descriptors from sector 16 up to sector 47, or to the image's end if that comes first.
bool readVolume(DiscImage& img, Volume& v, std::string& reason) {
    std::string where = quoted(plat::fileName(img.path()));
    std::string vd;
    for (uint64_t lba = 16; lba < std::min<uint64_t>(img.sectors(), 48); ++lba) {
        if (!img.read(lba, 1, vd, reason)) return false;
        // Stops at the first sector without CD001 at bytes 1 to 5, or at the descriptor of type
        // 255. Type 1 is the primary descriptor, and other types are skipped.
        if (vd.compare(1, 5, "CD001") != 0 || (unsigned char)vd[0] == 255) break;
        if (vd[0] != 1) continue;
        // The logical block size at bytes 128 and 129 must be 2048, because every extent below is
        // read as a 2048-byte sector number.
        if (((unsigned char)vd[128] | (unsigned char)vd[129] << 8) != kSector) {
            reason = where + " has a logical block size other than 2048: not an ISO9660 disc image "
                             "this build can read";
            return false;
        }
        Record root;
        // The root record sits at offset 156. Its result goes unchecked because the descriptor
        // always holds 2048 bytes.
        record(vd, 156, root);
        // The volume identifier (bytes 40 to 71) and system identifier (bytes 8 to 39) are padded
        // with spaces, which strip removes.
        v.id = strip(ascii(vd.substr(40, 32)));
        v.system = strip(ascii(vd.substr(8, 32)));
        v.rootLba = root.lba;
        v.rootSize = root.size;
        return true;
    }
    // This is also reached when the image ends before sector 17, because the loop then never runs.
    reason = where + " is not an ISO9660 disc image (no CD001 primary volume descriptor from "
                     "sector 16 on)";
    return false;
}

struct Entry {
    std::string name;
    uint32_t lba = 0, size = 0;
    bool isDir = false;
    // Ordering by name first gives walk a listing that does not depend on the order of the records
    // on the disc.
    bool operator<(const Entry& o) const {
        return std::tie(name, lba, size, isDir) < std::tie(o.name, o.lba, o.size, o.isDir);
    }
};

bool listDir(DiscImage& img, uint32_t lba, uint32_t size, std::vector<Entry>& out,
             std::string& reason) {
    std::string data;
    // Reads the directory's size rounded up to whole sectors: 3000 bytes read 2 sectors.
    if (!img.read(lba, (uint64_t(size) + kSector - 1) / kSector, data, reason)) return false;
    std::string damaged = quoted(img.path()) + " has a damaged directory at sector " + number(lba);
    // Parsing stops at the recorded size, so bytes in the last sector past that size are never
    // read as records.
    size_t pos = 0, end = std::min<size_t>(size, data.size());
    while (pos < end) {
        if (data[pos] == 0) { // records never cross a sector boundary; the rest is padding
            // Jumps to the next sector's start: pos 100 becomes 2048.
            pos = (pos / kSector + 1) * kSector;
            continue;
        }
        Record r;
        // A record shorter than 34 bytes (the fixed part plus one identifier byte) or one that
        // runs past the data counts as damage.
        if (!record(data, pos, r) || r.length < 34 || pos + r.length > data.size()) {
            reason = damaged;
            return false;
        }
        pos += r.length;
        // Single-byte identifiers 0 and 1 are the directory's own entry and its parent's, and are
        // skipped.
        if (r.ident == std::string(1, '\0') || r.ident == std::string(1, '\1')) continue;
        std::string name = ascii(r.ident);
        // The version after ';' is cut, and a file's trailing dot is removed: "README.;1" becomes
        // "README".
        name = name.substr(0, name.find(';'));
        if (!r.isDir && !name.empty() && name.back() == '.') name.pop_back();
        // Names that would break the "/"-joined paths built by walk are refused: empty names, dot
        // names, and names with a slash or backslash.
        if (name.empty() || name == "." || name == ".." ||
            name.find_first_of("/\\") != std::string::npos) {
            reason =
                quoted(img.path()) + " has a file with an unusable name at sector " + number(lba);
            return false;
        }
        out.push_back({name, r.lba, r.size, r.isDir});
    }
    return true;
}

bool walk(DiscImage& img, const Volume& v, std::vector<DiscFile>& files, std::string& reason) {
    // Processes directories breadth first, using pending as a queue indexed by next. Entries are
    // never removed from it, and each directory's prefix ends in "/".
    struct Pending {
        std::string prefix;
        uint32_t lba, size;
    };
    std::vector<Pending> pending = {{"", v.rootLba, v.rootSize}};
    std::set<uint32_t> seen;
    for (size_t next = 0; next < pending.size(); ++next) {
        Pending p = pending[next];
        // A directory sector seen twice counts as a loop, and so does a walk past 4096
        // directories, which bounds the work.
        if (seen.count(p.lba) || seen.size() > 4096) {
            reason = quoted(img.path()) + " has a directory loop at sector " + number(p.lba);
            return false;
        }
        seen.insert(p.lba);
        std::vector<Entry> entries;
        if (!listDir(img, p.lba, p.size, entries, reason)) return false;
        std::sort(entries.begin(), entries.end());
        for (const Entry& e : entries) {
            if (e.isDir)
                pending.push_back({p.prefix + e.name + "/", e.lba, e.size});
            else
                files.push_back({p.prefix + e.name, e.lba, e.size});
        }
    }
    return true;
}

} // namespace

// Returns the volume identifier and every file, with a path relative to the root, in
// breadth-first, name-sorted order.
bool walkDiscFiles(DiscImage& img, std::string& volume, std::vector<DiscFile>& files,
                   std::string& reason) {
    Volume v;
    if (!readVolume(img, v, reason)) return false;
    volume = v.id;
    return walk(img, v, files, reason);
}

bool readDiscFile(DiscImage& img, const DiscFile& f, std::string& out, std::string& reason) {
    // Reads whole sectors, then trims to the file's byte size; a zero-size file reads no sectors
    // and comes back empty.
    if (!img.read(f.lba, (uint64_t(f.size) + kSector - 1) / kSector, out, reason)) return false;
    out.resize(f.size);
    return true;
}

// --- identification ----------------------------------------------------------------------------

namespace {

// Holds the serial it found, which key matched, and that key's raw value for the notes.
struct Boot {
    std::string serial, key, value;
};

// What SYSTEM.CNF boots: "SQMU_404.20" from a BOOT2 line such as "cdrom0:\SQMU_404.20;1", or
// from a PS1 disc's BOOT line.
bool bootSerial(const std::string& cnf, Boot& b) {
    // Every line is tried for BOOT2 before any line is tried for BOOT, so a BOOT2 line wins
    // wherever it stands.
    for (const char* key : {"BOOT2", "BOOT"}) {
        for (const std::string& line : splitLines(cnf)) {
            size_t eq = line.find('=');
            std::string name = eq == std::string::npos ? line : line.substr(0, eq);
            std::string value = eq == std::string::npos ? "" : strip(line.substr(eq + 1));
            // Keys match without regard to case, and lines with an empty value are passed over.
            if (upper(strip(name)) != key || value.empty()) continue;
            size_t colon = value.find(':');
            // After the device prefix up to ':', leading slashes are removed and the version is
            // dropped: "cdrom:\\abc_123.45;1" gives "ABC_123.45".
            std::string program = colon == std::string::npos ? value : value.substr(colon + 1);
            program.erase(0, program.find_first_not_of("\\/"));
            b = {upper(strip(program.substr(0, program.find(';')))), key, value};
            return true;
        }
    }
    return false;
}

std::string videoMode(const std::string& cnf) {
    // The search is case-sensitive. An occurrence not followed by '=' after optional blanks is
    // skipped, such as "VMODEX=1".
    for (size_t at = cnf.find("VMODE"); at != std::string::npos; at = cnf.find("VMODE", at + 1)) {
        size_t i = at + 5;
        while (i < cnf.size() && isBlank(cnf[i]))
            ++i;
        if (i >= cnf.size() || cnf[i] != '=') continue;
        ++i;
        while (i < cnf.size() && isBlank(cnf[i]))
            ++i;
        size_t start = i;
        while (i < cnf.size() && (std::isalnum((unsigned char)cnf[i]) || cnf[i] == '_'))
            ++i;
        // The value ends at the first character that is not a letter, digit or underscore; an
        // empty value moves on to the next occurrence. "VMODE = PAL" gives "PAL".
        if (i > start) return cnf.substr(start, i - start);
    }
    return "NTSC";
}

bool identifyOpen(DiscImage& img, const std::string& path,
                  const std::function<void(const std::string&)>& note,
                  const std::function<void(double)>& progress, DiscInfo& info,
                  std::string& reason) {
    note("opened " + path + " (" + img.kind() + ", " + number(img.sectors()) + " sectors)");
    // Without at least 17 sectors there is no sector 16 to hold a volume descriptor.
    if (img.sectors() < 17) {
        reason = quoted(plat::fileName(path)) + " is not an ISO9660 disc image (only " +
                 number(img.size()) + " bytes)";
        return false;
    }
    Volume v;
    if (!readVolume(img, v, reason)) return false;
    note("volume " + (v.id.empty() ? "(none)" : v.id) + ", system " +
         (v.system.empty() ? "(none)" : v.system));
    std::vector<Entry> root;
    if (!listDir(img, v.rootLba, v.rootSize, root, reason)) return false;
    // The name matches without regard to case. The pointer refers into root, which lives until the
    // function returns.
    const Entry* cnfEntry = nullptr;
    for (const Entry& e : root)
        if (!e.isDir && upper(e.name) == "SYSTEM.CNF") cnfEntry = &e; // the last one wins
    if (!cnfEntry) {
        reason = "the disc has no SYSTEM.CNF in its root folder, so it is no PS2 game disc "
                 "(volume " +
                 (v.id.empty() ? std::string("without a name") : quoted(v.id)) + ")";
        return false;
    }
    std::string cnf;
    if (!readDiscFile(img, {"SYSTEM.CNF", cnfEntry->lba, cnfEntry->size}, cnf, reason))
        return false;
    cnf = ascii(cnf);
    Boot boot;
    if (!bootSerial(cnf, boot)) {
        reason = "the disc's SYSTEM.CNF names no program to start: not a PS2 game disc";
        return false;
    }
    std::string vmode = videoMode(cnf);
    note("boot file " + boot.serial + " (" + boot.key + " = " + boot.value + "), video mode " +
         vmode);
    // BOOT is only chosen when no BOOT2 line exists, so this flags a disc that names a BOOT
    // program only.
    if (boot.key == "BOOT") {
        reason =
            "the disc boots " + quoted(boot.serial) + ", a PlayStation 1 program: another game";
        return false;
    }
    for (const char* european : kEuropeanSerials) {
        if (boot.serial == european) {
            reason = boot.serial + " is the European (PAL) disc of Quillmere; only the USA disc " +
                     kUsaSerial + " is supported";
            return false;
        }
    }
    if (boot.serial != kUsaSerial) {
        reason = "the disc boots " + quoted(boot.serial) +
                 ", another game (Quillmere's USA disc is " + kUsaSerial + ")";
        return false;
    }
    Sha1 h;
    // total is at least 1 so the progress division never divides by zero.
    uint64_t done = 0, total = std::max<uint64_t>(1, img.userBytes());
    if (!img.userData(
            [&](const std::string& block) {
                h.update(block.data(), block.size());
                done += block.size();
                // progress gets the fraction of user data hashed so far after each block.
                progress(double(done) / double(total));
            },
            reason))
        return false;
    std::string sha1 = h.hex();
    note("SHA-1 " + sha1 + " over " + number(img.userBytes() / kSector) + " sectors of user data");
    auto known = kKnownGood.find(sha1);
    // Only hashes listed in kKnownGood are accepted, and the matching label is stored in info.
    if (known == kKnownGood.end()) {
        reason = std::string("the USA disc ") + kUsaSerial + " has SHA-1 " + sha1 +
                 ", which matches no known good copy: the image is modified or damaged";
        return false;
    }
    info = {boot.serial, v.id, sha1, known->second, vmode, img.userBytes(), img.plain()};
    return true;
}

} // namespace

bool identifyDisc(const std::string& path, const std::function<void(const std::string&)>& note,
                  const std::function<void(double)>& progress, DiscInfo& info,
                  std::string& reason) {
    // The image's destructor closes the file when identifyDisc returns, on success and on failure
    // alike.
    DiscImage img;
    if (!img.open(path, reason)) return false;
    return identifyOpen(img, path, note, progress, info, reason);
}

// What's new: cutting a version's section · display entries · inline Markdown · huge input.
#include "support/temp_dir.h"
#include "update/whatsnew.h"

#include <gtest/gtest.h>

namespace {

// Has text before any heading, two bracketed version headings with dates, a third-level heading, a
// two-line list item and link definitions at the end. The cut must drop those definitions from
// 0.6.1's section.
const char* const kChangelog = "# Changelog\n"
                               "Text before any version.\n"
                               "\n"
                               "## [0.7.0] - 2025-02-01\n"
                               "\n"
                               "### Added\n"
                               "- The **new** `kit`\n"
                               "\n"
                               "## [0.6.1] - 2024-12-24\n"
                               "- Fixed the thing\n"
                               "  on two lines\n"
                               "[0.7.0]: https://example.invalid/compare/0.6.1...0.7.0\n"
                               "[0.6.1]: https://example.invalid/compare/0.6.0...0.6.1\n";

// content is written to CHANGELOG.md, version is the one asked for, and expected is the exact
// section text returned.
struct CutCase {
    const char* name;
    std::string content;
    const char* version;
    const char* expected;
};

// The cases fix the heading rule: "## " followed by a token. Blanks and [ ] before the token are
// skipped, and a blank, tab or ] ends it. A leading v or V is ignored on both sides, and the token
// must match whole. A section runs to the next second-level heading; the first matching heading
// wins. Link definitions at line start are dropped, CR LF becomes LF, and outer blank lines are
// trimmed. Example: "##  [ [0.7.0]]" skips two blanks and two brackets to reach 0.7.0.
TEST(CutChangelogSection, Sections) {
    const CutCase cases[] = {
        {"second section only", kChangelog, "0.6.1", "- Fixed the thing\n  on two lines"},
        {"first section stops at the next heading", kChangelog, "0.7.0",
         "### Added\n- The **new** `kit`"},
        {"no section for the version", kChangelog, "0.6.0", ""},
        {"text before the first heading never shown", "intro\n## 1.0.0\nx\n", "", ""},
        {"plain heading", "## 0.7.0\nx\n", "0.7.0", "x"},
        {"heading with v", "## v0.7.0\nx\n", "0.7.0", "x"},
        {"bracketed heading with V", "## [V0.7.0]\nx\n", "0.7.0", "x"},
        {"version with v", "## 0.7.0\nx\n", "v0.7.0", "x"},
        {"version with V, heading with v", "## v0.7.0\nx\n", "V0.7.0", "x"},
        {"blanks and brackets skipped", "##  [ [0.7.0]]\nx\n", "0.7.0", "x"},
        {"tab ends the token", "## 0.7.0\t2025\nx\n", "0.7.0", "x"},
        {"token is matched whole", "## 0.7.0-beta\nx\n", "0.7.0", ""},
        {"prefix of the token does not match", "## 0.7.0\nx\n", "0.7", ""},
        {"no blank after the hashes", "##0.7.0\nx\n## 0.7.0\ny\n", "0.7.0", "y"},
        {"tab after the hashes is no heading", "##\t0.7.0\nx\n## 0.7.0\ny\n", "0.7.0", "y"},
        {"third-level heading stays inside", "## 1.0\n### Fixed\n## 2.0\n", "1.0", "### Fixed"},
        {"third-level version heading stays inside", "## 1.0\na\n### 2.0\nb\n", "1.0",
         "a\n### 2.0\nb"},
        {"first-level heading stays inside", "## 1.0\na\n# Title\nb\n", "1.0", "a\n# Title\nb"},
        {"link definitions dropped", "## 1.0\n[1.0]: https://x\n[a] b\n[x]:y\n", "1.0",
         "[a] b\n[x]:y"},
        {"indented link definition kept", "## 1.0\n [1.0]: https://x\n", "1.0", "[1.0]: https://x"},
        {"CR LF line ends", "## 1.0\r\na\r\n\r\nb\r\n## 0.9\r\n", "1.0", "a\n\nb"},
        {"inner blank lines kept, outer trimmed", "## 1.0\n\n \t\na\n\n\nb \t\n\n", "1.0",
         "a\n\n\nb"},
        {"empty section", "## 1.0\n\n## 0.9\nx\n", "1.0", ""},
        {"empty token matches an empty version", "## [ ]\nx\n## 1.0\ny\n", "", "x"},
        {"empty token does not match a version", "## \nx\n", "1.0", ""},
        {"later heading of the same version ignored", "## 1.0\na\n## 1.0\nb\n", "1.0", "a"},
        {"empty file", "", "1.0", ""},
    };
    // One directory serves every case. dir.write rewrites the same CHANGELOG.md each time and
    // returns its path.
    TempDir dir;
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cutChangelogSection(dir.write("CHANGELOG.md", c.content), c.version), c.expected);
    }
}

// A file that does not exist gives the same empty string as a file without the section.
TEST(CutChangelogSection, MissingFile) {
    TempDir dir;
    EXPECT_EQ(cutChangelogSection(dir.file("CHANGELOG.md"), "0.6.1"), "");
}

// ---- display entries ------------------------------------------------------------------------

using Kind = ChangelogLine::Kind;
// Keeps only kind and text of each ChangelogLine, so whole vectors can be compared with the
// defaulted ==.
struct Entry {
    Kind kind;
    std::string text;
    bool operator==(const Entry&) const = default;
};

// Converts the display lines into comparable entries in order.
std::vector<Entry> entries(const std::string& text) {
    std::vector<Entry> out;
    for (const ChangelogLine& line : changelogDisplayLines(text))
        out.push_back({line.kind, line.text});
    return out;
}

// Google Test picks up PrintTo to show entries readably on failure. The kinds array is indexed by
// the Kind value, so it assumes Gap, Heading and Paragraph in that order.
void PrintTo(const Entry& e, std::ostream* os) {
    const char* kinds[] = {"Gap", "Heading", "Paragraph"};
    *os << kinds[e.kind] << "(\"" << e.text << "\")";
}

// The prefix a list item gets in its display text, as the expected entries below show.
const char* const kBullet = "\xE2\x80\xA2 ";

// The cases fix the display rules. "- " starts an item with kBullet. Lines indented by two or more
// blanks continue it, joined by one blank. A single-blank indent starts a new paragraph that keeps
// its blank. "### " makes a heading, but "###" alone does not. A blank or whitespace-only line
// gives a Gap, so a trailing LF or empty input ends in one. Inline Markdown is stripped.
TEST(ChangelogDisplayLines, Entries) {
    const std::string b = kBullet;
    struct Case {
        const char* text;
        std::vector<Entry> expected;
    };
    const Case cases[] = {
        {"plain", {{Kind::Paragraph, "plain"}}},
        {"- The **new** `kit`", {{Kind::Paragraph, b + "The new kit"}}},
        {"- first part\n  second part", {{Kind::Paragraph, b + "first part second part"}}},
        {"- a\n  b\n      c", {{Kind::Paragraph, b + "a b c"}}},
        {"- a\n  - nested", {{Kind::Paragraph, b + "a - nested"}}},
        {"- a\n b", {{Kind::Paragraph, b + "a"}, {Kind::Paragraph, " b"}}},
        {"para\n\n### Fixed\n- bug",
         {{Kind::Paragraph, "para"},
          {Kind::Gap, ""},
          {Kind::Heading, "Fixed"},
          {Kind::Paragraph, b + "bug"}}},
        {"### **Big** `news`", {{Kind::Heading, "Big news"}}},
        {"### Fixed\n  more", {{Kind::Heading, "Fixed more"}}},
        {"### ", {{Kind::Heading, ""}}},
        {"###", {{Kind::Paragraph, "###"}}},
        {"####", {{Kind::Paragraph, "####"}}},
        {"-no blank", {{Kind::Paragraph, "-no blank"}}},
        {"  indented first", {{Kind::Paragraph, "  indented first"}}},
        {"a\n\n  b", {{Kind::Paragraph, "a"}, {Kind::Gap, ""}, {Kind::Paragraph, "  b"}}},
        {"a\n   \nb", {{Kind::Paragraph, "a"}, {Kind::Gap, ""}, {Kind::Paragraph, "b"}}},
        {"\t- tab", {{Kind::Paragraph, "\t- tab"}}},
        {"a\n", {{Kind::Paragraph, "a"}, {Kind::Gap, ""}}},
        {"", {{Kind::Gap, ""}}},
    };
    // Each case's text is its own trace label, since the texts are short.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(entries(c.text), c.expected);
    }
}

// ---- inline Markdown ------------------------------------------------------------------------

TEST(StripInlineMarkdown, Rules) {
    // The cases fix the rules. Backticks and ** pairs go, while a single * stays, so "***x***"
    // keeps "*x*". A link needs "](" right after its text and a closing ")". The text starts at
    // the first "[", so "[a [b](u)" gives "a [b". The URL ends at the first ")", so "[a](b)c)"
    // gives "ac)". Anything unmatched stays as it is, and multi-byte UTF-8 passes unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"plain text", "plain text"},
        {"the `kit`", "the kit"},
        {"**bold**", "bold"},
        {"*it*", "*it*"},
        {"***x***", "*x*"},
        {"****", ""},
        {"[text](https://x)", "text"},
        {"see [the docs](https://a/b) now", "see the docs now"},
        {"[a](u) and [b](v)", "a and b"},
        {"[a]b](u)", "a]b"},
        {"[a] (u)", "[a] (u)"},
        {"[a](u", "[a](u"},
        {"[a", "[a"},
        {"[](u)", ""},
        {"[a](u)(v)", "a(v)"},
        {"[a](b)c)", "ac)"},
        {"[a [b](u)", "a [b"},
        {"[**a**](u)", "a"},
        {"`[a](u)`", "a"},
        {"](x) [y", "](x) [y"},
        {"[x](", "[x]("},
        {"caf\xC3\xA9 \xE2\x80\xA2 ok", "caf\xC3\xA9 \xE2\x80\xA2 ok"},
    };
    // The input line is the trace label, so a failure shows which rule broke.
    for (const auto& [line, expected] : cases) {
        SCOPED_TRACE(line);
        EXPECT_EQ(stripInlineMarkdown(line), expected);
    }
}

// ---- huge input ---------------------------------------------------------------------------
// These finish at once when the work is linear and would not finish at all when it is
// quadratic; no time is measured.

TEST(HugeInput, ManyOpeningBracketsWithoutLinks) {
    // A million "[](" in a row are never closed by ")", so nothing is a link and the line comes
    // back unchanged. Rescanning the rest of the line for each bracket would take quadratic time.
    std::string line;
    for (int i = 0; i < 1000000; ++i)
        line += "[](";
    EXPECT_EQ(stripInlineMarkdown(line), line);
}

// Four million brackets then "](u)": the link text starts after the first bracket, so 3,999,999
// brackets remain.
TEST(HugeInput, OneLinkWithAHugeText) {
    const std::string text(4000000, '[');
    EXPECT_EQ(stripInlineMarkdown(text + "](u)"), text.substr(1));
}

// 50u << 20 is 52,428,800 bytes, so the changelog is at least 50 MiB of identical items under one
// heading.
TEST(HugeInput, FiftyMegabyteChangelog) {
    TempDir dir;
    std::string content = "## 1.0\n";
    const std::string line = "- item with **bold** text and a [link](https://x) here\n";
    while (content.size() < (50u << 20))
        content += line;
    const std::string path = dir.write("CHANGELOG.md", content);
    const std::string section = cutChangelogSection(path, "1.0");
    // The heading "## 1.0\n" is 7 bytes, and the final LF is the eighth byte not in the section.
    EXPECT_EQ(section.size(), content.size() - 8); // without the heading and the last LF
    const std::vector<ChangelogLine> lines = changelogDisplayLines(section);
    ASSERT_FALSE(lines.empty());
    // The section ends without an LF, so there is no trailing Gap. The last entry is the last
    // item, stripped of bold and link markup.
    std::string expected = kBullet;
    expected += "item with bold text and a link here";
    EXPECT_EQ(lines.back().text, expected);

    // One entry continued by many indented lines.
    std::string continued = "- start\n";
    // Builds at least 20 MiB of "  more" continuation lines under one item. pop_back removes the
    // final LF, so no Gap follows and exactly one entry results.
    while (continued.size() < (20u << 20))
        continued += "  more\n";
    continued.pop_back();
    const std::vector<ChangelogLine> one = changelogDisplayLines(continued);
    ASSERT_EQ(one.size(), 1u);
    // 14 bytes are kBullet's four plus the ten of "start more", so only the start of the joined
    // text is compared.
    EXPECT_EQ(one[0].text.substr(0, 14), std::string(kBullet) + "start more");
}

} // namespace

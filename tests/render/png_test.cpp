// PNG writer: exact bytes of the smallest image · stored-block boundaries checked here and the
// pixels read back by Python's zlib · refused sizes and paths.
#include "render/png.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

using Pixels = std::vector<unsigned char>;

// Every byte different from its neighbours, so a shifted or dropped byte shows.
Pixels pattern(unsigned width, unsigned height) {
    // The width is cast to size_t before multiplying, so width * height * 4 is computed in size_t
    // rather than unsigned.
    Pixels p(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = static_cast<unsigned char>((i * 7 + i / 251) & 0xFF);
    return p;
}

// The pixels as the file should hold them: RGB drops every fourth byte.
std::string expectedPixels(const Pixels& rgba, bool withAlpha) {
    if (withAlpha) return std::string(rgba.begin(), rgba.end());
    std::string out;
    // Bytes 0 to 2 of each group of four are kept, and the alpha byte is dropped.
    for (size_t i = 0; i < rgba.size(); i += 4)
        out.append(rgba.begin() + i, rgba.begin() + i + 3);
    return out;
}

uint32_t be32(const std::string& s, size_t at) {
    // Each char is cast to uint8_t first, so bytes of 0x80 and above are not sign-extended.
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 |
           uint32_t(uint8_t(s[at + 2])) << 8 | uint32_t(uint8_t(s[at + 3]));
}

struct Block {
    // This is the whole first byte of the block header, so any BTYPE bits other than zero break
    // the comparison. The stored-block header has 1 for the last block and 0 for every block
    // before it.
    int final;
    size_t length;
    bool operator==(const Block&) const = default;
};

// The stored deflate blocks of the file's one IDAT chunk, which starts at offset 33.
std::vector<Block> storedBlocks(const std::string& file) {
    std::vector<Block> blocks;
    // IHDR data starts at offset 33: 8 signature bytes plus the 25-byte IHDR chunk. IDAT data
    // starts at 41, after its length and type.
    const size_t idatLength = be32(file, 33);
    EXPECT_EQ(file.substr(37, 4), "IDAT");
    // The IDAT data, its 4-byte CRC and an empty 12-byte IEND chunk must make up the rest of the
    // file.
    EXPECT_EQ(file.size(), 45 + idatLength + 12);
    size_t at = 41 + 2; // past the zlib header
    // The 4-byte Adler-32 trailer of the zlib stream is excluded.
    const size_t end = 41 + idatLength - 4;
    while (at < end) {
        const int final = uint8_t(file[at]);
        // LEN and NLEN are little-endian, and NLEN must be the ones' complement of LEN.
        const size_t len = uint8_t(file[at + 1]) | uint8_t(file[at + 2]) << 8;
        const size_t nlen = uint8_t(file[at + 3]) | uint8_t(file[at + 4]) << 8;
        EXPECT_EQ(len ^ 0xFFFF, nlen);
        blocks.push_back({final, len});
        at += 5 + len;
    }
    // The blocks must end exactly at the trailer, with no overrun and no gap.
    EXPECT_EQ(at, end);
    return blocks;
}

struct Decoded {
    bool ok = false;
    std::string info; // "width height colour_type"
    std::string pixels;
};

Decoded decodeWithPython(const TempDir& dir, const std::string& png) {
    const std::string script = QM_SOURCE_DIR "/tests/render/png_decode.py";
    const std::string raw = dir.file("decoded.raw"), out = dir.file("decoded.txt");
    // The decoder's output and errors go to decoded.txt, so if it fails, info holds the message
    // that the ASSERT prints.
    const std::string command =
        "python3 \"" + script + "\" \"" + png + "\" \"" + raw + "\" > \"" + out + "\" 2>&1";
    Decoded d;
    d.ok = std::system(command.c_str()) == 0;
    d.info = readBytes(out);
    // The trailing newline is dropped so that info compares equal to strings such as "1 1 2".
    if (!d.info.empty() && d.info.back() == '\n') d.info.pop_back();
    if (d.ok) d.pixels = readBytes(raw);
    return d;
}

TEST(WritePng, OnePixelExactBytes) {
    TempDir dir;
    const unsigned char pixel[4] = {10, 20, 30, 255};
    const std::string path = dir.file("one.png");
    ASSERT_TRUE(writePng(path, pixel, 1, 1, false));
    // The IDAT length is 15: a 2-byte zlib header, a 5-byte stored block header (final, LEN 4), a
    // filter byte and 3 RGB bytes, then a 4-byte Adler-32.
    const unsigned char expected[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a,                         // signature
        0x00, 0x00, 0x00, 0x0d, 'I',  'H',  'D',  'R',  0x00, 0x00, 0x00, 0x01, // IHDR
        0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53,
        0xde, 0x00, 0x00, 0x00, 0x0f, 'I',  'D',  'A',  'T',                    // IDAT
        0x78, 0x01, 0x01, 0x04, 0x00, 0xfb, 0xff, 0x00, 0x0a, 0x14, 0x1e,       // zlib, R
        0x00, 0x68, 0x00, 0x3d, 0xe8, 0x0c, 0xbb, 0x83,                         // Adler, CRC
        0x00, 0x00, 0x00, 0x00, 'I',  'E',  'N',  'D',  0xae, 0x42, 0x60, 0x82, // IEND
    };
    EXPECT_EQ(readBytes(path), std::string(std::begin(expected), std::end(expected)));

    const Decoded d = decodeWithPython(dir, path);
    ASSERT_TRUE(d.ok) << d.info;
    EXPECT_EQ(d.info, "1 1 2");
    EXPECT_EQ(d.pixels, std::string("\x0a\x14\x1e"));
}

struct ImageCase {
    const char* name;
    unsigned width, height;
    bool withAlpha;
    std::vector<Block> blocks;
};

TEST(WritePng, StoredBlocksAndPixelsReadBack) {
    // The raw size is height * (width * channels + 1). For example, 341 * 3 + 1 = 1024, and 1024 *
    // 200 = 204800, which is three full blocks of 65535 plus 8195.
    const ImageCase cases[] = {
        {"RGB, R of 65535 bytes", 1456, 15, false, {{1, 65535}}},
        {"RGB, R of 65536 bytes", 85, 256, false, {{0, 65535}, {1, 1}}},
        {"RGBA, R of 65535 bytes", 64, 255, true, {{1, 65535}}},
        {"RGBA, R of exactly two full blocks", 1, 26214, true, {{0, 65535}, {1, 65535}}},
        {"RGB, four blocks", 341, 200, false, {{0, 65535}, {0, 65535}, {0, 65535}, {1, 8195}}},
        {"RGBA, small", 3, 2, true, {{1, 26}}},
        {"one row", 5, 1, false, {{1, 16}}},
        {"one column", 1, 7, false, {{1, 28}}},
    };
    TempDir dir;
    for (const ImageCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Pixels pixels = pattern(c.width, c.height);
        const std::string path = dir.file("image.png");
        ASSERT_TRUE(writePng(path, pixels.data(), c.width, c.height, c.withAlpha));
        const std::string file = readBytes(path);
        // Offset 25 is the IHDR colour type: 8 signature bytes, then length, type, width and
        // height of 4 bytes each, then the bit depth.
        EXPECT_EQ(file[25], c.withAlpha ? 6 : 2);
        EXPECT_EQ(storedBlocks(file), c.blocks);

        const Decoded d = decodeWithPython(dir, path);
        ASSERT_TRUE(d.ok) << d.info;
        EXPECT_EQ(d.info, std::to_string(c.width) + " " + std::to_string(c.height) + " " +
                              (c.withAlpha ? "6" : "2"));
        EXPECT_TRUE(d.pixels == expectedPixels(pixels, c.withAlpha));
    }
}

TEST(WritePng, ReplacesAnExistingFile) {
    TempDir dir;
    // The 100000-byte file already at the path must be truncated, not partly overwritten.
    const std::string path = dir.write("shot.png", std::string(100000, 'x'));
    const unsigned char pixel[4] = {1, 2, 3, 4};
    ASSERT_TRUE(writePng(path, pixel, 1, 1, true));
    // The file is 73 bytes: 8 signature + 25 IHDR + 12 IEND + 12 + 16 for the IDAT chunk, whose
    // data holds one filter byte and 4 RGBA bytes.
    EXPECT_EQ(std::filesystem::file_size(path), 73u);
}

TEST(WritePng, RefusedWithoutWritingAnything) {
    TempDir dir;
    const unsigned char pixel[4] = {1, 2, 3, 4};
    struct Case {
        const char* name;
        const unsigned char* pixels;
        unsigned width, height;
    };
    const Case cases[] = {
        {"width 0", pixel, 0, 1},
        {"height 0", pixel, 1, 0},
        {"no pixels", nullptr, 1, 1},
        // Too large for one PNG chunk: refused before a single pixel is read.
        {"huge both ways", pixel, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {"one huge row", pixel, 0x40000000u, 1},
        {"many rows", pixel, 1, 0x20000000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("refused.png");
        // Both colour modes are tried because the row size differs between them.
        for (bool alpha : {false, true})
            EXPECT_FALSE(writePng(path, c.pixels, c.width, c.height, alpha));
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

TEST(WritePng, FolderThatDoesNotExist) {
    TempDir dir;
    const unsigned char pixel[4] = {1, 2, 3, 4};
    // writePng does not create missing folders, so the write fails and no folder is left behind.
    EXPECT_FALSE(writePng(dir.file("missing/shot.png"), pixel, 1, 1, false));
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
}

} // namespace

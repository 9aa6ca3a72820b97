// The whole of a file in one container, read in large blocks. Through a stream iterator, a byte
// at a time, a screenshot of a few megabytes took seconds in the unoptimised sanitizer build.
#pragma once

#include <cstdio>
#include <string>

template <class Bytes = std::string>
Bytes readWholeFile(const std::string& path) {
    Bytes bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    char block[1 << 16];
    size_t n = 0;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0)
        bytes.insert(bytes.end(), block, block + n);
    std::fclose(f);
    return bytes;
}

// Paths of the repository's files and of the build's programs, for the tests.
//
// Built with std::filesystem rather than by adding to std::string(QM_SOURCE_DIR): GCC 12 reports
// false array-bounds and overflow findings inside std::string for some such concatenations,
// depending on the length of the clone's path, and warnings are errors.
#pragma once

#include <filesystem>
#include <string>

namespace qmtest {

// A program in the build's program folder.
inline std::string binFile(const std::string& name) {
    return (std::filesystem::path(QM_BIN_DIR) / name).string();
}

// A file of the repository, from its path relative to the root.
inline std::string repoFile(const std::string& relative) {
    return (std::filesystem::path(QM_SOURCE_DIR) / relative).string();
}

} // namespace qmtest

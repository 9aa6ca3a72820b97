// When the kit's interpreter cannot run at all, the user is told so in the system's own words,
// never that something is wrong with the disc image or the build.
#pragma once

#include <string>
#include <vector>

// Whether a failed run's output shows that the interpreter itself never ran the script, and then
// the system's words for it in `words`:
//   - the dynamic loader's complaint (a missing library, a C library too old): a line that begins
//     with the interpreter's path and a colon and says "error while loading shared libraries" or
//     "version `...' not found (required by ..."; `words` is that whole line;
//   - Python's own fatal error while its runtime was still starting (no standard library): a
//     "Fatal Python error: " line followed by a "Python runtime state: " other than
//     "initialized"; `words` is the interpreter's path, ": " and the fatal error's line.
bool kitDidNotRun(const std::string& interpreter, const std::vector<std::string>& lines,
                  int exitCode, std::string& words);

// The system's words for a start of the interpreter that failed with startError (the failed
// exec's error: no such file, no run bit, a binary for another system): "PATH: ERROR".
std::string kitStartWords(const std::string& interpreter, const std::string& startError);

// "The kit's Python could not start: " followed by the words, in the current language.
std::string kitFailureDetail(const std::string& words);

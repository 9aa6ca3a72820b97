// The kit's interpreter failing to start, told apart from the script's own verdicts.
#include "prep/kit_start.h"

#include "ui/lang.h"

#include <algorithm>

namespace {

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

bool kitDidNotRun(const std::string& interpreter, const std::vector<std::string>& lines,
                  int exitCode, std::string& words) {
    // The loader names the program by the path it was started with, which is the one we gave.
    if (exitCode == 127) {
        for (const std::string& line : lines) {
            if (startsWith(line, interpreter + ": ")) {
                words = line;
                return true;
            }
        }
    }
    // Python's own start-up failure comes first, after at most its notes on the missing library
    // folders; a script that ran prints other things before any fatal error of its own.
    const size_t head = std::min<size_t>(lines.size(), 4);
    for (size_t i = 0; exitCode != 0 && i < head; ++i) {
        if (startsWith(lines[i], "Fatal Python error: ")) {
            words = interpreter + ": " + lines[i];
            return true;
        }
    }
    return false;
}

std::string kitStartWords(const std::string& interpreter, const std::string& startError) {
    return interpreter + ": " + startError;
}

std::string kitFailureDetail(const std::string& words) {
    return ui::tr("The kit's Python could not start: ", "Le Python du kit n'a pas pu démarrer : ") +
           words;
}

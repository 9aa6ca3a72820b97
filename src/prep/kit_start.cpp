// The kit's interpreter failing to start, told apart from the script's own verdicts.
#include "prep/kit_start.h"

#include "ui/lang.h"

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
    for (const std::string& line : lines) {
        if (line.empty()) continue;
        if (exitCode != 0 && startsWith(line, "Fatal Python error: ")) {
            words = interpreter + ": " + line;
            return true;
        }
        break;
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

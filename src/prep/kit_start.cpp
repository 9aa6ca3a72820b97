// The kit's interpreter failing to start, told apart from the script's own verdicts.
#include "prep/kit_start.h"

#include "ui/lang.h"

namespace {

bool contains(const std::string& s, const char* piece) {
    return s.find(piece) != std::string::npos;
}

} // namespace

bool kitDidNotRun(const std::string& interpreter, const std::vector<std::string>& lines,
                  int exitCode, std::string& words) {
    if (exitCode == 0) return false;
    std::string fatal;
    for (const std::string& line : lines) {
        // The loader names the program by the path it was started with, which is the one we
        // gave, and says one of these two things.
        if (line.starts_with(interpreter + ": ") &&
            (contains(line, ": error while loading shared libraries: ") ||
             contains(line, "' not found (required by "))) {
            words = line;
            return true;
        }
        // Python's own fatal error, and whether the runtime had finished starting then: only a
        // runtime that never got there means that the script never ran.
        if (line.starts_with("Fatal Python error: ")) fatal = line;
        if (!fatal.empty() && line.starts_with("Python runtime state: ") &&
            line != "Python runtime state: initialized") {
            words = interpreter + ": " + fatal;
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

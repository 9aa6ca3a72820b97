// A time limit on the window's coming: a window system that never answers (a compositor that
// never lets the window show, one that hangs) must not hold the launcher for ever, invisible and
// unkillable by the user. The wait happens inside SDL, so the limit is kept by a thread of its own.
#pragma once

#include <string>

namespace plat {

// Unless stopStartLimit comes first, after `seconds` writes message to standard error and ends
// the process at once with exit code 1. Nothing has been changed by then: the window is the first
// thing the launcher's window mode makes.
void startStartLimit(double seconds, const std::string& message);
void stopStartLimit();

} // namespace plat

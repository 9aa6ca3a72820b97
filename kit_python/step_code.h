// The part of the release's build script that makes a step's outputs, found as the script finds it:
// the definitions of the script that the step's function reaches, name by name, and the whole of
// each module beside the script that they use, with the modules those import. A release whose
// change touches that part makes the step run again, in the stand-in as in the script; one that
// changes the driver, the check mode or another step's code does not.
#pragma once

#include <string>

// A digest of that code for step, or "unreadable" when the script cannot be read.
std::string stepCodeDigest(const std::string& script, const std::string& step);

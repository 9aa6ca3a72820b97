// The disc check's verdict as the build script's check mode states it in its output lines.
#pragma once

#include <string>
#include <vector>

struct DiscVerdict {
    std::string okLine; // the last line that starts with "OK"; empty when none did
    std::string detail; // the script's own words for what is wrong with the image
};

// Reads the check's output lines in order: a line starting with "OK" is the acceptance, the reason
// of the last "ERROR verify " line is the detail, and failing that the first other line that is
// neither empty nor an "INFO" line (an interpreter's error trace, say).
DiscVerdict readDiscCheckLines(const std::vector<std::string>& lines);

// The reason with every quotation in it taken out, each replaced by a blank. The build script
// writes each path, and each name it read from the image, between double quotation marks, with a
// quotation mark inside doubled; a quotation left open runs to the end. What remains are the
// script's own words: a file named "European copy.iso", a cue sheet's track "European.bin" or a
// folder "My boots" cannot pass for them, and nothing outside a quotation is ever cut.
std::string reasonOutsideQuotes(const std::string& reason);

// The user's message for a refused image, in the current language: the first keyword of the
// refusal table that the reason holds outside its quotations; the message for a file that is no
// disc image when there is none.
std::string discRefusalMessage(const std::string& reason);

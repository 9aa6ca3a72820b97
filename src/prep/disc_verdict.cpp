// The disc check: the build script's check mode, and its verdict turned into the user's message.
#include "prep/disc_verdict.h"

#include "app/app.h"
#include "plat/fs.h"
#include "prep/kit_start.h"
#include "ui/lang.h"

void App::startDiscCheck(const std::string& path) {
    // One check runs at a time; a request during a check is dropped.
    if (checkingDisc) return;
    // The accepted disc is remembered as a full path, so it still names the image after the
    // launcher was started from another folder.
    std::string full = plat::absolutePath(path);
    std::vector<std::string> a = scriptArgs();
    a.insert(a.end(), {"--check", "--disc", full});
    discMessage.clear();
    discDetail.clear();
    std::string err;
    // When the interpreter cannot even start, the messages are set at once and checkingDisc stays
    // false.
    if (discCheck.start(pythonExe, a, sourceDir, true, err)) {
        checkingDisc = true;
        // This full path becomes settings.disc only if the check accepts it.
        discUnderCheck = full;
    } else {
        discMessage =
            ui::tr("The disc could not be checked.", "Le disque n'a pas pu être vérifié.");
        discDetail = kitFailureDetail(kitStartWords(plat::absolutePath(pythonExe), err));
    }
}

namespace {

// A keyword looked for in the script's reason, with the user's message in English and in French.
struct Refusal {
    const char* keyword;
    const char* en;
    const char* fr;
};

// Searched in this order; the first keyword found in the script's reason decides.
const Refusal kRefusals[] = {
    {"European", "This is the European disc. Only the USA disc (SQMU-40420) is supported.",
     "C'est le disque européen. Seul le disque américain (SQMU-40420) est pris en charge."},
    {"boots", "This disc image is another game.", "Cette image disque est un autre jeu."},
    {"SHA-1",
     "This copy differs from the USA disc: modified or damaged. Make a fresh copy of your disc.",
     "Cette copie diffère du disque américain : modifiée ou abîmée. Refaites une copie de votre "
     "disque."},
    {"does not exist", "This file is no longer there.", "Ce fichier n'existe plus."},
};

} // namespace

std::string reasonOutsideQuotes(const std::string& reason) {
    std::string words;
    bool inside = false;
    // Traced: Path "a""b" boots gives "Path " then, for the quotation, one blank, then " boots";
    // the doubled mark keeps the quotation open.
    for (size_t i = 0; i < reason.size(); ++i) {
        const char c = reason[i];
        if (!inside) {
            if (c == '"')
                inside = true;
            else
                words += c;
        } else if (c == '"') {
            if (i + 1 < reason.size() && reason[i + 1] == '"')
                ++i; // a quotation mark inside the quotation
            else {
                inside = false;
                words += ' ';
            }
        }
    }
    return words;
}

std::string discRefusalMessage(const std::string& reason) {
    const std::string words = reasonOutsideQuotes(reason);
    // The first keyword in table order wins: a reason naming both "European" and "SHA-1" gets the
    // European message.
    for (const Refusal& r : kRefusals)
        if (words.find(r.keyword) != std::string::npos) return ui::tr(r.en, r.fr);
    return ui::tr("This file is not a PS2 disc image.",
                  "Ce fichier n'est pas une image disque PS2.");
}

DiscVerdict readDiscCheckLines(const std::vector<std::string>& lines) {
    DiscVerdict v;
    for (const std::string& line : lines) {
        // Each "OK" line overwrites the last and each "ERROR verify " line replaces any detail, so
        // the last of each wins; the fallback line fills detail only while it is still empty.
        if (line.size() >= 2 && line.starts_with("OK"))
            v.okLine = line;
        else if (line.size() >= 13 && line.starts_with("ERROR verify "))
            v.detail = line.substr(13);
        else if (v.detail.empty() && !line.empty() && !line.starts_with("INFO"))
            v.detail = line;
    }
    return v;
}

void App::pollDiscCheck() {
    // Nothing is read until the check process has ended.
    if (!checkingDisc || discCheck.running()) return;
    discCheck.waitOutput(1000);
    const std::vector<std::string> lines = discCheck.takeLines();
    const DiscVerdict verdict = readDiscCheckLines(lines);
    const std::string& detail = verdict.detail;
    checkingDisc = false;
    std::string kitWords;
    // The interpreter's own failure is looked for first, so that its loader or fatal-error lines
    // are never shown as a refusal of the disc.
    if (kitDidNotRun(plat::absolutePath(pythonExe), lines, discCheck.exitCode(), kitWords)) {
        discMessage =
            ui::tr("The disc could not be checked.", "Le disque n'a pas pu être vérifié.");
        discDetail = kitFailureDetail(kitWords);
        return;
    }

    // Acceptance needs both an "OK" line and an exit code of 0.
    if (!verdict.okLine.empty() && discCheck.exitCode() == 0) {
        settings.disc = discUnderCheck;
        // With checkOnly set the accepted disc is kept only in memory, not written to the settings
        // file.
        if (!checkOnly) saveLauncherSettings(settings, launcherIni);
        screen = Screen::Ready;
        tab = 0;
        statusMessage.clear();
        return;
    }
    // A refusal shows the script's own detail raw, under a message chosen by its keywords.
    discDetail = detail;
    discMessage = discRefusalMessage(detail);
}

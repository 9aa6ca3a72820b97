// The script's StepCode, read without Python: enough of Python's grammar to split a module into
// its top-level statements, to tell which names each one uses (not those in strings, comments or
// after a dot) and to read its imports. The names a statement uses are a superset of the names
// Python's own parse gives it; for the release's build script they reach the same definitions.
//
// Sections: reading Python · the script's definitions · the digest
#include "step_code.h"

#include "sha1.h"
#include "support.h"

#include "plat/fs.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <vector>

namespace {

// --- reading Python ------------------------------------------------------------------------------

struct Statement {
    size_t start = 0, end = 0; // from its first character to the end of its last token
    std::set<std::string> uses;
};

using Line = std::vector<std::string>; // the words and punctuation of one logical line

struct Lexed {
    std::vector<Statement> top;
    std::vector<Line> lines;
};

const std::set<std::string> kKeywords = {
    "False", "None",     "True",  "and",    "as",   "assert", "async",  "await",    "break",
    "class", "continue", "def",   "del",    "elif", "else",   "except", "finally",  "for",
    "from",  "global",   "if",    "import", "in",   "is",     "lambda", "nonlocal", "not",
    "or",    "pass",     "raise", "return", "try",  "while",  "with",   "yield"};

bool wordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool stringPrefix(std::string w) {
    std::transform(w.begin(), w.end(), w.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return w == "r" || w == "u" || w == "b" || w == "f" || w == "br" || w == "rb" || w == "fr" ||
           w == "rf";
}

// The end of the string literal whose quote is at i.
size_t stringEnd(const std::string& s, size_t i) {
    const char q = s[i];
    const bool triple = s.compare(i, 3, std::string(3, q)) == 0;
    size_t j = i + (triple ? 3 : 1);
    while (j < s.size()) {
        if (s[j] == '\\') {
            j += 2;
        } else if (triple ? s.compare(j, 3, std::string(3, q)) == 0 : s[j] == q) {
            return j + (triple ? 3 : 1);
        } else if (!triple && s[j] == '\n') {
            return j; // not closed on its line
        } else {
            ++j;
        }
    }
    return s.size();
}

size_t numberEnd(const std::string& s, size_t i) {
    const bool hex = s.compare(i, 2, "0x") == 0 || s.compare(i, 2, "0X") == 0;
    size_t j = i;
    while (j < s.size() &&
           (wordChar(s[j]) || s[j] == '.' ||
            ((s[j] == '+' || s[j] == '-') && !hex && (s[j - 1] == 'e' || s[j - 1] == 'E'))))
        ++j;
    return j;
}

// A statement starts at the first column, outside brackets and continued lines, unless it is the
// next clause of a compound statement.
bool startsStatement(const std::string& s, size_t i) {
    if (std::string(" \t\r\n\f#").find(s[i]) != std::string::npos) return false;
    size_t j = i;
    while (j < s.size() && wordChar(s[j]))
        ++j;
    const std::string w = s.substr(i, j - i);
    return w != "except" && w != "else" && w != "elif" && w != "finally";
}

Lexed lex(const std::string& s) {
    Lexed out;
    Line line;
    int depth = 0;
    bool lineStart = true, continued = false;
    size_t lastCode = 0;
    std::string prev;
    auto code = [&](const std::string& token, size_t end) {
        line.push_back(token);
        prev = token;
        lastCode = end;
    };
    size_t i = 0;
    while (i < s.size()) {
        if (lineStart) {
            lineStart = false;
            if (depth == 0 && !continued && startsStatement(s, i)) {
                if (!out.top.empty()) out.top.back().end = lastCode;
                out.top.push_back({i, i, {}});
            }
            continued = false;
        }
        const char c = s[i];
        if (c == '\n') {
            if (depth == 0 && !line.empty()) out.lines.push_back(line), line.clear();
            lineStart = true;
            ++i;
        } else if (c == '\\' &&
                   (s.compare(i + 1, 1, "\n") == 0 || s.compare(i + 1, 2, "\r\n") == 0)) {
            i += s[i + 1] == '\n' ? 2 : 3;
            lineStart = continued = true;
        } else if (c == '#') {
            while (i < s.size() && s[i] != '\n')
                ++i;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f') {
            ++i;
        } else if (c == '\'' || c == '"') {
            i = stringEnd(s, i);
            code("\"", i);
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && i + 1 < s.size() &&
                    std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            i = numberEnd(s, i);
            code("#", i);
        } else if (wordChar(c)) {
            size_t j = i;
            while (j < s.size() && wordChar(s[j]))
                ++j;
            std::string w = s.substr(i, j - i);
            if (j < s.size() && (s[j] == '\'' || s[j] == '"') && stringPrefix(w)) {
                i = stringEnd(s, j);
                code("\"", i);
                continue;
            }
            if (!kKeywords.count(w) && prev != "." && !out.top.empty())
                out.top.back().uses.insert(w);
            i = j;
            code(w, i);
        } else {
            if (c == '(' || c == '[' || c == '{') ++depth;
            if ((c == ')' || c == ']' || c == '}') && depth > 0) --depth;
            ++i;
            code(std::string(1, c), i);
        }
    }
    if (!out.top.empty()) out.top.back().end = lastCode;
    if (!line.empty()) out.lines.push_back(line);
    return out;
}

// The names a top-level statement defines: a def's or a class's, or the plain names it assigns
// to (A = B = ...); none for any other statement.
std::vector<std::string> definedNames(const std::string& text) {
    auto wordAt = [&](size_t i) {
        size_t j = i;
        while (j < text.size() && wordChar(text[j]))
            ++j;
        return text.substr(i, j - i);
    };
    auto blanks = [&](size_t i) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        return i;
    };
    const std::string first = wordAt(0);
    if (first == "def" || first == "class") return {wordAt(blanks(first.size()))};
    std::vector<std::string> names;
    for (size_t i = 0;;) {
        const std::string w = wordAt(i);
        if (w.empty() || kKeywords.count(w) || std::isdigit(static_cast<unsigned char>(w[0])))
            break;
        const size_t k = blanks(i + w.size());
        if (k >= text.size() || text[k] != '=' || text.compare(k, 2, "==") == 0) break;
        names.push_back(w);
        i = blanks(k + 1);
    }
    return names;
}

struct Import {
    std::string module;             // without the dots of a relative import
    bool relative = false;          // from .module import ...
    std::vector<std::string> names; // the names it binds: "as" names in place of the others
};

// An import statement's logical line: "from M import a, b as c" or "import M.N as O, P", where
// each module of the second form is one of names.
bool readImport(const Line& line, Import& im) {
    if (line.empty() || (line[0] != "from" && line[0] != "import")) return false;
    size_t i = 1;
    auto dotted = [&] {
        std::string name;
        while (i < line.size() && line[i] != "import" && line[i] != "as" && line[i] != "," &&
               line[i] != "(" && line[i] != ")")
            name += line[i++];
        return name;
    };
    if (line[0] == "from") {
        im.relative = i < line.size() && line[i] == ".";
        im.module = dotted();
        im.module.erase(0, im.module.find_first_not_of('.'));
        if (i >= line.size() || line[i] != "import") return false;
        ++i;
    }
    while (i < line.size()) {
        if (line[i] == "(" || line[i] == ")" || line[i] == ",") {
            ++i;
            continue;
        }
        std::string name = dotted();
        if (i + 1 < line.size() && line[i] == "as") {
            if (line[0] == "from") name = line[i + 1];
            i += 2;
        }
        if (!name.empty()) im.names.push_back(name);
        if (name.empty()) ++i;
    }
    return true;
}

// --- the script's definitions --------------------------------------------------------------------

struct Script {
    std::string toolsDir, self; // the script's folder and file name
    std::map<std::string, std::pair<std::string, std::set<std::string>>> defs; // text, uses
    std::map<std::string, std::string> imported; // a name -> the tool module it comes from
};

// The file name of a module beside the script, or empty for any other module.
std::string toolModule(const Script& sc, const std::string& name) {
    if (name.empty() || name + ".py" == sc.self) return "";
    const std::string path = plat::joinPath(sc.toolsDir, name + ".py");
    return pathExists(path) && !plat::isDirectory(path) ? name + ".py" : "";
}

// The modules beside the script that a module imports.
std::set<std::string> toolImports(const Script& sc, const std::string& text) {
    std::set<std::string> found;
    for (const Line& line : lex(text).lines) {
        Import im;
        if (!readImport(line, im)) continue;
        if (line[0] == "from" && !im.relative) found.insert(toolModule(sc, im.module));
        if (line[0] == "import")
            for (const std::string& module : im.names)
                found.insert(toolModule(sc, module));
    }
    found.erase("");
    return found;
}

bool readScript(const std::string& path, Script& sc) {
    std::string text;
    if (!readFile(path, text)) return false;
    sc.toolsDir = plat::parentDir(path);
    sc.self = plat::fileName(path);
    const Lexed lexed = lex(text);
    for (const Statement& st : lexed.top) {
        const std::string segment = text.substr(st.start, st.end - st.start);
        for (const std::string& name : definedNames(segment))
            sc.defs[name] = {segment, st.uses};
    }
    for (const Line& line : lexed.lines) {
        Import im;
        if (!readImport(line, im) || line[0] != "from") continue;
        const std::string module = toolModule(sc, im.module);
        if (module.empty()) continue;
        for (const std::string& name : im.names)
            sc.imported[name] = module;
    }
    return true;
}

} // namespace

// --- the digest ----------------------------------------------------------------------------------

std::string stepCodeDigest(const std::string& script, const std::string& step) {
    static std::map<std::string, Script> read; // the build reads one script, step after step
    auto found = read.find(script);
    if (found == read.end()) {
        Script sc;
        if (!readScript(script, sc)) return "unreadable";
        found = read.emplace(script, std::move(sc)).first;
    }
    const Script& sc = found->second;
    // The step's function, and the code of the step that runs in processes of their own.
    std::vector<std::string> todo = {"step_" + step};
    if (step == "compile") todo.push_back("run_worker");
    std::set<std::string> seen, modules;
    while (!todo.empty()) {
        const std::string name = todo.back();
        todo.pop_back();
        if (!seen.insert(name).second) continue;
        if (auto d = sc.defs.find(name); d != sc.defs.end())
            todo.insert(todo.end(), d->second.second.begin(), d->second.second.end());
        else if (auto m = sc.imported.find(name); m != sc.imported.end())
            modules.insert(m->second);
    }
    std::string own;
    for (const std::string& name : seen)
        if (auto d = sc.defs.find(name); d != sc.defs.end())
            own += (own.empty() ? "" : "\n") + d->second.first;
    std::map<std::string, std::string> code = {{sc.self, sha1Hex(own)}};
    std::vector<std::string> pending(modules.begin(), modules.end());
    while (!pending.empty()) {
        const std::string module = pending.back();
        pending.pop_back();
        if (code.count(module)) continue;
        const std::string path = plat::joinPath(sc.toolsDir, module);
        std::string text, sha1;
        code[module] = fileSha1(path, sha1) ? sha1 : "unreadable";
        readFile(path, text);
        for (const std::string& more : toolImports(sc, text))
            pending.push_back(more);
    }
    std::string all;
    for (const auto& [file, sha1] : code)
        all += file + " " + sha1 + "\n";
    return sha1Hex(all);
}

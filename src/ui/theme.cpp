// Fonts and style: the fixed-width font search · loading the fonts · style sizes · style colours.
#include "ui/theme.h"

#include "plat/env.h"
#include "plat/fs.h"
#include "plat/resources.h"
#include "plat/window.h"
#include "ui/frame.h"
#include "ui/widgets.h"

#include <imgui.h>

#include <cstddef>
#include <cstring>

namespace ui {

// --- the fixed-width font search -----------------------------------------------------------------

std::vector<std::string> monoFontFolders() {
#ifdef _WIN32
    // WINDIR gives the Windows folder; if it is unset, the usual default path is used.
    std::string windows = plat::getEnv("WINDIR");
    if (windows.empty()) windows = "C:\\Windows";
    return {plat::joinPath(windows, "Fonts")};
#else
    // Folders are listed user-first, then system; within one font name, matches come in this
    // folder order.
    std::vector<std::string> folders;
    std::string data = plat::dataHome();
    if (!data.empty()) folders.push_back(plat::joinPath(data, "fonts"));
    std::string home = plat::getEnv("HOME");
    if (!home.empty()) folders.push_back(plat::joinPath(home, ".fonts"));
    folders.push_back("/usr/local/share/fonts");
    folders.push_back("/usr/share/fonts");
    return folders;
#endif
}

// Names are in order of preference; the list is static, so the returned reference stays valid.
const std::vector<std::string>& monoFontNames() {
#ifdef _WIN32
    static const std::vector<std::string> names = {"CascadiaMono.ttf", "CascadiaCode.ttf",
                                                   "consola.ttf"};
#else
    static const std::vector<std::string> names = {
        "CascadiaMono.ttf", "CascadiaCode.ttf", "DejaVuSansMono.ttf", "LiberationMono-Regular.ttf",
        "NotoSansMono-Regular.ttf"};
#endif
    return names;
}

namespace {

// Font trees are shallow; the limit only guards against a pathological folder structure.
const int kMaxFontFolderDepth = 8;

// Each .ttf whose file name exactly equals a wanted name is added to that name's list. Unless
// flat, subfolders are searched down to depth 8 below each root.
void collect(const std::string& folder, int depth, bool flat, const std::vector<std::string>& names,
             std::vector<std::vector<std::string>>& found) {
    for (const plat::FileEntry& file : plat::listFiles(folder, ".ttf")) {
        const std::string name = plat::fileName(file.path);
        for (size_t i = 0; i < names.size(); ++i)
            if (name == names[i]) found[i].push_back(file.path);
    }
    if (flat || depth >= kMaxFontFolderDepth) return;
    for (const std::string& sub : plat::listSubfolders(folder))
        collect(sub, depth + 1, flat, names, found);
}

} // namespace

// Results are grouped by name priority first, then by folder order; for example, with names {A, B}
// and B found in the first folder but A in the second, A's path comes first. A font present in
// several folders yields every path.
std::vector<std::string> findFontFiles(const std::vector<std::string>& folders,
                                       const std::vector<std::string>& names, bool flat) {
    std::vector<std::vector<std::string>> found(names.size());
    for (const std::string& folder : folders)
        collect(folder, 0, flat, names, found);
    std::vector<std::string> ordered;
    for (const std::vector<std::string>& paths : found)
        ordered.insert(ordered.end(), paths.begin(), paths.end());
    return ordered;
}

// --- loading the fonts ---------------------------------------------------------------------------

static ImFont* loadExo2(ImFontAtlas* atlas) {
    const plat::EmbeddedData font = plat::exo2Font();
    // An embedded block of 100 bytes or fewer counts as absent, and the caller falls back to
    // another font.
    if (font.size <= 100) return nullptr;
    ImFontConfig cfg;
    cfg.FontDataOwnedByAtlas = false; // the bytes belong to the executable
    // At most size-1 bytes are copied, so the name buffer's last byte is never written.
    std::strncpy(cfg.Name, "Exo 2", sizeof cfg.Name - 1);
    return atlas->AddFontFromMemoryTTF(const_cast<unsigned char*>(font.bytes), int(font.size),
                                       20.0f * uiScale, &cfg);
}

static ImFont* loadMono(ImFontAtlas* atlas) {
#ifdef _WIN32
    // On Windows only the Fonts folder itself is searched, not its subfolders.
    const bool flat = true;
#else
    const bool flat = false;
#endif
    // Candidates are tried in order, and the first that the atlas accepts wins; a file that fails
    // to load moves on to the next.
    for (const std::string& path : findFontFiles(monoFontFolders(), monoFontNames(), flat))
        if (ImFont* font = atlas->AddFontFromFileTTF(path.c_str(), 16.0f * uiScale)) return font;
    return nullptr;
}

static void loadFonts() {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    // Glyphs are added to the atlas as screens first need them. A glyph's edge pixel is sampled
    // up to a texel past its box (the pixel's centre, in a pixel the glyph covers only partly),
    // and with one texel of padding that reaches the next glyph: the same text would then look
    // different once a later screen put a glyph beside it.
    atlas->TexGlyphPadding = 2;
    mainFont = loadExo2(atlas);
    monoFont = loadMono(atlas);
    // If the main font fails, the first font already in the atlas is used, else the built-in
    // default; the mono font falls back to whichever main font results.
    if (!mainFont) mainFont = atlas->Fonts.Size > 0 ? atlas->Fonts[0] : atlas->AddFontDefault();
    if (!monoFont) monoFont = mainFont;
    ImGui::GetIO().FontDefault = mainFont;
}

// --- style ---------------------------------------------------------------------------------------

static void setStyleSizes(ImGuiStyle& st) {
    // Every length scales with uiScale; the 1-pixel border sizes stay unscaled.
    const float s = uiScale;
    st.FontSizeBase = 20 * s;
    st.WindowPadding = ImVec2(0, 0);
    st.WindowBorderSize = 0;
    st.WindowRounding = st.ChildRounding = 14 * s;
    st.PopupRounding = 12 * s;
    st.PopupBorderSize = 1;
    st.FramePadding = ImVec2(14 * s, 9 * s);
    st.FrameRounding = 12 * s;
    st.FrameBorderSize = 1;
    st.ItemSpacing = ImVec2(12 * s, 12 * s);
    st.ItemInnerSpacing = ImVec2(10 * s, 8 * s);
    st.ScrollbarSize = 12 * s;
    st.ScrollbarRounding = st.GrabRounding = 10 * s;
    st.SelectableTextAlign = ImVec2(0, 0.5f);
}

// Unpacks 0xRRGGBB into 0..1 channels; for example, 0xFF8000 gives (1, about 0.502, 0, alpha).
static ImVec4 colour(uint32_t rgb, float alpha) {
    return ImVec4(float((rgb >> 16) & 0xFF) / 255.0f, float((rgb >> 8) & 0xFF) / 255.0f,
                  float(rgb & 0xFF) / 255.0f, alpha);
}

static void setStyleColours(ImVec4* c) {
    c[ImGuiCol_Text] = colour(kLight, 1);
    c[ImGuiCol_TextDisabled] = colour(kDim, 1);
    // Windows, child areas and scrollbar tracks are fully transparent, so the full-window
    // background drawn behind them shows through.
    c[ImGuiCol_WindowBg] = c[ImGuiCol_ChildBg] = c[ImGuiCol_BorderShadow] =
        c[ImGuiCol_ScrollbarBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_PopupBg] = colour(0x060B20, 0.97f);
    c[ImGuiCol_Border] = c[ImGuiCol_Separator] = colour(kPeriwinkle, 0.18f);
    c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = colour(kNavy, 0.35f);
    c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_ButtonHovered] = colour(0x3250AA, 0.45f);
    c[ImGuiCol_FrameBgActive] = c[ImGuiCol_ButtonActive] = colour(0x4664C8, 0.55f);
    c[ImGuiCol_ScrollbarGrab] = colour(0x6E8CE6, 0.5f);
    c[ImGuiCol_ScrollbarGrabHovered] = colour(kAccent, 0.7f);
    c[ImGuiCol_ScrollbarGrabActive] = colour(kViolet, 0.8f);
    c[ImGuiCol_CheckMark] = colour(kSuccess, 1);
    c[ImGuiCol_SliderGrab] = colour(kAccent, 1);
    c[ImGuiCol_SliderGrabActive] = colour(kViolet, 1);
    c[ImGuiCol_Header] = colour(kViolet, 0.22f);
    c[ImGuiCol_HeaderHovered] = colour(kAccent, 0.28f);
    c[ImGuiCol_HeaderActive] = colour(kViolet, 0.4f);
    c[ImGuiCol_PlotHistogram] = colour(kAccent, 1);
    c[ImGuiCol_TextSelectedBg] = colour(0x6E96FF, 0.4f);
    c[ImGuiCol_NavCursor] = colour(0xB9D0FF, 1);
    c[ImGuiCol_ModalWindowDimBg] = colour(0x01030A, 0.7f);
}

// Needs the ImGui context to exist, and runs once before the first frame. Keyboard and gamepad
// navigation are enabled; null file names mean no settings file is read or written and no log file
// is opened.
void setupFontsAndStyle() {
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // Fonts are loaded before the style is set.
    loadFonts();
    ImGuiStyle& style = ImGui::GetStyle();
    setStyleSizes(style);
    setStyleColours(style.Colors);
}

} // namespace ui

// The whole interface, drawn every frame from the App.
#pragma once

#include "render/draw_damage.h"
#include "update/update_check.h"

#include <vector>

struct App;

namespace ui {

// Fonts and style, once, after the ImGui context exists and before the first frame.
void setupFontsAndStyle();
// The full-window background, behind every window.
void drawBackground(double time, bool motion);
// Where the last drawBackground's list may differ from the one before it, as told to the kept
// frame; empty when the two could not be compared (another size or scale, or the first frame).
const std::vector<render::Region>& backgroundChanges();
// Draws every screen and handles every click. Reads the update check once, under its lock.
void drawFrame(App& app);
// The same with the update check's result given by the caller.
void drawFrame(App& app, const UpdateCheckResult& update);

} // namespace ui

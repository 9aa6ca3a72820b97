// The still layers: asked for by the interface each frame, made after a shown frame, copied in by
// a draw callback.
#include "render/backdrop.h"

#include "render/gl_calls.h"

#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>

namespace render {

namespace {

struct Backdrop {
    gl::Layer layer;
    LayerPainter painter = nullptr; // what the layer holds, drawn for a window of size
    ImVec2 size;
    LayerPainter asked = nullptr; // what this frame asked for
    ImVec2 askedSize;
    bool given = false;                // and got
    int lastWidth = 0, lastHeight = 0; // the window's pixels at the frame before
    bool enabled = true;
    bool refused = false; // the driver has no layers like the window: never ask again
    uint64_t copies = 0;
};
Backdrop backdrop;
FrameTarget target; // the kept frame's to set and reset, not the layer's

bool intoKeptFrame() {
    return target.samples >= 0;
}

bool sameSize(ImVec2 a, ImVec2 b) {
    return a.x == b.x && a.y == b.y;
}

bool holds(LayerPainter paint, ImVec2 size, int w, int h) {
    return backdrop.layer.framebuffer && backdrop.painter == paint &&
           sameSize(backdrop.size, size) && backdrop.layer.width == w && backdrop.layer.height == h;
}

bool atlasReady() {
    const ImTextureData* atlas = ImGui::GetIO().Fonts->TexData;
    return atlas && atlas->Status == ImTextureStatus_OK && atlas->TexID != ImTextureID_Invalid;
}

// Draws the layer with Dear ImGui's own renderer, the same program, state and vertices as a frame,
// into a buffer cleared like a frame.
void paintLayer(const ImDrawData& frame) {
    ImDrawList list(ImGui::GetDrawListSharedData());
    list._ResetForNewFrame();
    list.PushTexture(ImGui::GetIO().Fonts->TexRef);
    list.PushClipRect(
        frame.DisplayPos,
        ImVec2(frame.DisplayPos.x + frame.DisplaySize.x, frame.DisplayPos.y + frame.DisplaySize.y),
        false);
    list.AddCallback(turnOver, nullptr);
    backdrop.painter(list, backdrop.size.x, backdrop.size.y);
    ImDrawData data;
    data.Valid = true;
    data.DisplayPos = frame.DisplayPos;
    data.DisplaySize = frame.DisplaySize;
    data.FramebufferScale = frame.FramebufferScale;
    data.AddDrawList(&list);
    gl::drawToLayer(backdrop.layer);
    ImGui_ImplOpenGL3_RenderDrawData(&data);
    gl::drawToWindow();
}

} // namespace

bool backdropReady(LayerPainter paint, float width, float height, SDL_Window* window) {
    if (!backdrop.enabled || backdrop.refused || !window) return false;
    backdrop.asked = paint;
    backdrop.askedSize = ImVec2(width, height);
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window, &w, &h);
    backdrop.given = holds(paint, backdrop.askedSize, w, h);
    return backdrop.given;
}

bool backdropCoversFrame() {
    return backdrop.given;
}

void turnOver(const ImDrawList*, const ImDrawCmd*) {
    gl::turnProjectionOver();
}

void copyBackdrop(const ImDrawList*, const ImDrawCmd* cmd) {
    if (!backdrop.layer.framebuffer) return;
    // The kept frame lies the same way up as the layer and tells the box it draws.
    if (intoKeptFrame())
        gl::copyLayerRegion(backdrop.layer, int(cmd->ClipRect.x), int(cmd->ClipRect.y),
                            int(cmd->ClipRect.z), int(cmd->ClipRect.w));
    else
        gl::copyLayerToWindow(backdrop.layer);
    ++backdrop.copies;
}

bool copyBackdropInto(const gl::Layer& canvas, const std::vector<gl::PixelBox>& boxes) {
    if (!backdrop.layer.framebuffer || !gl::copyLayerRegions(backdrop.layer, canvas, boxes))
        return false;
    ++backdrop.copies;
    return true;
}

uint64_t backdropCopies() {
    return backdrop.copies;
}

bool backdropHeld() {
    return backdrop.layer.framebuffer != 0;
}

void setBackdropTarget(const FrameTarget& to) {
    target = to;
}

bool makeBackdrop(const ImDrawData& frame, int w, int h) {
    const LayerPainter paint = backdrop.asked;
    backdrop.asked = nullptr;
    backdrop.given = false;
    // While the window is being sized every frame has a new size: wait for one to hold.
    const bool steady = w == backdrop.lastWidth && h == backdrop.lastHeight;
    backdrop.lastWidth = w;
    backdrop.lastHeight = h;
    if (!paint || !backdrop.enabled || backdrop.refused || !steady) return false;
    if (holds(paint, backdrop.askedSize, w, h)) return false;
    if (!sameSize(backdrop.askedSize, frame.DisplaySize) || !atlasReady()) return false;
    gl::destroyLayer(backdrop.layer);
    backdrop.painter = paint;
    backdrop.size = backdrop.askedSize;
    // Copied into the kept frame sample by sample (copyBackdropInto), which takes a texture.
    if (!gl::createLayer(backdrop.layer, w, h, target.samples, false, intoKeptFrame()) &&
        !gl::createLayer(backdrop.layer, w, h, target.samples)) {
        backdrop.refused = true;
        return false;
    }
    paintLayer(frame);
    // One copy into the back buffer, which the next frame clears (or into the kept frame, which is
    // then drawn whole): a driver that cannot copy the layer says so here, before any frame
    // counts on it.
    const bool intoKept = intoKeptFrame() && target.buffer && target.buffer->framebuffer;
    if (intoKept) {
        gl::drawToCanvas(*target.buffer);
        gl::copyLayerRegion(backdrop.layer, 0, 0, w, h);
        gl::drawToWindow();
    } else {
        gl::copyLayerToWindow(backdrop.layer);
    }
    if (!gl::noErrors()) {
        gl::destroyLayer(backdrop.layer);
        backdrop.refused = true;
    }
    return intoKept;
}

void setBackdropEnabled(bool on) {
    backdrop.enabled = on;
}

void freeBackdrop() {
    gl::destroyLayer(backdrop.layer);
}

void releaseBackdrop() {
    gl::destroyLayer(backdrop.layer);
    backdrop = {};
}

} // namespace render

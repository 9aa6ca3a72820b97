// The kept frame. Sections: state · regions · drawing · presenting
#include "render/canvas.h"

#include "plat/present.h"
#include "render/backdrop.h"
#include "render/gl_calls.h"

#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace render {

// --- state ---------------------------------------------------------------------------------------

namespace {

// A frame whose changes cover more than this share of the window, or lie in more places, is
// drawn whole: one pass costs less than many.
const double kMostArea = 0.6;
const size_t kMostBoxes = 64; // and at most 254 for the stencil's numbers
const int kSamples = 4;

using Box = gl::PixelBox;

struct Canvas {
    bool wanted = false, regions = false;
    SDL_Window* window = nullptr;
    gl::Layer buffer;
    FrameDamage damage;
    std::vector<Region> changed;
    std::vector<Box> drawn; // by the last drawCanvas, to show
    bool whole = false;     // drawn whole: shown whole
    bool swap = false;      // shown by a swap of the whole back buffer, not by regions
    // The size the window's buffer is known to have, 0 x 0 when unknown. Mesa's software GLX takes
    // the window's size from the X server at the first drawing after a swap, which may be a size
    // the window had before or after the one this process last heard of; it copies a region with
    // the size it took, and the server refuses a region that reaches past that image. So a region
    // is shown only where the buffer was seen to have the frame's size since the last swap.
    int knownWidth = 0, knownHeight = 0;
    std::vector<ImDrawList*> lists;
    std::vector<std::pair<ImDrawList*, ImDrawList*>> lent; // a pool list and the frame's list
    uint64_t partFrames = 0;                               // kept across windows, for tests
    uint64_t regionPresents = 0;                           // the same
};
Canvas state;

// After a swap, or when the window draws without the kept frame (and so swaps).
void forgetWindowSize() {
    state.knownWidth = state.knownHeight = 0;
}

} // namespace

bool canvasWanted() {
    return plat::regionPresentsLikely();
}

void openCanvas(SDL_Window* window) {
    state.window = window;
    state.wanted = true;
    state.regions = plat::openRegionPresents(window);
    forgetWindowSize();
    setBackdropTarget({kSamples, &state.buffer});
}

bool canvasOn() {
    return state.wanted;
}

void forgetCanvas() {
    state.damage.forget();
}

void freeCanvas() {
    gl::destroyLayer(state.buffer);
    state.damage.forget();
}

void releaseCanvas() {
    freeCanvas();
    gl::releaseResolve();
    for (ImDrawList* l : state.lists)
        IM_DELETE(l);
    const uint64_t parts = state.partFrames, regions = state.regionPresents;
    state = {};
    state.partFrames = parts;
    state.regionPresents = regions;
    setBackdropTarget({});
}

uint64_t canvasPartFrames() {
    return state.partFrames;
}

uint64_t canvasRegionPresents() {
    return state.regionPresents;
}

bool canvasHeld() {
    return state.buffer.framebuffer != 0;
}

void listChangedIn(const ImDrawList* list, const std::vector<Region>& regions) {
    if (state.wanted) state.damage.listChangedIn(list, regions);
}

// --- regions -------------------------------------------------------------------------------------

namespace {

bool overlap(const Box& a, const Box& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

Box joined(const Box& a, const Box& b) {
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

long long areaOf(const Box& b) {
    return (long long)(b.x1 - b.x0) * (b.y1 - b.y0);
}

// Whole pixels around each region, a pixel to spare for antialiased edges and sample positions.
// Boxes that overlap are joined where the joined box costs no more than the two; the rest overlap,
// and each pixel is drawn by the last of its boxes only (see cutFrame).
std::vector<Box> boxesOf(const std::vector<Region>& regions, int w, int h) {
    std::vector<Box> boxes;
    for (const Region& r : regions) {
        Box b{std::max(0, int(std::floor(r.x0)) - 1), std::max(0, int(std::floor(r.y0)) - 1),
              std::min(w, int(std::ceil(r.x1)) + 1), std::min(h, int(std::ceil(r.y1)) + 1)};
        if (b.x0 < b.x1 && b.y0 < b.y1) boxes.push_back(b);
    }
    for (bool again = true; again;) {
        again = false;
        for (size_t i = 0; i < boxes.size() && !again; ++i)
            for (size_t j = i + 1; j < boxes.size() && !again; ++j) {
                const Box both = joined(boxes[i], boxes[j]);
                if (overlap(boxes[i], boxes[j]) &&
                    areaOf(both) <= areaOf(boxes[i]) + areaOf(boxes[j])) {
                    boxes[i] = both;
                    boxes.erase(boxes.begin() + long(j));
                    again = true;
                }
            }
    }
    return boxes;
}

double area(const std::vector<Box>& boxes) {
    double a = 0;
    for (const Box& b : boxes)
        a += double(b.x1 - b.x0) * double(b.y1 - b.y0);
    return a;
}

// The pixels a command's clip rectangle lets through in the window, worked out as Dear ImGui's
// OpenGL back end sets its scissor box (whose rows count from the bottom), so that a region keeps
// exactly the pixels of the whole frame.
Box scissorOf(const ImVec4& clip, int fbHeight) {
    const float x0 = clip.x, y0 = clip.y, x1 = clip.z, y1 = clip.w;
    if (x1 <= x0 || y1 <= y0) return {0, 0, 0, 0};
    const int gx = int(x0), gy = int(float(fbHeight) - y1), gw = int(x1 - x0), gh = int(y1 - y0);
    return {gx, fbHeight - gy - gh, gx + gw, fbHeight - gy};
}

} // namespace

// --- drawing -------------------------------------------------------------------------------------

namespace {

// A command's clip rectangle that makes the back end's scissor box the pixels of b in the kept
// frame, whose rows run top-down.
ImVec4 topDownClip(const Box& b, int fbHeight) {
    return ImVec4(float(b.x0), float(fbHeight - b.y1), float(b.x1), float(fbHeight - b.y0));
}

void pushCallback(ImDrawList& out, ImDrawCallback fn, const ImDrawCmd* like, ImVec4 clip) {
    ImDrawCmd cmd;
    if (like) cmd = *like;
    cmd.UserCallback = fn;
    cmd.ClipRect = clip;
    cmd.ElemCount = 0;
    cmd.IdxOffset = unsigned(out.IdxBuffer.Size);
    out.CmdBuffer.push_back(cmd);
}

// The command's triangles that reach b, as a command of out clipped to b.
void pushPart(ImDrawList& out, const ImDrawList& in, const ImDrawCmd& cmd, const Box& b,
              int fbHeight, bool everything) {
    ImDrawCmd part = cmd;
    part.ClipRect = topDownClip(b, fbHeight);
    part.IdxOffset = unsigned(out.IdxBuffer.Size);
    const ImDrawIdx* idx = in.IdxBuffer.Data + cmd.IdxOffset;
    if (everything) {
        const int at = out.IdxBuffer.Size;
        out.IdxBuffer.resize(at + int(cmd.ElemCount));
        std::copy_n(idx, cmd.ElemCount, out.IdxBuffer.Data + at);
    } else {
        const ImDrawVert* vtx = in.VtxBuffer.Data + cmd.VtxOffset;
        // A pixel to spare: the rasteriser rounds corners to its own grid.
        const float x0 = float(b.x0) - 1, y0 = float(b.y0) - 1, x1 = float(b.x1) + 1,
                    y1 = float(b.y1) + 1;
        for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
            const ImVec2 &p = vtx[idx[i]].pos, &q = vtx[idx[i + 1]].pos, &r = vtx[idx[i + 2]].pos;
            if (std::max({p.x, q.x, r.x}) < x0 || std::min({p.x, q.x, r.x}) > x1 ||
                std::max({p.y, q.y, r.y}) < y0 || std::min({p.y, q.y, r.y}) > y1)
                continue;
            out.IdxBuffer.push_back(idx[i]);
            out.IdxBuffer.push_back(idx[i + 1]);
            out.IdxBuffer.push_back(idx[i + 2]);
        }
    }
    part.ElemCount = unsigned(out.IdxBuffer.Size) - part.IdxOffset;
    if (part.ElemCount) out.CmdBuffer.push_back(part);
}

// The still layer into every box of the frame (state.drawn, while it is drawn): raw, at once,
// where it can be, else copied box by box.
void copyIntoBoxes(const ImDrawList* list, const ImDrawCmd* cmd) {
    if (copyBackdropInto(state.buffer, state.drawn)) return;
    ImDrawCmd box = *cmd;
    for (const Box& b : state.drawn) {
        box.ClipRect = ImVec4(float(b.x0), float(b.y0), float(b.x1), float(b.y1));
        copyBackdrop(list, &box);
    }
}

void clearBox(const ImDrawList*, const ImDrawCmd* cmd) {
    gl::clearFrameRegion(int(cmd->ClipRect.x), int(cmd->ClipRect.y), int(cmd->ClipRect.z),
                         int(cmd->ClipRect.w));
}

void markBoxes(const ImDrawList*, const ImDrawCmd* cmd) {
    gl::markBoxes(cmd->UserCallbackData != nullptr);
}

void markBox(const ImDrawList*, const ImDrawCmd* cmd) {
    gl::markBox(int(reinterpret_cast<intptr_t>(cmd->UserCallbackData)));
}

void drawInsideBox(const ImDrawList*, const ImDrawCmd* cmd) {
    gl::drawInsideBox(int(reinterpret_cast<intptr_t>(cmd->UserCallbackData)));
}

void drawInsideBoxes(const ImDrawList*, const ImDrawCmd*) {
    gl::drawInsideBoxes();
}

void endBoxes(const ImDrawList*, const ImDrawCmd*) {
    gl::endBoxes();
}

// A rectangle of colour over b, drawn through the whole window's scissor box.
void pushRect(ImDrawList& out, const Box& b, ImU32 colour, int fbWidth, int fbHeight) {
    ImDrawCmd cmd;
    cmd.ClipRect = topDownClip({0, 0, fbWidth, fbHeight}, fbHeight);
    cmd.TexRef = ImGui::GetIO().Fonts->TexRef;
    cmd.VtxOffset = 0;
    cmd.IdxOffset = unsigned(out.IdxBuffer.Size);
    cmd.ElemCount = 6;
    const ImVec2 uv = ImGui::GetDrawListSharedData()->TexUvWhitePixel;
    const ImDrawIdx at = ImDrawIdx(out.VtxBuffer.Size);
    const float x0 = float(b.x0), y0 = float(b.y0), x1 = float(b.x1), y1 = float(b.y1);
    for (const ImVec2& p : {ImVec2(x0, y0), ImVec2(x1, y0), ImVec2(x1, y1), ImVec2(x0, y1)})
        out.VtxBuffer.push_back({p, uv, colour});
    for (int i : {0, 1, 2, 0, 2, 3})
        out.IdxBuffer.push_back(ImDrawIdx(at + i));
    out.CmdBuffer.push_back(cmd);
}

void pushNumbered(ImDrawList& out, ImDrawCallback fn, int n, ImVec4 clip) {
    pushCallback(out, fn, nullptr, clip);
    out.CmdBuffer.back().UserCallbackData = reinterpret_cast<void*>(intptr_t(n));
}

// The list's commands cut to box b, into out; commands that call skip are left out. After a
// reset of the render state, restore is called again.
// The kept frame is drawn with the window's orientation (clip control's upper-left origin), for
// which Dear ImGui's back end turns its projection over after each reset; turned back (turnOver),
// every vertex goes through the same arithmetic as in the window, and lands on the same samples.
void cutList(const ImDrawList& in, const Box& b, int fbHeight, bool everything, ImDrawList& out,
             ImDrawCallback skip, const ImDrawCmd* restore) {
    const ImVec4 box(float(b.x0), float(b.y0), float(b.x1), float(b.y1));
    for (const ImDrawCmd& cmd : in.CmdBuffer) {
        if (skip && cmd.UserCallback == skip) continue;
        if (cmd.UserCallback == ImDrawCallback_ResetRenderState) {
            pushCallback(out, cmd.UserCallback, &cmd, cmd.ClipRect);
            pushCallback(out, turnOver, nullptr, box);
            if (restore) {
                pushCallback(out, drawInsideBoxes, nullptr, box);
                out.CmdBuffer.push_back(*restore);
            }
        } else if (cmd.UserCallback) {
            pushCallback(out, cmd.UserCallback, &cmd, box); // told its box, rows top-down
        } else {
            const Box clip = scissorOf(cmd.ClipRect, fbHeight);
            const Box cut{std::max(b.x0, clip.x0), std::max(b.y0, clip.y0), std::min(b.x1, clip.x1),
                          std::min(b.y1, clip.y1)};
            if (cut.x0 < cut.x1 && cut.y0 < cut.y1)
                pushPart(out, in, cmd, cut, fbHeight, everything);
        }
    }
}

struct Cutter {
    ImDrawData& out;
    size_t used = 0;

    // The next list of the pool, emptied; the first one turns the projection over.
    ImDrawList& next(const Box& b) {
        if (used == state.lists.size())
            state.lists.push_back(IM_NEW(ImDrawList)(ImGui::GetDrawListSharedData()));
        ImDrawList& l = *state.lists[used];
        l.CmdBuffer.resize(0);
        l.IdxBuffer.resize(0);
        l.VtxBuffer.resize(0);
        if (used == 0)
            pushCallback(l, turnOver, nullptr,
                         ImVec4(float(b.x0), float(b.y0), float(b.x1), float(b.y1)));
        return l;
    }
    // Adds l, drawing from the vertices of from (or its own), unless it has nothing to draw: then
    // it is not even uploaded. from's vertices are lent to l, not copied, until giveBack.
    void add(ImDrawList& l, ImDrawList* from) {
        if (l.CmdBuffer.empty()) return;
        if (from) {
            l.VtxBuffer.swap(from->VtxBuffer);
            state.lent.emplace_back(&l, from);
        }
        // Not AddDrawList: its checks are for lists written through ImDrawList's own calls.
        out.CmdLists.push_back(&l);
        out.CmdListsCount++;
        out.TotalVtxCount += l.VtxBuffer.Size;
        out.TotalIdxCount += l.IdxBuffer.Size;
        ++used;
    }
};

// A box's part of every list, in order; the still layer's copy left out, when copied before.
void cutBox(Cutter& cutter, const ImDrawData& data, const Box& b, int fbHeight, bool everything,
            bool layerCopied, const ImDrawCmd* restore) {
    for (int n = 0; n < data.CmdListsCount; ++n) {
        ImDrawList& l = cutter.next(b);
        cutList(*data.CmdLists[n], b, fbHeight, everything, l, layerCopied ? copyBackdrop : nullptr,
                restore);
        cutter.add(l, data.CmdLists[n]);
    }
}

// The frame's lists get their vertices back.
void giveBack() {
    for (auto& [pool, list] : state.lent)
        pool->VtxBuffer.swap(list->VtxBuffer);
    state.lent.clear();
}

bool copiesLayer(const ImDrawData& data) {
    for (const ImDrawList* l : data.CmdLists)
        for (const ImDrawCmd& cmd : l->CmdBuffer)
            if (cmd.UserCallback == copyBackdrop) return true;
    return false;
}

// The frame again, only inside the boxes. Each box is numbered in the stencil buffer first, a later
// box over an earlier one; then each box gets every list's commands with their own scissor boxes
// cut to it (and a pixel past its right and bottom edges, where the scissor test lets a command
// reach into it from outside), and the stencil test keeps every sample that is not its own as it
// was. A whole frame is drawn as is.
void cutFrame(const ImDrawData& data, const std::vector<Box>& boxes, int fbWidth, int fbHeight,
              bool clearFirst, ImDrawData& out) {
    const Box whole{0, 0, fbWidth, fbHeight};
    const ImVec4 all(0, 0, float(fbWidth), float(fbHeight));
    Cutter cutter{out};
    if (boxes.size() == 1 && boxes[0].x0 == 0 && boxes[0].y0 == 0 && boxes[0].x1 == fbWidth &&
        boxes[0].y1 == fbHeight) {
        ImDrawList& first = cutter.next(whole);
        if (clearFirst) pushCallback(first, clearBox, nullptr, all);
        cutter.add(first, nullptr);
        cutBox(cutter, data, whole, fbHeight, true, false, nullptr);
        return;
    }
    // The still layer first, into every box, before anything is drawn: llvmpipe then copies at
    // once, with no drawing to finish first. (Copied box by box through the scissor test instead,
    // it reaches half the samples of the pixels left of and below each box, which are either
    // another box's, getting the same layer, or no box's, which this frame does not show.)
    const bool layer = copiesLayer(data);
    ImDrawList& marks = cutter.next(whole);
    if (layer) pushCallback(marks, copyIntoBoxes, nullptr, all);
    // A sample outside every box may still bear a box's number from an earlier frame and take
    // that box's draws. Where only the boxes are shown, such a pixel is not shown until a later
    // frame draws it again from the start, so the whole stencil buffer need not be cleared (a fair
    // share of a frame's drawing); where the whole kept frame is shown, it must be.
    pushNumbered(marks, markBoxes, state.regions ? 0 : 1, all);
    for (size_t i = 0; i < boxes.size(); ++i) {
        pushNumbered(marks, markBox, int(i + 1), all);
        pushRect(marks, boxes[i], IM_COL32_WHITE, fbWidth, fbHeight);
    }
    pushCallback(marks, drawInsideBoxes, nullptr, all);
    // Every box starts from the frame's first colour where no layer covers it.
    for (size_t i = 0; clearFirst && i < boxes.size(); ++i) {
        pushNumbered(marks, drawInsideBox, int(i + 1), all);
        pushRect(marks, boxes[i], IM_COL32(1, 3, 10, 255), fbWidth, fbHeight);
    }
    cutter.add(marks, nullptr);
    // A list's part of every box in one list, so that its vertices are sent once: the boxes own
    // separate samples, so only the order within a box matters.
    for (int n = 0; n < data.CmdListsCount; ++n) {
        ImDrawList& in = *data.CmdLists[n];
        ImDrawList& l = cutter.next(whole);
        for (size_t i = 0; i < boxes.size(); ++i) {
            const Box& b = boxes[i];
            const size_t before = size_t(l.CmdBuffer.Size);
            pushNumbered(l, drawInsideBox, int(i + 1), all);
            const ImDrawCmd restore = l.CmdBuffer.back();
            const Box reach{b.x0, b.y0, std::min(fbWidth, b.x1 + 1), std::min(fbHeight, b.y1 + 1)};
            cutList(in, reach, fbHeight, false, l, layer ? copyBackdrop : nullptr, &restore);
            if (size_t(l.CmdBuffer.Size) == before + 1) l.CmdBuffer.pop_back(); // nothing in b
        }
        cutter.add(l, &in);
    }
    ImDrawList& tail = cutter.next(whole);
    pushCallback(tail, endBoxes, nullptr, all);
    cutter.add(tail, nullptr);
}

void resolve(const std::vector<Box>& boxes) {
    if (gl::beginResolve(state.buffer)) {
        for (const Box& b : boxes)
            gl::resolveRegion(b);
        gl::endResolve();
    } else {
        for (const Box& b : boxes)
            gl::resolveCanvasRegion(state.buffer, b.x0, b.y0, b.x1, b.y1);
    }
}

} // namespace

bool drawCanvas(const ImDrawData& data, int w, int h, bool whole, bool clearFirst, bool swap) {
    state.swap = swap || !state.regions || plat::regionPresentsRefused();
    // Boxes are window pixels, the same as Dear ImGui's units only at a scale of 1 from the
    // origin, which is all X11 gives. Anything else is drawn into the window.
    if (data.FramebufferScale.x != 1 || data.FramebufferScale.y != 1 || data.DisplayPos.x != 0 ||
        data.DisplayPos.y != 0) {
        forgetWindowSize();
        return false;
    }
    // A minimised window may have no pixels: nothing to draw or show. The kept frame stays, and
    // the next frame is drawn whole, since this one's changes were not drawn.
    if (w <= 0 || h <= 0) {
        state.drawn.clear();
        state.damage.skip();
        state.damage.forget();
        return true;
    }
    const bool fits =
        state.buffer.framebuffer && state.buffer.width == w && state.buffer.height == h;
    if (!fits) {
        gl::destroyLayer(state.buffer);
        state.damage.forget();
        // Its colours a texture where they can be, for the resolve by a draw of our own.
        if (!gl::createLayer(state.buffer, w, h, kSamples, true, true) &&
            !gl::createLayer(state.buffer, w, h, kSamples, true)) {
            state.wanted = false;
            forgetWindowSize();
            setBackdropTarget({});
            return false;
        }
    }
    // A swap asked for may come with nothing new to draw: drawn whole, the frame still reaches
    // the back buffer.
    if (whole || swap) state.damage.forget();
    const bool onlyChanges = state.damage.take(data, state.changed);
    std::vector<Box> boxes = onlyChanges ? boxesOf(state.changed, w, h) : std::vector<Box>();
    state.whole = !onlyChanges || boxes.size() > kMostBoxes ||
                  area(boxes) > kMostArea * double(w) * double(h);
    if (state.whole)
        boxes = {{0, 0, w, h}};
    else
        ++state.partFrames;
    state.drawn = boxes;
    if (boxes.empty()) return true;
    ImDrawData cut;
    cut.Valid = true;
    cut.DisplayPos = data.DisplayPos;
    cut.DisplaySize = data.DisplaySize;
    cut.FramebufferScale = data.FramebufferScale;
    cut.Textures = data.Textures;
    cutFrame(data, boxes, w, h, clearFirst, cut);
    gl::drawToCanvas(state.buffer);
    gl::drawTopDown(true);
    ImGui_ImplOpenGL3_RenderDrawData(&cut);
    giveBack();
    gl::drawTopDown(false);
    // A swap shows the whole back buffer and loses it: resolve it all. So is a frame whose window
    // buffer was not seen to have its size: the screen may hold a picture of another size.
    const bool sizeUnknown = !state.swap && (state.knownWidth != w || state.knownHeight != h);
    if (state.swap || sizeUnknown) boxes = {{0, 0, w, h}};
    resolve(boxes);
    // Asked after the resolve, once the driver has taken the size it draws this frame at.
    if (sizeUnknown) {
        if (gl::windowBufferIs(w, h)) {
            state.knownWidth = w;
            state.knownHeight = h;
        } else {
            state.swap = true;
        }
    }
    if (state.swap || sizeUnknown) state.drawn = boxes;
    return true;
}

void skipCanvas() {
    state.damage.skip();
}

// --- presenting ----------------------------------------------------------------------------------

void presentCanvas() {
    if (state.swap) {
        SDL_GL_SwapWindow(state.window);
        forgetWindowSize();
        return;
    }
    const int h = state.buffer.height;
    for (const Box& b : state.drawn)
        plat::presentRegion(b.x0, h - b.y1, b.x1 - b.x0, b.y1 - b.y0);
    state.regionPresents += !state.drawn.empty();
}

} // namespace render

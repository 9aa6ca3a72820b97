// The background: grid colours · bar geometry · drawing (gradient mesh, bars, scan lines, the still
// layers kept).
#include "ui/background.h"

#include "plat/window.h"
#include "render/backdrop.h"
#include "render/canvas.h"
#include "ui/desktop.h"
#include "ui/frame.h"
#include "ui/widgets.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace ui {

// --- grid colours --------------------------------------------------------------------------------

Rgb8 backgroundGridColour(int r, int j) {
    const double u = double(j) / 48.0, v = double(r) / 30.0;
    const double d1 = std::sqrt(std::pow((u - 0.5) / 0.62, 2) + std::pow((v - 1.02) / 1.05, 2));
    const double d2 = std::sqrt(4 * (u - 0.5) * (u - 0.5) + 4 * (v - 0.5) * (v - 0.5));
    double R, G, B;
    if (d1 < 0.55) {
        const double t = d1 / 0.55;
        R = 20 - 15 * t;
        G = 50 - 39 * t;
        B = 143 - 105 * t;
    } else {
        const double t = std::min((d1 - 0.55) / 0.45, 1.0);
        R = 5 - 4 * t;
        G = 11 - 8 * t;
        B = 38 - 28 * t;
    }
    const double k = std::clamp((d2 / 1.414 - 0.45) / 0.55, 0.0, 1.0);
    const double f = 1 - 0.65 * k * k * (3 - 2 * k);
    return {uint8_t(R * f), uint8_t(G * f), uint8_t(B * f)};
}

// --- bar geometry --------------------------------------------------------------------------------

namespace {

// A bar's own random number, 0 to 1.
float barHash(int i) {
    const float hs = std::sin(12.9898f * float(i)) * 43758.546875f;
    return hs - std::floor(hs);
}

// A bar's height as a share of the window's, before its slow swell of up to 7 %.
double barShare(int i, float h) {
    const double x01 = (i + 0.5) / 15.0;
    return (1 - 1.2 * std::fabs(x01 - 0.5)) * 0.22 * (0.55 + 0.45 * h) + 0.08;
}

} // namespace

BarGeometry backgroundBar(int i, double time, bool motion, float W, float H) {
    const double t1 = motion ? 0.35 * time : 0.0, t2 = motion ? 0.5 * time : 0.0;
    const float h = barHash(i);
    const double s1 = std::sin(1.7 * i + t1), s2 = std::sin(2.3 * i + t2);
    const double x01 = (i + 0.5) / 15.0;
    const double w = (0.018 + 0.01 * h) * W;
    const double cx = (x01 + (h - 0.5) * 0.02) * W;
    const double hb = barShare(i, h) * H * (1 + 0.07 * s1);
    const double top = H - hb;
    BarGeometry bar;
    bar.pulse = float(0.85 + 0.15 * s2);
    bar.glowLeft = float(cx - w / 2);
    bar.glowRight = float(cx + w / 2);
    bar.glowTop = float(top);
    bar.x0 = std::floor(bar.glowLeft);
    bar.w = std::floor(float(w));
    bar.top = std::floor(float(top));
    bar.hb = std::floor(float(hb));
    return bar;
}

int scanLineCount(float height) {
    const int h = int(height);
    return h <= 0 ? 0 : (h + 2) / 3;
}

float barGlowReach(float scale) {
    return 3.5f * 9.0f * scale; // the outermost of drawBar's three glows
}

float barsHighestRow(float H, float scale) {
    double highest = H;
    for (int i = 0; i < kBackgroundBars; ++i)
        highest = std::min(highest, H - barShare(i, barHash(i)) * H * 1.07);
    // Two pixels to spare: a filled shape's antialiased fringe reaches half a pixel further out,
    // and the bar's own numbers are rounded to float.
    return std::max(0.0f, std::floor(float(highest) - barGlowReach(scale)) - 2);
}

int firstScanLineFrom(float row) {
    return row <= 0 ? 0 : int(std::ceil(row / 3));
}

// --- drawing -------------------------------------------------------------------------------------

namespace {

const int kCells = (kBackgroundRows - 1) * (kBackgroundColumns - 1);
const int kIndices = kCells * 6;                            // 8640
const int kVertices = kBackgroundRows * kBackgroundColumns; // 1519

const std::array<ImU32, kVertices>& gridColours() {
    static const std::array<ImU32, kVertices> colours = [] {
        std::array<ImU32, kVertices> c{};
        for (int r = 0; r < kBackgroundRows; ++r)
            for (int j = 0; j < kBackgroundColumns; ++j) {
                Rgb8 v = backgroundGridColour(r, j);
                c[size_t(r * kBackgroundColumns + j)] = IM_COL32(v.r, v.g, v.b, 255);
            }
        return c;
    }();
    return colours;
}

void drawGradient(ImDrawList* dl, float W, float H) {
    const std::array<ImU32, kVertices>& colours = gridColours();
    dl->PrimReserve(kIndices, kVertices);
    const unsigned base = dl->_VtxCurrentIdx;
    const ImVec2 uv = dl->_Data->TexUvWhitePixel;
    for (int r = 0; r < kBackgroundRows; ++r)
        for (int j = 0; j < kBackgroundColumns; ++j)
            dl->PrimWriteVtx(ImVec2(float(j) * W / 48.0f, float(r) * H / 30.0f), uv,
                             colours[size_t(r * kBackgroundColumns + j)]);
    for (int r = 0; r < kBackgroundRows - 1; ++r)
        for (int j = 0; j < kBackgroundColumns - 1; ++j) {
            const unsigned n = base + unsigned(r * kBackgroundColumns + j);
            dl->PrimWriteIdx(ImDrawIdx(n));
            dl->PrimWriteIdx(ImDrawIdx(n + 1));
            dl->PrimWriteIdx(ImDrawIdx(n + 50));
            dl->PrimWriteIdx(ImDrawIdx(n));
            dl->PrimWriteIdx(ImDrawIdx(n + 50));
            dl->PrimWriteIdx(ImDrawIdx(n + 49));
        }
}

// What a bar draws besides its place: its glows' roundings and colours, and its body's three.
struct BarLook {
    float rounding[3];
    ImU32 glow[3], top, bottom, edge;
    bool sameGlows(const BarLook& o) const {
        return std::equal(rounding, rounding + 3, o.rounding) && std::equal(glow, glow + 3, o.glow);
    }
    bool sameBody(const BarLook& o) const {
        return top == o.top && bottom == o.bottom && edge == o.edge;
    }
};

float glowReach(int k) {
    return 3.5f * float(k * k) * uiScale; // k = 3: barGlowReach
}

ImVec2 glowMin(const BarGeometry& b, int k) {
    return ImVec2(b.glowLeft - glowReach(k), b.glowTop - glowReach(k));
}

ImVec2 glowMax(const BarGeometry& b, int k, float H) {
    return ImVec2(b.glowRight + glowReach(k), H);
}

BarLook barLook(const BarGeometry& b, float H) {
    BarLook look;
    for (int k = 3; k >= 1; --k) {
        const ImVec2 min = glowMin(b, k), max = glowMax(b, k, H);
        look.rounding[k - 1] = 0.15f * std::min(max.x - min.x, max.y - min.y);
        look.glow[k - 1] = withAlpha(0x4F74FF, 0.03f * b.pulse / float(k));
    }
    look.top = withAlpha(0x6F8DFF, 0.26f * b.pulse);
    look.bottom = withAlpha(0x14328F, 0.06f * b.pulse);
    look.edge = withAlpha(0xC9DBFF, 0.35f * b.pulse);
    return look;
}

// A glow's straight sides are cut at fixed rows below its top corners: the first whole pixel below
// them, then the first multiple of 4, 16, 64 and 256 pixels, down to its bottom corners. As the
// top glides, the pieces below the second cut stay the same triangles. One long side would not:
// the shading of its antialiased fringe is worked out from both its ends, and its last bit follows
// the side's length, which changes a faint pixel by one level now and then far below the top. The
// piece between the first two cuts changes too: Dear ImGui's normal at a corner comes from the
// lengths of both pieces that meet there, to the last bit.
const float kCutSteps[] = {1, 4, 16, 64, 256};
const int kMostCuts = int(std::size(kCutSteps));

int sideCuts(float top, float bottom, float* cuts) {
    int n = 0;
    float at = top;
    for (float step : kCutSteps) {
        const float next = (std::floor(at / step) + 1) * step;
        if (next >= bottom - 0.5f) break; // the bottom corner's own end stays below every cut
        cuts[n++] = at = next;
    }
    return n;
}

// The rows where glow k's sides run straight: below its top corners and above its bottom ones.
void glowSides(const BarGeometry& b, int k, float H, float rounding, float& top, float& bottom) {
    top = glowMin(b, k).y + rounding;
    bottom = H - rounding;
}

// Dear ImGui's rounded rectangle (AddRectFilled) with its two sides cut at the rows of sideCuts:
// the same outline, filled and antialiased by the same call.
void drawGlow(ImDrawList* dl, const BarGeometry& b, int k, float H, ImU32 colour, float rounding) {
    if ((colour & IM_COL32_A_MASK) == 0) return;
    float top = 0, bottom = 0, cuts[kMostCuts];
    glowSides(b, k, H, rounding, top, bottom);
    const int n = sideCuts(top, bottom, cuts);
    ImVector<ImVec2>& path = dl->_Path;
    dl->PathRect(glowMin(b, k), glowMax(b, k, H), rounding);
    // Four corners of as many points each, clockwise from the top left one: the right side runs
    // down from the end of the second to the start of the third, the left one up from the last
    // point to the first.
    IM_ASSERT(path.Size % 4 == 0);
    const int rightEnd = path.Size / 2;
    const float right = path[rightEnd].x, left = path[path.Size - 1].x;
    for (int i = n - 1; i >= 0; --i)
        path.insert(path.begin() + rightEnd, ImVec2(right, cuts[i]));
    for (int i = n - 1; i >= 0; --i)
        dl->PathLineTo(ImVec2(left, cuts[i]));
    // Joined from the top down, every triangle that changes as the top glides lies above the first
    // cut the two frames share.
    fillPathJoined(dl, colour, true);
}

void drawBar(ImDrawList* dl, const BarGeometry& b, float H) {
    const BarLook look = barLook(b, H);
    for (int k = 3; k >= 1; --k)
        drawGlow(dl, b, k, H, look.glow[k - 1], look.rounding[k - 1]);
    dl->AddRectFilledMultiColor(ImVec2(b.x0, b.top), ImVec2(b.x0 + b.w, b.top + b.hb), look.top,
                                look.top, look.bottom, look.bottom);
    dl->AddRectFilled(ImVec2(b.x0, b.top), ImVec2(b.x0 + b.w, b.top + std::floor(2 * uiScale)),
                      look.edge);
}

// The scan lines from..to-1 are plain rectangles, the same as AddRectFilled makes, reserved at
// once.
void drawScanLines(ImDrawList* dl, float W, int from, int to) {
    if (to <= from) return;
    const ImU32 line = IM_COL32(255, 255, 255, 5);
    dl->PrimReserve((to - from) * 6, (to - from) * 4);
    for (int n = from; n < to; ++n) {
        const float y = float(3 * n);
        dl->PrimRect(ImVec2(0, y), ImVec2(W, y + 1), line);
    }
}

int firstLiveScanLine(float H) {
    return std::min(firstScanLineFrom(barsHighestRow(H, uiScale)), scanLineCount(H));
}

void paintStillLayers(ImDrawList& dl, float W, float H) {
    drawGradient(&dl, W, H);
    drawScanLines(&dl, W, 0, firstLiveScanLine(H));
}

// Where the bars changed since the last frame. The glows and the body change apart: the pulse
// steps the body's colours several times a second and the glows' faint ones seldom, and the
// snapped body moves by whole pixels while the glows glide.
struct LastBars {
    std::array<BarGeometry, kBackgroundBars> bars{};
    float W = 0, H = 0, scale = 0;
    bool kept = false, valid = false;
};

// The body's two rectangles lie on whole pixels and have no antialiased fringe: they cover
// exactly these pixels.
render::Region bodyOf(const BarGeometry& b) {
    const float edge = std::floor(2 * uiScale);
    return {b.x0, b.top, b.x0 + b.w, b.top + std::max(b.hb, edge)};
}

// The highest row from which glow k is drawn the same in both frames (H when none is): the cut
// below the highest one from which both frames cut its sides alike.
float sameBelow(const BarGeometry& was, const BarGeometry& now, int k, float H, float rounding) {
    float top = 0, bottom = 0, a[kMostCuts], b[kMostCuts];
    glowSides(was, k, H, rounding, top, bottom);
    int i = sideCuts(top, bottom, a) - 1;
    glowSides(now, k, H, rounding, top, bottom);
    int j = sideCuts(top, bottom, b) - 1;
    float same = H, below = H;
    for (; i >= 0 && j >= 0 && a[i] == b[j]; --i, --j) {
        same = below;
        below = a[i];
    }
    return same;
}

void barChanges(const BarGeometry& was, const BarGeometry& now, float H,
                std::vector<render::Region>& out) {
    if (std::memcmp(&was, &now, sizeof was) == 0) return;
    const BarLook a = barLook(was, H), b = barLook(now, H);
    const float reach = barGlowReach(uiScale) + 2;
    render::Region r{std::min(was.glowLeft, now.glowLeft) - reach,
                     std::min(was.glowTop, now.glowTop) - reach,
                     std::max(was.glowRight, now.glowRight) + reach, H};
    const bool sameGlows =
        a.sameGlows(b) && was.glowLeft == now.glowLeft && was.glowRight == now.glowRight;
    if (!sameGlows) {
        out.push_back(r); // the body lies inside
        return;
    }
    // A glow whose top moved changed down to where both frames cut its sides alike (see
    // drawGlow): from there down they are the same triangles.
    if (was.glowTop != now.glowTop) {
        float lowest = -1e9f;
        for (int k = 1; k <= 3; ++k)
            lowest = std::max(lowest, sameBelow(was, now, k, H, b.rounding[k - 1]));
        r.y1 = std::min(H, lowest + 2);
        out.push_back(r);
    }
    const bool sameBody = a.sameBody(b) && was.x0 == now.x0 && was.w == now.w &&
                          was.top == now.top && was.hb == now.hb;
    if (!sameBody) {
        const render::Region p = bodyOf(was), q = bodyOf(now);
        out.push_back({std::min(p.x0, q.x0), std::min(p.y0, q.y0), std::max(p.x1, q.x1),
                       std::max(p.y1, q.y1)});
    }
}

std::vector<render::Region> changes;

void reportChanges(ImDrawList* dl, const std::array<BarGeometry, kBackgroundBars>& bars, float W,
                   float H, bool kept) {
    static LastBars last;
    const bool comparable =
        last.valid && last.W == W && last.H == H && last.scale == uiScale && last.kept == kept;
    changes.clear();
    if (comparable) {
        for (int i = 0; i < kBackgroundBars; ++i)
            barChanges(last.bars[size_t(i)], bars[size_t(i)], H, changes);
        render::listChangedIn(dl, changes);
    }
    last = {bars, W, H, uiScale, kept, true};
}

} // namespace

void drawBackground(double time, bool motion) {
    const WindowSize size = windowSize();
    const float W = float(size.width), H = float(size.height);
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    // The gradient and the scan lines above the bars stay the same while the size does: copied
    // from a layer drawn once when there is one. The lines among the bars are drawn over them.
    const bool kept = render::backdropReady(paintStillLayers, W, H, mainWindow);
    if (kept)
        dl->AddCallback(render::copyBackdrop, nullptr);
    else
        drawGradient(dl, W, H);
    std::array<BarGeometry, kBackgroundBars> bars;
    for (int i = 0; i < kBackgroundBars; ++i) {
        bars[size_t(i)] = backgroundBar(i, time, motion, W, H);
        drawBar(dl, bars[size_t(i)], H);
    }
    drawScanLines(dl, W, kept ? firstLiveScanLine(H) : 0, scanLineCount(H));
    // Only the bars move, and only the background list holds them.
    reportChanges(dl, bars, W, H, kept);
}

const std::vector<render::Region>& backgroundChanges() {
    return changes;
}

} // namespace ui

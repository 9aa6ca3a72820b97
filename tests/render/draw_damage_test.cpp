// Where a frame differs from the one before: lists of plain rectangles, changed in the ways the
// interface changes them (a shape moves, a text grows by a glyph and shifts what follows, a window
// appears), and the regions said to have changed must cover every change and leave the untouched
// shapes out.
#include "render/draw_damage.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

struct Rect {
    float x0, y0, x1, y1;
};

// A frame of one or more lists, each a row of filled rectangles.
class Frame {
public:
    explicit Frame(const std::vector<std::vector<Rect>>& lists) {
        data_.Valid = true;
        data_.DisplaySize = ImVec2(800, 600);
        data_.FramebufferScale = ImVec2(1, 1);
        for (const std::vector<Rect>& rects : lists) {
            lists_.push_back(std::make_unique<ImDrawList>(ImGui::GetDrawListSharedData()));
            ImDrawList& l = *lists_.back();
            l._ResetForNewFrame();
            l.PushClipRect(ImVec2(0, 0), ImVec2(800, 600));
            l.PushTexture(ImGui::GetIO().Fonts->TexRef);
            for (const Rect& r : rects)
                l.AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1),
                                IM_COL32(200, 100, 50, 255));
            data_.AddDrawList(&l);
        }
    }
    const ImDrawData& data() const { return data_; }
    const ImDrawList* list(int n) const { return lists_[size_t(n)].get(); }

private:
    ImDrawData data_;
    std::vector<std::unique_ptr<ImDrawList>> lists_;
};

bool covered(const std::vector<render::Region>& regions, const Rect& r) {
    for (const render::Region& g : regions)
        if (g.x0 <= r.x0 && g.y0 <= r.y0 && g.x1 >= r.x1 && g.y1 >= r.y1) return true;
    return false;
}

bool touched(const std::vector<render::Region>& regions, const Rect& r) {
    for (const render::Region& g : regions)
        if (g.x0 < r.x1 && r.x0 < g.x1 && g.y0 < r.y1 && r.y0 < g.y1) return true;
    return false;
}

class DrawDamage : public ::testing::Test {
protected:
    void SetUp() override { ImGui::CreateContext(); }
    void TearDown() override { ImGui::DestroyContext(); }
};

const Rect a{10, 10, 60, 40}, b{100, 10, 150, 40}, c{200, 10, 250, 40}, e{300, 10, 350, 40},
    f{400, 10, 450, 40}, d{300, 300, 350, 340};

struct Case {
    const char* name;
    std::vector<std::vector<Rect>> before, after;
    bool drawnInPart;
    std::vector<Rect> changed, untouched;
};

TEST_F(DrawDamage, CoversEveryChangeAndLeavesTheRestOut) {
    const Rect bMoved{110, 12, 160, 42}, inserted{100, 100, 140, 120}, dMoved{305, 300, 355, 340};
    const std::vector<Case> cases = {
        {"nothing changed", {{a, b, c, d}}, {{a, b, c, d}}, true, {}, {a, b, c, d}},
        {"one shape moved", {{a, b, c, d}}, {{a, bMoved, c, d}}, true, {b, bMoved}, {a, c, d}},
        // A text that grows by a glyph shifts every later vertex: what follows must still be
        // found unchanged (here four shapes, eight triangles), and a later change still found.
        {"a shape more, and a later one moved",
         {{a, b, c, e, f, d}},
         {{a, inserted, b, c, e, f, dMoved}},
         true,
         {inserted, d, dMoved},
         {a, b, c, e, f}},
        {"a shape less", {{a, b, c, e, f, d}}, {{a, c, e, f, d}}, true, {b}, {a, c, e, f, d}},
        {"another list", {{a, b}}, {{a, b}, {d}}, false, {}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        render::FrameDamage damage;
        std::vector<render::Region> regions;
        const Frame before(k.before), after(k.after);
        EXPECT_FALSE(damage.take(before.data(), regions)) << "the first frame is drawn whole";
        EXPECT_EQ(damage.take(after.data(), regions), k.drawnInPart);
        if (!k.drawnInPart) continue;
        for (const Rect& r : k.changed)
            EXPECT_TRUE(covered(regions, r)) << r.x0 << "," << r.y0;
        for (const Rect& r : k.untouched)
            EXPECT_FALSE(touched(regions, r)) << r.x0 << "," << r.y0;
    }
}

// A list whose drawer says where it changed is taken at its word, for that frame only.
TEST_F(DrawDamage, AListItsDrawerSpeaksForIsNotCompared) {
    render::FrameDamage damage;
    std::vector<render::Region> regions;
    const Frame first({{a, b}}), second({{a, b, c}}), third({{a, b, c, d}});
    damage.take(first.data(), regions);
    damage.listChangedIn(second.list(0), {{0, 500, 10, 510}});
    ASSERT_TRUE(damage.take(second.data(), regions));
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].y0, 500);
    ASSERT_TRUE(damage.take(third.data(), regions));
    EXPECT_TRUE(covered(regions, d)) << "compared again the next frame";
}

} // namespace

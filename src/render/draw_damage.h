// Where a frame differs from the one before it: the regions of the window that must be drawn
// again when the last frame is kept. Lists are compared triangle by triangle, unless whoever drew
// a list said where it changed.
#pragma once

#include <cstdint>
#include <vector>

struct ImDrawData;
struct ImDrawList;

namespace render {

// A rectangle of the window in Dear ImGui's units, rows top-down: x0 <= x < x1, y0 <= y < y1.
struct Region {
    float x0, y0, x1, y1;
};

class FrameDamage {
public:
    // Takes the frame and fills regions with the places where its picture may differ from the
    // frame taken before. False when it must be drawn whole: nothing taken before, another size,
    // other lists, or textures changing.
    bool take(const ImDrawData& data, std::vector<Region>& regions);
    // For a frame that is not taken: what was said of its lists is dropped.
    void skip() { told_.clear(); }
    // The next frame is drawn whole.
    void forget() { valid_ = false; }
    // For this frame only: list changed since the last frame only inside regions, as its drawer
    // knows, so it is not compared.
    void listChangedIn(const ImDrawList* list, const std::vector<Region>& regions);

    // What a list holds, as kept from the frame before.
    struct Command {
        float clip[4];
        uint64_t texture;
        unsigned vtxOffset, idxOffset, count;
        void* callback;
        void* callbackData;
    };
    // Dear ImGui's vertex, field for field.
    struct Vertex {
        float x, y, u, v;
        uint32_t colour;
    };
    // A triangle of a list with its command, or a callback (no corners).
    struct Triangle {
        const Command* cmd;
        const Vertex* v[3];
        bool operator==(const Triangle& o) const;
        Region where() const;
    };

private:
    struct List {
        std::vector<Vertex> vtx;
        std::vector<unsigned> idx; // whatever ImDrawIdx is
        std::vector<Command> cmds;
    };
    struct Told {
        const ImDrawList* list;
        std::vector<Region> regions;
    };
    static void store(const ImDrawList& from, List& to);
    static void flatten(const List& l, std::vector<Triangle>& out);
    void compare(const List& was, const List& now, std::vector<Region>& out);

    std::vector<List> last_;
    std::vector<Triangle> before_, after_; // reused from list to list
    std::vector<Told> told_;
    float size_[4] = {};
    bool valid_ = false;
};

} // namespace render

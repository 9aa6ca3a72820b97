#include "render/draw_damage.h"

#include "render/draw_snapshot.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

namespace render {

namespace {

static_assert(sizeof(ImDrawVert) == 20, "Dear ImGui's vertex is position, uv and colour");

// Two regions become one where that draws no more than a few pixels besides theirs: a draw call
// for every changed glyph would cost more than the pixels. Regions far apart, or that join into a
// much larger one (the tops of neighbouring bars at different heights), stay apart.
const float kSpare = 64;

float areaOf(const Region& r) {
    return (r.x1 - r.x0) * (r.y1 - r.y0);
}

Region unite(Region a, Region b) {
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// Beyond this many regions a frame is drawn whole anyway: later ones join the last, which keeps
// adding a list that changed everywhere, triangle by triangle, from taking long.
const size_t kMostRegions = 64;

// Adds r to out, joined with a region where that is cheap (see kSpare).
void add(std::vector<Region>& out, Region r) {
    if (r.x1 <= r.x0 || r.y1 <= r.y0) return;
    if (out.size() >= kMostRegions) {
        out.back() = unite(out.back(), r);
        return;
    }
    for (Region& o : out) {
        const Region both = unite(o, r);
        if (areaOf(both) <= areaOf(o) + areaOf(r) + kSpare) {
            o = both;
            return;
        }
    }
    out.push_back(r);
}

Region clipTo(Region r, const float* clip) {
    return {std::max(r.x0, clip[0]), std::max(r.y0, clip[1]), std::min(r.x1, clip[2]),
            std::min(r.y1, clip[3])};
}

template <class V> Region bounds(const V* a, const V* b, const V* c) {
    return {std::min({a->x, b->x, c->x}), std::min({a->y, b->y, c->y}),
            std::max({a->x, b->x, c->x}), std::max({a->y, b->y, c->y})};
}

} // namespace

void FrameDamage::store(const ImDrawList& from, List& to) {
    to.vtx.resize(size_t(from.VtxBuffer.Size));
    if (!to.vtx.empty())
        std::memcpy(to.vtx.data(), from.VtxBuffer.Data, to.vtx.size() * sizeof(Vertex));
    to.idx.assign(from.IdxBuffer.begin(), from.IdxBuffer.end());
    to.cmds.clear();
    for (const ImDrawCmd& c : from.CmdBuffer) {
        const ImTextureRef& tex = c.TexRef;
        to.cmds.push_back({{c.ClipRect.x, c.ClipRect.y, c.ClipRect.z, c.ClipRect.w},
                           uint64_t(tex._TexData ? tex._TexData->TexID : tex._TexID),
                           c.VtxOffset,
                           c.IdxOffset,
                           c.ElemCount,
                           reinterpret_cast<void*>(c.UserCallback),
                           c.UserCallbackData});
    }
}

// A list flattened: its triangles in drawing order, each with its command, and its callbacks.
void FrameDamage::flatten(const List& l, std::vector<Triangle>& out) {
    out.clear();
    for (const Command& c : l.cmds) {
        if (c.callback) {
            out.push_back({&c, {nullptr, nullptr, nullptr}});
            continue;
        }
        const Vertex* v = l.vtx.data() + c.vtxOffset;
        for (unsigned i = 0; i + 2 < c.count; i += 3) {
            const unsigned* t = &l.idx[c.idxOffset + i];
            out.push_back({&c, {&v[t[0]], &v[t[1]], &v[t[2]]}});
        }
    }
}

namespace {

bool sameCommand(const FrameDamage::Command& a, const FrameDamage::Command& b) {
    return std::memcmp(a.clip, b.clip, sizeof a.clip) == 0 && a.texture == b.texture &&
           a.callback == b.callback && a.callbackData == b.callbackData;
}

} // namespace

bool FrameDamage::Triangle::operator==(const Triangle& o) const {
    if (!sameCommand(*cmd, *o.cmd)) return false;
    for (int k = 0; k < 3; ++k)
        if (v[k] != o.v[k] && (!v[k] || !o.v[k] || std::memcmp(v[k], o.v[k], sizeof(Vertex)) != 0))
            return false;
    return true;
}

Region FrameDamage::Triangle::where() const {
    const float* c = cmd->clip;
    if (!v[0]) return {c[0], c[1], c[2], c[3]}; // a callback may draw anywhere it may clip
    return clipTo(bounds(v[0], v[1], v[2]), c);
}

// The triangles that differ, where they were and where they are. Both lists are walked in drawing
// order: the same start, then, when the new list is longer or shorter (a text of another length),
// the changed run up to where the two agree again for a while, then triangle by triangle.
void FrameDamage::compare(const List& was, const List& now, std::vector<Region>& out) {
    flatten(was, before_);
    flatten(now, after_);
    const std::vector<Triangle>&a = before_, &b = after_;
    const long long na = (long long)a.size(), nb = (long long)b.size(), delta = nb - na;
    long long p = 0;
    while (p < na && p < nb && a[size_t(p)] == b[size_t(p)])
        ++p;
    long long k = p; // in the new list; its match in the old one is k - delta
    if (delta != 0) {
        const long long kRun = 8;
        long long found = nb;
        for (long long at = std::max(p, p + delta); at < nb && found == nb; ++at) {
            long long r = 0;
            while (r < kRun && at + r < nb && a[size_t(at + r - delta)] == b[size_t(at + r)])
                ++r;
            if (r == kRun || at + r == nb) found = at;
        }
        for (long long i = p; i < found; ++i)
            add(out, b[size_t(i)].where());
        for (long long i = p; i < std::min(na, found - delta); ++i)
            add(out, a[size_t(i)].where());
        k = found;
    }
    for (; k < nb; ++k) {
        const Triangle &x = b[size_t(k)], &y = a[size_t(k - delta)];
        if (!(x == y)) add(out, unite(x.where(), y.where()));
    }
}

void FrameDamage::listChangedIn(const ImDrawList* list, const std::vector<Region>& regions) {
    for (Told& t : told_)
        if (t.list == list) {
            t.regions = regions;
            return;
        }
    told_.push_back({list, regions});
}

bool FrameDamage::take(const ImDrawData& data, std::vector<Region>& regions) {
    regions.clear();
    const float size[4] = {data.DisplayPos.x, data.DisplayPos.y, data.DisplaySize.x,
                           data.DisplaySize.y};
    bool whole = !valid_ || std::memcmp(size, size_, sizeof size) != 0 ||
                 last_.size() != size_t(data.CmdListsCount) || texturesPending(data);
    std::memcpy(size_, size, sizeof size);
    last_.resize(size_t(data.CmdListsCount));
    List now;
    for (int i = 0; i < data.CmdListsCount; ++i) {
        const ImDrawList* list = data.CmdLists[i];
        store(*list, now);
        if (!whole) {
            auto told = std::find_if(told_.begin(), told_.end(),
                                     [&](const Told& t) { return t.list == list; });
            if (told != told_.end())
                for (const Region& r : told->regions)
                    add(regions, r);
            else
                compare(last_[size_t(i)], now, regions);
        }
        last_[size_t(i)].vtx.swap(now.vtx);
        last_[size_t(i)].idx.swap(now.idx);
        last_[size_t(i)].cmds.swap(now.cmds);
    }
    told_.clear();
    valid_ = true;
    return !whole;
}

} // namespace render

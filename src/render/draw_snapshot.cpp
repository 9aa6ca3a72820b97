/*
 * Builds, in one byte buffer, everything a frame's picture depends on: the window's pixel size,
 * the display rectangle and scale, and each list's vertex and index bytes and commands. Each call
 * compares that buffer with the one built by the call before.
 */
#include "render/draw_snapshot.h"

#include <imgui.h>

#include <cstring>

namespace render {

namespace {

// Skips memcpy when size is zero, as an empty list's Data may be null.
void put(std::vector<uint8_t>& out, const void* data, size_t size) {
    const size_t at = out.size();
    out.resize(at + size);
    if (size) std::memcpy(out.data() + at, data, size);
}

template <typename T> void put(std::vector<uint8_t>& out, const T& value) {
    put(out, &value, sizeof value);
}

// Field by field: the padding inside a command would make equal frames compare unequal.
void putCommand(std::vector<uint8_t>& out, const ImDrawCmd& cmd) {
    put(out, cmd.ClipRect);
    const ImTextureRef& tex = cmd.TexRef;
    // The texture data's address and its ID are both kept, so a command pointing at other texture
    // data counts as changed even with an equal ID.
    put(out, tex._TexData);
    put(out, tex._TexData ? tex._TexData->TexID : tex._TexID);
    put(out, cmd.VtxOffset);
    put(out, cmd.IdxOffset);
    put(out, cmd.ElemCount);
    put(out, cmd.UserCallback);
    put(out, cmd.UserCallbackData);
}

} // namespace

bool texturesPending(const ImDrawData& data) {
    if (!data.Textures) return false;
    for (const ImTextureData* tex : *data.Textures)
        if (tex->Status != ImTextureStatus_OK) return true;
    return false;
}

bool DrawSnapshot::sameAsLast(const ImDrawData& data, int width, int height) {
    next_.clear();
    put(next_, width);
    put(next_, height);
    put(next_, data.DisplayPos);
    put(next_, data.DisplaySize);
    put(next_, data.FramebufferScale);
    put(next_, data.CmdListsCount);
    for (const ImDrawList* list : data.CmdLists) {
        // Sizes go before the bytes, so the same bytes split another way between lists or buffers
        // do not compare equal.
        put(next_, list->VtxBuffer.Size);
        put(next_, list->IdxBuffer.Size);
        put(next_, list->CmdBuffer.Size);
        put(next_, list->VtxBuffer.Data, size_t(list->VtxBuffer.size_in_bytes()));
        put(next_, list->IdxBuffer.Data, size_t(list->IdxBuffer.size_in_bytes()));
        for (const ImDrawCmd& cmd : list->CmdBuffer)
            putCommand(next_, cmd);
    }
    // last_ is empty before the first call and after forget(), so that frame always counts as
    // changed.
    const bool same = !last_.empty() && next_ == last_ && !texturesPending(data);
    // Swapping keeps both buffers' capacity, so later frames need no new allocation.
    last_.swap(next_);
    return same;
}

} // namespace render

// The few OpenGL calls made outside Dear ImGui.
#include "render/gl_calls.h"

#include "render/gl_names.h"
#include "render/png.h"

#include <SDL3/SDL_video.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace render::gl {

namespace {

using namespace names;
const GLenum kColorBufferBit = 0x4000;
const GLenum kBack = 0x0405;
const GLenum kPackAlignment = 0x0D05;
const GLenum kRgba = 0x1908;
const GLenum kUnsignedByte = 0x1401;
const GLenum kFloat = 0x1406;
void (*glClearColor_)(GLfloat, GLfloat, GLfloat, GLfloat) = nullptr;
void (*glClear_)(GLbitfield) = nullptr;
void (*glViewport_)(GLint, GLint, GLsizei, GLsizei) = nullptr;
void (*glReadPixels_)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*) = nullptr;
void (*glPixelStorei_)(GLenum, GLint) = nullptr;
void (*glReadBuffer_)(GLenum) = nullptr;

// Offscreen layers.
const GLenum kReadFramebuffer = 0x8CA8;
const GLenum kReadFramebufferBinding = 0x8CAA;
const GLenum kDrawFramebuffer = 0x8CA9;
const GLenum kRenderbuffer = 0x8D41;
const GLenum kColorAttachment0 = 0x8CE0;
const GLenum kFramebufferComplete = 0x8CD5;
const GLenum kRgba8 = 0x8058;
const GLenum kSamples = 0x80A9;
const GLenum kStencilIndex8 = 0x8D48, kStencilAttachment = 0x8D20;
const GLenum kStencilBufferBit = 0x0400, kAlways = 0x0207, kEqual = 0x0202, kKeep = 0x1E00,
             kReplace = 0x1E01;
const GLenum kNearest = 0x2600;
void (*glGenFramebuffers_)(GLsizei, GLuint*) = nullptr;
void (*glDeleteFramebuffers_)(GLsizei, const GLuint*) = nullptr;
void (*glBindFramebuffer_)(GLenum, GLuint) = nullptr;
GLenum (*glCheckFramebufferStatus_)(GLenum) = nullptr;
void (*glGenRenderbuffers_)(GLsizei, GLuint*) = nullptr;
void (*glDeleteRenderbuffers_)(GLsizei, const GLuint*) = nullptr;
void (*glBindRenderbuffer_)(GLenum, GLuint) = nullptr;
void (*glRenderbufferStorageMultisample_)(GLenum, GLsizei, GLenum, GLsizei, GLsizei) = nullptr;
void (*glFramebufferRenderbuffer_)(GLenum, GLenum, GLenum, GLuint) = nullptr;
void (*glBlitFramebuffer_)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield,
                           GLenum) = nullptr;
void (*glGetIntegerv_)(GLenum, GLint*) = nullptr;
GLenum (*glGetError_)() = nullptr;
void (*glEnable_)(GLenum) = nullptr;
void (*glDisable_)(GLenum) = nullptr;
GLboolean (*glIsEnabled_)(GLenum) = nullptr;
GLint (*glGetUniformLocation_)(GLuint, const char*) = nullptr;
void (*glGetUniformfv_)(GLuint, GLint, GLfloat*) = nullptr;
void (*glUniformMatrix4fv_)(GLint, GLsizei, GLboolean, const GLfloat*) = nullptr;
void (*glScissor_)(GLint, GLint, GLsizei, GLsizei) = nullptr;
void (*glClipControl_)(GLenum, GLenum) = nullptr;
void (*glStencilFunc_)(GLenum, GLint, GLuint) = nullptr;
void (*glStencilOp_)(GLenum, GLenum, GLenum) = nullptr;
void (*glStencilMask_)(GLuint) = nullptr;
void (*glClearStencil_)(GLint) = nullptr;
void (*glColorMask_)(GLboolean, GLboolean, GLboolean, GLboolean) = nullptr;
void (*glGenTextures_)(GLsizei, GLuint*) = nullptr;
void (*glDeleteTextures_)(GLsizei, const GLuint*) = nullptr;
void (*glBindTexture_)(GLenum, GLuint) = nullptr;
void (*glTexImage2DMultisample_)(GLenum, GLsizei, GLenum, GLsizei, GLsizei, GLboolean) = nullptr;
void (*glFramebufferTexture2D_)(GLenum, GLenum, GLenum, GLuint, GLint) = nullptr;
void (*glCopyImageSubData_)(GLuint, GLenum, GLint, GLint, GLint, GLint, GLuint, GLenum, GLint,
                            GLint, GLint, GLint, GLsizei, GLsizei, GLsizei) = nullptr;
const GLenum kLowerLeft = 0x8CA1, kUpperLeft = 0x8CA2, kNegativeOneToOne = 0x935E;
bool haveLayers = false, haveTextures = false;

// Each lookup is written as lookUp(...) && all, not all && lookUp(...), so every entry point is
// still looked up after one fails; short-circuiting would leave the later pointers null even when
// the driver has them.
bool loadLayers() {
    bool all = lookUp(glGenFramebuffers_, "glGenFramebuffers");
    all = lookUp(glDeleteFramebuffers_, "glDeleteFramebuffers") && all;
    all = lookUp(glBindFramebuffer_, "glBindFramebuffer") && all;
    all = lookUp(glCheckFramebufferStatus_, "glCheckFramebufferStatus") && all;
    all = lookUp(glGenRenderbuffers_, "glGenRenderbuffers") && all;
    all = lookUp(glDeleteRenderbuffers_, "glDeleteRenderbuffers") && all;
    all = lookUp(glBindRenderbuffer_, "glBindRenderbuffer") && all;
    all = lookUp(glRenderbufferStorageMultisample_, "glRenderbufferStorageMultisample") && all;
    all = lookUp(glFramebufferRenderbuffer_, "glFramebufferRenderbuffer") && all;
    all = lookUp(glBlitFramebuffer_, "glBlitFramebuffer") && all;
    all = lookUp(glGetIntegerv_, "glGetIntegerv") && all;
    all = lookUp(glGetError_, "glGetError") && all;
    all = lookUp(glEnable_, "glEnable") && all;
    all = lookUp(glDisable_, "glDisable") && all;
    all = lookUp(glIsEnabled_, "glIsEnabled") && all;
    all = lookUp(glGetUniformLocation_, "glGetUniformLocation") && all;
    all = lookUp(glGetUniformfv_, "glGetUniformfv") && all;
    all = lookUp(glUniformMatrix4fv_, "glUniformMatrix4fv") && all;
    all = lookUp(glScissor_, "glScissor") && all;
    all = lookUp(glStencilFunc_, "glStencilFunc") && all;
    all = lookUp(glStencilOp_, "glStencilOp") && all;
    all = lookUp(glStencilMask_, "glStencilMask") && all;
    all = lookUp(glClearStencil_, "glClearStencil") && all;
    all = lookUp(glColorMask_, "glColorMask") && all;
    return all;
}

} // namespace

bool load() {
    bool all = lookUp(glClearColor_, "glClearColor");
    all = lookUp(glClear_, "glClear") && all;
    all = lookUp(glViewport_, "glViewport") && all;
    all = lookUp(glReadPixels_, "glReadPixels") && all;
    all = lookUp(glPixelStorei_, "glPixelStorei") && all;
    all = lookUp(glReadBuffer_, "glReadBuffer") && all;
    // Layers need the six basic entry points as well as their own, so haveLayers is false when any
    // one of them is missing. The return value still reports only the basic six, as the header
    // promises.
    haveLayers = loadLayers() && all;
    // The multisample-texture entry points are tracked apart in haveTextures; createLayer refuses
    // sampled layers without them, while renderbuffer layers still work.
    haveTextures = lookUp(glGenTextures_, "glGenTextures");
    haveTextures = lookUp(glDeleteTextures_, "glDeleteTextures") && haveTextures;
    haveTextures = lookUp(glBindTexture_, "glBindTexture") && haveTextures;
    haveTextures = lookUp(glTexImage2DMultisample_, "glTexImage2DMultisample") && haveTextures;
    haveTextures = lookUp(glFramebufferTexture2D_, "glFramebufferTexture2D") && haveTextures;
    // Core in OpenGL 4.5; a 3.3 context has it only through the extension.
    if (SDL_GL_ExtensionSupported("GL_ARB_clip_control")) lookUp(glClipControl_, "glClipControl");
    // Clip control and raw image copies are looked up only when the context reports the extension.
    // Otherwise their pointers stay null, and canKeepFrames, drawTopDown and copyLayerRegions
    // answer false.
    if (SDL_GL_ExtensionSupported("GL_ARB_copy_image"))
        lookUp(glCopyImageSubData_, "glCopyImageSubData");
    return all;
}

// Each call is skipped when its entry point was not found, so this is harmless before or after a
// failed load; it then simply leaves the buffer as it was.
void clear(int w, int h, float r, float g, float b) {
    if (glViewport_) glViewport_(0, 0, w, h);
    if (glClearColor_) glClearColor_(r, g, b, 1);
    if (glClear_) glClear_(kColorBufferBit);
}

// The same colour as clearFrameRegion's; the two must stay equal or regions cleared in the kept
// frame would differ from whole cleared frames.
void clearFrame(int w, int h) {
    clear(w, h, 1 / 255.0f, 3 / 255.0f, 10 / 255.0f);
}

// The rows are first read in OpenGL's bottom-up order, then copied reversed. For example, w = 3
// and h = 2 give rows of 12 bytes: read row 1 becomes flipped row 0 and read row 0 becomes flipped
// row 1. A zero or negative size returns false before anything is read.
bool saveBackBuffer(const std::string& path, int w, int h) {
    if (!glReadPixels_ || w <= 0 || h <= 0) return false;
    size_t row = size_t(w) * 4;
    std::vector<unsigned char> read(row * size_t(h), 0), flipped(row * size_t(h), 0);
    if (glReadBuffer_) glReadBuffer_(kBack);
    // With a pack alignment of 1 the rows come back packed end to end, exactly row bytes apart,
    // which the flip loop's offsets assume.
    if (glPixelStorei_) glPixelStorei_(kPackAlignment, 1);
    glReadPixels_(0, 0, w, h, kRgba, kUnsignedByte, read.data());
    // OpenGL's rows run bottom-up, the file's top-down.
    for (int r = 0; r < h; ++r)
        std::copy_n(read.data() + size_t(h - 1 - r) * row, row, flipped.data() + size_t(r) * row);
    return writePng(path, flipped.data(), unsigned(w), unsigned(h), false);
}

bool windowBufferIs(int w, int h) {
    // A size that cannot be checked counts as matching, so callers carry on as if the buffer had
    // the size they expect.
    if (!glReadPixels_ || w <= 0 || h <= 0) return true;
    // The 2 x 2 pixels across the corner: OpenGL leaves those outside the buffer unwritten, and a
    // colour read as floats is never negative.
    float px[16];
    std::fill(std::begin(px), std::end(px), -1.0f);
    // Read framebuffer 0 is bound so that the window's own back buffer is read, not whatever layer
    // was bound for reading last.
    if (glBindFramebuffer_) glBindFramebuffer_(kReadFramebuffer, 0);
    if (glReadBuffer_) glReadBuffer_(kBack);
    if (glPixelStorei_) glPixelStorei_(kPackAlignment, 4);
    // The 2 x 2 block starts at the buffer's top-right pixel and runs bottom-up. px[0..3] is the
    // corner (w-1, h-1), px[4..7] the pixel to its right (w, h-1), and px[8..11] the one above
    // (w-1, h). The buffer is exactly w x h when the corner was written and both neighbours kept
    // their -1 fill.
    glReadPixels_(w - 1, h - 1, 2, 2, kRgba, kFloat, px);
    const bool corner = px[0] >= 0, right = px[4] >= 0, above = px[8] >= 0;
    return corner && !right && !above;
}

// --- offscreen layers ----------------------------------------------------------------------------

bool createLayer(Layer& layer, int w, int h, int samples, bool stencil, bool sampled) {
    if (!haveLayers || w <= 0 || h <= 0) return false;
    if (sampled && !haveTextures) return false;
    // The window's sample count is queried before the new framebuffer is bound, so it describes
    // the default framebuffer.
    if (samples < 0) glGetIntegerv_(kSamples, &samples); // of the window, bound outside layers
    glGenFramebuffers_(1, &layer.framebuffer);
    glBindFramebuffer_(kFramebuffer, layer.framebuffer);
    // A sampled layer holds its colours in a multisample texture that later draws and
    // glCopyImageSubData can use; otherwise a multisample renderbuffer holds them.
    if (sampled) {
        glGenTextures_(1, &layer.texture);
        glBindTexture_(kTexture2DMultisample, layer.texture);
        glTexImage2DMultisample_(kTexture2DMultisample, samples, kRgba8, w, h, 1);
        glBindTexture_(kTexture2DMultisample, 0);
        glFramebufferTexture2D_(kFramebuffer, kColorAttachment0, kTexture2DMultisample,
                                layer.texture, 0);
    } else {
        glGenRenderbuffers_(1, &layer.renderbuffer);
        glBindRenderbuffer_(kRenderbuffer, layer.renderbuffer);
        glRenderbufferStorageMultisample_(kRenderbuffer, samples, kRgba8, w, h);
        glBindRenderbuffer_(kRenderbuffer, 0);
        glFramebufferRenderbuffer_(kFramebuffer, kColorAttachment0, kRenderbuffer,
                                   layer.renderbuffer);
    }
    if (stencil) {
        glGenRenderbuffers_(1, &layer.stencil);
        glBindRenderbuffer_(kRenderbuffer, layer.stencil);
        glRenderbufferStorageMultisample_(kRenderbuffer, samples, kStencilIndex8, w, h);
        glBindRenderbuffer_(kRenderbuffer, 0);
        glFramebufferRenderbuffer_(kFramebuffer, kStencilAttachment, kRenderbuffer, layer.stencil);
    }
    const bool complete = glCheckFramebufferStatus_(kFramebuffer) == kFramebufferComplete;
    glBindFramebuffer_(kFramebuffer, 0);
    // The size and samples are stored even on failure, but destroyLayer then resets the whole
    // Layer to zeros, so a failed layer always reads as empty.
    layer.width = w;
    layer.height = h;
    layer.samples = samples;
    // glGetError_ is read once here, so an error left pending by earlier, unrelated calls also
    // makes this layer fail and be destroyed.
    if (complete && glGetError_() == 0) return true;
    destroyLayer(layer);
    return false;
}

// Only names that are non-zero are deleted, so a default or already destroyed Layer can be passed
// again without any call reaching the driver.
void destroyLayer(Layer& layer) {
    if (layer.framebuffer) glDeleteFramebuffers_(1, &layer.framebuffer);
    if (layer.renderbuffer) glDeleteRenderbuffers_(1, &layer.renderbuffer);
    if (layer.texture) glDeleteTextures_(1, &layer.texture);
    if (layer.stencil) glDeleteRenderbuffers_(1, &layer.stencil);
    layer = {};
}

void drawToLayer(const Layer& layer) {
    glBindFramebuffer_(kFramebuffer, layer.framebuffer);
    // Binding alone would keep the layer's old picture; the clear makes every layer start from the
    // frame colour, unlike drawToCanvas.
    clearFrame(layer.width, layer.height);
}

void drawToWindow() {
    glBindFramebuffer_(kFramebuffer, 0);
}

// It must run while the program whose ProjMtx should change is in use, and it returns silently
// when that program has no such uniform.
void turnProjectionOver() {
    GLint program = 0;
    glGetIntegerv_(kCurrentProgram, &program);
    const GLint at = glGetUniformLocation_(GLuint(program), "ProjMtx");
    if (at < 0) return;
    GLfloat m[16] = {};
    glGetUniformfv_(GLuint(program), at, m);
    // Column-major: y' = -(m[5] y + m[13]), exactly the matrix with top and bottom swapped.
    m[5] = -m[5];
    m[13] = -m[13];
    glUniformMatrix4fv_(at, 1, 0, m);
}

void copyLayerToWindow(const Layer& layer) {
    const bool scissor = glIsEnabled_(kScissorTest);
    GLint read = 0;
    glGetIntegerv_(kReadFramebufferBinding, &read);
    // The scissor test also cuts blits; it is turned off so the whole layer is copied, then turned
    // back on afterwards.
    if (scissor) glDisable_(kScissorTest);
    glBindFramebuffer_(kReadFramebuffer, layer.framebuffer);
    const int w = layer.width, h = layer.height;
    // The destination rectangle runs from row h down to row 0, which turns the layer over on the
    // way. Source and destination are the same size, so nearest filtering only moves samples.
    glBlitFramebuffer_(0, 0, w, h, 0, h, w, 0, kColorBufferBit, kNearest);
    glBindFramebuffer_(kReadFramebuffer, GLuint(read));
    if (scissor) glEnable_(kScissorTest);
}

void copyLayerRegion(const Layer& layer, int x0, int y0, int x1, int y1) {
    const bool scissor = glIsEnabled_(kScissorTest);
    GLint read = 0, box[4] = {};
    glGetIntegerv_(kReadFramebufferBinding, &read);
    glGetIntegerv_(kScissorBox, box);
    // The whole layer, cut by the scissor test: every sample goes exactly as in a whole copy.
    glEnable_(kScissorTest);
    // The scissor takes a width and height, not end points. For example, the region x 10..30, y
    // 20..25 becomes glScissor(10, 20, 20, 5).
    glScissor_(x0, y0, x1 - x0, y1 - y0);
    glBindFramebuffer_(kReadFramebuffer, layer.framebuffer);
    // Source and destination are the same rectangle with no flip, so the layer and the bound
    // framebuffer must share the same orientation.
    glBlitFramebuffer_(0, 0, layer.width, layer.height, 0, 0, layer.width, layer.height,
                       kColorBufferBit, kNearest);
    glBindFramebuffer_(kReadFramebuffer, GLuint(read));
    glScissor_(box[0], box[1], box[2], box[3]);
    if (!scissor) glDisable_(kScissorTest);
}

// Each box is copied at the same offset in both textures, one layer deep. An empty box list copies
// nothing and still returns true.
bool copyLayerRegions(const Layer& from, const Layer& to, const std::vector<PixelBox>& boxes) {
    if (!glCopyImageSubData_ || from.width != to.width || from.height != to.height ||
        from.samples != to.samples || !from.texture || !to.texture)
        return false;
    for (const PixelBox& b : boxes)
        glCopyImageSubData_(from.texture, kTexture2DMultisample, 0, b.x0, b.y0, 0, to.texture,
                            kTexture2DMultisample, 0, b.x0, b.y0, 0, b.x1 - b.x0, b.y1 - b.y0, 1);
    return true;
}

void drawToCanvas(const Layer& canvas) {
    // No clear happens here: the kept frame's last picture must survive so that only changed
    // regions are drawn again.
    glBindFramebuffer_(kFramebuffer, canvas.framebuffer);
}

bool canKeepFrames() {
    return haveLayers && glClipControl_;
}

std::string renderer() {
    using GetString = const unsigned char* (*)(GLenum);
    auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    // glGetString is looked up on each call rather than through load, so this also works before
    // load has run.
    const unsigned char* name = get ? get(0x1F01) : nullptr; // GL_RENDERER
    return name ? reinterpret_cast<const char*>(name) : "";
}

bool drawTopDown(bool on) {
    if (!glClipControl_) return false;
    // Only the origin changes; the depth convention stays OpenGL's default minus-one-to-one.
    glClipControl_(on ? kUpperLeft : kLowerLeft, kNegativeOneToOne);
    return true;
}

void clearFrameRegion(int x0, int y0, int x1, int y1) {
    const bool scissor = glIsEnabled_(kScissorTest);
    glEnable_(kScissorTest);
    // The rows are passed unchanged, so they must already be in the bound framebuffer's own row
    // order, as in the top-down kept frame.
    glScissor_(x0, y0, x1 - x0, y1 - y0);
    glClearColor_(1 / 255.0f, 3 / 255.0f, 10 / 255.0f, 1);
    glClear_(kColorBufferBit);
    if (!scissor) glDisable_(kScissorTest);
}

void resolveCanvasRegion(const Layer& canvas, int x0, int y0, int x1, int y1) {
    const bool scissor = glIsEnabled_(kScissorTest);
    GLint box[4] = {};
    glGetIntegerv_(kScissorBox, box);
    glBindFramebuffer_(kReadFramebuffer, canvas.framebuffer);
    glBindFramebuffer_(kDrawFramebuffer, 0);
    // The whole frame turned the right way up, cut by the scissor test to the region in the
    // window's rows: every pixel resolves exactly as in a whole resolve.
    const int w = canvas.width, h = canvas.height;
    glEnable_(kScissorTest);
    // The canvas's top-down rows become the window's bottom-up ones. For example, h = 100 and rows
    // 10..30 give a scissor at y = 70 with height 20, and the flipped blit writes picture rows
    // 10..29 there.
    glScissor_(x0, h - y1, x1 - x0, y1 - y0);
    glBlitFramebuffer_(0, 0, w, h, 0, h, w, 0, kColorBufferBit, kNearest);
    // This binds framebuffer 0 for both reading and drawing, so the previous read binding is not
    // restored, unlike in copyLayerToWindow.
    glBindFramebuffer_(kFramebuffer, 0);
    glScissor_(box[0], box[1], box[2], box[3]);
    if (!scissor) glDisable_(kScissorTest);
}

void markBoxes(bool clear) {
    // The stencil write mask must be fully open, or the clear and the later replacements would
    // leave bits unchanged.
    glStencilMask_(0xFF);
    if (clear) {
        const bool scissor = glIsEnabled_(kScissorTest);
        if (scissor) glDisable_(kScissorTest);
        // The scissor test is turned off only around the clear, so the stencil is cleared across
        // the whole buffer and not just the last scissor box.
        glClearStencil_(0);
        glClear_(kStencilBufferBit);
        if (scissor) glEnable_(kScissorTest);
    }
    glEnable_(kStencilTest);
    // A sample that passes both tests takes the reference value set by markBox, and colour writes
    // stay masked off, so these draws only mark the stencil.
    glStencilOp_(kKeep, kKeep, kReplace);
    glColorMask_(0, 0, 0, 0);
}

void markBox(int n) {
    // Every sample passes and takes n. With the 0xFF masks and an 8-bit stencil, only n's low
    // eight bits count.
    glStencilFunc_(kAlways, n, 0xFF);
}

void drawInsideBoxes() {
    glColorMask_(1, 1, 1, 1);
    // A write mask of 0 keeps the marks fixed while colours are drawn, so later draws in the same
    // frame still find every box's number.
    glStencilMask_(0);
    glStencilOp_(kKeep, kKeep, kKeep);
    glEnable_(kStencilTest);
}

void drawInsideBox(int n) {
    // Only samples whose stencil equals n pass, so this draw stays inside the box marked with that
    // number.
    glStencilFunc_(kEqual, n, 0xFF);
}

void endBoxes() {
    glColorMask_(1, 1, 1, 1);
    glStencilMask_(0xFF);
    glDisable_(kStencilTest);
}

bool noErrors() {
    bool none = true;
    // Each glGetError call returns and clears one pending flag. The cap of 16 bounds the loop, and
    // without glGetError the answer is always true.
    for (int i = 0; glGetError_ && i < 16; ++i) // each failed kind of call is flagged once
        if (glGetError_() != 0) none = false;
    return none;
}

} // namespace render::gl

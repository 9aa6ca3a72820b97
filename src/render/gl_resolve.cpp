// The kept frame resolved into the window by a draw of our own: one triangle over the viewport per
// region, cut by the scissor box, so that all regions take one batch of llvmpipe's drawing. (Each
// glBlitFramebuffer binds a framebuffer of its own, and llvmpipe then rasterises everything queued
// so far and waits for its threads: twice a region, about 40 times a frame.) Sections: entry
// points · program · resolving
#include "render/gl_calls.h"
#include "render/gl_names.h"

#include <cassert>

namespace render::gl {

// --- entry points --------------------------------------------------------------------------------

namespace {

using namespace names;

// Enumerants only this file needs; the ones shared with the other GL file come from names.
const GLenum kVertexShader = 0x8B31, kFragmentShader = 0x8B30, kCompileStatus = 0x8B81,
             kLinkStatus = 0x8B82;
const GLenum kTextureBinding2DMultisample = 0x9104, kActiveTexture = 0x84E0, kTexture0 = 0x84C0;
const GLenum kVertexArrayBinding = 0x85B5, kViewport = 0x0BA2;
const GLenum kBlend = 0x0BE2, kDepthTest = 0x0B71, kCullFace = 0x0B44;
const GLenum kTriangles = 0x0004;

// Every entry point the resolve uses, filled by loadCalls; when any one is null, canResolveByDraw
// reports false and none of them is called again until releaseResolve resets r.
struct Calls {
    GLuint (*createShader)(GLenum);
    void (*shaderSource)(GLuint, GLsizei, const GLchar* const*, const GLint*);
    void (*compileShader)(GLuint);
    void (*getShaderiv)(GLuint, GLenum, GLint*);
    void (*deleteShader)(GLuint);
    GLuint (*createProgram)();
    void (*attachShader)(GLuint, GLuint);
    void (*linkProgram)(GLuint);
    void (*getProgramiv)(GLuint, GLenum, GLint*);
    void (*deleteProgram)(GLuint);
    void (*useProgram)(GLuint);
    GLint (*getUniformLocation)(GLuint, const GLchar*);
    void (*uniform1i)(GLint, GLint);
    void (*genVertexArrays)(GLsizei, GLuint*);
    void (*bindVertexArray)(GLuint);
    void (*deleteVertexArrays)(GLsizei, const GLuint*);
    void (*activeTexture)(GLenum);
    void (*bindTexture)(GLenum, GLuint);
    void (*drawArrays)(GLenum, GLint, GLsizei);
    void (*getIntegerv)(GLenum, GLint*);
    GLboolean (*isEnabled)(GLenum);
    void (*enable)(GLenum);
    void (*disable)(GLenum);
    void (*bindFramebuffer)(GLenum, GLuint);
    void (*viewport)(GLint, GLint, GLsizei, GLsizei);
    void (*scissor)(GLint, GLint, GLsizei, GLsizei);
};

// Each line calls lookUp before reading all, so every entry point is still looked up after an
// earlier one failed. The result is true only when all 26 were found.
bool loadCalls(Calls& c) {
    bool all = lookUp(c.createShader, "glCreateShader");
    all = lookUp(c.shaderSource, "glShaderSource") && all;
    all = lookUp(c.compileShader, "glCompileShader") && all;
    all = lookUp(c.getShaderiv, "glGetShaderiv") && all;
    all = lookUp(c.deleteShader, "glDeleteShader") && all;
    all = lookUp(c.createProgram, "glCreateProgram") && all;
    all = lookUp(c.attachShader, "glAttachShader") && all;
    all = lookUp(c.linkProgram, "glLinkProgram") && all;
    all = lookUp(c.getProgramiv, "glGetProgramiv") && all;
    all = lookUp(c.deleteProgram, "glDeleteProgram") && all;
    all = lookUp(c.useProgram, "glUseProgram") && all;
    all = lookUp(c.getUniformLocation, "glGetUniformLocation") && all;
    all = lookUp(c.uniform1i, "glUniform1i") && all;
    all = lookUp(c.genVertexArrays, "glGenVertexArrays") && all;
    all = lookUp(c.bindVertexArray, "glBindVertexArray") && all;
    all = lookUp(c.deleteVertexArrays, "glDeleteVertexArrays") && all;
    all = lookUp(c.activeTexture, "glActiveTexture") && all;
    all = lookUp(c.bindTexture, "glBindTexture") && all;
    all = lookUp(c.drawArrays, "glDrawArrays") && all;
    all = lookUp(c.getIntegerv, "glGetIntegerv") && all;
    all = lookUp(c.isEnabled, "glIsEnabled") && all;
    all = lookUp(c.enable, "glEnable") && all;
    all = lookUp(c.disable, "glDisable") && all;
    all = lookUp(c.bindFramebuffer, "glBindFramebuffer") && all;
    all = lookUp(c.viewport, "glViewport") && all;
    all = lookUp(c.scissor, "glScissor") && all;
    return all;
}

// --- program -------------------------------------------------------------------------------------

// One triangle over the whole viewport, which the scissor box cuts to a region.
const char* const kVertexSource = R"(#version 330 core
void main() {
    gl_Position = vec4(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1), 0.0, 1.0);
}
)";

// The driver's own resolve (Mesa's blitter), operation for operation: the samples added one by one
// from the first, the sum multiplied by a quarter. The canvas's rows run top-down, the window's
// bottom-up.
const char* const kResolveSource = R"(#version 330 core
uniform sampler2DMS source;
uniform int lastRow;
out vec4 colour;
void main() {
    ivec2 at = ivec2(int(gl_FragCoord.x), lastRow - int(gl_FragCoord.y));
    vec4 sum = texelFetch(source, at, 0);
    sum += texelFetch(source, at, 1);
    sum += texelFetch(source, at, 2);
    sum += texelFetch(source, at, 3);
    colour = sum * 0.25;
}
)";

// The GL state that beginResolve changes, read before it changes it, so endResolve can put each
// piece back. texture is the multisample binding of unit 0, because it is read after the active
// unit was switched to unit 0.
struct Saved {
    GLint program = 0, vertexArray = 0, activeTexture = 0, texture = 0;
    GLint viewport[4] = {}, scissorBox[4] = {};
    bool blend = false, scissor = false, stencil = false, depth = false, cull = false;
};

// State for the whole module. tried and ready record the one attempt to load and link. lastRow
// holds the uniform's location, not a row. height is the canvas height of the resolve under way.
// active is true from beginResolve to endResolve.
struct Resolver {
    bool tried = false, ready = false;
    Calls c{};
    GLuint program = 0, vertexArray = 0;
    GLint lastRow = -1;
    int height = 0;
    Saved saved;
    bool active = false;
};
Resolver r;

// Returns the shader's name, or 0 after deleting it when compilation failed. 0 is never a shader
// name, so link can test the result as a truth value.
GLuint compiled(GLenum kind, const char* source) {
    const GLuint shader = r.c.createShader(kind);
    r.c.shaderSource(shader, 1, &source, nullptr);
    r.c.compileShader(shader);
    GLint ok = 0;
    r.c.getShaderiv(shader, kCompileStatus, &ok);
    if (ok) return shader;
    r.c.deleteShader(shader);
    return 0;
}

// False on any failure. After a failed link r.program is already set, and canResolveByDraw's call
// to release deletes it.
bool link() {
    const GLuint vs = compiled(kVertexShader, kVertexSource);
    // The fragment shader is compiled only when the vertex shader compiled, so a failure leaves at
    // most one shader to delete.
    const GLuint fs = vs ? compiled(kFragmentShader, kResolveSource) : 0;
    if (!fs) {
        if (vs) r.c.deleteShader(vs);
        return false;
    }
    r.program = r.c.createProgram();
    r.c.attachShader(r.program, vs);
    r.c.attachShader(r.program, fs);
    r.c.linkProgram(r.program);
    // Deleting the shaders right after linking only flags them; the program keeps them while they
    // are attached.
    r.c.deleteShader(vs);
    r.c.deleteShader(fs);
    GLint ok = 0;
    r.c.getProgramiv(r.program, kLinkStatus, &ok);
    // Locations are asked only of a linked program. -1 then covers both a failed link and a
    // uniform the compiler dropped, and either refuses the draw.
    const GLint source = ok ? r.c.getUniformLocation(r.program, "source") : -1;
    r.lastRow = ok ? r.c.getUniformLocation(r.program, "lastRow") : -1;
    if (source < 0 || r.lastRow < 0) return false;
    // The sampler is set once, to unit 0, which is where beginResolve binds the canvas each time.
    // The caller's current program is put back afterwards.
    GLint was = 0;
    r.c.getIntegerv(kCurrentProgram, &was);
    r.c.useProgram(r.program);
    r.c.uniform1i(source, 0);
    r.c.useProgram(GLuint(was));
    r.c.genVertexArrays(1, &r.vertexArray); // a core context draws nothing without one
    return true;
}

// Deletes what link made and resets every field, tried included. On a failed first attempt,
// canResolveByDraw sets tried again right after.
void release() {
    if (r.program) r.c.deleteProgram(r.program);
    if (r.vertexArray) r.c.deleteVertexArrays(1, &r.vertexArray);
    r = {};
}

void setEnabled(GLenum cap, bool on) {
    if (on)
        r.c.enable(cap);
    else
        r.c.disable(cap);
}

} // namespace

// --- resolving -----------------------------------------------------------------------------------

namespace {

// Loads the calls and makes the program once; false from then on where either failed.
bool canResolveByDraw() {
    // The first call decides for good. A failed load or link is not retried until releaseResolve
    // resets r.
    if (!r.tried) {
        const bool ready = loadCalls(r.c) && link();
        // release wipes r, the calls included, so the outcome is stored only after it.
        if (!ready) release();
        r.tried = true;
        r.ready = ready;
    }
    return r.ready;
}

} // namespace

// Only a 4-sample canvas qualifies, because the shader sums exactly four samples. A false result
// returns before any GL state is read or changed.
bool beginResolve(const Layer& canvas) {
    if (!canvas.texture || canvas.samples != 4 || !canResolveByDraw()) return false;
    assert(!r.active);
    // Each value is read before this function changes it. activeTexture switches to unit 0 before
    // the multisample binding is read, so the saved texture is the one that bindTexture below
    // replaces.
    Saved& s = r.saved;
    r.c.getIntegerv(kCurrentProgram, &s.program);
    r.c.getIntegerv(kVertexArrayBinding, &s.vertexArray);
    r.c.getIntegerv(kActiveTexture, &s.activeTexture);
    r.c.activeTexture(kTexture0);
    r.c.getIntegerv(kTextureBinding2DMultisample, &s.texture);
    r.c.getIntegerv(kViewport, s.viewport);
    r.c.getIntegerv(kScissorBox, s.scissorBox);
    s.blend = r.c.isEnabled(kBlend);
    s.scissor = r.c.isEnabled(kScissorTest);
    s.stencil = r.c.isEnabled(kStencilTest);
    s.depth = r.c.isEnabled(kDepthTest);
    s.cull = r.c.isEnabled(kCullFace);
    r.c.bindFramebuffer(kFramebuffer, 0); // left bound, as by resolveCanvasRegion
    // The viewport matches the canvas, so fragment coordinates are canvas pixels. With a canvas
    // 600 high, lastRow is 599, and the window's bottom row (y 0) fetches canvas row 599.
    r.c.viewport(0, 0, canvas.width, canvas.height);
    // Blending, stencil, depth and culling could alter or drop the copied samples. The scissor
    // test alone limits each draw to its region.
    for (GLenum cap : {kBlend, kStencilTest, kDepthTest, kCullFace})
        r.c.disable(cap);
    r.c.enable(kScissorTest);
    r.c.useProgram(r.program);
    r.c.uniform1i(r.lastRow, canvas.height - 1);
    r.c.bindVertexArray(r.vertexArray);
    r.c.bindTexture(kTexture2DMultisample, canvas.texture);
    r.height = canvas.height;
    r.active = true;
    return true;
}

// Turns the top-down box into GL's bottom-up scissor. With height 600 and a box from y0 100 to y1
// 300, the scissor starts at y 300 and is 200 high. Each call only queues a three-vertex draw and
// binds nothing.
void resolveRegion(const PixelBox& b) {
    assert(r.active);
    r.c.scissor(b.x0, r.height - b.y1, b.x1 - b.x0, b.y1 - b.y0);
    r.c.drawArrays(kTriangles, 0, 3);
}

// Restores in the reverse of beginResolve's order. The texture is rebound while unit 0 is still
// active, and only then is the saved active unit restored, so the saved binding returns to unit 0.
void endResolve() {
    assert(r.active);
    const Saved& s = r.saved;
    r.c.bindTexture(kTexture2DMultisample, GLuint(s.texture));
    r.c.activeTexture(GLenum(s.activeTexture));
    r.c.bindVertexArray(GLuint(s.vertexArray));
    r.c.useProgram(GLuint(s.program));
    r.c.viewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
    r.c.scissor(s.scissorBox[0], s.scissorBox[1], s.scissorBox[2], s.scissorBox[3]);
    setEnabled(kBlend, s.blend);
    setEnabled(kScissorTest, s.scissor);
    setEnabled(kStencilTest, s.stencil);
    setEnabled(kDepthTest, s.depth);
    setEnabled(kCullFace, s.cull);
    r.active = false;
}

// Deletes the GL objects only when the attempt succeeded, since a failed one already released
// them. r is reset either way, so the next beginResolve looks up the calls and links again.
void releaseResolve() {
    if (r.ready) release();
    r = {};
}

} // namespace render::gl

/*
 * test_gl.cpp -- the GL seam of the tests; see test_gl.h.
 *
 * The program reaches GL only through SDL_GL_LoadLibrary and
 * SDL_GL_GetProcAddress; defining them here puts this module between the
 * binding and SDL (SDL's own are found with RTLD_NEXT). The table's
 * functions are generated from the binding's entry-point list: each records
 * its call; the few whose effect a draw or a query needs keep state.
 */
#include "test_gl.h"

#include <SDL.h>
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <type_traits>

#include "r_dyngl_local.h"

// Stands in for GL under test: the SDL loader functions defined here hand the program either a
// complete recording table or the driver's functions, some of them wrapped. All settings, recorded
// calls and simulated GL state live in one Seam reached through S(). A table function records its
// call first and then updates the state, and a draw is resolved on the spot into plain vertices.
// Tests choose settings, bind, run code and then read calls, draws or decoded glyphs. Hiding, name
// reuse and the table switch act at lookup time, so they must be set before the program binds.
const char *const TestGL_TableExtensions =
    "GL_EXT_draw_range_elements GL_ARB_transpose_matrix GL_ARB_multitexture GL_ARB_texture_env_combine "
    "GL_ARB_texture_cube_map GL_ARB_vertex_buffer_object GL_ARB_shader_objects GL_ARB_vertex_shader "
    "GL_ARB_fragment_shader GL_EXT_texture_filter_anisotropic GL_EXT_stencil_two_side GL_ATI_separate_stencil "
    "GL_EXT_framebuffer_object";

namespace {

// Sizes both per-unit arrays in TableGL. TestGL_Unit maps every selector into 0..7, so the unit
// indices stay inside them.
const int kUnits = 8;

struct ArrayPointer {
    bool enabled;
    GLint size;
    GLenum type;
    GLsizei stride;
    // An address in client memory when buffer is 0, otherwise a byte offset into that buffer.
    const void *pointer;
    // Copied from the array binding when the pointer is set, so a later bind does not change where
    // this array reads from.
    GLuint buffer;
};

/* What the table's GL holds: just enough to resolve draws. */
struct TableGL {
    ArrayPointer vertex;
    ArrayPointer texcoord[kUnits];
    // Selects the texcoord array for pointer and client-state calls. It is separate from
    // activeUnit, which selects the unit that glBindTexture changes.
    int clientUnit;
    int activeUnit;
    GLuint texture2D[kUnits];
    float color[4];
    bool blend;
    GLenum blendSource, blendDestination;
    // arrayBuffer matters when a pointer is set or data is uploaded; elementBuffer is also read at
    // the moment of an indexed draw.
    GLuint arrayBuffer, elementBuffer;
    std::map<GLuint, std::string> buffers; /* live buffer names and their data */
    std::set<GLuint> textures;
    // These two counters only go up until the table is reset, unlike texture and buffer names,
    // which are reused after deletion.
    GLuint nextFramebuffer;
    GLuint nextHandle;
};

// How GL_EXTENSIONS is answered: with the table's or driver's own string, with the test's text, or
// with NULL.
enum Advertised { ADVERTISE_OWN, ADVERTISE_TEXT, ADVERTISE_NOTHING };

struct Seam {
    bool table = false;
    std::set<std::string> hidden;
    Advertised advertised = ADVERTISE_OWN;
    std::string text;
    // Turns off only the log of calls and draws; the simulated GL state keeps changing.
    bool recording = true;
    std::vector<TestGLCall> calls;
    std::vector<TestGLDraw> draws;
    TableGL gl;
    // Filled when glGetString is looked up with the table off, and null until then.
    DynGL_PFN_glGetString driverGetString = nullptr;
    bool reuseNames = false;
    DynGL_PFN_glIsBufferARB driverIsBuffer = nullptr;
    bool buildShaders = false;
    // Keyed by uniform name alone, so the same name has the same location in every program.
    std::map<std::string, GLint> uniformLocations;
};

// The static is built on first use, so a loader call made during another module's static
// initialisation still finds a constructed Seam.
Seam &S(void)
{
    static Seam seam;
    return seam;
}

// Puts the table's GL into its initial state: white colour, blending off with factors ONE and
// ZERO, nothing bound, no live names. The counters start at 1 because 0 is not a usable object
// name.
void TestGL_ResetTable(void)
{
    TableGL &gl = S().gl;
    // Value-initialisation zeroes the plain members as well as emptying the containers, so only
    // the non-zero defaults have to be set below.
    gl = TableGL();
    gl.color[0] = gl.color[1] = gl.color[2] = gl.color[3] = 1;
    gl.blendSource = GL_ONE;
    gl.blendDestination = GL_ZERO;
    gl.nextFramebuffer = 1;
    gl.nextHandle = 1;
}

// Brings any argument to the one type the call log stores. A double holds whole numbers exactly up
// to 2^53, which covers 32-bit names and enums.
template <typename T> double TestGL_Number(T value)
{
    // The choice must be made at compile time: a pointer cannot be cast to double directly, so the
    // other branch must not be instantiated.
    if constexpr (std::is_pointer<T>::value)
        return (double)(uintptr_t)value;
    else
        return (double)value;
}

// Builds a mask of which arguments are pointers, with bit 0 for the first. For
// glDrawElements(mode, count, type, indices) only the fourth is a pointer, giving 8.
template <typename... A> unsigned int TestGL_PointerBits(void)
{
    // The leading false keeps the array non-empty for functions without arguments; the loop starts
    // at 1 to skip it.
    const bool pointers[] = {false, std::is_pointer<A>::value...};
    unsigned int bits = 0;
    for (size_t i = 1; i < sizeof(pointers); i++)
        bits |= pointers[i] ? 1u << (i - 1) : 0u;
    return bits;
}

// The slot is a template parameter so that the macros can paste the argument list straight after
// the name. Stateful functions call this before doing their work, and TestGL_RecordDraw relies on
// that order.
template <int slot, typename... A> void TestGL_Record(A... args)
{
    if (!S().recording)
        return;
    S().calls.push_back(TestGLCall{slot, {TestGL_Number(args)...}, TestGL_PointerBits<A...>()});
}

/* Every entry point: record and do nothing. */
#define TESTGL_PLAIN_V(name, ext, params, args)                                                                      \
    void DYNGL_APIENTRY TestGL_Plain_##name params { TestGL_Record<DYNGL_SLOT_##name> args; }
// The result is zero cast to the return type. Output parameters are not written, so a caller keeps
// whatever it had stored there.
#define TESTGL_PLAIN_R(type, name, ext, params, args)                                                                \
    type DYNGL_APIENTRY TestGL_Plain_##name params                                                                   \
    {                                                                                                                 \
        TestGL_Record<DYNGL_SLOT_##name> args;                                                                        \
        return (type)0;                                                                                               \
    }
DYNGL_ENTRYPOINT_LIST(TESTGL_PLAIN_V, TESTGL_PLAIN_R)
#undef TESTGL_PLAIN_V
#undef TESTGL_PLAIN_R

#define TESTGL_ENTRY_V(name, ext, params, args) (DynGL_Proc) TestGL_Plain_##name,
#define TESTGL_ENTRY_R(type, name, ext, params, args) (DynGL_Proc) TestGL_Plain_##name,
const DynGL_Proc testgl_plain[DYNGL_NUMENTRYPOINTS] = {DYNGL_ENTRYPOINT_LIST(TESTGL_ENTRY_V, TESTGL_ENTRY_R)};
#undef TESTGL_ENTRY_V
#undef TESTGL_ENTRY_R

/* ---------------------------------------------------------------------- */
/* the entry points with an effect */

GLuint TestGL_LowestFree(const std::set<GLuint> &used)
{
    // Counts up from 1, so the lowest gap wins: with 1, 2 and 4 in use the result is 3. A deleted
    // name therefore comes back soon, which brings out code that still holds the old one.
    GLuint name = 1;
    while (used.count(name))
        name++;
    return name;
}

const GLubyte *DYNGL_APIENTRY TestGL_glGetString(GLenum name)
{
    TestGL_Record<DYNGL_SLOT_glGetString>(name);
    switch (name) {
    case GL_EXTENSIONS:
        if (S().advertised == ADVERTISE_NOTHING)
            return NULL;
        // The text pointer refers to the Seam's own string, so it holds only until the advertised
        // text is changed or reset.
        return (const GLubyte *)(S().advertised == ADVERTISE_TEXT ? S().text.c_str() : TestGL_TableExtensions);
    case GL_VENDOR:
        return (const GLubyte *)"Brasmok tests";
    case GL_RENDERER:
        return (const GLubyte *)"recording table";
    case GL_VERSION:
        return (const GLubyte *)"1.1";
    default:
        return NULL;
    }
}

// Answers with a single value per query. A name missing from the map reads as 0, so a new limit
// the program depends on needs an entry here.
void DYNGL_APIENTRY TestGL_glGetIntegerv(GLenum pname, GLint *params)
{
    static const std::map<GLenum, GLint> answers = {
        {GL_MAX_TEXTURE_UNITS_ARB, 4},
        {GL_MAX_TEXTURE_COORDS_ARB, 8},
        {GL_MAX_TEXTURE_IMAGE_UNITS_ARB, 16},
        {GL_MAX_VERTEX_ATTRIBS_ARB, 16},
        {GL_MAX_VERTEX_UNIFORM_COMPONENTS_ARB, 4096},
        {GL_MAX_VARYING_FLOATS_ARB, 60},
        {GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS_ARB, 16},
        {GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS_ARB, 32},
        {GL_MAX_FRAGMENT_UNIFORM_COMPONENTS_ARB, 4096},
        {GL_MAX_TEXTURE_SIZE, 4096},
        {GL_PACK_ALIGNMENT, 4},
    };
    TestGL_Record<DYNGL_SLOT_glGetIntegerv>(pname, params);
    auto found = answers.find(pname);
    if (params)
        *params = found == answers.end() ? 0 : found->second;
}

// Reports every framebuffer as complete, whatever was attached.
GLenum DYNGL_APIENTRY TestGL_glCheckFramebufferStatusEXT(GLenum target)
{
    TestGL_Record<DYNGL_SLOT_glCheckFramebufferStatusEXT>(target);
    return GL_FRAMEBUFFER_COMPLETE_EXT;
}

void DYNGL_APIENTRY TestGL_glGenFramebuffersEXT(GLsizei n, GLuint *names)
{
    TestGL_Record<DYNGL_SLOT_glGenFramebuffersEXT>(n, names);
    for (GLsizei i = 0; i < n; i++)
        names[i] = S().gl.nextFramebuffer++;
}

// Shaders and programs draw from the same counter, so no two objects share a handle: a shader
// created first gets 1 and a program created next gets 2.
GLhandleARB DYNGL_APIENTRY TestGL_glCreateShaderObjectARB(GLenum type)
{
    TestGL_Record<DYNGL_SLOT_glCreateShaderObjectARB>(type);
    return S().gl.nextHandle++;
}

GLhandleARB DYNGL_APIENTRY TestGL_glCreateProgramObjectARB(void)
{
    TestGL_Record<DYNGL_SLOT_glCreateProgramObjectARB>();
    return S().gl.nextHandle++;
}

/* Compile and link report success when shaders build; everything else stays unanswered. */
void DYNGL_APIENTRY TestGL_glGetObjectParameterivARB(GLhandleARB object, GLenum name, GLint *params)
{
    // When no answer is given, *params is left untouched and the caller sees its own initial
    // value.
    TestGL_Record<DYNGL_SLOT_glGetObjectParameterivARB>(object, name, params);
    if (S().buildShaders && params && (name == GL_OBJECT_COMPILE_STATUS_ARB || name == GL_OBJECT_LINK_STATUS_ARB))
        *params = 1;
}

// With shader building on, each new name gets the next location and keeps it: asking for "a", "b",
// "a" gives 1, 2, 1. With it off, every name gives 0.
GLint DYNGL_APIENTRY TestGL_glGetUniformLocationARB(GLhandleARB program, const GLcharARB *name)
{
    TestGL_Record<DYNGL_SLOT_glGetUniformLocationARB>(program, name);
    if (!S().buildShaders || !name)
        return 0;
    auto found = S().uniformLocations.find(name);
    if (found != S().uniformLocations.end())
        return found->second;
    // Taken before the insertion, so the first location is 1 and differs from the 0 given when
    // shaders are not built.
    GLint location = (GLint)S().uniformLocations.size() + 1;
    S().uniformLocations[name] = location;
    return location;
}

/* Matrix uniforms are recorded with their values after location, count and transpose. */
void DYNGL_APIENTRY TestGL_glUniformMatrix4fvARB(GLint location, GLsizei count, GLboolean transpose,
                                                 const GLfloat *value)
{
    // Does not go through TestGL_Record, which would keep only the address of the values.
    if (!S().recording)
        return;
    // The pointer mask is 0 because the address itself is not stored.
    TestGLCall call{DYNGL_SLOT_glUniformMatrix4fvARB, {(double)location, (double)count, (double)transpose}, 0};
    // Each matrix adds 16 values, so a call with count 2 is logged with 3 + 32 = 35 arguments.
    if (value && count > 0)
        call.args.insert(call.args.end(), value, value + 16 * (size_t)count);
    S().calls.push_back(call);
}

void DYNGL_APIENTRY TestGL_glGenTextures(GLsizei n, GLuint *names)
{
    TestGL_Record<DYNGL_SLOT_glGenTextures>(n, names);
    for (GLsizei i = 0; i < n; i++) {
        names[i] = TestGL_LowestFree(S().gl.textures);
        // Inserting inside the loop makes the next pass choose a different name.
        S().gl.textures.insert(names[i]);
    }
}

void DYNGL_APIENTRY TestGL_glDeleteTextures(GLsizei n, const GLuint *names)
{
    TestGL_Record<DYNGL_SLOT_glDeleteTextures>(n, names);
    for (GLsizei i = 0; i < n; i++) {
        S().gl.textures.erase(names[i]);
        // A deleted texture is unbound from every unit, not just the active one, so a later draw
        // does not report its name.
        for (GLuint &bound : S().gl.texture2D)
            if (bound == names[i])
                bound = 0;
    }
}

void DYNGL_APIENTRY TestGL_glBindTexture(GLenum target, GLuint texture)
{
    TestGL_Record<DYNGL_SLOT_glBindTexture>(target, texture);
    if (target == GL_TEXTURE_2D)
        S().gl.texture2D[S().gl.activeUnit] = texture;
}

void DYNGL_APIENTRY TestGL_glGenBuffersARB(GLsizei n, GLuint *names)
{
    TestGL_Record<DYNGL_SLOT_glGenBuffersARB>(n, names);
    for (GLsizei i = 0; i < n; i++) {
        // Rebuilt on each pass so that it includes the name added by the previous one.
        std::set<GLuint> used;
        for (const auto &b : S().gl.buffers)
            used.insert(b.first);
        names[i] = TestGL_LowestFree(used);
        S().gl.buffers[names[i]] = std::string();
    }
}

/* GL unbinds a deleted buffer from every binding point. */
void DYNGL_APIENTRY TestGL_glDeleteBuffersARB(GLsizei n, const GLuint *names)
{
    TableGL &gl = S().gl;
    TestGL_Record<DYNGL_SLOT_glDeleteBuffersARB>(n, names);
    for (GLsizei i = 0; i < n; i++) {
        // Zero and names that are not live are ignored, and bindings are cleared only for a buffer
        // that was really erased. Array pointers keep the old name; TestGL_Fetch finds no data
        // under it while it is not live.
        if (!names[i] || !gl.buffers.erase(names[i]))
            continue;
        if (gl.arrayBuffer == names[i])
            gl.arrayBuffer = 0;
        if (gl.elementBuffer == names[i])
            gl.elementBuffer = 0;
    }
}

void DYNGL_APIENTRY TestGL_glBindBufferARB(GLenum target, GLuint buffer)
{
    TestGL_Record<DYNGL_SLOT_glBindBufferARB>(target, buffer);
    if (buffer)
        S().gl.buffers[buffer]; /* a bind makes the name live, as in GL */
    if (target == GL_ARRAY_BUFFER_ARB)
        S().gl.arrayBuffer = buffer;
    else if (target == GL_ELEMENT_ARRAY_BUFFER_ARB)
        S().gl.elementBuffer = buffer;
}

GLboolean DYNGL_APIENTRY TestGL_glIsBufferARB(GLuint buffer)
{
    TestGL_Record<DYNGL_SLOT_glIsBufferARB>(buffer);
    return buffer && S().gl.buffers.count(buffer) ? GL_TRUE : GL_FALSE;
}

// Copies the data, so draws can be resolved after the caller has freed its memory. The old
// contents are replaced as a whole, null data gives size zero bytes, and without a bound buffer
// nothing is stored.
void DYNGL_APIENTRY TestGL_glBufferDataARB(GLenum target, GLsizeiptrARB size, const GLvoid *data, GLenum usage)
{
    TableGL &gl = S().gl;
    // Any target other than the array buffer is treated as the element buffer.
    GLuint bound = target == GL_ARRAY_BUFFER_ARB ? gl.arrayBuffer : gl.elementBuffer;
    TestGL_Record<DYNGL_SLOT_glBufferDataARB>(target, size, data, usage);
    if (bound)
        gl.buffers[bound] = data ? std::string((const char *)data, (size_t)size) : std::string((size_t)size, 0);
}

// Blending is the only capability whose state draws report; the others appear only in the call
// log.
void TestGL_SetCapability(GLenum cap, bool on)
{
    if (cap == GL_BLEND)
        S().gl.blend = on;
}

void DYNGL_APIENTRY TestGL_glEnable(GLenum cap)
{
    TestGL_Record<DYNGL_SLOT_glEnable>(cap);
    TestGL_SetCapability(cap, true);
}

void DYNGL_APIENTRY TestGL_glDisable(GLenum cap)
{
    TestGL_Record<DYNGL_SLOT_glDisable>(cap);
    TestGL_SetCapability(cap, false);
}

void DYNGL_APIENTRY TestGL_glBlendFunc(GLenum source, GLenum destination)
{
    TestGL_Record<DYNGL_SLOT_glBlendFunc>(source, destination);
    S().gl.blendSource = source;
    S().gl.blendDestination = destination;
}

// Finds the array a client-state call refers to. Texture coordinates depend on the client unit,
// not the active one. Arrays that are not tracked give NULL, which callers must check.
ArrayPointer *TestGL_ClientArray(GLenum array)
{
    TableGL &gl = S().gl;
    if (array == GL_VERTEX_ARRAY)
        return &gl.vertex;
    if (array == GL_TEXTURE_COORD_ARRAY)
        return &gl.texcoord[gl.clientUnit];
    return NULL;
}

void DYNGL_APIENTRY TestGL_glEnableClientState(GLenum array)
{
    TestGL_Record<DYNGL_SLOT_glEnableClientState>(array);
    if (ArrayPointer *a = TestGL_ClientArray(array))
        a->enabled = true;
}

void DYNGL_APIENTRY TestGL_glDisableClientState(GLenum array)
{
    TestGL_Record<DYNGL_SLOT_glDisableClientState>(array);
    if (ArrayPointer *a = TestGL_ClientArray(array))
        a->enabled = false;
}

// Relies on the unit enums being consecutive, so GL_TEXTURE2_ARB gives 2. A value outside the
// tracked range falls back to unit 0, keeping array indices valid.
int TestGL_Unit(GLenum texture)
{
    int unit = (int)texture - GL_TEXTURE0_ARB;
    return unit >= 0 && unit < kUnits ? unit : 0;
}

void DYNGL_APIENTRY TestGL_glActiveTextureARB(GLenum texture)
{
    TestGL_Record<DYNGL_SLOT_glActiveTextureARB>(texture);
    S().gl.activeUnit = TestGL_Unit(texture);
}

void DYNGL_APIENTRY TestGL_glClientActiveTextureARB(GLenum texture)
{
    TestGL_Record<DYNGL_SLOT_glClientActiveTextureARB>(texture);
    S().gl.clientUnit = TestGL_Unit(texture);
}

// Takes the current array buffer along with the pointer, so the program's bind has to come before
// its pointer call, as in GL.
void TestGL_SetPointer(ArrayPointer *a, GLint size, GLenum type, GLsizei stride, const GLvoid *pointer)
{
    a->size = size;
    a->type = type;
    a->stride = stride;
    a->pointer = pointer;
    a->buffer = S().gl.arrayBuffer;
}

void DYNGL_APIENTRY TestGL_glVertexPointer(GLint size, GLenum type, GLsizei stride, const GLvoid *pointer)
{
    TestGL_Record<DYNGL_SLOT_glVertexPointer>(size, type, stride, pointer);
    TestGL_SetPointer(&S().gl.vertex, size, type, stride, pointer);
}

void DYNGL_APIENTRY TestGL_glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const GLvoid *pointer)
{
    TestGL_Record<DYNGL_SLOT_glTexCoordPointer>(size, type, stride, pointer);
    TestGL_SetPointer(&S().gl.texcoord[S().gl.clientUnit], size, type, stride, pointer);
}

void DYNGL_APIENTRY TestGL_glColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a)
{
    TestGL_Record<DYNGL_SLOT_glColor4f>(r, g, b, a);
    S().gl.color[0] = r;
    S().gl.color[1] = g;
    S().gl.color[2] = b;
    S().gl.color[3] = a;
}

/* Element i of an array (floats only), from client memory or from the buffer it was set with. */
bool TestGL_Fetch(const ArrayPointer &a, size_t i, float *out, int count)
{
    const unsigned char *base;
    size_t stride;
    // The length of client memory is unknown, so this stays at the maximum and only arrays in
    // buffers get a real limit.
    size_t limit = SIZE_MAX;

    // On failure out is not written, so the caller's preset values remain.
    if (!a.enabled || a.type != GL_FLOAT)
        return false;
    // Stride 0 means tightly packed: three floats per element give 12 bytes.
    stride = a.stride ? (size_t)a.stride : (size_t)a.size * sizeof(float);
    if (a.buffer) {
        auto found = S().gl.buffers.find(a.buffer);
        if (found == S().gl.buffers.end())
            return false;
        base = (const unsigned char *)found->second.data() + (uintptr_t)a.pointer;
        // Bytes left after the offset. The min keeps the unsigned subtraction from wrapping: 48
        // bytes with offset 60 gives 48 - 48 = 0.
        limit = found->second.size() - std::min(found->second.size(), (size_t)(uintptr_t)a.pointer);
    } else {
        base = (const unsigned char *)a.pointer;
    }
    if (!base || i * stride + sizeof(float) * (size_t)count > limit)
        return false;
    // An array with fewer components than asked for fills only those, so a two-component position
    // leaves z as the caller set it.
    memcpy(out, base + i * stride, sizeof(float) * (size_t)std::min(count, (int)a.size));
    return true;
}

// Resolves a draw into vertices and saves them with the colour, texture and blend state of that
// moment. Everything is copied, so later changes to buffers or state do not affect it. The caller
// must have recorded the GL call just before.
void TestGL_RecordDraw(GLenum mode, GLsizei count, GLenum type, const GLvoid *indices, GLint first)
{
    TableGL &gl = S().gl;
    TestGLDraw draw;
    const unsigned char *elements = (const unsigned char *)indices;
    size_t available = SIZE_MAX;

    if (!S().recording)
        return;
    /* Indexed draws name a type; offset 0 into an element buffer is a null pointer. */
    bool indexed = type != 0;
    // With an element buffer bound, indices is a byte offset into its data; otherwise it is a
    // client address with no known length.
    if (indexed && gl.elementBuffer) {
        const std::string &data = gl.buffers[gl.elementBuffer];
        elements = (const unsigned char *)data.data() + (uintptr_t)indices;
        available = data.size() - std::min(data.size(), (size_t)(uintptr_t)indices);
    }
    // The draw's own call is the last one in the log, which links the two lists.
    draw.call = S().calls.size() - 1;
    draw.mode = mode;
    memcpy(draw.color, gl.color, sizeof(draw.color));
    // Only unit 0 is reported, for the texture here and for the coordinates below.
    draw.texture = gl.texture2D[0];
    draw.blend = gl.blend;
    draw.blendSource = gl.blendSource;
    draw.blendDestination = gl.blendDestination;
    for (GLsizei i = 0; i < count; i++) {
        size_t index = (size_t)(first + i);
        if (indexed) {
            if (!elements)
                break;
            size_t width = type == GL_UNSIGNED_INT ? 4 : type == GL_UNSIGNED_SHORT ? 2 : 1;
            // Stops at the first index that does not fit, keeping the vertices resolved so far.
            // Ten bytes of 16-bit indices hold five; the sixth would need 12.
            if ((size_t)(i + 1) * width > available)
                break;
            if (width == 4) {
                uint32_t e;
                // Copied with memcpy because the index data may not be aligned for its type.
                memcpy(&e, elements + i * 4, 4);
                index = e;
            } else if (width == 2) {
                uint16_t e;
                memcpy(&e, elements + i * 2, 2);
                index = e;
            } else {
                index = elements[i];
            }
        }
        // If a fetch fails the zeros stay, and the vertex is still added so positions in the list
        // match the draw's elements.
        TestGLVertex v = {0, 0, 0, 0, 0};
        float position[3] = {0, 0, 0};
        float coords[2] = {0, 0};
        TestGL_Fetch(gl.vertex, index, position, 3);
        TestGL_Fetch(gl.texcoord[0], index, coords, 2);
        v.x = position[0];
        v.y = position[1];
        v.z = position[2];
        v.s = coords[0];
        v.t = coords[1];
        draw.vertices.push_back(v);
    }
    S().draws.push_back(draw);
}

void DYNGL_APIENTRY TestGL_glDrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid *indices)
{
    TestGL_Record<DYNGL_SLOT_glDrawElements>(mode, count, type, indices);
    TestGL_RecordDraw(mode, count, type, indices, 0);
}

// start and end are logged but not used to check the indices.
void DYNGL_APIENTRY TestGL_glDrawRangeElements(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                                               const GLvoid *indices)
{
    TestGL_Record<DYNGL_SLOT_glDrawRangeElements>(mode, start, end, count, type, indices);
    TestGL_RecordDraw(mode, count, type, indices, 0);
}

void DYNGL_APIENTRY TestGL_glDrawRangeElementsEXT(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                                                  const GLvoid *indices)
{
    TestGL_Record<DYNGL_SLOT_glDrawRangeElementsEXT>(mode, start, end, count, type, indices);
    TestGL_RecordDraw(mode, count, type, indices, 0);
}

void DYNGL_APIENTRY TestGL_glDrawArrays(GLenum mode, GLint first, GLsizei count)
{
    TestGL_Record<DYNGL_SLOT_glDrawArrays>(mode, first, count);
    // Type 0 marks the draw as not indexed, so vertices run from first upwards.
    TestGL_RecordDraw(mode, count, 0, NULL, first);
}

/* A matrix argument is recorded as its 16 values, which a test cannot read through the pointer afterwards. */
template <int slot> void DYNGL_APIENTRY TestGL_RecordMatrix(const GLdouble *m)
{
    // A null matrix is logged with no arguments. The mask is 0 because the stored arguments are
    // values, not an address.
    if (S().recording)
        S().calls.push_back(TestGLCall{slot, m ? std::vector<double>(m, m + 16) : std::vector<double>(), 0});
}

struct Special {
    int slot;
    DynGL_Proc function;
};

// Functions that replace the generated ones. A new stateful entry point needs a row here, or
// lookups keep returning the plain recorder. The casts hide the signature from the compiler, so it
// must match the entry point exactly.
const Special testgl_special[] = {
    {DYNGL_SLOT_glGetString, (DynGL_Proc)TestGL_glGetString},
    {DYNGL_SLOT_glGetIntegerv, (DynGL_Proc)TestGL_glGetIntegerv},
    {DYNGL_SLOT_glCheckFramebufferStatusEXT, (DynGL_Proc)TestGL_glCheckFramebufferStatusEXT},
    {DYNGL_SLOT_glGenFramebuffersEXT, (DynGL_Proc)TestGL_glGenFramebuffersEXT},
    {DYNGL_SLOT_glCreateShaderObjectARB, (DynGL_Proc)TestGL_glCreateShaderObjectARB},
    {DYNGL_SLOT_glCreateProgramObjectARB, (DynGL_Proc)TestGL_glCreateProgramObjectARB},
    {DYNGL_SLOT_glGetObjectParameterivARB, (DynGL_Proc)TestGL_glGetObjectParameterivARB},
    {DYNGL_SLOT_glGetUniformLocationARB, (DynGL_Proc)TestGL_glGetUniformLocationARB},
    {DYNGL_SLOT_glUniformMatrix4fvARB, (DynGL_Proc)TestGL_glUniformMatrix4fvARB},
    {DYNGL_SLOT_glGenTextures, (DynGL_Proc)TestGL_glGenTextures},
    {DYNGL_SLOT_glDeleteTextures, (DynGL_Proc)TestGL_glDeleteTextures},
    {DYNGL_SLOT_glBindTexture, (DynGL_Proc)TestGL_glBindTexture},
    {DYNGL_SLOT_glGenBuffersARB, (DynGL_Proc)TestGL_glGenBuffersARB},
    {DYNGL_SLOT_glDeleteBuffersARB, (DynGL_Proc)TestGL_glDeleteBuffersARB},
    {DYNGL_SLOT_glBindBufferARB, (DynGL_Proc)TestGL_glBindBufferARB},
    {DYNGL_SLOT_glIsBufferARB, (DynGL_Proc)TestGL_glIsBufferARB},
    {DYNGL_SLOT_glBufferDataARB, (DynGL_Proc)TestGL_glBufferDataARB},
    {DYNGL_SLOT_glEnable, (DynGL_Proc)TestGL_glEnable},
    {DYNGL_SLOT_glDisable, (DynGL_Proc)TestGL_glDisable},
    {DYNGL_SLOT_glBlendFunc, (DynGL_Proc)TestGL_glBlendFunc},
    {DYNGL_SLOT_glEnableClientState, (DynGL_Proc)TestGL_glEnableClientState},
    {DYNGL_SLOT_glDisableClientState, (DynGL_Proc)TestGL_glDisableClientState},
    {DYNGL_SLOT_glActiveTextureARB, (DynGL_Proc)TestGL_glActiveTextureARB},
    {DYNGL_SLOT_glClientActiveTextureARB, (DynGL_Proc)TestGL_glClientActiveTextureARB},
    {DYNGL_SLOT_glVertexPointer, (DynGL_Proc)TestGL_glVertexPointer},
    {DYNGL_SLOT_glTexCoordPointer, (DynGL_Proc)TestGL_glTexCoordPointer},
    {DYNGL_SLOT_glColor4f, (DynGL_Proc)TestGL_glColor4f},
    {DYNGL_SLOT_glDrawElements, (DynGL_Proc)TestGL_glDrawElements},
    {DYNGL_SLOT_glDrawRangeElements, (DynGL_Proc)TestGL_glDrawRangeElements},
    {DYNGL_SLOT_glDrawRangeElementsEXT, (DynGL_Proc)TestGL_glDrawRangeElementsEXT},
    {DYNGL_SLOT_glDrawArrays, (DynGL_Proc)TestGL_glDrawArrays},
    {DYNGL_SLOT_glLoadMatrixd, (DynGL_Proc)TestGL_RecordMatrix<DYNGL_SLOT_glLoadMatrixd>},
    {DYNGL_SLOT_glMultMatrixd, (DynGL_Proc)TestGL_RecordMatrix<DYNGL_SLOT_glMultMatrixd>},
    {DYNGL_SLOT_glLoadTransposeMatrixd, (DynGL_Proc)TestGL_RecordMatrix<DYNGL_SLOT_glLoadTransposeMatrixd>},
    {DYNGL_SLOT_glMultTransposeMatrixd, (DynGL_Proc)TestGL_RecordMatrix<DYNGL_SLOT_glMultTransposeMatrixd>},
};

// Looks a name up among the binding's slots and prefers the stateful version. testgl_plain is in
// entry-point list order, which has to agree with the slot numbers. An unknown name gives NULL,
// like an entry point GL lacks.
DynGL_Proc TestGL_TableFunction(const char *name)
{
    for (int i = 0; i < DYNGL_NUMENTRYPOINTS; i++) {
        if (strcmp(DynGL_SlotName(i), name))
            continue;
        for (const Special &special : testgl_special)
            if (special.slot == i)
                return special.function;
        return testgl_plain[i];
    }
    return NULL;
}

/* SDL's driver with GL_EXTENSIONS answered as the test says. */
const GLubyte *DYNGL_APIENTRY TestGL_DriverGetString(GLenum name)
{
    if (name == GL_EXTENSIONS && S().advertised == ADVERTISE_NOTHING)
        return NULL;
    if (name == GL_EXTENSIONS && S().advertised == ADVERTISE_TEXT)
        return (const GLubyte *)S().text.c_str();
    // The pointer is set before this wrapper is handed out, so it is not null here.
    return S().driverGetString(name);
}

/* SDL's driver giving buffer names out again: the lowest for which it holds no buffer (a compatibility context binds any name). */
void DYNGL_APIENTRY TestGL_ReusingGenBuffers(GLsizei n, GLuint *names)
{
    // Carries on across the loop instead of restarting, because a name just handed out is no
    // buffer to the driver until it is bound. With buffers 1 and 3 held, a request for two gives 2
    // and 4.
    GLuint name = 1;
    for (GLsizei i = 0; i < n; i++) {
        while (S().driverIsBuffer(name))
            name++;
        names[i] = name++;
    }
}

} // namespace

extern "C" int SDL_GL_LoadLibrary(const char *path)
{
    typedef int (*Load)(const char *);
    // RTLD_NEXT skips this definition and finds the following one; an ordinary lookup could return
    // this function and recurse. The static keeps the result for later calls.
    static Load sdl = (Load)dlsym(RTLD_NEXT, "SDL_GL_LoadLibrary");

    // The table needs no library, so loading succeeds without SDL or a display.
    if (S().table)
        return 0;
    return sdl ? sdl(path) : -1;
}

extern "C" void *SDL_GL_GetProcAddress(const char *proc)
{
    typedef void *(*Lookup)(const char *);
    static Lookup sdl = (Lookup)dlsym(RTLD_NEXT, "SDL_GL_GetProcAddress");
    void *function;

    // Checked before the table and the driver, so a hidden function is missing from both.
    if (!proc || S().hidden.count(proc))
        return NULL;
    if (S().table)
        return (void *)TestGL_TableFunction(proc);
    function = sdl ? sdl(proc) : NULL;
    if (function && S().reuseNames && !strcmp(proc, "glGenBuffersARB")) {
        // Asked of SDL directly, so the replacement works even if the test hides glIsBufferARB
        // from the program. If the driver lacks it, its own glGenBuffersARB is returned.
        S().driverIsBuffer = (DynGL_PFN_glIsBufferARB)sdl("glIsBufferARB");
        if (S().driverIsBuffer)
            return (void *)TestGL_ReusingGenBuffers;
    }
    // Wrapped even when no text has been set, so a test can change the advertised extensions after
    // the program has bound.
    if (function && !strcmp(proc, "glGetString")) {
        S().driverGetString = (DynGL_PFN_glGetString)function;
        return (void *)TestGL_DriverGetString;
    }
    return function;
}

// Affects later loads and lookups only; functions the program already holds stay as they are.
void TestGL_UseTable(bool on)
{
    S().table = on;
}

// Replaces the earlier set instead of adding to it, so an empty set hides nothing.
void TestGL_Hide(const std::set<std::string> &names)
{
    S().hidden = names;
}

void TestGL_Advertise(const std::string &text)
{
    S().advertised = ADVERTISE_TEXT;
    S().text = text;
}

void TestGL_ReuseBufferNames(bool on)
{
    S().reuseNames = on;
}

// Forgetting the locations restarts their numbering at 1 each time this is called, whether turning
// it on or off.
void TestGL_BuildShaders(bool on)
{
    S().buildShaders = on;
    S().uniformLocations.clear();
}

void TestGL_AdvertiseNothing(void)
{
    S().advertised = ADVERTISE_NOTHING;
}

// Restores the default settings and drops everything recorded. The saved driver pointers are kept,
// because wrappers the program has already bound still call through them. The program's binding
// itself is not redone.
void TestGL_Reset(void)
{
    S().table = false;
    S().hidden.clear();
    S().advertised = ADVERTISE_OWN;
    S().text.clear();
    S().reuseNames = false;
    S().buildShaders = false;
    S().uniformLocations.clear();
    S().recording = true;
    TestGL_ClearCalls();
    TestGL_ResetTable();
}

// Calls the driver past the wrapper, so the result is not affected by what the test advertises. It
// is empty until glGetString has been looked up from the driver.
std::string TestGL_DriverExtensions(void)
{
    const GLubyte *text = S().driverGetString ? S().driverGetString(GL_EXTENSIONS) : NULL;
    return text ? (const char *)text : "";
}

// Binds the program to the table. The switch must be on before loading, and the old library is
// unloaded first so that the functions are looked up afresh. Calls already recorded are kept;
// returns false if loading or fetching the functions fails.
bool TestGL_BindTable(void)
{
    TestGL_UseTable(true);
    TestGL_ResetTable();
    DynGL_UnloadLibrary();
    return DynGL_LoadLibrary(NULL) && DynGL_GetFuncs(NULL);
}

void TestGL_SetRecording(bool on)
{
    S().recording = on;
}

// Both lists go together because each draw holds an index into the calls.
void TestGL_ClearCalls(void)
{
    S().calls.clear();
    S().draws.clear();
}

// A reference to the live log: it grows with further GL calls and is emptied by TestGL_ClearCalls,
// so copy it to compare before and after.
const std::vector<TestGLCall> &TestGL_Calls(void)
{
    return S().calls;
}

const std::vector<TestGLDraw> &TestGL_Draws(void)
{
    return S().draws;
}

int TestGL_Count(int slot)
{
    int count = 0;
    for (const TestGLCall &call : S().calls)
        count += call.slot == slot;
    return count;
}

// Writes calls in order as text such as "glColor4f(1, 0.5, 0, 1)". An empty set of slots selects
// every call.
std::vector<std::string> TestGL_CallTexts(const std::set<int> &slots)
{
    std::vector<std::string> texts;
    for (const TestGLCall &call : S().calls) {
        if (!slots.empty() && !slots.count(call.slot))
            continue;
        std::string text = std::string(DynGL_SlotName(call.slot)) + "(";
        for (size_t i = 0; i < call.args.size(); i++) {
            char number[64];
            double v = call.args[i];
            /* Whole numbers (names, enums, addresses) exactly, others with float precision. */
            if (std::floor(v) == v && std::fabs(v) < 9e15)
                snprintf(number, sizeof(number), "%s%.0f", i ? ", " : "", v);
            else
                snprintf(number, sizeof(number), "%s%.9g", i ? ", " : "", v);
            text += number;
        }
        texts.push_back(text + ")");
    }
    return texts;
}

// Reads text back out of the draws. Each group of six vertices is taken as a quad of two
// triangles, and it counts as a glyph if its texture coordinates cover exactly one cell of a 16 by
// 16 grid.
std::vector<TestGLGlyph> TestGL_Glyphs(void)
{
    std::vector<TestGLGlyph> glyphs;
    for (const TestGLDraw &draw : S().draws) {
        // Other primitives and vertex counts that do not divide into quads cannot be read this
        // way.
        if (draw.mode != GL_TRIANGLES || draw.vertices.size() % 6)
            continue;
        for (size_t q = 0; q < draw.vertices.size(); q += 6) {
            const TestGLVertex &a = draw.vertices[q];
            // The third vertex is taken as the corner opposite the first, so the two together give
            // the quad's extent.
            const TestGLVertex &c = draw.vertices[q + 2];
            float column = a.s * 16, row = a.t * 16;
            // The quad must span 1/16 in both directions and start on a cell boundary; the
            // tolerances absorb float rounding.
            bool cell = std::fabs(c.s - a.s - 1 / 16.0f) < 1e-6f && std::fabs(c.t - a.t - 1 / 16.0f) < 1e-6f &&
                        std::fabs(column - std::round(column)) < 1e-4f && std::fabs(row - std::round(row)) < 1e-4f;
            if (!cell)
                continue;
            TestGLGlyph g;
            // Cells are numbered row by row: s = 0.0625 and t = 0.25 give column 1, row 4, so 4 *
            // 16 + 1 = 65, the letter A.
            g.byte = (int)std::round(row) * 16 + (int)std::round(column);
            g.x = a.x;
            g.y = a.y;
            g.width = c.x - a.x;
            g.height = c.y - a.y;
            memcpy(g.color, draw.color, sizeof(g.color));
            glyphs.push_back(g);
        }
    }
    return glyphs;
}

// Lays the glyphs of one line out as a string, with cells of width w counted from left; w must not
// be 0. With left 10 and w 8, a glyph at x = 26 lands in cell 2.
std::string TestGL_GlyphRow(float y, float left, float w)
{
    std::string row;
    for (const TestGLGlyph &g : TestGL_Glyphs()) {
        if (std::fabs(g.y - y) > 0.01f)
            continue;
        long cell = std::lround((g.x - left) / w);
        if (cell < 0)
            continue;
        // Grows the row only as far as needed and fills gaps with spaces, so glyphs may come in
        // any order. If two share a cell, the one drawn later remains.
        if ((size_t)cell >= row.size())
            row.resize((size_t)cell + 1, ' ');
        row[(size_t)cell] = (char)g.byte;
    }
    return row;
}

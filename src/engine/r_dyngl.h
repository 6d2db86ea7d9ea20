/*
 * r_dyngl.h -- the run-time OpenGL binding: the library is loaded through
 * SDL, its entry points are looked up by name into one table, and every GL
 * call of the program goes through that table's active pointers. The
 * entry points of an extension the driver does not advertise, or offers
 * incompletely, stay null; test the renderer's capability flags before
 * calling them. Each slot can be switched to a checking stub that reports
 * the GL error after every call.
 *
 * Call GL as usual (glClear (GL_COLOR_BUFFER_BIT)): the names below are
 * macros that call through the slot's active pointer. No GL header is
 * included anywhere; the types and enum values the program uses are here.
 * Depends on: SDL (library loading and lookup), matrix (transpose
 * fallbacks), console (stub reports). The extension string copy and the
 * extension lists live on the general heap from binding to unload.
 */
#ifndef R_DYNGL_H
#define R_DYNGL_H

#include <stddef.h>

#if defined(_WIN32)
/* The 32-bit Windows GL library uses a calling convention in which the called function cleans the
   stack. Every function type made from the entry-point list carries this macro, and so do the
   fallbacks, because a fallback is stored in the same slot as a library function and called
   through the same cast. Dropping it on either side would unbalance the stack on each call. */
#define DYNGL_APIENTRY __stdcall
#else
#define DYNGL_APIENTRY
#endif

/* These typedefs must keep the widths the GL binary interface uses, since no system header is
   there to check them against. A GL header could not be included after this one either: its
   prototypes would be rewritten by the call macros at the end. */
typedef unsigned int GLenum;
/* One byte, so an array of flags written by GL must not be declared as int. */
typedef unsigned char GLboolean;
typedef unsigned int GLbitfield;
typedef void GLvoid;
typedef int GLint;
typedef int GLsizei;
typedef unsigned char GLubyte;
typedef unsigned int GLuint;
typedef float GLfloat;
/* The same type as GLfloat. The name only says that GL clamps the value to 0..1 when it is used;
   nothing here checks the range. */
typedef float GLclampf;
typedef double GLdouble;
typedef double GLclampd;
typedef char GLcharARB;
/* A plain unsigned int, the same type as GLuint, so the compiler gives no warning when a shader
   handle and a texture or buffer name are mixed up. */
typedef unsigned int GLhandleARB;
/* As wide as a pointer, unlike GLsizei: 8 bytes in a 64-bit build. The prototypes of the buffer
   functions depend on this width, and replacing it with int would pass the wrong argument size
   there. */
typedef ptrdiff_t GLsizeiptrARB;
typedef ptrdiff_t GLintptrARB;

#define GL_FALSE 0
#define GL_TRUE 1
#define GL_NONE 0
/* Shares the value 0 with GL_FALSE, GL_NONE, GL_ZERO and GL_POINTS, so the meaning comes from the
   parameter it is passed to. DynGL_ErrorName has no case for it and returns null, as it does for
   an unknown code. */
#define GL_NO_ERROR 0
/* The error codes run from 0x0500 to 0x0505, with GL_TABLE_TOO_LARGE apart from them at 0x8031.
   DynGL_ErrorName switches on each by name, so a code added here also needs a case there or it
   stays nameless. */
#define GL_INVALID_ENUM 0x0500
#define GL_INVALID_VALUE 0x0501
#define GL_INVALID_OPERATION 0x0502
#define GL_STACK_OVERFLOW 0x0503
#define GL_STACK_UNDERFLOW 0x0504
#define GL_OUT_OF_MEMORY 0x0505
#define GL_TABLE_TOO_LARGE 0x8031

#define GL_LINES 0x0001
#define GL_TRIANGLES 0x0004
#define GL_QUADS 0x0007
#define GL_FRONT_AND_BACK 0x0408
#define GL_LINE 0x1B01
#define GL_FILL 0x1B02
/* The wrapping stencil operations are not part of OpenGL 1.1, and no entry in
   DYNGL_EXTENSION_NAMES stands for them because they add no function. DynGL_HasExtension can still
   be asked about their extension, since the supported list holds every name the driver gave and
   not just those that own slots. */
#define GL_INCR_WRAP 0x8507
#define GL_DECR_WRAP 0x8508
/* The three buffer bits are distinct and can be joined with | for a single glClear: 0x0100 |
   0x0400 | 0x4000 is 0x4500. */
#define GL_DEPTH_BUFFER_BIT 0x00000100
#define GL_STENCIL_BUFFER_BIT 0x00000400
#define GL_COLOR_BUFFER_BIT 0x00004000
#define GL_DEPTH_TEST 0x0B71
#define GL_SCISSOR_TEST 0x0C11
/* A query that fills four integers (x, y, width, height), so the array handed to glGetIntegerv
   must have room for four. */
#define GL_SCISSOR_BOX 0x0C10
/* Row padding used by glReadPixels. With GL's default of 4, a row of 3 RGB pixels takes 9 bytes
   but is stored in 12. The entry-point list has no glPixelStorei, so through this table the value
   can be queried but not changed. */
#define GL_PACK_ALIGNMENT 0x0D05
#define GL_TEXTURE_2D 0x0DE1
#define GL_UNSIGNED_BYTE 0x1401
/* As an index type this reaches vertices 0 to 65535; larger meshes need GL_UNSIGNED_INT. The type
   passed to a draw call must match the element size of the index array, because GL steps through
   the array by it. */
#define GL_UNSIGNED_SHORT 0x1403
#define GL_UNSIGNED_INT 0x1405
#define GL_FLOAT 0x1406
#define GL_MODELVIEW 0x1700
#define GL_PROJECTION 0x1701
/* The query writes 16 values column by column, while the program's Mat4 is row by row, so the
   result is the transpose of the Mat4 for the same transform. The projection and texture matrix
   queries use the same layout. */
#define GL_MODELVIEW_MATRIX 0x0BA6
#define GL_RGB 0x1907
#define GL_RGBA 0x1908
#define GL_VENDOR 0x1F00
#define GL_RENDERER 0x1F01
#define GL_VERSION 0x1F02
/* DynGL_ReadExtensions asks for this string right after the slots are resolved. If the driver
   returns null, the length is taken as 0, the supported list holds just "GL", and every slot that
   belongs to a real extension is then cleared. */
#define GL_EXTENSIONS 0x1F03
#define GL_VERTEX_ARRAY 0x8074
#define GL_POLYGON_OFFSET_FILL 0x8037
/* The limits with an ARB suffix exist only where their extension does. Elsewhere glGetIntegerv
   raises GL_INVALID_ENUM and leaves the output variable as it was, so give that variable a value
   before the query. */
#define GL_MAX_TEXTURE_UNITS_ARB 0x84E2
#define GL_MAX_VERTEX_ATTRIBS_ARB 0x8869
#define GL_MAX_TEXTURE_COORDS_ARB 0x8871
#define GL_MAX_TEXTURE_IMAGE_UNITS_ARB 0x8872
/* Counts single floats, not vectors or uniforms: a 4x4 matrix uses 16 components, so 64 components
   hold four such matrices. */
#define GL_MAX_FRAGMENT_UNIFORM_COMPONENTS_ARB 0x8B49
#define GL_MAX_VERTEX_UNIFORM_COMPONENTS_ARB 0x8B4A
#define GL_MAX_VARYING_FLOATS_ARB 0x8B4B
/* Zero is a legal answer and means that vertex shaders cannot read textures at all. */
#define GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS_ARB 0x8B4C
#define GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS_ARB 0x8B4D
#define GL_FRAMEBUFFER_BINDING_EXT 0x8CA6
/* Compare the result of glCheckFramebufferStatusEXT with this value. Testing for non-zero is not
   enough, because the codes for an incomplete framebuffer are non-zero too. */
#define GL_FRAMEBUFFER_COMPLETE_EXT 0x8CD5
#define GL_FRAMEBUFFER_EXT 0x8D40

/* State wrappers, draw modes and 2D drawing. */
#define GL_ZERO 0
#define GL_ONE 1
#define GL_SRC_COLOR 0x0300
#define GL_SRC_ALPHA 0x0302
/* Paired with GL_SRC_ALPHA this gives ordinary transparency: a source alpha of 0.25 yields 0.25 of
   the new color plus 0.75 of the stored one. */
#define GL_ONE_MINUS_SRC_ALPHA 0x0303
/* Rejects a fragment of equal depth. A second pass over the same geometry therefore needs GL_EQUAL
   or GL_LEQUAL, or none of its fragments pass. */
#define GL_LESS 0x0201
#define GL_EQUAL 0x0202
#define GL_LEQUAL 0x0203
#define GL_ALWAYS 0x0207
/* Used for two different things: a polygon side in glCullFace, where it names the side that is
   thrown away, and a color buffer in glDrawBuffer and glReadBuffer. */
#define GL_FRONT 0x0404
#define GL_BACK 0x0405
#define GL_CULL_FACE 0x0B44
#define GL_STENCIL_TEST 0x0B90
#define GL_ALPHA_TEST 0x0BC0
#define GL_BLEND 0x0BE2
#define GL_MAX_TEXTURE_SIZE 0x0D33
/* This name is already defined further up with the same value. The preprocessor accepts the
   repetition only while both definitions are identical, so they have to be edited together. */
#define GL_PROJECTION 0x1701
/* A matrix mode, not a texture target: it goes to glMatrixMode, while GL_TEXTURE_2D goes to
   glBindTexture and glEnable. The texture matrix it selects belongs to the active texture unit. */
#define GL_TEXTURE 0x1702
#define GL_PROJECTION_MATRIX 0x0BA7
#define GL_TEXTURE_MATRIX 0x0BA8
#define GL_KEEP 0x1E00
#define GL_MODULATE 0x2100
#define GL_TEXTURE_ENV_MODE 0x2200
#define GL_TEXTURE_ENV 0x2300
#define GL_COLOR_ARRAY 0x8076
/* Enabling this array affects the unit chosen with glClientActiveTextureARB, not the one chosen
   with glActiveTextureARB. */
#define GL_TEXTURE_COORD_ARRAY 0x8078
/* Units are numbered upward from here, so unit 3 is GL_TEXTURE0_ARB + 3, or 0x84C3. A sampler
   uniform takes the bare number 3 instead. */
#define GL_TEXTURE0_ARB 0x84C0
#define GL_TEXTURE_CUBE_MAP_ARB 0x8513
/* While a buffer is bound to this target, the pointer argument of the array functions is read as a
   byte offset into the buffer. A real memory address passed then would be taken as a huge offset. */
#define GL_ARRAY_BUFFER_ARB 0x8892
#define GL_ELEMENT_ARRAY_BUFFER_ARB 0x8893
/* The query name differs from the binding target: glBindBufferARB takes 0x8892, while
   glGetIntegerv takes 0x8894 to read back which buffer is bound. */
#define GL_ARRAY_BUFFER_BINDING_ARB 0x8894
#define GL_ELEMENT_ARRAY_BUFFER_BINDING_ARB 0x8895
#define GL_STATIC_DRAW_ARB 0x88E4
/* While this is enabled, glActiveStencilFaceEXT chooses which side the stencil calls change. The
   ATI functions set both sides without such a switch, so the two extensions need separate code
   paths. */
#define GL_STENCIL_TEST_TWO_SIDE_EXT 0x8910
#define GL_POINTS 0x0000

/* Textures: 2D, cube maps and depth targets. */
#define GL_DEPTH_COMPONENT 0x1902
#define GL_LUMINANCE 0x1909
#define GL_NEAREST 0x2600
#define GL_LINEAR 0x2601
#define GL_NEAREST_MIPMAP_NEAREST 0x2700
#define GL_LINEAR_MIPMAP_LINEAR 0x2703
#define GL_TEXTURE_MAG_FILTER 0x2800
/* GL's default minification filter reads mipmaps. A texture given only level 0 counts as
   incomplete until this is set to GL_NEAREST or GL_LINEAR, or until the other levels are supplied. */
#define GL_TEXTURE_MIN_FILTER 0x2801
#define GL_TEXTURE_WRAP_S 0x2802
#define GL_TEXTURE_WRAP_T 0x2803
#define GL_REPEAT 0x2901
#define GL_TEXTURE_BINDING_2D 0x8069
#define GL_CLAMP_TO_EDGE 0x812F
#define GL_DEPTH_COMPONENT24 0x81A6
/* Has the same value as GL_TEXTURE_CUBE_MAP_ARB, so code may use either name, but the two cannot
   be separate cases of one switch. */
#define GL_TEXTURE_CUBE_MAP 0x8513
#define GL_TEXTURE_BINDING_CUBE_MAP 0x8514
/* The six faces have consecutive values in the order +X, -X, +Y, -Y, +Z, -Z, which is why only the
   first is defined. Face i is this value plus i: -Z is face 5, or 0x851A. */
#define GL_TEXTURE_CUBE_MAP_POSITIVE_X 0x8515
#define GL_MAX_CUBE_MAP_TEXTURE_SIZE 0x851C
#define GL_DEPTH_TEXTURE_MODE 0x884B
/* With comparison switched on, sampling a depth texture returns the result of the test chosen by
   GL_TEXTURE_COMPARE_FUNC; with GL_NONE it returns the stored depth. */
#define GL_TEXTURE_COMPARE_MODE 0x884C
#define GL_TEXTURE_COMPARE_FUNC 0x884D
#define GL_DEPTH_ATTACHMENT_EXT 0x8D00

/* Shader objects. */
#define GL_FRAGMENT_SHADER_ARB 0x8B30
#define GL_VERTEX_SHADER_ARB 0x8B31
/* Read through glGetObjectParameterivARB. A mistake in shader source raises no GL error, so
   neither glGetError nor a check of it after the call reveals the failure; only this status does.
   GL_OBJECT_LINK_STATUS_ARB plays the same part for linking. */
#define GL_OBJECT_COMPILE_STATUS_ARB 0x8B81
#define GL_OBJECT_LINK_STATUS_ARB 0x8B82

/*
 * The extensions slots belong to, with the names the driver advertises.
 * CORE is "GL", the OpenGL 1.1 core: its slots are required unless they
 * have a fallback.
 */
#define DYNGL_EXTENSION_NAMES(E)                                                                                      \
    E(CORE, "GL")                                                                                                     \
    E(DRAWRANGE, "GL_EXT_draw_range_elements")                                                                        \
    E(TRANSPOSE, "GL_ARB_transpose_matrix")                                                                           \
    E(MULTITEXTURE, "GL_ARB_multitexture")                                                                            \
    E(TWOSIDE, "GL_EXT_stencil_two_side")                                                                             \
    E(ATISTENCIL, "GL_ATI_separate_stencil")                                                                          \
    E(SHADEROBJECTS, "GL_ARB_shader_objects")                                                                         \
    E(VERTEXSHADER, "GL_ARB_vertex_shader")                                                                           \
    E(VBO, "GL_ARB_vertex_buffer_object")                                                                             \
    E(FBO, "GL_EXT_framebuffer_object")

/*
 * The entry points in slot order. V (name, extension, parameters,
 * arguments) has no result; R (result type, name, extension, parameters,
 * arguments) passes one back. Users of the list touch the name only with #
 * and ##, so the call macros at the end of this header never expand there.
 */
#define DYNGL_ENTRYPOINT_LIST(V, R)                                                                                   \
    V(glBegin, CORE, (GLenum mode), (mode))                                                                           \
    V(glBindTexture, CORE, (GLenum target, GLuint texture), (target, texture))                                        \
    V(glBlendFunc, CORE, (GLenum sfactor, GLenum dfactor), (sfactor, dfactor))                                        \
    V(glAlphaFunc, CORE, (GLenum func, GLclampf ref), (func, ref))                                                    \
    V(glClear, CORE, (GLbitfield mask), (mask))                                                                       \
    V(glColor4f, CORE, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), (r, g, b, a))                                    \
    V(glColorPointer, CORE, (GLint size, GLenum type, GLsizei stride, const GLvoid *pointer),                         \
      (size, type, stride, pointer))                                                                                  \
    V(glDeleteTextures, CORE, (GLsizei n, const GLuint *textures), (n, textures))                                     \
    V(glDepthFunc, CORE, (GLenum func), (func))                                                                       \
    V(glDepthMask, CORE, (GLboolean flag), (flag))                                                                    \
    V(glDisable, CORE, (GLenum cap), (cap))                                                                           \
    V(glDisableClientState, CORE, (GLenum array), (array))                                                            \
    V(glDrawArrays, CORE, (GLenum mode, GLint first, GLsizei count), (mode, first, count))                            \
    V(glDrawElements, CORE, (GLenum mode, GLsizei count, GLenum type, const GLvoid *indices),                         \
      (mode, count, type, indices))                                                                                   \
    V(glDrawRangeElements, CORE,                                                                                      \
      (GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type, const GLvoid *indices),                     \
      (mode, start, end, count, type, indices))                                                                       \
    V(glDrawRangeElementsEXT, DRAWRANGE,                                                                              \
      (GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type, const GLvoid *indices),                     \
      (mode, start, end, count, type, indices))                                                                       \
    V(glDrawBuffer, CORE, (GLenum mode), (mode))                                                                      \
    V(glReadBuffer, CORE, (GLenum mode), (mode))                                                                      \
    V(glEnable, CORE, (GLenum cap), (cap))                                                                            \
    V(glEnableClientState, CORE, (GLenum array), (array))                                                             \
    V(glEnd, CORE, (void), ())                                                                                        \
    V(glFinish, CORE, (void), ())                                                                                     \
    V(glFrustum, CORE, (GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f), (l, r, b, t, n, f))  \
    V(glGenTextures, CORE, (GLsizei n, GLuint *textures), (n, textures))                                              \
    R(GLenum, glGetError, CORE, (void), ())                                                                           \
    V(glGetIntegerv, CORE, (GLenum pname, GLint *params), (pname, params))                                            \
    V(glGetFloatv, CORE, (GLenum pname, GLfloat *params), (pname, params))                                            \
    V(glGetDoublev, CORE, (GLenum pname, GLdouble *params), (pname, params))                                          \
    R(const GLubyte *, glGetString, CORE, (GLenum name), (name))                                                      \
    V(glLoadIdentity, CORE, (void), ())                                                                               \
    V(glLoadMatrixd, CORE, (const GLdouble *m), (m))                                                                  \
    V(glLoadTransposeMatrixd, CORE, (const GLdouble *m), (m))                                                         \
    V(glLoadTransposeMatrixdARB, TRANSPOSE, (const GLdouble *m), (m))                                                 \
    V(glMatrixMode, CORE, (GLenum mode), (mode))                                                                      \
    V(glMultMatrixd, CORE, (const GLdouble *m), (m))                                                                  \
    V(glMultTransposeMatrixd, CORE, (const GLdouble *m), (m))                                                         \
    V(glMultTransposeMatrixdARB, TRANSPOSE, (const GLdouble *m), (m))                                                 \
    V(glOrtho, CORE, (GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f), (l, r, b, t, n, f))    \
    V(glReadPixels, CORE,                                                                                             \
      (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, GLvoid *pixels),                  \
      (x, y, width, height, format, type, pixels))                                                                    \
    V(glTexCoordPointer, CORE, (GLint size, GLenum type, GLsizei stride, const GLvoid *pointer),                      \
      (size, type, stride, pointer))                                                                                  \
    V(glTexCoord2f, CORE, (GLfloat s, GLfloat t), (s, t))                                                             \
    V(glTexEnvi, CORE, (GLenum target, GLenum pname, GLint param), (target, pname, param))                            \
    V(glTexImage2D, CORE,                                                                                             \
      (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border, GLenum format,  \
       GLenum type, const GLvoid *pixels),                                                                            \
      (target, level, internalformat, width, height, border, format, type, pixels))                                   \
    V(glTexParameteri, CORE, (GLenum target, GLenum pname, GLint param), (target, pname, param))                      \
    V(glVertex3f, CORE, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))                                                 \
    V(glVertexPointer, CORE, (GLint size, GLenum type, GLsizei stride, const GLvoid *pointer),                        \
      (size, type, stride, pointer))                                                                                  \
    V(glInterleavedArrays, CORE, (GLenum format, GLsizei stride, const GLvoid *pointer), (format, stride, pointer))   \
    V(glColorMask, CORE, (GLboolean r, GLboolean g, GLboolean b, GLboolean a), (r, g, b, a))                          \
    V(glCullFace, CORE, (GLenum mode), (mode))                                                                        \
    V(glScissor, CORE, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height))                      \
    V(glPolygonOffset, CORE, (GLfloat factor, GLfloat units), (factor, units))                                        \
    V(glStencilFunc, CORE, (GLenum func, GLint ref, GLuint mask), (func, ref, mask))                                  \
    V(glStencilMask, CORE, (GLuint mask), (mask))                                                                     \
    V(glStencilOp, CORE, (GLenum fail, GLenum zfail, GLenum zpass), (fail, zfail, zpass))                             \
    V(glClearStencil, CORE, (GLint s), (s))                                                                           \
    V(glClearDepth, CORE, (GLclampd depth), (depth))                                                                  \
    V(glClearColor, CORE, (GLclampf r, GLclampf g, GLclampf b, GLclampf a), (r, g, b, a))                             \
    V(glViewport, CORE, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height))                     \
    V(glPolygonMode, CORE, (GLenum face, GLenum mode), (face, mode))                                                  \
    V(glActiveTextureARB, MULTITEXTURE, (GLenum texture), (texture))                                                  \
    V(glClientActiveTextureARB, MULTITEXTURE, (GLenum texture), (texture))                                            \
    V(glActiveStencilFaceEXT, TWOSIDE, (GLenum face), (face))                                                         \
    V(glStencilOpSeparateATI, ATISTENCIL, (GLenum face, GLenum sfail, GLenum dpfail, GLenum dppass),                  \
      (face, sfail, dpfail, dppass))                                                                                  \
    V(glStencilFuncSeparateATI, ATISTENCIL, (GLenum frontfunc, GLenum backfunc, GLint ref, GLuint mask),              \
      (frontfunc, backfunc, ref, mask))                                                                               \
    V(glDeleteObjectARB, SHADEROBJECTS, (GLhandleARB obj), (obj))                                                     \
    R(GLhandleARB, glGetHandleARB, SHADEROBJECTS, (GLenum pname), (pname))                                            \
    V(glDetachObjectARB, SHADEROBJECTS, (GLhandleARB container, GLhandleARB attached), (container, attached))         \
    R(GLhandleARB, glCreateShaderObjectARB, SHADEROBJECTS, (GLenum type), (type))                                     \
    V(glShaderSourceARB, SHADEROBJECTS,                                                                               \
      (GLhandleARB shader, GLsizei count, const GLcharARB **string, const GLint *length),                             \
      (shader, count, string, length))                                                                                \
    V(glCompileShaderARB, SHADEROBJECTS, (GLhandleARB shader), (shader))                                              \
    R(GLhandleARB, glCreateProgramObjectARB, SHADEROBJECTS, (void), ())                                               \
    V(glAttachObjectARB, SHADEROBJECTS, (GLhandleARB container, GLhandleARB object), (container, object))             \
    V(glLinkProgramARB, SHADEROBJECTS, (GLhandleARB program), (program))                                              \
    V(glUseProgramObjectARB, SHADEROBJECTS, (GLhandleARB program), (program))                                         \
    V(glValidateProgramARB, SHADEROBJECTS, (GLhandleARB program), (program))                                          \
    V(glUniform1fARB, SHADEROBJECTS, (GLint location, GLfloat v0), (location, v0))                                    \
    V(glUniform2fARB, SHADEROBJECTS, (GLint location, GLfloat v0, GLfloat v1), (location, v0, v1))                    \
    V(glUniform3fARB, SHADEROBJECTS, (GLint location, GLfloat v0, GLfloat v1, GLfloat v2), (location, v0, v1, v2))    \
    V(glUniform4fARB, SHADEROBJECTS, (GLint location, GLfloat v0, GLfloat v1, GLfloat v2, GLfloat v3),                \
      (location, v0, v1, v2, v3))                                                                                     \
    V(glUniform1iARB, SHADEROBJECTS, (GLint location, GLint v0), (location, v0))                                      \
    V(glUniform2iARB, SHADEROBJECTS, (GLint location, GLint v0, GLint v1), (location, v0, v1))                        \
    V(glUniform3iARB, SHADEROBJECTS, (GLint location, GLint v0, GLint v1, GLint v2), (location, v0, v1, v2))          \
    V(glUniform4iARB, SHADEROBJECTS, (GLint location, GLint v0, GLint v1, GLint v2, GLint v3),                        \
      (location, v0, v1, v2, v3))                                                                                     \
    V(glUniform1fvARB, SHADEROBJECTS, (GLint location, GLsizei count, const GLfloat *value), (location, count, value)) \
    V(glUniform2fvARB, SHADEROBJECTS, (GLint location, GLsizei count, const GLfloat *value), (location, count, value)) \
    V(glUniform3fvARB, SHADEROBJECTS, (GLint location, GLsizei count, const GLfloat *value), (location, count, value)) \
    V(glUniform4fvARB, SHADEROBJECTS, (GLint location, GLsizei count, const GLfloat *value), (location, count, value)) \
    V(glUniform1ivARB, SHADEROBJECTS, (GLint location, GLsizei count, const GLint *value), (location, count, value))   \
    V(glUniform2ivARB, SHADEROBJECTS, (GLint location, GLsizei count, const GLint *value), (location, count, value))   \
    V(glUniform3ivARB, SHADEROBJECTS, (GLint location, GLsizei count, const GLint *value), (location, count, value))   \
    V(glUniform4ivARB, SHADEROBJECTS, (GLint location, GLsizei count, const GLint *value), (location, count, value))   \
    V(glUniformMatrix2fvARB, SHADEROBJECTS, (GLint location, GLsizei count, GLboolean transpose, const GLfloat *value), \
      (location, count, transpose, value))                                                                            \
    V(glUniformMatrix3fvARB, SHADEROBJECTS, (GLint location, GLsizei count, GLboolean transpose, const GLfloat *value), \
      (location, count, transpose, value))                                                                            \
    V(glUniformMatrix4fvARB, SHADEROBJECTS, (GLint location, GLsizei count, GLboolean transpose, const GLfloat *value), \
      (location, count, transpose, value))                                                                            \
    V(glGetObjectParameterfvARB, SHADEROBJECTS, (GLhandleARB obj, GLenum pname, GLfloat *params), (obj, pname, params)) \
    V(glGetObjectParameterivARB, SHADEROBJECTS, (GLhandleARB obj, GLenum pname, GLint *params), (obj, pname, params))   \
    V(glGetInfoLogARB, SHADEROBJECTS, (GLhandleARB obj, GLsizei maxLength, GLsizei *length, GLcharARB *infoLog),      \
      (obj, maxLength, length, infoLog))                                                                              \
    V(glGetAttachedObjectsARB, SHADEROBJECTS,                                                                         \
      (GLhandleARB container, GLsizei maxCount, GLsizei *count, GLhandleARB *objects),                                \
      (container, maxCount, count, objects))                                                                          \
    R(GLint, glGetUniformLocationARB, SHADEROBJECTS, (GLhandleARB program, const GLcharARB *name), (program, name))   \
    V(glGetActiveUniformARB, SHADEROBJECTS,                                                                           \
      (GLhandleARB program, GLuint index, GLsizei maxLength, GLsizei *length, GLint *size, GLenum *type,              \
       GLcharARB *name),                                                                                              \
      (program, index, maxLength, length, size, type, name))                                                          \
    V(glGetUniformfvARB, SHADEROBJECTS, (GLhandleARB program, GLint location, GLfloat *params),                       \
      (program, location, params))                                                                                    \
    V(glGetUniformivARB, SHADEROBJECTS, (GLhandleARB program, GLint location, GLint *params),                         \
      (program, location, params))                                                                                    \
    V(glGetShaderSourceARB, SHADEROBJECTS, (GLhandleARB obj, GLsizei maxLength, GLsizei *length, GLcharARB *source),  \
      (obj, maxLength, length, source))                                                                               \
    V(glArrayElement, CORE, (GLint i), (i))                                                                           \
    V(glVertexAttribPointerARB, VERTEXSHADER,                                                                         \
      (GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride, const GLvoid *pointer),           \
      (index, size, type, normalized, stride, pointer))                                                               \
    V(glEnableVertexAttribArrayARB, VERTEXSHADER, (GLuint index), (index))                                            \
    V(glDisableVertexAttribArrayARB, VERTEXSHADER, (GLuint index), (index))                                           \
    V(glBindAttribLocationARB, VERTEXSHADER, (GLhandleARB program, GLuint index, const GLcharARB *name),              \
      (program, index, name))                                                                                         \
    V(glGetActiveAttribARB, VERTEXSHADER,                                                                             \
      (GLhandleARB program, GLuint index, GLsizei maxLength, GLsizei *length, GLint *size, GLenum *type,              \
       GLcharARB *name),                                                                                              \
      (program, index, maxLength, length, size, type, name))                                                          \
    R(GLint, glGetAttribLocationARB, VERTEXSHADER, (GLhandleARB program, const GLcharARB *name), (program, name))     \
    V(glBindBufferARB, VBO, (GLenum target, GLuint buffer), (target, buffer))                                         \
    V(glDeleteBuffersARB, VBO, (GLsizei n, const GLuint *buffers), (n, buffers))                                      \
    V(glGenBuffersARB, VBO, (GLsizei n, GLuint *buffers), (n, buffers))                                               \
    R(GLboolean, glIsBufferARB, VBO, (GLuint buffer), (buffer))                                                       \
    R(GLvoid *, glMapBufferARB, VBO, (GLenum target, GLenum access), (target, access))                                \
    R(GLboolean, glUnmapBufferARB, VBO, (GLenum target), (target))                                                    \
    V(glBufferDataARB, VBO, (GLenum target, GLsizeiptrARB size, const GLvoid *data, GLenum usage),                    \
      (target, size, data, usage))                                                                                    \
    V(glBufferSubDataARB, VBO, (GLenum target, GLintptrARB offset, GLsizeiptrARB size, const GLvoid *data),           \
      (target, offset, size, data))                                                                                   \
    R(GLboolean, glIsRenderbufferEXT, FBO, (GLuint renderbuffer), (renderbuffer))                                     \
    V(glBindRenderbufferEXT, FBO, (GLenum target, GLuint renderbuffer), (target, renderbuffer))                       \
    V(glDeleteRenderbuffersEXT, FBO, (GLsizei n, const GLuint *renderbuffers), (n, renderbuffers))                    \
    V(glGenRenderbuffersEXT, FBO, (GLsizei n, GLuint *renderbuffers), (n, renderbuffers))                             \
    V(glRenderbufferStorageEXT, FBO, (GLenum target, GLenum internalformat, GLsizei width, GLsizei height),           \
      (target, internalformat, width, height))                                                                        \
    V(glGetRenderbufferParameterivEXT, FBO, (GLenum target, GLenum pname, GLint *params), (target, pname, params))    \
    R(GLboolean, glIsFramebufferEXT, FBO, (GLuint framebuffer), (framebuffer))                                        \
    V(glBindFramebufferEXT, FBO, (GLenum target, GLuint framebuffer), (target, framebuffer))                          \
    V(glDeleteFramebuffersEXT, FBO, (GLsizei n, const GLuint *framebuffers), (n, framebuffers))                       \
    V(glGenFramebuffersEXT, FBO, (GLsizei n, GLuint *framebuffers), (n, framebuffers))                                \
    R(GLenum, glCheckFramebufferStatusEXT, FBO, (GLenum target), (target))                                            \
    V(glFramebufferTexture1DEXT, FBO,                                                                                 \
      (GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level),                              \
      (target, attachment, textarget, texture, level))                                                                \
    V(glFramebufferTexture2DEXT, FBO,                                                                                 \
      (GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level),                              \
      (target, attachment, textarget, texture, level))                                                                \
    V(glFramebufferTexture3DEXT, FBO,                                                                                 \
      (GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level, GLint zoffset),               \
      (target, attachment, textarget, texture, level, zoffset))                                                       \
    V(glFramebufferRenderbufferEXT, FBO,                                                                              \
      (GLenum target, GLenum attachment, GLenum renderbuffertarget, GLuint renderbuffer),                             \
      (target, attachment, renderbuffertarget, renderbuffer))                                                         \
    V(glGetFramebufferAttachmentParameterivEXT, FBO, (GLenum target, GLenum attachment, GLenum pname, GLint *params), \
      (target, attachment, pname, params))                                                                            \
    V(glGenerateMipmapEXT, FBO, (GLenum target), (target))

/* Slot numbers (DYNGL_SLOT_glBegin is 0) and the GL signature of each slot. */
#define DYNGL_SLOT_V(name, ext, params, args) DYNGL_SLOT_##name,
/* Yields the same enumerator as the V form. It exists separately because R entries carry the
   result type as an additional first argument. */
#define DYNGL_SLOT_R(type, name, ext, params, args) DYNGL_SLOT_##name,
/* The final enumerator takes the number after the last slot and so equals the number of entries.
   It sizes DynGL_EntryPoints and the name table in the .cpp file, both of which follow the order
   of the same list. Entries can therefore be moved freely, but adding or removing one also means
   changing the asserted count of 135. */
enum DynGL_Slot { DYNGL_ENTRYPOINT_LIST(DYNGL_SLOT_V, DYNGL_SLOT_R) DYNGL_NUMENTRYPOINTS };
#undef DYNGL_SLOT_V
#undef DYNGL_SLOT_R

/* The params argument already has its parentheses, so it forms the parameter list as it stands:
   glClear gives typedef void(DYNGL_APIENTRY *DynGL_PFN_glClear) (GLbitfield mask); */
#define DYNGL_PFN_V(name, ext, params, args) typedef void(DYNGL_APIENTRY *DynGL_PFN_##name) params;
/* The result type is pasted in front, pointer star included, so glGetString gets a function type
   that returns const GLubyte *. */
#define DYNGL_PFN_R(type, name, ext, params, args) typedef type(DYNGL_APIENTRY *DynGL_PFN_##name) params;
/* Emits one typedef per slot. There is no semicolon after the call because each typedef brings its
   own. The GL types must already be declared at this point. */
DYNGL_ENTRYPOINT_LIST(DYNGL_PFN_V, DYNGL_PFN_R)
#undef DYNGL_PFN_V
#undef DYNGL_PFN_R

/* Any entry point; a slot's pointers are cast to its DynGL_PFN_ type to be called. */
typedef void (*DynGL_Proc)(void);

/* Two pointers are kept so that checking can be switched on and off without looking anything up
   again: DynGL_UseStubs rewrites active from resolved and leaves resolved alone. If resolved is
   null, active becomes null in either mode, so testing a slot for null works with the stubs on as
   well. */
typedef struct DynGL_EntryPoint {
    /* Every gl macro calls through this without testing it, so a call on a slot left null is a
       call through a null pointer. DynGL_GetFuncs fills it last, by way of DynGL_UseStubs(0). */
    DynGL_Proc active;   /* what the program calls: the resolved function or its checking stub */
    /* Until binding has finished this may hold an address whose extension was not advertised,
       since a lookup can succeed for such a function; the last pass of DynGL_GetFuncs clears
       those. */
    DynGL_Proc resolved; /* the library's function, a fallback of this module, or null */
} DynGL_EntryPoint;

/* All null until DynGL_GetFuncs and again after DynGL_UnloadLibrary. */
extern DynGL_EntryPoint DynGL_EntryPoints[DYNGL_NUMENTRYPOINTS];

/* Link of a circular, doubly linked list whose header is itself a node. The header's name is null,
   so a search has to stop on reaching the header and never compare its name. Nodes are moved whole
   from the supported to the disabled list, without a new allocation. */
typedef struct DynGL_ExtensionNode {
    /* In the last node this points back to the header, which is how a walk knows it is done. */
    struct DynGL_ExtensionNode *next;
    /* In the header this is the last node, which lets an append work without walking the list and
       keeps the names in the driver's order. */
    struct DynGL_ExtensionNode *previous;
    /* Not owned by the node: it points into the driver text that was cut up in place, or to the
       separate "GL" copy. Those two blocks must outlive the nodes, so nodes are released first and
       the text afterwards. */
    const char *name;
} DynGL_ExtensionNode;

/* Takes a printf-style format. DynGL_BadFunction calls it with one string argument, the function
   name, and the format ends in a newline. A null pointer is accepted and simply drops the message. */
typedef void (*DynGL_ReportFunc)(const char *format, ...);

/* Failures return 0 and set SDL's error text; nothing here prints. */
int DynGL_LoadLibrary(const char *path);
/* Does nothing when no library is loaded, so calling it twice is harmless. It frees the lists and
   names, then zeroes the whole table, after which any gl macro calls through null.
   DynGL_LoadLibrary refuses a second load until this has run. */
void DynGL_UnloadLibrary(void);
/* Needs a loaded library and a current context. All slots are looked up first because reading the
   extension string already needs glGetString; vetting and clearing follow. It returns 1 even when
   required core functions are missing: those go to report and can be listed with
   DynGL_MissingRequiredFunction. Binding again rebuilds the lists, which drops earlier disabling,
   and leaves the stubs off. */
int DynGL_GetFuncs(DynGL_ReportFunc report);
/* Compares whole names, case included, so part of a name does not match. The answer is 0 for null,
   before a library is loaded, and between loading and DynGL_GetFuncs, while the list is still
   empty. Each call walks the list, so keep the result in a flag instead of asking for every draw. */
int DynGL_HasExtension(const char *name);
/* Moves the first match to the disabled list, starting after the first node so that "GL" stays. A
   name the driver listed twice remains supported after one call. Null and unknown names are
   ignored. It touches no slot: pointers are cleared only in DynGL_GetFuncs, so a later call
   changes what DynGL_HasExtension answers while the functions stay callable. */
void DynGL_DisableExtension(const char *name);
/* Returns 1 only when the named function has a fallback, which is then installed; active changes
   too unless a stub is in place, and the stub stays. For an extension's function it disables one
   copy of the extension and returns 0. For a core function without a fallback it calls report and
   returns 0. A null or unknown name returns 0 and sets no error text. */
int DynGL_BadFunction(const char *name, DynGL_ReportFunc report);
/* Any non-zero value installs the stubs, and 0 restores the resolved functions. The change covers
   the whole table and takes effect at the next call, since the macros read active each time.
   glGetError keeps its real function in both modes. */
int DynGL_UseStubs(int on);

/* The name of the n-th (from 0) required core entry point the bound library lacks, or null past the last. */
const char *DynGL_MissingRequiredFunction(int n);

/* Prefers the EXT function when its slot is filled and otherwise uses glDrawElements, dropping
   start and end. That draws the same picture, because the two bounds only tell the driver which
   vertices the indices use. Both routes go through active pointers, so they are checked when stubs
   are on. */
void DYNGL_APIENTRY DynGL_Emulate_DrawRangeElements(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                                                    const GLvoid *indices);
/* Takes a matrix stored row by row. Without the ARB function it is copied to a scratch matrix,
   transposed there and passed to glLoadMatrixd, so the caller's array is left unchanged. A
   translation in x at m[3] ends up at index 12, where GL expects it. The scratch is a single
   static matrix, so two threads must not run this at once. */
void DYNGL_APIENTRY DynGL_Emulate_LoadTransposeMatrixd(const GLdouble *m);
/* Works like the load version and shares its scratch matrix. Reusing the scratch on the next call
   is fine because GL reads all 16 values before glMultMatrixd returns. */
void DYNGL_APIENTRY DynGL_Emulate_MultTransposeMatrixd(const GLdouble *m);

/* "GL_INVALID_ENUM" and the other error names by code; null for a code without a name. */
const char *DynGL_ErrorName(GLenum code);
/* One console line for a GL error seen after a call of function (the checking stubs' report). */
void DynGL_ReportError(GLenum code, const char *function);

/* Calls through the table. */
#define DYNGL_CALL(name) ((DynGL_PFN_##name)DynGL_EntryPoints[DYNGL_SLOT_##name].active)

/* Each of these macros takes no parameters and expands to the cast active pointer, so the argument
   list that follows is applied to it. They replace the bare word wherever it appears after this
   header, so a variable or member must not share a GL function's name. A pointer saved from such
   an expression does not follow a later DynGL_UseStubs. */
#define glBegin DYNGL_CALL(glBegin)
#define glBindTexture DYNGL_CALL(glBindTexture)
#define glBlendFunc DYNGL_CALL(glBlendFunc)
#define glAlphaFunc DYNGL_CALL(glAlphaFunc)
/* Obeys the scissor box while the scissor test is on, and also the color, depth and stencil masks.
   With glDepthMask(GL_FALSE) in force, the depth buffer is not cleared. */
#define glClear DYNGL_CALL(glClear)
#define glColor4f DYNGL_CALL(glColor4f)
/* GL keeps the pointer and reads the memory when drawing, so without a bound buffer the array must
   stay alive until the draw call. The other array pointer functions work the same way. */
#define glColorPointer DYNGL_CALL(glColorPointer)
#define glDeleteTextures DYNGL_CALL(glDeleteTextures)
#define glDepthFunc DYNGL_CALL(glDepthFunc)
#define glDepthMask DYNGL_CALL(glDepthMask)
#define glDisable DYNGL_CALL(glDisable)
#define glDisableClientState DYNGL_CALL(glDisableClientState)
#define glDrawArrays DYNGL_CALL(glDrawArrays)
#define glDrawElements DYNGL_CALL(glDrawElements)
/* Listed as CORE although it is newer than OpenGL 1.1. That works because it has a fallback: when
   the lookup fails, DynGL_GetFuncs installs the fallback instead of reporting a missing function.
   Callers can use this name without testing for the EXT slot. */
#define glDrawRangeElements DYNGL_CALL(glDrawRangeElements)
#define glDrawRangeElementsEXT DYNGL_CALL(glDrawRangeElementsEXT)
#define glDrawBuffer DYNGL_CALL(glDrawBuffer)
#define glReadBuffer DYNGL_CALL(glReadBuffer)
#define glEnable DYNGL_CALL(glEnable)
#define glEnableClientState DYNGL_CALL(glEnableClientState)
#define glEnd DYNGL_CALL(glEnd)
#define glFinish DYNGL_CALL(glFinish)
/* Multiplies the current matrix instead of replacing it, as glOrtho does, so glLoadIdentity
   normally comes first. Both near and far distances must be positive here. */
#define glFrustum DYNGL_CALL(glFrustum)
#define glGenTextures DYNGL_CALL(glGenTextures)
/* Returns one recorded error and clears it. Calling it for your own check therefore takes the
   error away from whoever asks next. */
#define glGetError DYNGL_CALL(glGetError)
#define glGetIntegerv DYNGL_CALL(glGetIntegerv)
#define glGetFloatv DYNGL_CALL(glGetFloatv)
#define glGetDoublev DYNGL_CALL(glGetDoublev)
/* Needs a current context. During binding the module calls this function through the resolved
   pointer, because active is not filled yet. */
#define glGetString DYNGL_CALL(glGetString)
#define glLoadIdentity DYNGL_CALL(glLoadIdentity)
/* Expects the values column by column. Rows stored one after another, as in Mat4, belong in
   glLoadTransposeMatrixd. */
#define glLoadMatrixd DYNGL_CALL(glLoadMatrixd)
/* Like glDrawRangeElements, a CORE entry with a fallback. The ARB name below has none and is null
   where the driver lacks the extension, so this is the name to call. */
#define glLoadTransposeMatrixd DYNGL_CALL(glLoadTransposeMatrixd)
#define glLoadTransposeMatrixdARB DYNGL_CALL(glLoadTransposeMatrixdARB)
#define glMatrixMode DYNGL_CALL(glMatrixMode)
#define glMultMatrixd DYNGL_CALL(glMultMatrixd)
#define glMultTransposeMatrixd DYNGL_CALL(glMultTransposeMatrixd)
#define glMultTransposeMatrixdARB DYNGL_CALL(glMultTransposeMatrixdARB)
#define glOrtho DYNGL_CALL(glOrtho)
/* Returns the bottom row first and pads each row to GL_PACK_ALIGNMENT. The destination must be
   sized with the padding counted in. */
#define glReadPixels DYNGL_CALL(glReadPixels)
#define glTexCoordPointer DYNGL_CALL(glTexCoordPointer)
#define glTexCoord2f DYNGL_CALL(glTexCoord2f)
#define glTexEnvi DYNGL_CALL(glTexEnvi)
/* Null pixels reserve the image without filling it, which is the usual way to make a texture that
   will be rendered into. */
#define glTexImage2D DYNGL_CALL(glTexImage2D)
#define glTexParameteri DYNGL_CALL(glTexParameteri)
#define glVertex3f DYNGL_CALL(glVertex3f)
#define glVertexPointer DYNGL_CALL(glVertexPointer)
#define glInterleavedArrays DYNGL_CALL(glInterleavedArrays)
#define glColorMask DYNGL_CALL(glColorMask)
#define glCullFace DYNGL_CALL(glCullFace)
#define glScissor DYNGL_CALL(glScissor)
#define glPolygonOffset DYNGL_CALL(glPolygonOffset)
/* The reference value is the left operand: GL_LESS passes when (ref & mask) < (stored & mask).
   With ref 1 and a stored 3, the test passes. */
#define glStencilFunc DYNGL_CALL(glStencilFunc)
#define glStencilMask DYNGL_CALL(glStencilMask)
#define glStencilOp DYNGL_CALL(glStencilOp)
#define glClearStencil DYNGL_CALL(glClearStencil)
#define glClearDepth DYNGL_CALL(glClearDepth)
#define glClearColor DYNGL_CALL(glClearColor)
#define glViewport DYNGL_CALL(glViewport)
#define glPolygonMode DYNGL_CALL(glPolygonMode)
/* Both multitexture slots belong to one extension: if either lookup fails, the extension is
   disabled and both end up null. One capability test therefore covers the pair. */
#define glActiveTextureARB DYNGL_CALL(glActiveTextureARB)
#define glClientActiveTextureARB DYNGL_CALL(glClientActiveTextureARB)
#define glActiveStencilFaceEXT DYNGL_CALL(glActiveStencilFaceEXT)
#define glStencilOpSeparateATI DYNGL_CALL(glStencilOpSeparateATI)
/* Takes a comparison for each side but one reference value and mask shared by both, while
   glStencilOpSeparateATI takes a face and sets one side per call. */
#define glStencilFuncSeparateATI DYNGL_CALL(glStencilFuncSeparateATI)
/* From here to glGetShaderSourceARB the slots stand or fall together: a single missing function
   among them disables GL_ARB_shader_objects and clears all of them, even those the library did
   provide. */
#define glDeleteObjectARB DYNGL_CALL(glDeleteObjectARB)
#define glGetHandleARB DYNGL_CALL(glGetHandleARB)
#define glDetachObjectARB DYNGL_CALL(glDetachObjectARB)
#define glCreateShaderObjectARB DYNGL_CALL(glCreateShaderObjectARB)
#define glShaderSourceARB DYNGL_CALL(glShaderSourceARB)
#define glCompileShaderARB DYNGL_CALL(glCompileShaderARB)
#define glCreateProgramObjectARB DYNGL_CALL(glCreateProgramObjectARB)
#define glAttachObjectARB DYNGL_CALL(glAttachObjectARB)
#define glLinkProgramARB DYNGL_CALL(glLinkProgramARB)
/* Passing 0 returns to the fixed-function pipeline. */
#define glUseProgramObjectARB DYNGL_CALL(glUseProgramObjectARB)
#define glValidateProgramARB DYNGL_CALL(glValidateProgramARB)
/* The glUniform functions write to the program currently in use, so glUseProgramObjectARB must
   come first. A location of -1 is ignored without an error, which lets callers pass on the result
   of a failed name lookup. */
#define glUniform1fARB DYNGL_CALL(glUniform1fARB)
#define glUniform2fARB DYNGL_CALL(glUniform2fARB)
#define glUniform3fARB DYNGL_CALL(glUniform3fARB)
#define glUniform4fARB DYNGL_CALL(glUniform4fARB)
#define glUniform1iARB DYNGL_CALL(glUniform1iARB)
#define glUniform2iARB DYNGL_CALL(glUniform2iARB)
#define glUniform3iARB DYNGL_CALL(glUniform3iARB)
#define glUniform4iARB DYNGL_CALL(glUniform4iARB)
/* In the vector forms count is the number of array elements, not of floats: glUniform2fvARB with a
   count of 3 reads 6 floats. */
#define glUniform1fvARB DYNGL_CALL(glUniform1fvARB)
#define glUniform2fvARB DYNGL_CALL(glUniform2fvARB)
#define glUniform3fvARB DYNGL_CALL(glUniform3fvARB)
#define glUniform4fvARB DYNGL_CALL(glUniform4fvARB)
#define glUniform1ivARB DYNGL_CALL(glUniform1ivARB)
#define glUniform2ivARB DYNGL_CALL(glUniform2ivARB)
#define glUniform3ivARB DYNGL_CALL(glUniform3ivARB)
#define glUniform4ivARB DYNGL_CALL(glUniform4ivARB)
#define glUniformMatrix2fvARB DYNGL_CALL(glUniformMatrix2fvARB)
#define glUniformMatrix3fvARB DYNGL_CALL(glUniformMatrix3fvARB)
/* Reads GLfloat values, whereas Mat4 holds doubles, so a Mat4 must be converted first. Its
   row-by-row order then calls for GL_TRUE as transpose. The count is in matrices, each of 16
   floats. */
#define glUniformMatrix4fvARB DYNGL_CALL(glUniformMatrix4fvARB)
#define glGetObjectParameterfvARB DYNGL_CALL(glGetObjectParameterfvARB)
#define glGetObjectParameterivARB DYNGL_CALL(glGetObjectParameterivARB)
#define glGetInfoLogARB DYNGL_CALL(glGetInfoLogARB)
#define glGetAttachedObjectsARB DYNGL_CALL(glGetAttachedObjectsARB)
/* Returns -1 for a name the linked program does not use, including a declared uniform the compiler
   removed. Locations may change on every link and have to be looked up again. */
#define glGetUniformLocationARB DYNGL_CALL(glGetUniformLocationARB)
#define glGetActiveUniformARB DYNGL_CALL(glGetActiveUniformARB)
#define glGetUniformfvARB DYNGL_CALL(glGetUniformfvARB)
#define glGetUniformivARB DYNGL_CALL(glGetUniformivARB)
#define glGetShaderSourceARB DYNGL_CALL(glGetShaderSourceARB)
#define glArrayElement DYNGL_CALL(glArrayElement)
#define glVertexAttribPointerARB DYNGL_CALL(glVertexAttribPointerARB)
#define glEnableVertexAttribArrayARB DYNGL_CALL(glEnableVertexAttribArrayARB)
#define glDisableVertexAttribArrayARB DYNGL_CALL(glDisableVertexAttribArrayARB)
/* Takes effect at the next glLinkProgramARB; a program that is already linked keeps its old
   attribute positions. */
#define glBindAttribLocationARB DYNGL_CALL(glBindAttribLocationARB)
#define glGetActiveAttribARB DYNGL_CALL(glGetActiveAttribARB)
#define glGetAttribLocationARB DYNGL_CALL(glGetAttribLocationARB)
/* Binding 0 makes the array functions take memory addresses again. Leaving a buffer bound would
   turn the next client array pointer into an offset. */
#define glBindBufferARB DYNGL_CALL(glBindBufferARB)
#define glDeleteBuffersARB DYNGL_CALL(glDeleteBuffersARB)
#define glGenBuffersARB DYNGL_CALL(glGenBuffersARB)
#define glIsBufferARB DYNGL_CALL(glIsBufferARB)
#define glMapBufferARB DYNGL_CALL(glMapBufferARB)
/* GL_FALSE means the contents were lost while the buffer was mapped and must be uploaded again. */
#define glUnmapBufferARB DYNGL_CALL(glUnmapBufferARB)
#define glBufferDataARB DYNGL_CALL(glBufferDataARB)
/* Cannot enlarge the buffer: offset plus size must stay within what glBufferDataARB reserved. With
   100 bytes reserved, offset 80 and size 30 raise GL_INVALID_VALUE and write nothing. */
#define glBufferSubDataARB DYNGL_CALL(glBufferSubDataARB)
#define glIsRenderbufferEXT DYNGL_CALL(glIsRenderbufferEXT)
#define glBindRenderbufferEXT DYNGL_CALL(glBindRenderbufferEXT)
#define glDeleteRenderbuffersEXT DYNGL_CALL(glDeleteRenderbuffersEXT)
#define glGenRenderbuffersEXT DYNGL_CALL(glGenRenderbuffersEXT)
#define glRenderbufferStorageEXT DYNGL_CALL(glRenderbufferStorageEXT)
#define glGetRenderbufferParameterivEXT DYNGL_CALL(glGetRenderbufferParameterivEXT)
#define glIsFramebufferEXT DYNGL_CALL(glIsFramebufferEXT)
/* Framebuffer 0 is the window. Drawing continues into the bound object until 0 is bound again. */
#define glBindFramebufferEXT DYNGL_CALL(glBindFramebufferEXT)
#define glDeleteFramebuffersEXT DYNGL_CALL(glDeleteFramebuffersEXT)
#define glGenFramebuffersEXT DYNGL_CALL(glGenFramebuffersEXT)
#define glCheckFramebufferStatusEXT DYNGL_CALL(glCheckFramebufferStatusEXT)
#define glFramebufferTexture1DEXT DYNGL_CALL(glFramebufferTexture1DEXT)
/* The textarget is GL_TEXTURE_2D or a single cube face, so rendering a whole cube map takes one
   attachment per face, counting up from GL_TEXTURE_CUBE_MAP_POSITIVE_X. */
#define glFramebufferTexture2DEXT DYNGL_CALL(glFramebufferTexture2DEXT)
#define glFramebufferTexture3DEXT DYNGL_CALL(glFramebufferTexture3DEXT)
#define glFramebufferRenderbufferEXT DYNGL_CALL(glFramebufferRenderbufferEXT)
#define glGetFramebufferAttachmentParameterivEXT DYNGL_CALL(glGetFramebufferAttachmentParameterivEXT)
/* Builds the smaller levels from the base level of the texture bound to the target. It has to be
   called again after each render into that texture, or the smaller levels keep the old image. */
#define glGenerateMipmapEXT DYNGL_CALL(glGenerateMipmapEXT)

#endif

/*
 * model_files.cpp -- model files: Wavefront OBJ and MD5 mesh (version 10),
 * read into the builder and written from a finished model.
 *
 * OBJ (read):
 *   A line ends at LF, CR LF or a lone CR; lines count from 1. A word is a
 *   run of bytes 0x21-0x7F, every other byte separates words; a word that
 *   begins with '#' comments out the rest of the line. A line keeps at most
 *   64 words (further ones are dropped), a word at most 255 bytes.
 *     v x y z          position, stored (x, z, y): the file is Y-up
 *     vn x y z         normal, stored (x, z, y)
 *     vt s t           texture coordinate, stored (s, -t)
 *     f a b c ...      a fan around the first corner, each corner
 *                      v, v/vt, v/vt/vn or v//vn (1-based, negative counts
 *                      from the end of its list); stored with the opposite
 *                      winding
 *     usemtl name      material: name below the OBJ file's folder
 *     s n              smoothing group n - 1 ("off" and 0 give none)
 *     o, g, mtllib     ignored
 *   Coordinates read as (float)atof does in the "C" locale. Bad lines are
 *   reported and skipped; a bad index leaves its attribute at 0.
 *
 * MD5 mesh (read): tokens of the text tokenizer, escapes off; keywords are
 * names or strings in any case, punctuation names, numbers plain.
 *   MD5Version 10
 *   commandline "..."
 *   numJoints n        1..256; 2 and more make a skeletal model
 *   numMeshes n
 *   joints { "name" parent ( x y z ) ( qx qy qz ) ... }
 *   mesh {
 *     shader "material"
 *     numverts n   vert i ( s t ) firstweight weightcount ...
 *     numtris n    tri i a b c ...            (stored as a, c, b)
 *     numweights n weight i joint bias ( x y z ) ...
 *   }
 *   A vertex sits where its first weight puts it (under that weight's
 *   joint); up to four weights, scaled to bytes, skin it. Unknown top-level
 *   tokens are skipped. The first error fails the read.
 *
 * The writers do not undo the readers' conversions: a written OBJ file
 * reads back with reversed winding and negated t, a written MD5 file with
 * reversed winding (one static joint, one weight per vertex).
 * Depends on: model, util (tokenizer), material, resource, nfile, nstring,
 * console, system (number formatting and parsing in the "C" locale).
 */
#include <stdarg.h>
#include <string.h>
#include <strings.h>

#include "console.h"
#include "material.h"
#include "model_local.h"
#include "nfile.h"
#include "nstring.h"
#include "resource.h"
#include "system.h"

// Bounds the word pointers and lengths held for one line. Word 0 is the command, so a face keeps
// at most 63 corners, and Model_ObjFace sizes its corner array by this same limit.
#define MODEL_OBJ_MAXWORDS 64
// Longest stored word without its terminator. Buffers that receive a word as a C string need one
// byte more, and Model_ObjFloat relies on the limit when it copies a word to the stack.
#define MODEL_OBJ_MAXWORD 255
#define MODEL_OBJ_POOLSTART 1024u
#define MODEL_OBJ_WRITESTART (1u << 20)
// Room reserved before each line that is appended without bounds checks. The longest float prints
// as a sign, 39 integer digits, a point and 6 decimals, 47 bytes, so a three-number line with
// prefix, spaces and newline needs at most 147. A face line needs at most 101.
#define MODEL_OBJ_WRITESLACK 256u
// Up to 2^53 every integer is exactly representable as a double, which the fast path of
// Model_ObjFloat needs when it converts the digits.
#define MODEL_EXACTMAX (1ull << 53)

/* ---------------------------------------------------------------------- */
/* Numbers of OBJ words. */

static const double Model_PowersOfTen[] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22,
};

/*
 * atof of a word, as a float. A plain decimal whose digits make an integer
 * n of at most 2^53 with a power of ten within 10^±22 is n x 10^e or
 * n / 10^-e: both exact doubles, so one correctly rounded operation gives
 * the correctly rounded value strtod gives. Anything else goes to strtod.
 */
static float Model_ObjFloat(const unsigned char *word, size_t length)
{
    const unsigned char *p = word, *end = word + length;
    // Digits before and after the point gather in one integer, and decimals remembers how far the
    // point must move back. For "-1.25e1" this gives n = 125, decimals = 2 and exponent 1 - 2 =
    // -1, so the result is -(125 / 10) = -12.5.
    uint64_t n = 0;
    int digits = 0, decimals = 0, negative = 0, exponent = 0, expnegative = 0, expdigits = 0, plain = 1;
    double value;
    char text[MODEL_OBJ_MAXWORD + 1];

    if (p < end && (*p == '-' || *p == '+'))
        negative = *p++ == '-';
    // With very many digits n wraps around, which is well defined for an unsigned type. The
    // wrapped value is never used, because more than 19 digits are refused below and 19 digits
    // always fit 64 bits.
    for (; p < end && *p >= '0' && *p <= '9'; p++, digits++)
        n = n * 10 + (uint64_t)(*p - '0');
    if (p < end && *p == '.')
        for (p++; p < end && *p >= '0' && *p <= '9'; p++, digits++, decimals++)
            n = n * 10 + (uint64_t)(*p - '0');
    if (p < end && (*p == 'e' || *p == 'E') && digits) {
        p++;
        if (p < end && (*p == '-' || *p == '+'))
            expnegative = *p++ == '-';
        // Stopping after four digits keeps exponent far from int overflow. A fifth digit leaves p
        // short of end, and that alone sends the word to strtod.
        for (; p < end && *p >= '0' && *p <= '9' && expdigits < 4; p++, expdigits++)
            exponent = exponent * 10 + (*p - '0');
        plain = expdigits > 0; /* an 'e' without digits: strtod reads only up to it */
    }
    exponent = (expnegative ? -exponent : exponent) - decimals;
    // Each condition guards exactness: p == end rejects trailing characters, digits rejects an
    // empty number, the digit limit rules out a wrapped n, and the last tests keep both operands
    // exact doubles. Leading zeros count as digits, so a long run of them only costs the slower
    // path.
    if (plain && p == end && digits && digits <= 19 && n <= MODEL_EXACTMAX && exponent >= -22 && exponent <= 22) {
        value = (double)n;
        if (exponent < 0)
            value /= Model_PowersOfTen[-exponent];
        else if (exponent > 0)
            value *= Model_PowersOfTen[exponent];
        return (float)(negative ? -value : value);
    }
    // The word points into the file data and has no terminator, so strtod needs a copy. The buffer
    // suffices only because the import loop cuts words to MODEL_OBJ_MAXWORD bytes.
    memcpy(text, word, length);
    text[length] = 0;
    return (float)System_strtod(text, NULL);
}

/* atoi of bytes (up to end): sign and digits, saturated to the int range. */
static int32_t Model_ObjInt(const unsigned char *p, const unsigned char *end)
{
    // Parsing stops at the first byte that is not a digit, and no digits at all give 0. Callers
    // use this: "off" for a smoothing group and the empty middle part of "3//7" both read as 0.
    int64_t n = 0;
    int negative = 0;

    if (p < end && (*p == '-' || *p == '+'))
        negative = *p++ == '-';
    for (; p < end && *p >= '0' && *p <= '9'; p++)
        if (n <= 0x80000000ll)
            n = n * 10 + (*p - '0');
    // Negating in 64 bits before clamping lets -2147483648 come out exactly, while its positive
    // counterpart saturates to 2147483647.
    if (negative)
        n = -n;
    if (n > INT32_MAX)
        return INT32_MAX;
    if (n < INT32_MIN)
        return INT32_MIN;
    return (int32_t)n;
}

/* ---------------------------------------------------------------------- */
/* OBJ reader. */

typedef struct Model_ObjPool {
    // Entries lie back to back, width floats each. Growing may move the block, so a pointer into
    // it holds only until the next add to the same pool.
    float *data;
    // Entries read so far, not floats. Face indices are resolved against the count at the moment
    // the face is read, so a face can refer only to entries above it in the file.
    uint32_t count;
    uint32_t capacity;
    uint32_t width; /* floats per entry */
} Model_ObjPool;

// State of one OBJ import. Material and smoothing group persist from line to line until another
// command changes them, while the words describe just the current line.
typedef struct Model_ObjReader {
    Model *model;
    const char *filename;
    char *folder;
    int line;
    // Zero means that no material has been chosen yet; the first face then picks the default,
    // which stays in force until a usemtl line.
    int32_t material;
    int32_t smoothinggroup;
    Model_ObjPool positions, normals, texcoords;
    uint32_t numwords;
    // These point straight into the caller's file data, without terminators, so each use must go
    // with the matching entry of lengths.
    const unsigned char *words[MODEL_OBJ_MAXWORDS];
    uint32_t lengths[MODEL_OBJ_MAXWORDS];
} Model_ObjReader;

static float *Model_ObjPool_Add(Model_ObjPool *pool)
{
    // Capacity doubles from MODEL_OBJ_POOLSTART entries, which keeps the number of reallocations
    // small for large files. A pool that never receives an entry keeps a null data pointer, which
    // the cleanup of the import tests for.
    if (pool->count == pool->capacity) {
        pool->capacity = pool->capacity ? pool->capacity * 2 : MODEL_OBJ_POOLSTART;
        Mem_Realloc(Mem_GlobalZone, (void **)&pool->data, sizeof(float) * pool->width * pool->capacity, __FILE__,
                    __LINE__);
    }
    // The count is raised only after the address is computed, so the caller gets the new last
    // entry. Its floats are not set here; the caller must fill all width of them.
    return pool->data + (size_t)pool->width * pool->count++;
}

static int Model_ObjWordIs(const Model_ObjReader *r, uint32_t w, const char *text)
{
    size_t length = strlen(text);

    // Comparing the length first makes this an exact, case-sensitive match, so "v" does not match
    // "vn", and memcmp never reads past the word.
    return r->lengths[w] == length && !memcmp(r->words[w], text, length);
}

static float Model_ObjWordFloat(const Model_ObjReader *r, uint32_t w)
{
    return Model_ObjFloat(r->words[w], r->lengths[w]);
}

/* The word as a C string, in caller storage of MODEL_OBJ_MAXWORD + 1 bytes. */
static const char *Model_ObjWordText(const Model_ObjReader *r, uint32_t w, char *out)
{
    memcpy(out, r->words[w], r->lengths[w]);
    out[r->lengths[w]] = 0;
    return out;
}

static void Model_ObjMessage(const Model_ObjReader *r, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

static void Model_ObjMessage(const Model_ObjReader *r, const char *format, ...)
{
    char text[1024];
    va_list args;

    va_start(args, format);
    System_vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    Con_Printf("^6Model_Build_Import_OBJ: %s:%i: %s\n", r->filename, r->line, text);
}

/* A present index converted and checked against its pool: the entry, or -1 after the message. */
static int64_t Model_ObjIndex(const Model_ObjReader *r, int32_t index, const Model_ObjPool *pool, const char *what,
                              uint32_t corner)
{
    // Positive indices are 1-based; negative ones count back from the entries read so far. With 8
    // entries, 3 becomes 2, -1 becomes 7 and -8 becomes 0, while -9 becomes -1 and is refused.
    // Working in 64 bits keeps extreme indices from overflowing. Zero means absent, and the caller
    // filters it out beforehand.
    int64_t converted = index > 0 ? (int64_t)index - 1 : (int64_t)pool->count + index;
    char word[MODEL_OBJ_MAXWORD + 1];

    if (converted >= 0 && converted < (int64_t)pool->count)
        return converted;
    Model_ObjMessage(r, "invalid face %s index %i >= %i in %s (parameter #%i)", what, (int)converted,
                     (int)pool->count, Model_ObjWordText(r, corner, word), (int)corner);
    return -1;
}

static void Model_ObjFace(Model_ObjReader *r)
{
    uint32_t corners[MODEL_OBJ_MAXWORDS];
    uint32_t c;

    // Faces may come before any usemtl line. Storing the default in the reader means the
    // registration happens once and not for each face.
    if (!r->material)
        r->material = Material_Register("engine/default", 0);
    for (c = 1; c < r->numwords; c++) {
        const unsigned char *p = r->words[c], *end = p + r->lengths[c];
        int32_t parts[3] = {0, 0, 0};
        float position[3] = {0, 0, 0}, normal[3] = {0, 0, 0}, texcoord[2] = {0, 0};
        int64_t i;
        int k;

        // Splits a corner at its slashes. For "5//2" the parts become 5, 0 and 2. The last part
        // sets slash to end, so p moves to end + 1 and the test p <= end stops the loop; missing
        // parts stay 0.
        for (k = 0; k < 3 && p <= end; k++) {
            const unsigned char *slash = (const unsigned char *)memchr(p, '/', (size_t)(end - p));
            if (!slash)
                slash = end;
            parts[k] = Model_ObjInt(p, slash);
            p = slash + 1;
        }
        // An absent index and a rejected one end the same way: the attribute keeps its zeros and
        // the corner still yields a vertex. The fan therefore keeps its shape even when one corner
        // is bad.
        if (parts[0] && (i = Model_ObjIndex(r, parts[0], &r->positions, "vertex", c)) >= 0)
            memcpy(position, r->positions.data + 3 * i, sizeof(position));
        if (parts[1] && (i = Model_ObjIndex(r, parts[1], &r->texcoords, "texcoord", c)) >= 0)
            memcpy(texcoord, r->texcoords.data + 2 * i, sizeof(texcoord));
        if (parts[2] && (i = Model_ObjIndex(r, parts[2], &r->normals, "vertexnormal", c)) >= 0)
            memcpy(normal, r->normals.data + 3 * i, sizeof(normal));
        // The vertex is looked up by its complete set of attributes, smoothing group included, and
        // the returned number is what the triangles use. Without the lookup each face would bring
        // its own copies of shared corners.
        corners[c] = Model_Build_FindOrAddVertex(r->model, position[0], position[1], position[2], normal[0],
                                                 normal[1], normal[2], texcoord[0], texcoord[1], r->smoothinggroup,
                                                 NULL, NULL);
        // From the third corner on, each corner closes one triangle with the first and the
        // previous corner. A quad "f a b c d" gives (a, c, b) and then (a, d, c); swapping the
        // last two reverses the winding.
        if (c >= 3)
            Model_Build_AddTriangle(r->model, r->material, corners[1], corners[c], corners[c - 1]);
    }
}

/* A command that takes exactly one parameter: 1 when it has it, else the message. */
static int Model_ObjOneParameter(const Model_ObjReader *r)
{
    char word[MODEL_OBJ_MAXWORD + 1];

    if (r->numwords == 2)
        return 1;
    Model_ObjMessage(r, "command %s takes %i parameters", Model_ObjWordText(r, 0, word), 1);
    return 0;
}

static void Model_ObjLine(Model_ObjReader *r)
{
    char word[MODEL_OBJ_MAXWORD + 1];
    float *f;

    if (!r->numwords)
        return;
    if (Model_ObjWordIs(r, 0, "f")) {
        // A face with fewer than three corners is dropped without a message, unlike the short
        // lines of the other commands.
        if (r->numwords >= 4)
            Model_ObjFace(r);
    } else if (Model_ObjWordIs(r, 0, "v") || Model_ObjWordIs(r, 0, "vn")) {
        if (r->numwords < 4) {
            Model_ObjMessage(r, "command %s takes 3 parameters", Model_ObjWordText(r, 0, word));
            return;
        }
        // Only "v" and "vn" reach this point, so the length of the command word is enough to tell
        // them apart.
        f = Model_ObjPool_Add(r->lengths[0] == 1 ? &r->positions : &r->normals);
        f[0] = Model_ObjWordFloat(r, 1);
        // The second and third file coordinates change places here. Swapping two axes mirrors the
        // shape, which is why Model_ObjFace also reverses the corner order. Words after the third
        // number are ignored.
        f[1] = Model_ObjWordFloat(r, 3);
        f[2] = Model_ObjWordFloat(r, 2);
    } else if (Model_ObjWordIs(r, 0, "vt")) {
        if (r->numwords < 3) {
            Model_ObjMessage(r, "command %s takes 2 or 3 parameters", Model_ObjWordText(r, 0, word));
            return;
        }
        f = Model_ObjPool_Add(&r->texcoords);
        f[0] = Model_ObjWordFloat(r, 1);
        // Only t is negated, and a third texture coordinate is ignored. The writer emits the
        // stored t unchanged.
        f[1] = -Model_ObjWordFloat(r, 2);
    } else if (Model_ObjWordIs(r, 0, "usemtl")) {
        char *path;
        if (!Model_ObjOneParameter(r))
            return;
        // The joined path is a separate string that is needed only for the registration, so it is
        // released right after it.
        path = File_JoinPath(r->folder, Model_ObjWordText(r, 1, word));
        r->material = Material_Register(path, 1);
        String_Free(&path);
    } else if (Model_ObjWordIs(r, 0, "s")) {
        int64_t group;
        if (!Model_ObjOneParameter(r))
            return;
        // The subtraction is done in 64 bits because the parsed number may already be INT32_MIN.
        // "s 1" gives group 0, while "s 0" and "s off" give -1, the same value the import starts
        // with.
        group = (int64_t)Model_ObjInt(r->words[1], r->words[1] + r->lengths[1]) - 1;
        r->smoothinggroup = group < INT32_MIN ? INT32_MIN : (int32_t)group;
    } else if (Model_ObjWordIs(r, 0, "o") || Model_ObjWordIs(r, 0, "g") || Model_ObjWordIs(r, 0, "mtllib")) {
        // The command has no effect, but the parameter count is still checked, so a name
        // containing a space is reported.
        Model_ObjOneParameter(r);
    } else {
        Model_ObjMessage(r, "unknown obj command %s", Model_ObjWordText(r, 0, word));
    }
}

/* Bytes 0x21-0x7F make words. */
static const unsigned char *Model_ObjWordBytes(void)
{
    static unsigned char table[256];
    static int ready;
    int i;

    // The table is filled on the first call and reused afterwards. Entries outside the range stay
    // 0 because static storage starts zeroed, so a zero byte in the data acts as a separator like
    // a space.
    if (!ready) {
        for (i = 0x21; i <= 0x7F; i++)
            table[i] = 1;
        ready = 1;
    }
    return table;
}

int Model_Build_Import_OBJ(Model *model, size_t size, const char *data, const char *filename)
{
    const unsigned char *isword = Model_ObjWordBytes();
    const unsigned char *p = (const unsigned char *)data, *end = p + size;
    // Material, the word count, and the data, count and capacity of the pools are not set below,
    // so the reader depends on this allocation being zeroed. The data needs no terminator, since
    // every scan is bounded by end.
    Model_ObjReader *r = (Model_ObjReader *)Mem_Alloc(Mem_GlobalZone, sizeof(Model_ObjReader), __FILE__, __LINE__);

    r->model = model;
    r->filename = filename ? filename : "";
    r->folder = File_DirectoryOf(r->filename);
    r->smoothinggroup = -1;
    r->positions.width = 3;
    r->normals.width = 3;
    r->texcoords.width = 2;
    r->line = 1;
    while (p < end) {
        r->numwords = 0;
        for (;;) {
            const unsigned char *start;
            // Line ends are not word bytes either, so they must be excluded here explicitly.
            // Otherwise the scan would run across them and join two lines into one.
            while (p < end && !isword[*p] && *p != '\n' && *p != '\r')
                p++;
            if (p == end || *p == '\n' || *p == '\r')
                break;
            // Only a '#' at the start of a word opens a comment. In "a#b" the '#' is an ordinary
            // word byte, because the word scan below has already passed it.
            if (*p == '#') {
                while (p < end && *p != '\n' && *p != '\r')
                    p++;
                break;
            }
            start = p;
            while (p < end && isword[*p])
                p++;
            // Words beyond the limit are scanned but not stored, so p still reaches the line end.
            // A long word is likewise skipped in full even though only its first 255 bytes are
            // kept, so its tail never turns into a second word.
            if (r->numwords < MODEL_OBJ_MAXWORDS) {
                r->words[r->numwords] = start;
                r->lengths[r->numwords] = (uint32_t)(p - start) < MODEL_OBJ_MAXWORD ? (uint32_t)(p - start)
                                                                                       : MODEL_OBJ_MAXWORD;
                r->numwords++;
            }
        }
        Model_ObjLine(r);
        // CR LF is consumed as a pair, otherwise Windows files would count two lines for each one
        // and the messages would name the wrong line. On a last line without a line end p is
        // already at end and must not move.
        if (p < end)
            p += (*p == '\r' && p + 1 < end && p[1] == '\n') ? 2 : 1;
        r->line++;
    }
    if (r->positions.data)
        Mem_Free(r->positions.data, __FILE__, __LINE__);
    if (r->normals.data)
        Mem_Free(r->normals.data, __FILE__, __LINE__);
    if (r->texcoords.data)
        Mem_Free(r->texcoords.data, __FILE__, __LINE__);
    String_Free(&r->folder);
    Mem_Free(r, __FILE__, __LINE__);
    // The result is always 0: bad lines are only reported, so a file without a single usable line
    // still counts as a successful import of an empty model.
    return 0;
}

/* ---------------------------------------------------------------------- */
/* Tokens of the MD5 readers. */

int Model_ExpectName(Util_ParseC *parser, const char *word)
{
    // The token is consumed only on a match, so callers can try one keyword after another on the
    // same token. The text of the token must not be needed afterwards, as the parser has moved on.
    if (parser->tokenType != UTIL_PARSEC_TOKENTYPE_NAME || strcasecmp(parser->token, word))
        return 0;
    Util_ParseC_Next(parser);
    return 1;
}

int Model_ExpectNameOrString(Util_ParseC *parser, const char *word)
{
    if ((parser->tokenType != UTIL_PARSEC_TOKENTYPE_NAME && parser->tokenType != UTIL_PARSEC_TOKENTYPE_STRING) ||
        strcasecmp(parser->token, word))
        return 0;
    Util_ParseC_Next(parser);
    return 1;
}

int Model_Tokens_Fail(Model_Tokens *t, const char *format, ...)
{
    char text[1024];
    va_list args;

    va_start(args, format);
    System_vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    Con_Printf("^6%s: %s\n", t->caller, text);
    // The constant 0 lets a parse function report and fail in one return statement, and lets the
    // helpers below be chained with && and ||.
    return 0;
}

int Model_Tokens_Expected(Model_Tokens *t, const char *what)
{
    return Model_Tokens_Fail(t, "%s:%i: Expected %s", t->filename, t->parser.tokenLine, what);
}

int Model_Tokens_Punctuation(Model_Tokens *t, const char *word, const char *what)
{
    // On a match the right side is not evaluated; on a mismatch the message is printed and its 0
    // becomes the result.
    return Model_ExpectName(&t->parser, word) || Model_Tokens_Expected(t, what);
}

int Model_Tokens_Int(Model_Tokens *t, int32_t *out, const char *what)
{
    if (t->parser.tokenType != UTIL_PARSEC_TOKENTYPE_NUMBER)
        return Model_Tokens_Expected(t, what);
    *out = Model_SaturateInt(t->parser.number);
    Util_ParseC_Next(&t->parser);
    return 1;
}

int Model_Tokens_Value(Model_Tokens *t, float *out, const char *what)
{
    if (t->parser.tokenType != UTIL_PARSEC_TOKENTYPE_NUMBER)
        return Model_Tokens_Expected(t, what);
    *out = (float)t->parser.number;
    Util_ParseC_Next(&t->parser);
    return 1;
}

int Model_Tokens_Triple(Model_Tokens *t, float out[3], const char *open, const char *const values[3], const char *close)
{
    // The chain stops at the first token that does not fit, so exactly one message appears. Values
    // read before that point have already been stored in out, so callers must not use out after a
    // failure.
    return Model_Tokens_Punctuation(t, "(", open) && Model_Tokens_Value(t, &out[0], values[0]) &&
           Model_Tokens_Value(t, &out[1], values[1]) && Model_Tokens_Value(t, &out[2], values[2]) &&
           Model_Tokens_Punctuation(t, ")", close);
}

/* ---------------------------------------------------------------------- */
/* MD5 mesh reader. */

typedef struct Model_MD5Vert {
    // The weight range is stored as read. It cannot be checked here because numweights and the
    // weights may follow the verts, so Model_MD5_PlaceVertices checks it once the mesh is
    // complete.
    int32_t start;
    int32_t count;
} Model_MD5Vert;

// One influence of a joint on a vertex. The position is relative to that joint in a skeletal model
// and is used directly as the vertex position in a static one.
typedef struct Model_MD5Weight {
    int32_t joint;
    double bias;
    double position[3];
} Model_MD5Weight;

// State of one MD5 import. The first group lasts for the whole file; the second is reset at the
// start of each mesh, and its two arrays are released when the mesh ends, whether it succeeded or
// not.
typedef struct Model_MD5Reader {
    Model_Tokens tokens;
    Model *model;
    size_t size;
    int32_t numjoints;
    int32_t nummeshes;
    int32_t meshnum;
    int sawnumjoints;
    int sawjoints;
    /* The mesh being read. */
    int32_t material;
    // Number of the mesh's first vertex in the model. Indices in the file start at 0 in each mesh,
    // so this is added to every one of them.
    uint32_t firstvertex;
    int32_t numverts, numtris, numweights;
    int32_t vertsread;
    int statementline; /* of the statement being read; of the mesh's '}' once that is read */
    int sawnumverts, sawnumweights;
    Model_MD5Vert *verts;
    Model_MD5Weight *weights;
} Model_MD5Reader;

/* A count that allocates must fit the file: each entry takes several bytes of it. */
static int Model_MD5_CountFits(Model_MD5Reader *r, const char *what, int32_t n, int line)
{
    // Keeps a tiny file with a huge count from asking for a huge allocation: in a 500-byte file,
    // numverts 1000 is refused. Zero and negative counts pass, because the caller turns them into
    // 0 and allocates nothing.
    if (n <= 0 || (size_t)n <= r->size)
        return 1;
    return Model_Tokens_Fail(&r->tokens, "%s:%i: %s %i is more than the file holds", r->tokens.filename, line, what,
                             (int)n);
}

static int Model_MD5_Joints(Model_MD5Reader *r)
{
    static const char *const first[3] = {"value (joint 0)", "value (joint 1)", "value (joint 2)"};
    static const char *const second[3] = {"value (joint 3)", "value (joint 4)", "value (joint 5)"};
    Model *model = r->model;
    int32_t jointnum;

    if (!Model_Tokens_Punctuation(&r->tokens, "{", "'{' after 'joints'"))
        return 0;
    for (jointnum = 0; !Model_ExpectName(&r->tokens.parser, "}"); jointnum++) {
        char *name = NULL;
        int32_t parent = 0;
        float origin[3] = {0, 0, 0}, quat[3] = {0, 0, 0};
        // Checked before anything is stored, because the transforms array has exactly numjoints
        // entries. It also means that numJoints has to come before the joints block.
        if (jointnum >= r->numjoints)
            return Model_Tokens_Fail(&r->tokens, "final jointnum (%i) != numJoints (%i)", (int)jointnum + 1,
                                     (int)r->numjoints);
        if (r->tokens.parser.tokenType != UTIL_PARSEC_TOKENTYPE_STRING)
            return Model_Tokens_Expected(&r->tokens, "string for joint name");
        // The name is copied before the parser advances, because the token text belongs to the
        // current token. Each exit after this point has to free the copy.
        String_Set(&name, Mem_GlobalZone, r->tokens.parser.token, __FILE__, __LINE__);
        Util_ParseC_Next(&r->tokens.parser);
        if (!Model_Tokens_Int(&r->tokens, &parent, "integer as parent") ||
            !Model_Tokens_Triple(&r->tokens, origin, "'(' before first joint data list", first,
                                 "')' after first joint data list") ||
            !Model_Tokens_Triple(&r->tokens, quat, "'(' before second joint data list", second,
                                 "')' after second joint data list")) {
            String_Free(&name);
            return 0;
        }
        // A parent must come earlier in the list. That rules out cycles and guarantees that the
        // parent's inverse matrix is already computed when the child needs it below. Joint 0 can
        // therefore only have a negative parent.
        if (parent >= jointnum) {
            String_Free(&name);
            return Model_Tokens_Fail(&r->tokens, "joint.parent (%i) >= joint (%i)", (int)parent, (int)jointnum);
        }
        // With a single joint no transforms array exists; the joint is parsed and checked but its
        // values are dropped.
        if (model->skeletal) {
            ModelTransform *joint = &model->transforms[jointnum];
            memcpy(joint->origin, origin, sizeof(origin));
            memcpy(joint->quat, quat, sizeof(quat));
            String_Set(&joint->name, model->zone, name, __FILE__, __LINE__);
            // Any negative parent marks a root and is stored as -1, so later code has one value to
            // test.
            joint->parent = parent < 0 ? -1 : parent;
            Mat4_SetFromOriginQuatXYZ(&joint->absolute, origin[0], origin[1], origin[2], quat[0], quat[1], quat[2]);
            Mat4_InvertSimple(&joint->inverseabsolute, &joint->absolute);
            if (joint->parent < 0)
                joint->relative = joint->absolute;
            else
                Mat4_Concat(&joint->relative, &model->transforms[joint->parent].inverseabsolute, &joint->absolute);
            Mat4_InvertSimple(&joint->inverserelative, &joint->relative);
        }
        String_Free(&name);
    }
    // Too many joints were refused inside the loop, so this catches a list that ends early and
    // would leave some transforms unfilled.
    if (jointnum != r->numjoints)
        return Model_Tokens_Fail(&r->tokens, "final jointnum (%i) != numJoints (%i)", (int)jointnum, (int)r->numjoints);
    r->sawjoints = 1;
    return 1;
}

static void Model_MD5_FreeMesh(Model_MD5Reader *r)
{
    if (r->verts)
        Mem_Free(r->verts, __FILE__, __LINE__);
    if (r->weights)
        Mem_Free(r->weights, __FILE__, __LINE__);
    // Clearing the pointers lets this run again on the same reader, as happens at the end of the
    // import, without releasing a block twice.
    r->verts = NULL;
    r->weights = NULL;
}

static int Model_MD5_MeshVert(Model_MD5Reader *r)
{
    static const unsigned char zero[4] = {0, 0, 0, 0};
    int32_t i = 0, start = 0, count = 0;
    float s = 0, t = 0;

    if (!Model_Tokens_Int(&r->tokens, &i, "integer after 'vert'"))
        return 0;
    // The unsigned comparison also refuses negative indices, which turn into very large values.
    // Before numverts is read the limit is 0, so every vert is refused and the null array is never
    // touched.
    if ((uint32_t)i >= (uint32_t)r->numverts)
        return Model_Tokens_Fail(&r->tokens, "vert (%i) >= numverts (%i)", (int)i, (int)r->numverts);
    // Vertices are appended to the model, so vertex i of the mesh ends up at firstvertex + i only
    // if they arrive as 0, 1, 2 and so on. Triangles and Model_MD5_PlaceVertices depend on that
    // mapping.
    if (i != r->vertsread)
        return Model_Tokens_Fail(&r->tokens, "%s:%i: vert %i out of order (expected %i)", r->tokens.filename,
                                 r->tokens.parser.tokenLine, (int)i, (int)r->vertsread);
    if (!Model_Tokens_Punctuation(&r->tokens, "(", "'(' before texture coords") ||
        !Model_Tokens_Value(&r->tokens, &s, "value (first texcoord)") ||
        !Model_Tokens_Value(&r->tokens, &t, "value (second texcoord)") ||
        !Model_Tokens_Punctuation(&r->tokens, ")", "')' after texture coords") ||
        !Model_Tokens_Int(&r->tokens, &start, "integer (weight range start index)") ||
        !Model_Tokens_Int(&r->tokens, &count, "integer (weight range length)"))
        return 0;
    // The vertex is appended without a search for an equal one: all positions are still zero, so
    // merging would join different vertices and break the numbering. The real position and blend
    // bytes are filled in when the mesh closes.
    Model_Build_AddVertex(r->model, 0, 0, 0, 0, 0, 0, s, t, -1, zero, zero);
    r->verts[i].start = start;
    r->verts[i].count = count;
    r->vertsread++;
    return 1;
}

static int Model_MD5_MeshTri(Model_MD5Reader *r)
{
    int32_t i = 0, corner[3] = {0, 0, 0};
    // Remembered now because the parser moves on while the numbers are read, and the message below
    // should name the line where the triangle begins.
    int line = r->tokens.parser.tokenLine, k;

    if (!Model_Tokens_Int(&r->tokens, &i, "integer after 'tri'"))
        return 0;
    if ((uint32_t)i >= (uint32_t)r->numtris)
        return Model_Tokens_Fail(&r->tokens, "tri (%i) >= numtris (%i)", (int)i, (int)r->numtris);
    if (!Model_Tokens_Int(&r->tokens, &corner[0], "integer (first index)") ||
        !Model_Tokens_Int(&r->tokens, &corner[1], "integer (second index)") ||
        !Model_Tokens_Int(&r->tokens, &corner[2], "integer (third index)"))
        return 0;
    for (k = 0; k < 3; k++)
        if ((uint32_t)corner[k] >= (uint32_t)r->numverts)
            return Model_Tokens_Fail(&r->tokens, "%s:%i: tri %i corner %i >= numverts (%i)", r->tokens.filename, line,
                                     (int)i, (int)corner[k], (int)r->numverts);
    if (!r->material)
        r->material = Material_Register("engine/default", 1);
    // The triangle takes the material in force at this moment, so a shader statement affects only
    // the tri statements after it. The index i is merely range-checked; triangles are added in
    // file order.
    Model_Build_AddTriangle(r->model, r->material, r->firstvertex + (uint32_t)corner[0],
                            r->firstvertex + (uint32_t)corner[2], r->firstvertex + (uint32_t)corner[1]);
    return 1;
}

static int Model_MD5_MeshWeight(Model_MD5Reader *r)
{
    static const char *const values[3] = {"value (weight x)", "value (weight y)", "value (weight z)"};
    int32_t i = 0, joint = 0;
    float bias = 0, position[3] = {0, 0, 0};
    Model_MD5Weight *weight;

    if (!Model_Tokens_Int(&r->tokens, &i, "integer after 'weight'") ||
        !Model_Tokens_Int(&r->tokens, &joint, "integer (weight jointnum)") ||
        !Model_Tokens_Value(&r->tokens, &bias, "value (weight w)") ||
        !Model_Tokens_Triple(&r->tokens, position, "'(' before weight vector", values, "')' after weight vector"))
        return 0;
    if ((uint32_t)i >= (uint32_t)r->numweights)
        return Model_Tokens_Fail(&r->tokens, "weight (%i) >= numweights (%i)", (int)i, (int)r->numweights);
    // Model_MD5_PlaceVertices uses the joint as an index into the transforms without another
    // check, and stores it in one byte. Both work because numjoints is limited to
    // MODEL_MAXTRANSFORMS.
    if ((uint32_t)joint >= (uint32_t)r->numjoints)
        return Model_Tokens_Fail(&r->tokens, "joint (%i) >= numjoints (%i)", (int)joint, (int)r->numjoints);
    // Weights are stored by their index, so unlike verts they may come in any order, and a
    // repeated index replaces the earlier entry.
    weight = &r->weights[i];
    weight->joint = joint;
    weight->bias = bias;
    weight->position[0] = position[0];
    weight->position[1] = position[1];
    weight->position[2] = position[2];
    return 1;
}

/* A weight byte: the product in single precision, truncated, within 0..255. */
static unsigned char Model_MD5_WeightByte(double bias, float scale)
{
    float value = (float)bias * scale;

    // Written as a negation so that NaN, for which every comparison is false, also ends up as 0.
    // Converting NaN or an out-of-range value to a byte would be undefined.
    if (!(value >= 0))
        return 0;
    if (value >= 255)
        return 255;
    return (unsigned char)value;
}

/* Positions and blend bytes of the mesh's vertices from their weights. */
static int Model_MD5_PlaceVertices(Model_MD5Reader *r)
{
    Model *model = r->model;
    int32_t i;

    // Each entry of verts is filled by its vert statement. With fewer statements than numverts the
    // model would also lack vertices at the end of the range, and the loop below would write
    // beyond those that were added.
    if (r->vertsread != r->numverts)
        return Model_Tokens_Fail(&r->tokens, "%s:%i: %i verts read, numverts %i", r->tokens.filename, r->statementline,
                                 (int)r->vertsread, (int)r->numverts);
    for (i = 0; i < r->numverts; i++) {
        const Model_MD5Vert *vert = &r->verts[i];
        uint32_t v = r->firstvertex + (uint32_t)i;
        const Model_MD5Weight *w;
        // The address is taken only now, after all vertices of the mesh have been added, because
        // adding vertices may have to enlarge the model's arrays.
        float *p = model->vertex3f + 3 * (size_t)v;
        // The sum is formed in 64 bits so that a huge start plus a huge count cannot wrap around
        // and pass. At least one weight is required, since the first one supplies the position.
        if (vert->count < 1 || vert->start < 0 || (int64_t)vert->start + vert->count > r->numweights)
            return Model_Tokens_Fail(&r->tokens, "%s:%i: vert %i weight range (%i, %i) outside numweights (%i)",
                                     r->tokens.filename, r->statementline, (int)i, (int)vert->start, (int)vert->count,
                                     (int)r->numweights);
        w = &r->weights[vert->start];
        if (model->skeletal) {
            Vec3d position;
            Mat4_TransformPoint(&model->transforms[w->joint].absolute, w->position, position);
            p[0] = (float)position[0];
            p[1] = (float)position[1];
            p[2] = (float)position[2];
        } else {
            p[0] = (float)w->position[0];
            p[1] = (float)w->position[1];
            p[2] = (float)w->position[2];
        }
        if (model->skeletal) {
            unsigned char *index = model->blendindex4ub + 4 * (size_t)v;
            unsigned char *weight = model->blendweight4ub + 4 * (size_t)v;
            int32_t slotjoint[4] = {0, 0, 0, 0};
            double slotbias[4] = {0, 0, 0, 0};
            double sum = 0;
            float scale;
            int32_t k;
            int s, used;
            for (k = 0; k < vert->count; k++)
                sum += w[k].bias;
            // A sum that is off is only reported. The scale below divides by the sum, so the
            // stored bytes are normalized anyway.
            if (fabs(sum - 1) > 0.001)
                Con_Printf("^6vertex #%i (weights %i-%i) does not sum to 1! (sum = %f)\n", (int)i, (int)vert->start,
                           (int)(vert->start + vert->count), sum);
            if (vert->count <= 4) {
                used = vert->count;
                for (k = 0; k < used; k++) {
                    slotjoint[k] = w[k].joint;
                    slotbias[k] = w[k].bias;
                }
            } else {
                /* The four largest, descending; of equal biases the earlier ranks first. */
                used = 4;
                for (k = 0; k < vert->count; k++) {
                    // Finds the first slot with a strictly smaller bias. The slots start at 0, so
                    // a weight with a zero or negative bias never gets one, and an equal bias
                    // moves on past the earlier entry.
                    for (s = 0; s < 4 && !(w[k].bias > slotbias[s]); s++)
                        ;
                    if (s == 4)
                        continue;
                    // Moves the lower ranks down by one and drops the last to open slot s. For s =
                    // 1 two entries move; for s = 3 none do and the slot is just overwritten.
                    memmove(slotjoint + s + 1, slotjoint + s, sizeof(slotjoint[0]) * (3 - s));
                    memmove(slotbias + s + 1, slotbias + s, sizeof(slotbias[0]) * (3 - s));
                    slotjoint[s] = w[k].joint;
                    slotbias[s] = w[k].bias;
                }
                // The sum is taken again over the kept weights, so that these alone fill the byte
                // range. Biases 0.5 and four times 0.125 keep 0.5 and three of 0.125, sum 0.875;
                // the scale is about 291.43 and the bytes become 145, 36, 36 and 36.
                sum = slotbias[0] + slotbias[1] + slotbias[2] + slotbias[3];
            }
            // A sum of 0 would divide by zero, so 1 is used instead. Truncation can leave the
            // bytes slightly under 255 in total: two biases of 0.5 give 127 each, 254 together.
            scale = (float)(255.0 / (sum != 0 ? sum : 1));
            // Slots beyond used keep the zeros that Model_MD5_MeshVert gave the vertex.
            for (s = 0; s < used; s++) {
                index[s] = (unsigned char)slotjoint[s];
                weight[s] = Model_MD5_WeightByte(slotbias[s], scale);
            }
        }
    }
    return 1;
}

static int Model_MD5_Mesh(Model_MD5Reader *r)
{
    Model *model = r->model;
    int ok = 1;

    /* Vertices placed by joints that were never read would all sit at the origin. */
    if (model->skeletal && !r->sawjoints)
        return Model_Tokens_Fail(&r->tokens, "%s:%i: mesh before 'joints'", r->tokens.filename,
                                 r->tokens.parser.tokenLine);
    if (!Model_Tokens_Punctuation(&r->tokens, "{", "'{' after 'mesh'"))
        return 0;
    // Since nummeshes starts at 0, a mesh that precedes the numMeshes statement is refused here
    // too.
    if (r->meshnum >= r->nummeshes)
        return Model_Tokens_Fail(&r->tokens, "meshnum (%i) >= nummeshes (%i)", (int)r->meshnum, (int)r->nummeshes);
    r->material = 0;
    r->firstvertex = model->numvertices;
    // Zero limits make each vert, tri or weight that comes before its own count fail the range
    // check, so the counts must be given first.
    r->numverts = r->numtris = r->numweights = r->vertsread = 0;
    r->sawnumverts = r->sawnumweights = 0;

    for (;;) {
        Util_ParseC *parser = &r->tokens.parser;
        int32_t n = 0;
        // Taken before any keyword is matched, because a match advances the parser to the next
        // token, possibly on another line. At the closing brace this keeps the line for the
        // messages of Model_MD5_PlaceVertices.
        r->statementline = parser->tokenLine;
        // The order matters: after a failed statement the loop has to end without consuming
        // another token.
        if (!ok || Model_ExpectName(parser, "}"))
            break;
        if (Model_ExpectNameOrString(parser, "shader")) {
            if (parser->tokenType != UTIL_PARSEC_TOKENTYPE_STRING) {
                ok = Model_Tokens_Expected(&r->tokens, "string (shader name after 'shader')");
                break;
            }
            r->material = Material_Register(parser->token, 1);
            Util_ParseC_Next(parser);
        } else if (Model_ExpectNameOrString(parser, "numverts")) {
            // The array is allocated once per mesh to the size of the count. A second count would
            // lose the first block and no longer agree with the vertices already added.
            if (r->sawnumverts) {
                ok = Model_Tokens_Fail(&r->tokens, "%s:%i: numverts given twice", r->tokens.filename,
                                       parser->tokenLine);
                break;
            }
            ok = Model_Tokens_Int(&r->tokens, &n, "integer after 'numverts'") &&
                 Model_MD5_CountFits(r, "numverts", n, r->statementline);
            if (!ok)
                break;
            r->sawnumverts = 1;
            r->numverts = n < 1 ? 0 : n;
            if (r->numverts)
                r->verts = (Model_MD5Vert *)Mem_Alloc(model->zone, sizeof(Model_MD5Vert) * (size_t)r->numverts,
                                                      __FILE__, __LINE__);
        } else if (Model_ExpectNameOrString(parser, "vert")) {
            ok = Model_MD5_MeshVert(r);
        } else if (Model_ExpectNameOrString(parser, "numtris")) {
            ok = Model_Tokens_Int(&r->tokens, &n, "integer after 'numtris'");
            r->numtris = n < 1 ? 0 : n;
        } else if (Model_ExpectNameOrString(parser, "tri")) {
            ok = Model_MD5_MeshTri(r);
        } else if (Model_ExpectNameOrString(parser, "numweights")) {
            if (r->sawnumweights) {
                ok = Model_Tokens_Fail(&r->tokens, "%s:%i: numweights given twice", r->tokens.filename,
                                       parser->tokenLine);
                break;
            }
            ok = Model_Tokens_Int(&r->tokens, &n, "integer after 'numweights'") &&
                 Model_MD5_CountFits(r, "numweights", n, r->statementline);
            if (!ok)
                break;
            r->sawnumweights = 1;
            r->numweights = n < 1 ? 0 : n;
            if (r->numweights)
                r->weights = (Model_MD5Weight *)Mem_Alloc(
                    Mem_GlobalZone, sizeof(Model_MD5Weight) * (size_t)r->numweights, __FILE__, __LINE__);
        } else if (Model_ExpectNameOrString(parser, "weight")) {
            ok = Model_MD5_MeshWeight(r);
        } else {
            // Anything unknown inside a mesh is an error, unlike at the top level. The end of the
            // file arrives here as well, which is what ends the loop for an unclosed mesh.
            ok = Model_Tokens_Expected(&r->tokens, "'}' after mesh definition");
        }
    }
    // Placement has to wait for the closing brace, when all verts and weights are known, and has
    // to come before the arrays are freed.
    if (ok)
        ok = Model_MD5_PlaceVertices(r);
    Model_MD5_FreeMesh(r);
    r->meshnum++;
    return ok;
}

static int Model_MD5_Statement(Model_MD5Reader *r)
{
    Util_ParseC *parser = &r->tokens.parser;
    Model *model = r->model;
    int32_t n = 0;

    if (Model_ExpectNameOrString(parser, "MD5Version")) {
        if (!Model_Tokens_Int(&r->tokens, &n, "integer after 'MD5Version'"))
            return 0;
        if (n != 10)
            return Model_Tokens_Fail(&r->tokens, "MD5Version %i not supported", (int)n);
    } else if (Model_ExpectNameOrString(parser, "commandline")) {
        // Whatever token follows is skipped without looking at its type, but the end of the file
        // is left in place for the main loop to see.
        if (parser->tokenType != UTIL_PARSEC_TOKENTYPE_EOF)
            Util_ParseC_Next(parser);
    } else if (Model_ExpectNameOrString(parser, "numJoints")) {
        // The transforms array is allocated when the count is read, so a second count would
        // replace it and disagree with joints and weights already checked against the first.
        if (r->sawnumjoints)
            return Model_Tokens_Fail(&r->tokens, "%s:%i: numJoints given twice", r->tokens.filename, parser->tokenLine);
        if (!Model_Tokens_Int(&r->tokens, &n, "integer after 'numJoints'"))
            return 0;
        if (n < 1)
            return Model_Tokens_Fail(&r->tokens, "numJoints %i < 1", (int)n);
        if (n > MODEL_MAXTRANSFORMS)
            return Model_Tokens_Fail(&r->tokens, "numJoints %i > MODEL_MAXTRANSFORMS (%i)", (int)n,
                                     MODEL_MAXTRANSFORMS);
        r->sawnumjoints = 1;
        r->numjoints = n;
        // One joint means a static model: no transforms are allocated, and the weight positions
        // become vertex positions directly. Files from Model_Build_WriteMD5 are of this kind.
        if (n >= 2) {
            model->skeletal = 1;
            model->numtransforms = model->maxtransforms = (uint32_t)n;
            model->transforms = (ModelTransform *)Mem_Alloc(model->zone, sizeof(ModelTransform) * (size_t)n,
                                                            __FILE__, __LINE__);
        }
    } else if (Model_ExpectNameOrString(parser, "numMeshes")) {
        if (!Model_Tokens_Int(&r->tokens, &n, "integer after 'numMeshes'"))
            return 0;
        if (n < 1)
            return Model_Tokens_Fail(&r->tokens, "numMeshes %i < 1", (int)n);
        r->nummeshes = n;
    } else if (Model_ExpectNameOrString(parser, "joints")) {
        return Model_MD5_Joints(r);
    } else if (Model_ExpectNameOrString(parser, "mesh")) {
        return Model_MD5_Mesh(r);
    } else {
        // Consuming the unknown token is what makes the main loop advance. The contents of an
        // unknown block are passed over token by token in the same way.
        Util_ParseC_Next(parser);
    }
    return 1;
}

int Model_Build_Import_MD5(Model *model, size_t size, const char *data, const char *filename)
{
    Model_MD5Reader r;
    int ok = 1;

    memset(&r, 0, sizeof(r));
    r.model = model;
    r.tokens.filename = filename ? filename : "";
    r.tokens.caller = "Model_Build_Import_MD5";
    r.size = size;
    Util_ParseC_Begin(&r.tokens.parser, data, size, 0);
    while (ok && r.tokens.parser.tokenType != UTIL_PARSEC_TOKENTYPE_EOF)
        ok = Model_MD5_Statement(&r);
    Util_ParseC_End(&r.tokens.parser);
    Model_MD5_FreeMesh(&r);
    // The parse functions return 1 for success, while the importers return 0, so the result is
    // turned around here. After a failure the model keeps whatever was read up to the error.
    return ok ? 0 : 1;
}

int Model_Build_Import(Model *model, size_t size, const char *data, const char *filename)
{
    int result;

    if (String_EndsWith(filename, ".obj")) {
        result = Model_Build_Import_OBJ(model, size, data, filename);
    } else if (String_EndsWith(filename, ".md5mesh")) {
        result = Model_Build_Import_MD5(model, size, data, filename);
    } else {
        Con_Printf("^6Model_Build_Import_MD5: %s extension not recognized\n", filename ? filename : "");
        return 1;
    }
    // Neither reader finishes the model itself, so code that calls one of them directly has to do
    // it. A failed import is left unfinished.
    if (!result)
        Model_Build_Finish(model);
    return result;
}

/* ---------------------------------------------------------------------- */
/* Writers. */

/* Text built in a global-zone block that grows as the text needs. */
typedef struct Model_Text {
    // Holds used bytes of text and is not kept terminated, because the direct appenders write no
    // zero byte. The length to write is always used.
    char *data;
    size_t used;
    size_t capacity;
} Model_Text;

static void Model_Text_Reserve(Model_Text *text, size_t room)
{
    size_t capacity = text->capacity;

    if (text->capacity - text->used >= room)
        return;
    // Doubling needs a capacity above 0 to make progress, which Model_Text_Begin receives from
    // both writers as at least 1 MB.
    while (capacity - text->used < room)
        capacity *= 2;
    Mem_Realloc(Mem_GlobalZone, (void **)&text->data, capacity, __FILE__, __LINE__);
    text->capacity = capacity;
}

static void Model_Text_Printf(Model_Text *text, const char *format, ...) __attribute__((format(printf, 2, 3)));

static void Model_Text_Printf(Model_Text *text, const char *format, ...)
{
    va_list args;
    int written;

    for (;;) {
        size_t room = text->capacity - text->used;
        // The argument list is started anew on each pass, because formatting uses it up and the
        // line may have to be formatted a second time.
        va_start(args, format);
        written = System_vsnprintf(text->data + text->used, room, format, args);
        va_end(args);
        if (written < 0)
            return;
        // The formatter also needs space for a terminator, so a length equal to the room means the
        // text was cut off. The terminator is not counted in used, and the next append overwrites
        // it.
        if ((size_t)written < room) {
            text->used += (size_t)written;
            return;
        }
        /* Long names and huge coordinates may not fit the estimate: grow by what the line needs. */
        Model_Text_Reserve(text, (size_t)written + 1);
    }
}

/*
 * Appends x as "%f" prints it in the "C" locale (sign, integer digits, six
 * decimals, the exact binary value rounded to nearest, ties to even), for
 * the writers' per-vertex lines; the room must have been reserved. A float
 * is m x 2^e with m below 2^24: m x 10^6 fits 64 bits and the integer part
 * 128 bits, so the digits come from integer arithmetic alone.
 */
static void Model_Text_Float(Model_Text *text, float x)
{
    char *out = text->data + text->used;
    char digits[48];
    uint32_t bits;
    int exponent, n = 0, k;
    unsigned __int128 whole;
    uint64_t mantissa, scaled = 0;

    memcpy(&bits, &x, 4);
    exponent = (int)((bits >> 23) & 255);
    // Infinity and NaN have no digits to compute, so the library prints them.
    if (exponent == 255) {
        text->used += (size_t)System_snprintf(out, 16, "%f", (double)x);
        return;
    }
    mantissa = bits & 0x7fffffu;
    // Normal numbers have an implied top bit, which is added here. Zero and subnormals lack it and
    // share the scale of exponent field 1.
    if (exponent)
        mantissa |= 0x800000u;
    else
        exponent = 1;
    // Removes the bias of 127 and the 23 fraction bits, so the value is mantissa x 2^exponent with
    // an integer mantissa. The largest exponent is 254 - 150 = 104, and 24 + 104 bits just fit the
    // 128-bit whole.
    exponent -= 150;
    // Testing the sign bit and not x < 0 also gives negative zero its minus sign, as "%f" does.
    if (bits >> 31)
        *out++ = '-';
    if (exponent >= 0) {
        whole = (unsigned __int128)mantissa << exponent;
    } else {
        int shift = -exponent;
        uint64_t product = mantissa * 1000000u;
        if (shift < 64) {
            // The bits shifted out decide the rounding. For 0.0078125 the product is 7812.5 units
            // of a millionth, an exact tie; 7812 is even and stays, giving 0.007812.
            uint64_t rest = product & ((1ull << shift) - 1), half = 1ull << (shift - 1);
            scaled = product >> shift;
            if (rest > half || (rest == half && (scaled & 1)))
                scaled++;
        }
        /* At 64 places or more the product (below 2^44) is under half a unit: zero. */
        whole = scaled / 1000000u;
        scaled %= 1000000u;
    }
    // Digits come out lowest first and are reversed below. The do loop makes sure that a zero
    // integer part still prints one digit.
    do {
        digits[n++] = (char)('0' + (int)(whole % 10));
        whole /= 10;
    } while (whole);
    while (n)
        *out++ = digits[--n];
    *out++ = '.';
    // Filled from the right so that leading zeros of the fraction are kept: 7812 becomes 007812.
    for (k = 5; k >= 0; k--) {
        out[k] = (char)('0' + (int)(scaled % 10));
        scaled /= 10;
    }
    out += 6;
    text->used = (size_t)(out - text->data);
}

/* Appends a positive index as "%i" prints it, as Model_Text_Float. */
static void Model_Text_Index(Model_Text *text, uint32_t value)
{
    char digits[16];
    int n = 0;

    do {
        digits[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value);
    while (n)
        text->data[text->used++] = digits[--n];
}

static void Model_Text_Char(Model_Text *text, char c)
{
    text->data[text->used++] = c;
}

/* "prefix x y z\n" or, with two numbers, "prefix x y\n". */
static void Model_Text_FloatLine(Model_Text *text, const char *prefix, int count, float x, float y, float z)
{
    size_t length = strlen(prefix);

    memcpy(text->data + text->used, prefix, length);
    text->used += length;
    Model_Text_Float(text, x);
    Model_Text_Char(text, ' ');
    Model_Text_Float(text, y);
    if (count == 3) {
        Model_Text_Char(text, ' ');
        Model_Text_Float(text, z);
    }
    Model_Text_Char(text, '\n');
}

static void Model_Text_Begin(Model_Text *text, size_t capacity)
{
    text->data = (char *)Mem_Alloc(Mem_GlobalZone, capacity, __FILE__, __LINE__);
    text->used = 0;
    text->capacity = capacity;
}

static void Model_Text_Write(Model_Text *text, const char *filename)
{
    File_WriteFile(filename, text->data, text->used);
    Mem_Free(text->data, __FILE__, __LINE__);
    text->data = NULL;
}

void Model_Build_WriteOBJ(Model *model, const char *filename)
{
    // Material names are written relative to the folder of the output file, the counterpart of the
    // reader, which joins usemtl names to the folder of its input.
    char *folder = File_DirectoryOf(filename);
    Model_Text text;
    uint32_t v, b, t;

    Model_Text_Begin(&text, MODEL_OBJ_WRITESTART);
    Model_Text_Printf(&text, "# Brasmok OBJ File\n");
    Model_Text_Printf(&text, "# %i vertices\n", (int)model->numvertices);
    for (v = 0; v < model->numvertices; v++) {
        const float *p = model->vertex3f + 3 * (size_t)v;
        Model_Text_Reserve(&text, MODEL_OBJ_WRITESLACK);
        // Swapping the second and third coordinates again restores the axis order that the reader
        // turned around.
        Model_Text_FloatLine(&text, "v ", 3, p[0], p[2], p[1]);
    }
    for (v = 0; v < model->numvertices; v++) {
        const float *n = model->normal3f + 3 * (size_t)v;
        Model_Text_Reserve(&text, MODEL_OBJ_WRITESLACK);
        Model_Text_FloatLine(&text, "vn ", 3, n[0], n[2], n[1]);
    }
    for (v = 0; v < model->numvertices; v++) {
        const float *tc = model->texcoord2f + 2 * (size_t)v;
        Model_Text_Reserve(&text, MODEL_OBJ_WRITESLACK);
        Model_Text_FloatLine(&text, "vt ", 2, tc[0], tc[1], 0);
    }
    for (b = 0; b < model->numbatches; b++) {
        const ModelBatch *batch = &model->batches[b];
        char *material = File_RelativePath(folder, Resource_GetName(RESOURCE_TYPE_MATERIAL, batch->material));
        Model_Text_Reserve(&text, MODEL_OBJ_WRITESLACK);
        // The names have no fixed length limit, so this goes through Model_Text_Printf, which
        // grows the text when the reserved room is too small.
        Model_Text_Printf(&text, "o surface%03i\nusemtl %s\n# %i triangles\n", (int)b, material ? material : "",
                          (int)batch->numtriangles);
        String_Free(&material);
        for (t = 0; t < batch->numtriangles; t++) {
            // Elements index the vertices of the whole model, which suits OBJ, where numbering
            // runs through the entire file.
            const uint32_t *e = model->element3i + 3 * (size_t)(batch->firsttriangle + t);
            int c, k;
            Model_Text_Reserve(&text, MODEL_OBJ_WRITESLACK);
            Model_Text_Char(&text, 'f');
            for (c = 0; c < 3; c++)
                for (k = 0; k < 3; k++) {
                    Model_Text_Char(&text, k ? '/' : ' ');
                    // The same number serves for position, texture coordinate and normal, because
                    // the three lists above were written in the same vertex order. Adding 1 makes
                    // it 1-based, so the first vertex gives "1/1/1".
                    Model_Text_Index(&text, e[c] + 1);
                }
            Model_Text_Char(&text, '\n');
        }
    }
    String_Free(&folder);
    Model_Text_Write(&text, filename);
}

void Model_Build_WriteMD5(Model *model, const char *filename)
{
    Model_Text text;
    uint32_t b, j;

    // An estimate that avoids most regrowth; it need not be exact, since every append in this
    // writer goes through Model_Text_Printf.
    Model_Text_Begin(&text, 60 * (size_t)model->numvertices + 40 * (size_t)model->numtriangles + (1u << 20));
    Model_Text_Printf(&text,
                      "MD5Version 10\ncommandline \"\"\n\nnumJoints 1\nnumMeshes %u\n\njoints {\n\t\"ROOT\"\t-1 ( "
                      "0.000000 0.000000 0.000000 ) ( 0.000000 0.000000 0.000000 ) // \n}\n",
                      (unsigned)model->numbatches);
    for (b = 0; b < model->numbatches; b++) {
        const ModelBatch *batch = &model->batches[b];
        const char *material = Resource_GetName(RESOURCE_TYPE_MATERIAL, batch->material);
        Model_Text_Reserve(&text, 200 * (size_t)batch->numvertices + 100 * (size_t)batch->numtriangles + 1000);
        Model_Text_Printf(&text, "\nmesh {\n\tshader \"%s\"\n\n\tnumverts %u\n", material ? material : "",
                          (unsigned)batch->numvertices);
        for (j = 0; j < batch->numvertices; j++) {
            const float *tc = model->texcoord2f + 2 * (size_t)(batch->firstvertex + j);
            // Vertex j refers to a range of one weight that starts at weight j, matching the list
            // written below in the same order.
            Model_Text_Printf(&text, "\tvert %u ( %.6f %.6f ) %u 1\n", (unsigned)j, tc[0], tc[1], (unsigned)j);
        }
        Model_Text_Printf(&text, "\n\tnumtris %u\n", (unsigned)batch->numtriangles);
        for (j = 0; j < batch->numtriangles; j++) {
            const uint32_t *e = model->element3i + 3 * (size_t)(batch->firsttriangle + j);
            // MD5 indices start at 0 in each mesh, so the batch's first vertex is subtracted: with
            // firstvertex 100, element 103 is written as 3. This requires the triangles of a batch
            // to use only vertices of that batch.
            Model_Text_Printf(&text, "\ttri %u %u %u %u\n", (unsigned)j, (unsigned)(e[0] - batch->firstvertex),
                              (unsigned)(e[1] - batch->firstvertex), (unsigned)(e[2] - batch->firstvertex));
        }
        Model_Text_Printf(&text, "\n\tnumweights %u\n", (unsigned)batch->numvertices);
        for (j = 0; j < batch->numvertices; j++) {
            const float *p = model->vertex3f + 3 * (size_t)(batch->firstvertex + j);
            // Each weight belongs to joint 0 with full bias. That joint has zero origin and
            // rotation, so the vertex position can be written unchanged.
            Model_Text_Printf(&text, "\tweight %u 0 1.000000 ( %.6f %.6f %.6f )\n", (unsigned)j, p[0], p[1], p[2]);
        }
        Model_Text_Printf(&text, "}\n");
    }
    Model_Text_Write(&text, filename);
}

void Model_Build_Write(Model *model, const char *filename)
{
    if (!model->vertex3f || !model->normal3f || !model->texcoord2f || !model->element3i) {
        Con_Printf("^6Model_Build_Write: incomplete model (vertex, normal, texcoord, and element must be "
                   "non-NULL!)\n");
        return;
    }
    // Finishing comes before either writer, because both walk the batches and their vertex and
    // triangle ranges. It happens even when the extension then turns out to be unknown.
    Model_Build_Finish(model);
    if (String_EndsWith(filename, ".md5mesh"))
        Model_Build_WriteMD5(model, filename);
    else if (String_EndsWith(filename, ".obj"))
        Model_Build_WriteOBJ(model, filename);
    else
        Con_Printf("^6Model_Build_Write: %s extension not recognized\n", filename ? filename : "");
}

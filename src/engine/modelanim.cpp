/*
 * modelanim.cpp -- MD5 animations (version 10) as resources of type 2, and
 * their evaluation into poses.
 *
 * File (tokens of the text tokenizer, escapes off; keywords are names or
 * strings in any case, punctuation names):
 *   MD5Version 10
 *   commandline "..."
 *   numFrames n  numJoints n  frameRate v  numAnimatedComponents n
 *   hierarchy { "name" parent flags firstcomponent ... }
 *   bounds { ( x y z ) ( x y z ) ... }             one box per frame, unused
 *   baseframe { ( x y z ) ( qx qy qz ) ... }       one entry per joint
 *   frame n { value ... }                          numAnimatedComponents values
 * A joint's flags (bits 0-5: position x, y, z, quaternion x, y, z) say
 * which of its six components come from the frames, in bit order from its
 * first component; the others come from the base frame. The counts come
 * before the blocks that are sized by them, once each; the hierarchy, the
 * base frame, numFrames, numJoints and frameRate must all be there.
 * Unknown top-level tokens are skipped; the first error fails the load.
 * Depends on: modelanim, model, resource, util, nfile, nstring, console,
 * system (message formatting), matrix.
 */
#include "modelanim.h"

#include <math.h>
#include <stdarg.h>
#include <string.h>

#include "console.h"
#include "model.h"
#include "nfile.h"
#include "nstring.h"
#include "resource.h"
#include "system.h"

/* Counts that size the blocks, and the blocks. */
enum {
    MODELANIM_NUMFRAMES = 1,
    MODELANIM_NUMJOINTS = 2,
    MODELANIM_FRAMERATE = 4,
    MODELANIM_NUMCOMPONENTS = 8,
    MODELANIM_HIERARCHY = 16,
    MODELANIM_BOUNDS = 32,
    MODELANIM_BASEFRAME = 64,
};

typedef struct ModelAnim_Reader {
    Util_ParseC parser;
    ModelAnim *anim;
    Mem_Zone *zone;
    const char *filename;
    size_t size;
    uint32_t seen; /* MODELANIM_* */
} ModelAnim_Reader;

/* A file number as an integer: truncated toward zero, saturated, 0 for not a number. */
static int32_t ModelAnim_SaturateInt(double value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return (int32_t)value;
}

static int ModelAnim_Fail(ModelAnim_Reader *r, const char *format, ...) __attribute__((format(printf, 2, 3)));

/* Prints "ModelAnim_Load: " and the message; returns 0 so callers can fail in one statement. */
static int ModelAnim_Fail(ModelAnim_Reader *r, const char *format, ...)
{
    char text[1024];
    va_list args;

    (void)r;
    va_start(args, format);
    System_vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    Con_Printf("^6ModelAnim_Load: %s\n", text);
    return 0;
}

static int ModelAnim_Expected(ModelAnim_Reader *r, const char *what)
{
    return ModelAnim_Fail(r, "%s:%i: Expected %s", r->filename, r->parser.tokenLine, what);
}

int ModelAnim_ExpectName(Util_ParseC *parser, const char *word)
{
    return Model_ExpectName(parser, word);
}

int ModelAnim_ExpectNameOrString(Util_ParseC *parser, const char *word)
{
    return Model_ExpectNameOrString(parser, word);
}

static int ModelAnim_Punctuation(ModelAnim_Reader *r, const char *word, const char *what)
{
    return ModelAnim_ExpectName(&r->parser, word) || ModelAnim_Expected(r, what);
}

static int ModelAnim_Int(ModelAnim_Reader *r, int32_t *out, const char *what)
{
    if (r->parser.tokenType != UTIL_PARSEC_TOKENTYPE_NUMBER)
        return ModelAnim_Expected(r, what);
    *out = ModelAnim_SaturateInt(r->parser.number);
    Util_ParseC_Next(&r->parser);
    return 1;
}

static int ModelAnim_Value(ModelAnim_Reader *r, float *out, const char *what)
{
    if (r->parser.tokenType != UTIL_PARSEC_TOKENTYPE_NUMBER)
        return ModelAnim_Expected(r, what);
    *out = (float)r->parser.number;
    Util_ParseC_Next(&r->parser);
    return 1;
}

static int ModelAnim_Triple(ModelAnim_Reader *r, float out[3], const char *open, const char *const values[3],
                            const char *close)
{
    return ModelAnim_Punctuation(r, "(", open) && ModelAnim_Value(r, &out[0], values[0]) &&
           ModelAnim_Value(r, &out[1], values[1]) && ModelAnim_Value(r, &out[2], values[2]) &&
           ModelAnim_Punctuation(r, ")", close);
}

/*
 * A count may be given once, before any block that it sizes: a later one
 * would change the size of arrays already read into.
 */
static int ModelAnim_CountAllowed(ModelAnim_Reader *r, const char *name, uint32_t bit, uint32_t blocks)
{
    static const struct {
        uint32_t bit;
        const char *name;
    } names[] = {{MODELANIM_HIERARCHY, "hierarchy"}, {MODELANIM_BOUNDS, "bounds"}, {MODELANIM_BASEFRAME, "baseframe"}};
    size_t i;

    if (r->seen & bit)
        return ModelAnim_Fail(r, "%s:%i: %s given twice", r->filename, r->parser.tokenLine, name);
    for (i = 0; i < sizeof(names) / sizeof(names[0]); i++)
        if (r->seen & blocks & names[i].bit)
            return ModelAnim_Fail(r, "%s:%i: %s after '%s'", r->filename, r->parser.tokenLine, name, names[i].name);
    r->seen |= bit;
    return 1;
}

static int ModelAnim_BlockOnce(ModelAnim_Reader *r, const char *name, uint32_t bit)
{
    if (r->seen & bit)
        return ModelAnim_Fail(r, "%s:%i: %s given twice", r->filename, r->parser.tokenLine, name);
    r->seen |= bit;
    return 1;
}

static uint32_t ModelAnim_CountBits(uint32_t flags)
{
    uint32_t n = 0;

    for (; flags; flags &= flags - 1)
        n++;
    return n;
}

static int ModelAnim_Hierarchy(ModelAnim_Reader *r)
{
    ModelAnim *anim = r->anim;
    uint32_t jointnum;

    if (!ModelAnim_BlockOnce(r, "hierarchy", MODELANIM_HIERARCHY) ||
        !ModelAnim_Punctuation(r, "{", "'{' after 'hierarchy'"))
        return 0;
    if (anim->numJoints)
        anim->joints = (ModelAnim_Joint *)Mem_Alloc(r->zone, sizeof(ModelAnim_Joint) * anim->numJoints, __FILE__,
                                                    __LINE__);
    for (jointnum = 0; !ModelAnim_ExpectName(&r->parser, "}"); jointnum++) {
        ModelAnim_Joint *joint;
        int32_t parent = 0, flags = 0, first = 0;
        uint32_t bits;
        if (jointnum >= anim->numJoints)
            return ModelAnim_Fail(r, "final jointnum (%i) != numJoints (%i)", (int)jointnum + 1, (int)anim->numJoints);
        joint = &anim->joints[jointnum];
        if (r->parser.tokenType != UTIL_PARSEC_TOKENTYPE_STRING)
            return ModelAnim_Expected(r, "string for joint name");
        String_Set(&joint->name, r->zone, r->parser.token, __FILE__, __LINE__);
        Util_ParseC_Next(&r->parser);
        if (!ModelAnim_Int(r, &parent, "integer as parent") || !ModelAnim_Int(r, &flags, "integer component flags") ||
            !ModelAnim_Int(r, &first, "integer first component index"))
            return 0;
        if (parent >= (int64_t)jointnum)
            return ModelAnim_Fail(r, "joint.parent (%i) >= joint (%i)", (int)parent, (int)jointnum);
        if (flags < 0 || flags > 63)
            return ModelAnim_Fail(r, "joint[%i].componentflags < 0 || componentflags > 63", (int)jointnum);
        bits = ModelAnim_CountBits((uint32_t)flags);
        if (first < 0 || (uint64_t)first + bits > anim->numAnimatedComponents)
            return ModelAnim_Fail(r,
                                  "joint[%i].firstcomponent < 0 || firstcomponent + numcomponents > "
                                  "numAnimatedComponents",
                                  (int)jointnum);
        joint->parent = parent < 0 ? -1 : parent;
        joint->componentflags = (uint32_t)flags;
        joint->firstcomponent = (uint32_t)first;
        joint->numcomponents = bits;
    }
    if (jointnum != anim->numJoints)
        return ModelAnim_Fail(r, "final jointnum (%i) != numJoints (%i)", (int)jointnum, (int)anim->numJoints);
    return 1;
}

static int ModelAnim_Bounds(ModelAnim_Reader *r)
{
    static const char *const mins[3] = {"value (mins[0])", "value (mins[1])", "value (mins[2])"};
    static const char *const maxs[3] = {"value (maxs[0])", "value (maxs[1])", "value (maxs[2])"};
    uint32_t framenum;

    r->seen |= MODELANIM_BOUNDS;
    if (!ModelAnim_Punctuation(r, "{", "'{' after 'bounds'"))
        return 0;
    for (framenum = 0; !ModelAnim_ExpectName(&r->parser, "}"); framenum++) {
        float box[3] = {0, 0, 0};
        if (!ModelAnim_Triple(r, box, "'(' before minimum corner of frame box", mins,
                              "')' after minimum corner of frame box") ||
            !ModelAnim_Triple(r, box, "'(' before maximum corner of frame box", maxs,
                              "')' after maximum corner of frame box"))
            return 0;
    }
    if (framenum != r->anim->numFrames)
        return ModelAnim_Fail(r, "final framenum (%i) != numFrames (%i)", (int)framenum, (int)r->anim->numFrames);
    return 1;
}

static int ModelAnim_Baseframe(ModelAnim_Reader *r)
{
    static const char *const first[3] = {"value (joint 0)", "value (joint 1)", "value (joint 2)"};
    static const char *const second[3] = {"value (joint 3)", "value (joint 4)", "value (joint 5)"};
    ModelAnim *anim = r->anim;
    uint64_t components = (uint64_t)anim->numFrames * anim->numAnimatedComponents;
    uint32_t jointnum;

    if (!ModelAnim_BlockOnce(r, "baseframe", MODELANIM_BASEFRAME) ||
        !ModelAnim_Punctuation(r, "{", "'{' after 'baseframe'"))
        return 0;
    /* Each value takes bytes of the file: a larger count is no animation but a request for memory. */
    if (components > r->size)
        return ModelAnim_Fail(r, "%s:%i: numFrames * numAnimatedComponents (%llu) is more than the file holds",
                              r->filename, r->parser.tokenLine, (unsigned long long)components);
    if (anim->numJoints)
        anim->baseframe = (float *)Mem_Alloc(r->zone, sizeof(float) * 6 * anim->numJoints, __FILE__, __LINE__);
    if (components)
        anim->framedata = (float *)Mem_Alloc(r->zone, sizeof(float) * (size_t)components, __FILE__, __LINE__);
    for (jointnum = 0; !ModelAnim_ExpectName(&r->parser, "}"); jointnum++) {
        float *entry;
        if (jointnum >= anim->numJoints)
            return ModelAnim_Fail(r, "final jointnum (%i) != numJoints (%i)", (int)jointnum + 1, (int)anim->numJoints);
        entry = anim->baseframe + 6 * (size_t)jointnum;
        if (!ModelAnim_Triple(r, entry, "'(' before first joint data list", first, "')' after first joint data list") ||
            !ModelAnim_Triple(r, entry + 3, "'(' before second joint data list", second,
                              "')' after second joint data list"))
            return 0;
    }
    if (jointnum != anim->numJoints)
        return ModelAnim_Fail(r, "final jointnum (%i) != numJoints (%i)", (int)jointnum, (int)anim->numJoints);
    return 1;
}

static int ModelAnim_Frame(ModelAnim_Reader *r)
{
    ModelAnim *anim = r->anim;
    uint32_t count = 0;
    float *values;
    int32_t n = 0;

    if (!ModelAnim_Int(r, &n, "integer number of frames"))
        return 0;
    if (n < 0 || (uint32_t)n >= anim->numFrames)
        return ModelAnim_Fail(r, "frame number %i < 0 || frame number %i >= numFrames (%i)", (int)n, (int)n,
                              (int)anim->numFrames);
    /* The frame data is made by the base frame. */
    if (!(r->seen & MODELANIM_BASEFRAME))
        return ModelAnim_Fail(r, "%s:%i: frame before 'baseframe'", r->filename, r->parser.tokenLine);
    if (!ModelAnim_Punctuation(r, "{", "'{' after 'frame'"))
        return 0;
    values = anim->framedata + (size_t)n * anim->numAnimatedComponents;
    while (!ModelAnim_ExpectName(&r->parser, "}")) {
        if (count >= anim->numAnimatedComponents)
            return ModelAnim_Fail(r, "too many components in frame %i", (int)n);
        if (!ModelAnim_Value(r, &values[count], "value component value"))
            return 0;
        count++;
    }
    if (count != anim->numAnimatedComponents)
        return ModelAnim_Fail(r, "final component (%i) != numAnimatedComponents (%i)", (int)count,
                              (int)anim->numAnimatedComponents);
    return 1;
}

static int ModelAnim_Statement(ModelAnim_Reader *r)
{
    Util_ParseC *parser = &r->parser;
    ModelAnim *anim = r->anim;
    int32_t n = 0;
    float v = 0;

    if (ModelAnim_ExpectNameOrString(parser, "MD5Version")) {
        if (!ModelAnim_Int(r, &n, "integer after 'MD5Version'"))
            return 0;
        if (n != 10)
            return ModelAnim_Fail(r, "MD5Version %i not supported", (int)n);
    } else if (ModelAnim_ExpectNameOrString(parser, "commandline")) {
        if (parser->tokenType != UTIL_PARSEC_TOKENTYPE_EOF)
            Util_ParseC_Next(parser);
    } else if (ModelAnim_ExpectNameOrString(parser, "numFrames")) {
        if (!ModelAnim_CountAllowed(r, "numFrames", MODELANIM_NUMFRAMES, MODELANIM_BOUNDS | MODELANIM_BASEFRAME) ||
            !ModelAnim_Int(r, &n, "integer after 'numFrames'"))
            return 0;
        if (n < 1)
            return ModelAnim_Fail(r, "numFrames %i < 1", (int)n);
        anim->numFrames = (uint32_t)n;
    } else if (ModelAnim_ExpectNameOrString(parser, "numJoints")) {
        int line = parser->tokenLine;
        if (!ModelAnim_CountAllowed(r, "numJoints", MODELANIM_NUMJOINTS, MODELANIM_HIERARCHY | MODELANIM_BASEFRAME) ||
            !ModelAnim_Int(r, &n, "integer after 'numJoints'"))
            return 0;
        if (n < 1)
            return ModelAnim_Fail(r, "numJoints %i < 1", (int)n);
        /* The hierarchy and the base frame take bytes of the file for every joint. */
        if ((size_t)n > r->size)
            return ModelAnim_Fail(r, "%s:%i: numJoints %i is more than the file holds", r->filename, line, (int)n);
        anim->numJoints = (uint32_t)n;
    } else if (ModelAnim_ExpectNameOrString(parser, "frameRate")) {
        if (!ModelAnim_Value(r, &v, "value after 'frameRate'"))
            return 0;
        if (!(v > 0))
            return ModelAnim_Fail(r, "frameRate %f <= 0", (double)v);
        r->seen |= MODELANIM_FRAMERATE;
        anim->frameRate = v;
    } else if (ModelAnim_ExpectNameOrString(parser, "numAnimatedComponents")) {
        if (!ModelAnim_CountAllowed(r, "numAnimatedComponents", MODELANIM_NUMCOMPONENTS,
                                    MODELANIM_HIERARCHY | MODELANIM_BASEFRAME) ||
            !ModelAnim_Int(r, &n, "integer after 'numAnimatedComponents'"))
            return 0;
        if (n < 0)
            return ModelAnim_Fail(r, "numAnimatedComponents %i < 0", (int)n);
        if ((uint64_t)n > (uint64_t)anim->numJoints * 6)
            return ModelAnim_Fail(r, "numAnimatedComponents %i > numJoints * 6", (int)n);
        anim->numAnimatedComponents = (uint32_t)n;
    } else if (ModelAnim_ExpectNameOrString(parser, "hierarchy")) {
        return ModelAnim_Hierarchy(r);
    } else if (ModelAnim_ExpectNameOrString(parser, "bounds")) {
        return ModelAnim_Bounds(r);
    } else if (ModelAnim_ExpectNameOrString(parser, "baseframe")) {
        return ModelAnim_Baseframe(r);
    } else if (ModelAnim_ExpectNameOrString(parser, "frame")) {
        return ModelAnim_Frame(r);
    } else {
        Util_ParseC_Next(parser);
    }
    return 1;
}

/* Evaluation would read arrays that are missing or take a frame modulo 0. */
static int ModelAnim_Complete(ModelAnim_Reader *r)
{
    static const struct {
        uint32_t bit;
        const char *name;
    } required[] = {
        {MODELANIM_HIERARCHY, "hierarchy"}, {MODELANIM_BASEFRAME, "baseframe"}, {MODELANIM_NUMFRAMES, "numFrames"},
        {MODELANIM_NUMJOINTS, "numJoints"}, {MODELANIM_FRAMERATE, "frameRate"},
    };
    size_t i;

    for (i = 0; i < sizeof(required) / sizeof(required[0]); i++)
        if (!(r->seen & required[i].bit))
            return ModelAnim_Fail(r, "%s: no %s", r->filename, required[i].name);
    return 1;
}

int ModelAnim_Register(const char *name, int loadNow)
{
    int index = Resource_Register(RESOURCE_TYPE_MODELANIM, name, 0, 0, 0, 0);

    if (index && loadNow)
        ModelAnim_Get(index);
    return index;
}

ModelAnim *ModelAnim_Get(int anim)
{
    Resource_Entry *entry = Resource_Get(RESOURCE_TYPE_MODELANIM, anim, 1);

    if (!entry)
        return NULL;
    if (!entry->zone)
        ModelAnim_Load(anim);
    return (ModelAnim *)entry->data;
}

void ModelAnim_UnloadCallback(Resource_Entry *entry)
{
    (void)entry;
}

int ModelAnim_ParseText(ModelAnim *anim, Mem_Zone *zone, const char *data, size_t size, const char *filename)
{
    ModelAnim_Reader r;
    int ok = 1;

    memset(&r, 0, sizeof(r));
    memset(anim, 0, sizeof(*anim));
    r.anim = anim;
    r.zone = zone;
    r.filename = filename ? filename : "";
    r.size = size;
    Util_ParseC_Begin(&r.parser, data, size, 0);
    while (ok && r.parser.tokenType != UTIL_PARSEC_TOKENTYPE_EOF)
        ok = ModelAnim_Statement(&r);
    if (ok)
        ok = ModelAnim_Complete(&r);
    Util_ParseC_End(&r.parser);
    return ok;
}

void ModelAnim_Load(int index)
{
    Resource_Entry *entry = Resource_BeginLoad(RESOURCE_TYPE_MODELANIM, index, ModelAnim_UnloadCallback);
    ModelAnim *anim;
    size_t size = 0;
    char *data;

    if (!entry)
        return;
    anim = (ModelAnim *)Mem_Alloc(entry->zone, sizeof(ModelAnim), __FILE__, __LINE__);
    data = (char *)File_LoadFile(entry->name, &size);
    if (!data) {
        Con_Printf("^6Failed to load model animation ^7%s\n", entry->name);
        return;
    }
    if (ModelAnim_ParseText(anim, entry->zone, data, size, entry->name))
        entry->data = anim;
    else
        Con_Printf("^6Failed to parse model animation ^7%s\n", entry->name);
    Mem_Free(data, __FILE__, __LINE__);
}

double ModelAnim_GetLength(int anim)
{
    const ModelAnim *a = ModelAnim_Get(anim);

    if (!a)
        return 0;
    return (double)((float)a->numFrames / a->frameRate);
}

uint32_t ModelAnim_GetNumJoints(int anim)
{
    const ModelAnim *a = ModelAnim_Get(anim);

    return a ? a->numJoints : 0;
}

/* w of a unit quaternion from x, y, z: the negative root, 0 when there is none. */
static double ModelAnim_QuatW(const double q[3])
{
    double radicand = 1 - q[0] * q[0] - q[1] * q[1] - q[2] * q[2];

    return radicand > 0 ? -sqrt(radicand) : 0;
}

void ModelAnim_EvaluatePose(int anim, int model, double position, Mat4 *out, int allJoints, int loop)
{
    const Model *m = Model_Get(model);
    const ModelAnim *a;

    if (!m)
        return;
    a = ModelAnim_Get(anim);
    if (!a) {
        if (allJoints)
            Model_GetBindPose(model, (int)m->numtransforms, out);
        return;
    }
    if (a->numJoints != m->numtransforms)
        return;
    ModelAnim_EvaluateFrames(a, position, out, allJoints, loop);
}

void ModelAnim_EvaluateFrames(const ModelAnim *a, double position, Mat4 *out, int allJoints, int loop)
{
    double x = position, t, floorx;
    uint32_t f0, f1, j;
    int c;

    if (loop)
        x -= floor(x);
    x *= a->numFrames;
    floorx = floor(x);
    t = x - floorx;
    if (!(t >= 0))
        t = 0;
    if (t > 1)
        t = 1;
    f0 = (uint32_t)ModelAnim_SaturateInt(floorx);
    f1 = f0 + 1;
    if (loop) {
        f0 %= a->numFrames;
        f1 %= a->numFrames;
    } else {
        if (f0 > a->numFrames - 1)
            f0 = a->numFrames - 1;
        if (f1 > a->numFrames - 1)
            f1 = a->numFrames - 1;
    }
    for (j = 0; j < a->numJoints; j++) {
        const ModelAnim_Joint *joint = &a->joints[j];
        const float *frame0 = a->framedata ? a->framedata + (size_t)f0 * a->numAnimatedComponents : NULL;
        const float *frame1 = a->framedata ? a->framedata + (size_t)f1 * a->numAnimatedComponents : NULL;
        double va[6], vb[6], qa[4], qb[4], q[4], p[3], length;
        uint32_t component = joint->firstcomponent;
        if (!joint->componentflags && !allJoints)
            continue;
        for (c = 0; c < 6; c++) {
            if (joint->componentflags & (1u << c)) {
                va[c] = frame0[component];
                vb[c] = frame1[component];
                component++;
            } else {
                va[c] = vb[c] = a->baseframe[6 * (size_t)j + c];
            }
        }
        memcpy(qa, va + 3, sizeof(double) * 3);
        memcpy(qb, vb + 3, sizeof(double) * 3);
        qa[3] = ModelAnim_QuatW(qa);
        qb[3] = ModelAnim_QuatW(qb);
        /* The nearer of q and -q: no turn the long way round. */
        if (qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3] < 0)
            for (c = 0; c < 4; c++)
                qb[c] = -qb[c];
        for (c = 0; c < 3; c++)
            p[c] = va[c] + t * (vb[c] - va[c]);
        for (c = 0; c < 4; c++)
            q[c] = qa[c] + t * (qb[c] - qa[c]);
        length = sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        if (length != 0)
            for (c = 0; c < 4; c++)
                q[c] /= length;
        Mat4_SetFromOriginQuat(&out[j], p[0], p[1], p[2], q[0], q[1], q[2], q[3]);
    }
}

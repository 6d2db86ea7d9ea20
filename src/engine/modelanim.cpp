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
 * Depends on: modelanim, model (and its token reader), resource, util, nfile,
 * nstring, console, matrix.
 */
#include "modelanim.h"

#include <math.h>
#include <string.h>

#include "console.h"
#include "model_local.h"
#include "nfile.h"
#include "nstring.h"
#include "resource.h"

/* Counts that size the blocks, and the blocks. */
enum {
    // Each value is one bit of ModelAnim_Reader.seen, so they must stay distinct powers of two;
    // numFrames and numJoints read together give 3.
    MODELANIM_NUMFRAMES = 1,
    MODELANIM_NUMJOINTS = 2,
    MODELANIM_FRAMERATE = 4,
    // Not among the required entries of ModelAnim_Complete: without it the count stays 0 and the
    // joints take their values from the base frame alone.
    MODELANIM_NUMCOMPONENTS = 8,
    MODELANIM_HIERARCHY = 16,
    MODELANIM_BOUNDS = 32,
    MODELANIM_BASEFRAME = 64,
};

// State of one parse, held on the stack of ModelAnim_ParseText. The animation and the zone belong
// to the caller; nothing here frees them.
typedef struct ModelAnim_Reader {
    Model_Tokens tokens;
    ModelAnim *anim;
    Mem_Zone *zone;
    // Length of the text in bytes. It caps the counts a file may claim, because an element cannot
    // take less than one byte of text.
    size_t size;
    uint32_t seen; /* MODELANIM_* */
} ModelAnim_Reader;

// Callers here rely on a match moving past the word and a mismatch leaving the token in place, so
// that several words can be tried in turn.
int ModelAnim_ExpectName(Util_ParseC *parser, const char *word)
{
    return Model_ExpectName(parser, word);
}

int ModelAnim_ExpectNameOrString(Util_ParseC *parser, const char *word)
{
    return Model_ExpectNameOrString(parser, word);
}

/*
 * A count may be given once, before any block that it sizes: a later one
 * would change the size of arrays already read into.
 */
static int ModelAnim_CountAllowed(ModelAnim_Reader *r, const char *name, uint32_t bit, uint32_t blocks)
{
    // Pairs the block bits with the words for the message; a block that comes to be sized by a
    // count needs an entry here as well as a bit in the caller's mask.
    static const struct {
        uint32_t bit;
        const char *name;
    } names[] = {{MODELANIM_HIERARCHY, "hierarchy"}, {MODELANIM_BOUNDS, "bounds"}, {MODELANIM_BASEFRAME, "baseframe"}};
    size_t i;

    if (r->seen & bit)
        return Model_Tokens_Fail(&r->tokens, "%s:%i: %s given twice", r->tokens.filename, r->tokens.parser.tokenLine,
                                 name);
    // The three masks meet only in a block that this count sizes and that was already read. With
    // numJoints after the hierarchy, seen & (16 | 64) & 16 is 16, and the message names
    // 'hierarchy'.
    for (i = 0; i < sizeof(names) / sizeof(names[0]); i++)
        if (r->seen & blocks & names[i].bit)
            return Model_Tokens_Fail(&r->tokens, "%s:%i: %s after '%s'", r->tokens.filename, r->tokens.parser.tokenLine,
                                     name, names[i].name);
    // Marked before the number itself is read; that does no harm, since a bad number ends the
    // whole load.
    r->seen |= bit;
    return 1;
}

// A second block would allocate its arrays again and replace those already filled, so the repeat
// is refused before anything is allocated.
static int ModelAnim_BlockOnce(ModelAnim_Reader *r, const char *name, uint32_t bit)
{
    if (r->seen & bit)
        return Model_Tokens_Fail(&r->tokens, "%s:%i: %s given twice", r->tokens.filename, r->tokens.parser.tokenLine,
                                 name);
    r->seen |= bit;
    return 1;
}

static uint32_t ModelAnim_CountBits(uint32_t flags)
{
    uint32_t n = 0;

    // Clears the lowest set bit on each turn: 41 goes to 40, 32 and 0, which counts 3.
    for (; flags; flags &= flags - 1)
        n++;
    return n;
}

// Fills anim->joints. numJoints and any nonzero numAnimatedComponents must come earlier in the
// file, as both are still 0 otherwise and the checks below refuse the entries. What is checked
// here is what lets ModelAnim_EvaluateFrames index the frame data without tests of its own.
static int ModelAnim_Hierarchy(ModelAnim_Reader *r)
{
    ModelAnim *anim = r->anim;
    uint32_t jointnum;

    if (!ModelAnim_BlockOnce(r, "hierarchy", MODELANIM_HIERARCHY) ||
        !Model_Tokens_Punctuation(&r->tokens, "{", "'{' after 'hierarchy'"))
        return 0;
    // With no joints the pointer stays NULL; the first entry then fails the count check before the
    // array is touched.
    if (anim->numJoints)
        anim->joints = (ModelAnim_Joint *)Mem_Alloc(r->zone, sizeof(ModelAnim_Joint) * anim->numJoints, __FILE__,
                                                    __LINE__);
    for (jointnum = 0; !ModelAnim_ExpectName(&r->tokens.parser, "}"); jointnum++) {
        ModelAnim_Joint *joint;
        int32_t parent = 0, flags = 0, first = 0;
        uint32_t bits;
        // Tested before the entry is addressed, so a surplus joint cannot write past the array.
        // The message gives the number of joints met so far, hence the + 1.
        if (jointnum >= anim->numJoints)
            return Model_Tokens_Fail(&r->tokens, "final jointnum (%i) != numJoints (%i)", (int)jointnum + 1,
                                     (int)anim->numJoints);
        joint = &anim->joints[jointnum];
        if (r->tokens.parser.tokenType != UTIL_PARSEC_TOKENTYPE_STRING)
            return Model_Tokens_Expected(&r->tokens, "string for joint name");
        String_Set(&joint->name, r->zone, r->tokens.parser.token, __FILE__, __LINE__);
        Util_ParseC_Next(&r->tokens.parser);
        if (!Model_Tokens_Int(&r->tokens, &parent, "integer as parent") ||
            !Model_Tokens_Int(&r->tokens, &flags, "integer component flags") ||
            !Model_Tokens_Int(&r->tokens, &first, "integer first component index"))
            return 0;
        // A parent must be an earlier joint, which rules out cycles and leaves joint 0 only a
        // negative parent. The 64-bit cast keeps the comparison signed: as unsigned, a parent of
        // -1 would become 4294967295 and be refused.
        if (parent >= (int64_t)jointnum)
            return Model_Tokens_Fail(&r->tokens, "joint.parent (%i) >= joint (%i)", (int)parent, (int)jointnum);
        // Six components give six bits, so 63 is the largest mask.
        if (flags < 0 || flags > 63)
            return Model_Tokens_Fail(&r->tokens, "joint[%i].componentflags < 0 || componentflags > 63", (int)jointnum);
        bits = ModelAnim_CountBits((uint32_t)flags);
        // The joint's run of values must lie inside one frame. With 6 components per frame, flags
        // 7 and first 4 need 4 + 3 = 7 and fail. The sum is taken in 64 bits so that a large first
        // index cannot wrap.
        if (first < 0 || (uint64_t)first + bits > anim->numAnimatedComponents)
            return Model_Tokens_Fail(&r->tokens,
                                     "joint[%i].firstcomponent < 0 || firstcomponent + numcomponents > "
                                     "numAnimatedComponents",
                                     (int)jointnum);
        // Any negative parent is stored as -1, so readers have one value to test for a root.
        joint->parent = parent < 0 ? -1 : parent;
        joint->componentflags = (uint32_t)flags;
        joint->firstcomponent = (uint32_t)first;
        joint->numcomponents = bits;
    }
    // Surplus joints failed inside the loop; this catches a block that closes too early and would
    // leave entries unfilled.
    if (jointnum != anim->numJoints)
        return Model_Tokens_Fail(&r->tokens, "final jointnum (%i) != numJoints (%i)", (int)jointnum,
                                 (int)anim->numJoints);
    return 1;
}

static int ModelAnim_Bounds(ModelAnim_Reader *r)
{
    static const char *const mins[3] = {"value (mins[0])", "value (mins[1])", "value (mins[2])"};
    static const char *const maxs[3] = {"value (maxs[0])", "value (maxs[1])", "value (maxs[2])"};
    uint32_t framenum;

    // Set directly, without the test for a repeat: the boxes are not stored, so another block has
    // nothing to overwrite. The bit still matters, because it refuses a numFrames that comes
    // later.
    r->seen |= MODELANIM_BOUNDS;
    if (!Model_Tokens_Punctuation(&r->tokens, "{", "'{' after 'bounds'"))
        return 0;
    for (framenum = 0; !ModelAnim_ExpectName(&r->tokens.parser, "}"); framenum++) {
        // Scratch space: both corners are read into it and dropped, only to check the syntax.
        float box[3] = {0, 0, 0};
        if (!Model_Tokens_Triple(&r->tokens, box, "'(' before minimum corner of frame box", mins,
                                 "')' after minimum corner of frame box") ||
            !Model_Tokens_Triple(&r->tokens, box, "'(' before maximum corner of frame box", maxs,
                                 "')' after maximum corner of frame box"))
            return 0;
    }
    // One comparison at the end is enough, as the loop writes to no array that a surplus box could
    // overrun.
    if (framenum != r->anim->numFrames)
        return Model_Tokens_Fail(&r->tokens, "final framenum (%i) != numFrames (%i)", (int)framenum,
                                 (int)r->anim->numFrames);
    return 1;
}

// Reads the base pose and also allocates the frame data. From here on numFrames, numJoints and
// numAnimatedComponents can no longer change, so the array sizes are final.
static int ModelAnim_Baseframe(ModelAnim_Reader *r)
{
    static const char *const first[3] = {"value (joint 0)", "value (joint 1)", "value (joint 2)"};
    static const char *const second[3] = {"value (joint 3)", "value (joint 4)", "value (joint 5)"};
    ModelAnim *anim = r->anim;
    // Multiplied in 64 bits: 100000 frames of 100000 components make 10000000000, which would wrap
    // in 32 bits and slip past the size check below.
    uint64_t components = (uint64_t)anim->numFrames * anim->numAnimatedComponents;
    uint32_t jointnum;

    if (!ModelAnim_BlockOnce(r, "baseframe", MODELANIM_BASEFRAME) ||
        !Model_Tokens_Punctuation(&r->tokens, "{", "'{' after 'baseframe'"))
        return 0;
    /* Each value takes bytes of the file: a larger count is no animation but a request for memory. */
    if (components > r->size)
        return Model_Tokens_Fail(&r->tokens,
                                 "%s:%i: numFrames * numAnimatedComponents (%llu) is more than the file holds",
                                 r->tokens.filename, r->tokens.parser.tokenLine, (unsigned long long)components);
    // Six floats per joint: position x, y, z, then quaternion x, y, z. The w is not stored;
    // evaluation derives it.
    if (anim->numJoints)
        anim->baseframe = (float *)Mem_Alloc(r->zone, sizeof(float) * 6 * anim->numJoints, __FILE__, __LINE__);
    // Without animated components framedata stays NULL, and ModelAnim_EvaluateFrames allows for
    // that.
    if (components)
        anim->framedata = (float *)Mem_Alloc(r->zone, sizeof(float) * (size_t)components, __FILE__, __LINE__);
    for (jointnum = 0; !ModelAnim_ExpectName(&r->tokens.parser, "}"); jointnum++) {
        float *entry;
        // Tested before the entry's address is used, as in the hierarchy.
        if (jointnum >= anim->numJoints)
            return Model_Tokens_Fail(&r->tokens, "final jointnum (%i) != numJoints (%i)", (int)jointnum + 1,
                                     (int)anim->numJoints);
        entry = anim->baseframe + 6 * (size_t)jointnum;
        if (!Model_Tokens_Triple(&r->tokens, entry, "'(' before first joint data list", first,
                                 "')' after first joint data list") ||
            !Model_Tokens_Triple(&r->tokens, entry + 3, "'(' before second joint data list", second,
                                 "')' after second joint data list"))
            return 0;
    }
    if (jointnum != anim->numJoints)
        return Model_Tokens_Fail(&r->tokens, "final jointnum (%i) != numJoints (%i)", (int)jointnum,
                                 (int)anim->numJoints);
    return 1;
}

// Reads the values of one frame into its row of framedata. Frames may come in any order, since the
// number in the file picks the row; a repeated number overwrites the row.
static int ModelAnim_Frame(ModelAnim_Reader *r)
{
    ModelAnim *anim = r->anim;
    uint32_t count = 0;
    float *values;
    int32_t n = 0;

    if (!Model_Tokens_Int(&r->tokens, &n, "integer number of frames"))
        return 0;
    // Frames count from 0, so numFrames itself is already out of range. This also refuses any
    // frame while numFrames is still 0.
    if (n < 0 || (uint32_t)n >= anim->numFrames)
        return Model_Tokens_Fail(&r->tokens, "frame number %i < 0 || frame number %i >= numFrames (%i)", (int)n, (int)n,
                                 (int)anim->numFrames);
    /* The frame data is made by the base frame. */
    if (!(r->seen & MODELANIM_BASEFRAME))
        return Model_Tokens_Fail(&r->tokens, "%s:%i: frame before 'baseframe'", r->tokens.filename,
                                 r->tokens.parser.tokenLine);
    if (!Model_Tokens_Punctuation(&r->tokens, "{", "'{' after 'frame'"))
        return 0;
    // Rows lie one after another: with 5 components per frame, frame 2 starts at float 10. The
    // size_t cast keeps the product from wrapping in 32 bits where size_t is wider.
    values = anim->framedata + (size_t)n * anim->numAnimatedComponents;
    while (!ModelAnim_ExpectName(&r->tokens.parser, "}")) {
        // Checked before &values[count] is formed into a target, so a long frame cannot spill into
        // the next row.
        if (count >= anim->numAnimatedComponents)
            return Model_Tokens_Fail(&r->tokens, "too many components in frame %i", (int)n);
        if (!Model_Tokens_Value(&r->tokens, &values[count], "value component value"))
            return 0;
        count++;
    }
    // A short frame is an error too, because joints index the row by fixed positions.
    if (count != anim->numAnimatedComponents)
        return Model_Tokens_Fail(&r->tokens, "final component (%i) != numAnimatedComponents (%i)", (int)count,
                                 (int)anim->numAnimatedComponents);
    return 1;
}

// Handles one top-level keyword with its arguments and returns 0 when the load must stop.
// ModelAnim_ParseText calls it until the end of the text, so each path that returns 1 must have
// moved past at least one token.
static int ModelAnim_Statement(ModelAnim_Reader *r)
{
    Util_ParseC *parser = &r->tokens.parser;
    ModelAnim *anim = r->anim;
    int32_t n = 0;
    float v = 0;

    if (ModelAnim_ExpectNameOrString(parser, "MD5Version")) {
        if (!Model_Tokens_Int(&r->tokens, &n, "integer after 'MD5Version'"))
            return 0;
        if (n != 10)
            return Model_Tokens_Fail(&r->tokens, "MD5Version %i not supported", (int)n);
    } else if (ModelAnim_ExpectNameOrString(parser, "commandline")) {
        // The command line is one token, skipped unread; at the end of the text there is nothing
        // left to skip.
        if (parser->tokenType != UTIL_PARSEC_TOKENTYPE_EOF)
            Util_ParseC_Next(parser);
    } else if (ModelAnim_ExpectNameOrString(parser, "numFrames")) {
        // The hierarchy is not in the mask, since its size does not depend on the number of
        // frames: numFrames may follow it.
        if (!ModelAnim_CountAllowed(r, "numFrames", MODELANIM_NUMFRAMES, MODELANIM_BOUNDS | MODELANIM_BASEFRAME) ||
            !Model_Tokens_Int(&r->tokens, &n, "integer after 'numFrames'"))
            return 0;
        if (n < 1)
            return Model_Tokens_Fail(&r->tokens, "numFrames %i < 1", (int)n);
        anim->numFrames = (uint32_t)n;
    } else if (ModelAnim_ExpectNameOrString(parser, "numJoints")) {
        // Taken before the number is read, because reading moves the tokenizer on, perhaps to a
        // later line, and the message should point at the keyword.
        int line = parser->tokenLine;
        if (!ModelAnim_CountAllowed(r, "numJoints", MODELANIM_NUMJOINTS, MODELANIM_HIERARCHY | MODELANIM_BASEFRAME) ||
            !Model_Tokens_Int(&r->tokens, &n, "integer after 'numJoints'"))
            return 0;
        if (n < 1)
            return Model_Tokens_Fail(&r->tokens, "numJoints %i < 1", (int)n);
        /* The hierarchy and the base frame take bytes of the file for every joint. */
        if ((size_t)n > r->size)
            return Model_Tokens_Fail(&r->tokens, "%s:%i: numJoints %i is more than the file holds", r->tokens.filename,
                                     line, (int)n);
        anim->numJoints = (uint32_t)n;
    } else if (ModelAnim_ExpectNameOrString(parser, "frameRate")) {
        if (!Model_Tokens_Value(&r->tokens, &v, "value after 'frameRate'"))
            return 0;
        // Written as a negation so that not-a-number is refused as well. ModelAnim_GetLength
        // divides by this value.
        if (!(v > 0))
            return Model_Tokens_Fail(&r->tokens, "frameRate %f <= 0", (double)v);
        // No test for a repeat: the rate sizes no array, so a later one simply replaces it.
        r->seen |= MODELANIM_FRAMERATE;
        anim->frameRate = v;
    } else if (ModelAnim_ExpectNameOrString(parser, "numAnimatedComponents")) {
        if (!ModelAnim_CountAllowed(r, "numAnimatedComponents", MODELANIM_NUMCOMPONENTS,
                                    MODELANIM_HIERARCHY | MODELANIM_BASEFRAME) ||
            !Model_Tokens_Int(&r->tokens, &n, "integer after 'numAnimatedComponents'"))
            return 0;
        if (n < 0)
            return Model_Tokens_Fail(&r->tokens, "numAnimatedComponents %i < 0", (int)n);
        // A joint has at most six components. numJoints is still 0 if it has not been read, so it
        // must come before any nonzero numAnimatedComponents.
        if ((uint64_t)n > (uint64_t)anim->numJoints * 6)
            return Model_Tokens_Fail(&r->tokens, "numAnimatedComponents %i > numJoints * 6", (int)n);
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
        // Steps over a single token; the arguments of an unknown keyword are then met as top-level
        // tokens themselves and skipped the same way, unless one matches a keyword.
        Util_ParseC_Next(parser);
    }
    return 1;
}

/* Evaluation would read arrays that are missing or take a frame modulo 0. */
static int ModelAnim_Complete(ModelAnim_Reader *r)
{
    // Bounds, frames and numAnimatedComponents are left out on purpose of the list: an animation
    // without moving components is a valid still pose.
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
            return Model_Tokens_Fail(&r->tokens, "%s: no %s", r->tokens.filename, required[i].name);
    return 1;
}

// Returns the resource index; 0 counts as no animation and is not loaded. Without loadNow the file
// is read at the first ModelAnim_Get.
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
    // Loads on first use. The zone, not the data, marks an attempted load, so a file that failed
    // to parse is not read again on each call.
    if (!entry->zone)
        ModelAnim_Load(anim);
    return (ModelAnim *)entry->data;
}

void ModelAnim_UnloadCallback(Resource_Entry *entry)
{
    (void)entry;
}

// Parses text already in memory, with no resource involved. Returns 1 on success. On failure the
// animation may be partly filled and its blocks remain in the zone, so the caller must discard
// both.
int ModelAnim_ParseText(ModelAnim *anim, Mem_Zone *zone, const char *data, size_t size, const char *filename)
{
    ModelAnim_Reader r;
    int ok = 1;

    memset(&r, 0, sizeof(r));
    // The checks rely on this zeroing: counts not yet read are 0 and arrays not yet made are NULL.
    memset(anim, 0, sizeof(*anim));
    r.anim = anim;
    r.zone = zone;
    // The name goes to %s in messages, so NULL becomes an empty string. The pointer is only
    // borrowed for the parse.
    r.tokens.filename = filename ? filename : "";
    r.tokens.caller = "ModelAnim_Load";
    r.size = size;
    Util_ParseC_Begin(&r.tokens.parser, data, size, 0);
    while (ok && r.tokens.parser.tokenType != UTIL_PARSEC_TOKENTYPE_EOF)
        ok = ModelAnim_Statement(&r);
    if (ok)
        ok = ModelAnim_Complete(&r);
    // Reached after success and failure alike, so the tokenizer is closed on both paths.
    Util_ParseC_End(&r.tokens.parser);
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
    // The entry gets its data only after a complete parse, so other code does not see a half-read
    // animation through it.
    if (ModelAnim_ParseText(anim, entry->zone, data, size, entry->name))
        entry->data = anim;
    else
        Con_Printf("^6Failed to parse model animation ^7%s\n", entry->name);
    // The text goes away on both outcomes; nothing kept in the animation may point into it.
    Mem_Free(data, __FILE__, __LINE__);
}

// Length in seconds: 48 frames at a rate of 24 give 2. Returns 0 when there is no animation.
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
    // A unit quaternion has squares that sum to 1: x = 0.6 with y = z = 0 leaves 0.64, so w is
    // -0.8. Rounded file values can push the rest slightly below 0, which is why the root is
    // guarded.
    double radicand = 1 - q[0] * q[0] - q[1] * q[1] - q[2] * q[2];

    return radicand > 0 ? -sqrt(radicand) : 0;
}

// Evaluates an animation for a model; out needs room for the model's numtransforms matrices. It is
// left untouched when the model is missing or the joint counts differ.
void ModelAnim_EvaluatePose(int anim, int model, double position, Mat4 *out, int allJoints, int loop)
{
    const Model *m = Model_Get(model);
    const ModelAnim *a;

    if (!m)
        return;
    a = ModelAnim_Get(anim);
    if (!a) {
        // A caller that wants all joints still gets a full pose, the bind pose; one that wants
        // only animated joints gets no change.
        if (allJoints)
            Model_GetBindPose(model, (int)m->numtransforms, out);
        return;
    }
    // Joints are matched to transforms by index alone, so differing counts would pair the wrong
    // ones or write past out.
    if (a->numJoints != m->numtransforms)
        return;
    ModelAnim_EvaluateFrames(a, position, out, allJoints, loop);
}

// Position is a fraction of the whole animation, not seconds. With 10 frames, 0.25 gives x = 2.5:
// frames 2 and 3, blended with t = 0.5. Each matrix comes from the joint's own values; parents are
// not applied here.
void ModelAnim_EvaluateFrames(const ModelAnim *a, double position, Mat4 *out, int allJoints, int loop)
{
    double x = position, t, floorx;
    uint32_t f0, f1, j;
    int c;

    // Keeps the fraction, also for negative positions: -0.25 becomes 0.75.
    if (loop)
        x -= floor(x);
    x *= a->numFrames;
    floorx = floor(x);
    t = x - floorx;
    // The negated test also turns not-a-number into 0, which an infinite position yields from the
    // subtraction above.
    if (!(t >= 0))
        t = 0;
    if (t > 1)
        t = 1;
    // Saturates first, as converting a double beyond the integer's range directly is undefined.
    f0 = (uint32_t)Model_SaturateInt(floorx);
    f1 = f0 + 1;
    if (loop) {
        // The last frame blends into the first: of 10 frames, 9 is followed by 0. The modulo on f0
        // matters too, since a tiny negative position can round to exactly 1 above and give frame
        // 10.
        f0 %= a->numFrames;
        f1 %= a->numFrames;
    } else {
        // Past the end the last frame is held: position 1 with 10 frames gives 10 and 11, both cut
        // to 9.
        if (f0 > a->numFrames - 1)
            f0 = a->numFrames - 1;
        if (f1 > a->numFrames - 1)
            f1 = a->numFrames - 1;
    }
    for (j = 0; j < a->numJoints; j++) {
        const ModelAnim_Joint *joint = &a->joints[j];
        // NULL only when there are no components; the hierarchy check then forces every flag to 0,
        // so neither pointer is read.
        const float *frame0 = a->framedata ? a->framedata + (size_t)f0 * a->numAnimatedComponents : NULL;
        const float *frame1 = a->framedata ? a->framedata + (size_t)f1 * a->numAnimatedComponents : NULL;
        double va[6], vb[6], qa[4], qb[4], q[4], p[3], length;
        uint32_t component = joint->firstcomponent;
        // The matrix of a joint that does not move is left as the caller had it, unless all joints
        // are wanted.
        if (!joint->componentflags && !allJoints)
            continue;
        for (c = 0; c < 6; c++) {
            // Values are packed without gaps, so the index advances only for set bits. Flags 41
            // (bits 0, 3, 5) with first component 7 read 7 for position x, 8 for quaternion x and
            // 9 for quaternion z.
            if (joint->componentflags & (1u << c)) {
                va[c] = frame0[component];
                vb[c] = frame1[component];
                component++;
            } else {
                // Equal ends make the position blend return the base value whatever t is.
                va[c] = vb[c] = a->baseframe[6 * (size_t)j + c];
            }
        }
        memcpy(qa, va + 3, sizeof(double) * 3);
        memcpy(qb, vb + 3, sizeof(double) * 3);
        // Each end gets its w before blending, since the sign test below needs all four
        // components.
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
        // A straight blend of two unit quaternions is shorter than 1: halfway between two with dot
        // product 0 it is about 0.707. Rescaling makes it a rotation again, and a length of 0 is
        // not divided by.
        length = sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        if (length != 0)
            for (c = 0; c < 4; c++)
                q[c] /= length;
        Mat4_SetFromOriginQuat(&out[j], p[0], p[1], p[2], q[0], q[1], q[2], q[3]);
    }
}

/*
 * model_build.cpp -- the model builder and finishing.
 *
 * Building appends vertices (found again through a power-of-two position
 * hash) and triangles to arrays that grow by doubling. Finishing trims the
 * arrays, computes normals (when the source had none) and tangents, splits
 * the triangles into batches of one material and at most
 * model_maxbatchtris triangles, gives every batch a vertex range of its own,
 * then computes bounds, neighbours, planes and one collision brush per
 * triangle. Edits mark moved vertices; the update recomputes what depends
 * on them and leaves the batches as they are. While the renderer is up, a
 * finished model's arrays also go into one GL vertex buffer and one element
 * buffer; an edit takes them out again (drawn from client memory after).
 * Depends on: model, collision, nmemory, cvar, r_main, r_state (buffers).
 */
#include <math.h>
#include <string.h>

#include "collision.h"
#include "cvar.h"
#include "model_local.h"
#include "nstring.h"
#include "r_main.h"
#include "r_state.h"

#define MODEL_BATCHES_INITIAL 1024u
// Most splits made in a row on one entry of the batch list before it is left over the limit. Parts
// split off it start their own count when the loop reaches them.
#define MODEL_SPLIT_BUDGET 1000u
// Used only while no model_maxbatchtris variable is registered.
#define MODEL_DEFAULT_MAXBATCHTRIS 1060u

// A vertex without blend data follows joint 0 at full weight. The zero in the second weight also
// ends the slot loop in Model_CalcBounds.
const unsigned char Model_DefaultBlendIndex[4] = {0, 0, 0, 0};
const unsigned char Model_DefaultBlendWeight[4] = {255, 0, 0, 0};

// Works through the caller's pointer, so *array holds the new block afterwards and any older copy
// of that pointer is stale. Callers also use it with a null *array for the first allocation. The
// size of an element is in bytes, and recording the new capacity is left to the caller.
void Model_ResizeArray(Mem_Zone *zone, void **array, size_t count, size_t each)
{
    Mem_Realloc(zone, array, count * each, __FILE__, __LINE__);
}

// Takes the address of a pointer of any type as void *, which spares callers a cast. Clearing the
// pointer keeps a repeated call from freeing the block twice and lets the null tests elsewhere see
// that the array is gone.
static void Model_FreeArray(void *arrayPointer)
{
    void **array = (void **)arrayPointer;

    if (*array)
        Mem_Free(*array, __FILE__, __LINE__);
    *array = NULL;
}

// The variable is read each time batches are split, so a changed value reaches an existing model
// only when its batches are made again.
uint32_t Model_MaxBatchTriangles(void)
{
    if (!Cvar_Find("model_maxbatchtris"))
        return MODEL_DEFAULT_MAXBATCHTRIS;
    return (uint32_t)Cvar_GetValue("model_maxbatchtris")->intvalue;
}

/* Doubling that never wraps and never stays below the least useful size. */
static uint32_t Model_Grow(uint32_t capacity, uint32_t least)
{
    // From 0x80000000 on, doubling would wrap to a small number in 32 bits, so the capacity jumps
    // to the largest value instead.
    if (capacity >= 0x80000000u)
        return 0xFFFFFFFFu;
    // For example, a capacity of 0 with a least size of 3 gives 3, and a capacity of 3 then gives
    // 6.
    capacity *= 2;
    return capacity < least ? least : capacity;
}

/* ---------------------------------------------------------------------- */
/* Building. */

void Model_Build_Begin(Model *model, Mem_Zone *zone, int skeletal, uint32_t maxtriangles, uint32_t maxvertices)
{
    // This drops all pointers without freeing them, so a model that still owns arrays has to go
    // through Model_Build_Free first.
    memset(model, 0, sizeof(*model));
    model->zone = zone;
    model->skeletal = skeletal;
    // These are only capacities: the first added vertex and triangle allocate the arrays at these
    // sizes. The lower bounds keep that first allocation from being empty.
    model->maxtriangles = maxtriangles > 1 ? maxtriangles : 1;
    model->maxvertices = maxvertices > 3 ? maxvertices : 3;
    model->vertexhashsize = MODEL_BUILD_HASHSIZE;
    model->vertexhash = (int32_t *)Mem_Alloc(zone, sizeof(int32_t) * MODEL_BUILD_HASHSIZE, __FILE__, __LINE__);
    // All bits set make every head -1, which marks an empty chain.
    memset(model->vertexhash, 0xff, sizeof(int32_t) * MODEL_BUILD_HASHSIZE);
}

static void Model_HashInsert(Model *model, uint32_t v)
{
    const float *p = model->vertex3f + 3 * (size_t)v;
    uint32_t key;

    // With no complete hash the vertex is just left out of it. That is the state after finishing,
    // which frees the hash.
    if (!model->vertexhashsize || !model->vertexhash || !model->vertexhashnext)
        return;
    key = Model_VertexHashKey(model->vertexhashsize, p[0], p[1], p[2]);
    // The new vertex goes to the front of its chain, so the old head must be linked before it is
    // replaced. If a bucket holds 4 and vertex 9 arrives, next[9] becomes 4 and the head becomes
    // 9.
    model->vertexhashnext[v] = model->vertexhash[key];
    model->vertexhash[key] = (int32_t)v;
}

// Appends without looking for duplicates and returns the new index. The per-vertex arrays share
// one capacity and are grown together, so one index is valid in all of them. The index holds until
// finishing, where the vertices are renumbered per batch.
uint32_t Model_Build_AddVertex(Model *model, float x, float y, float z, float nx, float ny, float nz, float s,
                               float t, int32_t smoothinggroup, const unsigned char *blendindex,
                               const unsigned char *blendweight)
{
    Mem_Zone *zone = model->zone;
    uint32_t v = model->numvertices;
    float *p;

    // The missing position array marks the first call, which allocates at the capacity chosen in
    // Model_Build_Begin. Later calls come here only when full: with a capacity of 3, the fourth
    // vertex grows the arrays to 6.
    if (model->numvertices >= model->maxvertices || !model->vertex3f) {
        if (model->vertex3f)
            model->maxvertices = Model_Grow(model->maxvertices, 3);
        else if (model->maxvertices <= model->numvertices)
            model->maxvertices = Model_Grow(model->numvertices, 3);
        Model_ResizeArray(zone, (void **)&model->vertexhashnext, model->maxvertices, 4);
        Model_ResizeArray(zone, (void **)&model->vertex3f, model->maxvertices, 12);
        Model_ResizeArray(zone, (void **)&model->normal3f, model->maxvertices, 12);
        Model_ResizeArray(zone, (void **)&model->texcoord2f, model->maxvertices, 8);
        // An optional array must grow with the others once it exists, or the writes below would
        // run past its end.
        if (model->smoothinggroup)
            Model_ResizeArray(zone, (void **)&model->smoothinggroup, model->maxvertices, 4);
        if (model->skeletal) {
            Model_ResizeArray(zone, (void **)&model->blendindex4ub, model->maxvertices, 4);
            Model_ResizeArray(zone, (void **)&model->blendweight4ub, model->maxvertices, 4);
        }
    }
    // The smoothing group array comes into being with the first vertex that has a group. A model
    // given only negative groups never gets one, and the normal and tangent code takes that as no
    // smoothing across vertices.
    if (smoothinggroup >= 0 && !model->smoothinggroup)
        Model_ResizeArray(zone, (void **)&model->smoothinggroup, model->maxvertices, 4);

    p = model->vertex3f + 3 * (size_t)v;
    p[0] = x;
    p[1] = y;
    p[2] = z;
    // The insert reads the position back from the array to find the bucket, so it has to come
    // after the three writes above.
    Model_HashInsert(model, v);
    p = model->normal3f + 3 * (size_t)v;
    p[0] = nx;
    p[1] = ny;
    p[2] = nz;
    p = model->texcoord2f + 2 * (size_t)v;
    p[0] = s;
    p[1] = t;
    if (model->smoothinggroup)
        model->smoothinggroup[v] = smoothinggroup;
    if (model->skeletal) {
        // Needed when the model becomes skeletal after the arrays were last grown, because the
        // growth step creates the blend arrays only for a model that is already skeletal.
        if (!model->blendindex4ub)
            Model_ResizeArray(zone, (void **)&model->blendindex4ub, model->maxvertices, 4);
        if (!model->blendweight4ub)
            Model_ResizeArray(zone, (void **)&model->blendweight4ub, model->maxvertices, 4);
        // Indices and weights are replaced as a pair: one without the other has no meaning, so a
        // single null is enough to fall back to joint 0.
        if (!blendindex || !blendweight) {
            blendindex = Model_DefaultBlendIndex;
            blendweight = Model_DefaultBlendWeight;
        }
        memcpy(model->blendindex4ub + 4 * (size_t)v, blendindex, 4);
        memcpy(model->blendweight4ub + 4 * (size_t)v, blendweight, 4);
    }
    model->numvertices++;
    return v;
}

static int Model_Near(float a, float b)
{
    // The comparison is strict, and a NaN is near nothing, itself included, so a vertex with a NaN
    // coordinate is never merged.
    return fabsf(a - b) < MODEL_VERTEX_EPSILON;
}

// Returns an existing vertex only if position, normal, texture coordinate, group and blend data
// all agree; otherwise it appends. A cube with one normal per face therefore ends up with 24
// vertices rather than 8, since each corner is needed with three normals.
uint32_t Model_Build_FindOrAddVertex(Model *model, float x, float y, float z, float nx, float ny, float nz, float s,
                                     float t, int32_t smoothinggroup, const unsigned char *blendindex,
                                     const unsigned char *blendweight)
{
    // The defaults are filled in before the search so that the comparison sees the same bytes that
    // Model_Build_AddVertex would store for this vertex.
    if (!blendindex || !blendweight) {
        blendindex = Model_DefaultBlendIndex;
        blendweight = Model_DefaultBlendWeight;
    }
    if (model->numvertices && model->vertexhashsize && model->vertexhash) {
        // The chain runs from the newest vertex to the oldest and ends at -1, which is why the
        // index is signed here.
        int32_t v = model->vertexhash[Model_VertexHashKey(model->vertexhashsize, x, y, z)];
        for (; v >= 0; v = model->vertexhashnext[v]) {
            const float *p = model->vertex3f + 3 * (size_t)v;
            if (!Model_Near(p[0], x) || !Model_Near(p[1], y) || !Model_Near(p[2], z))
                continue;
            if (model->normal3f) {
                const float *n = model->normal3f + 3 * (size_t)v;
                if (!Model_Near(n[0], nx) || !Model_Near(n[1], ny) || !Model_Near(n[2], nz))
                    continue;
            }
            if (model->texcoord2f) {
                const float *tc = model->texcoord2f + 2 * (size_t)v;
                if (!Model_Near(tc[0], s) || !Model_Near(tc[1], t))
                    continue;
            }
            // Groups and blend bytes must match exactly; the tolerance applies to the float
            // attributes only.
            if (model->smoothinggroup && model->smoothinggroup[v] != smoothinggroup)
                continue;
            if (model->blendindex4ub && memcmp(model->blendindex4ub + 4 * (size_t)v, blendindex, 4))
                continue;
            if (model->blendweight4ub && memcmp(model->blendweight4ub + 4 * (size_t)v, blendweight, 4))
                continue;
            return (uint32_t)v;
        }
    }
    return Model_Build_AddVertex(model, x, y, z, nx, ny, nz, s, t, smoothinggroup, blendindex, blendweight);
}

// The order of a, b and c fixes the facing, because the normal is later taken as (b - a) x (c -
// a). The indices are stored as given, so they must name vertices that exist by the time the model
// is finished.
uint32_t Model_Build_AddTriangle(Model *model, int32_t material, uint32_t a, uint32_t b, uint32_t c)
{
    uint32_t t = model->numtriangles;
    uint32_t *e;

    if (model->numtriangles >= model->maxtriangles || !model->element3i) {
        if (model->element3i)
            model->maxtriangles = Model_Grow(model->maxtriangles, 1);
        else if (model->maxtriangles <= model->numtriangles)
            model->maxtriangles = Model_Grow(model->numtriangles, 1);
        Model_ResizeArray(model->zone, (void **)&model->element3i, model->maxtriangles, 12);
        Model_ResizeArray(model->zone, (void **)&model->trianglematerial, model->maxtriangles, 4);
    }
    model->trianglematerial[t] = material;
    e = model->element3i + 3 * (size_t)t;
    e[0] = a;
    e[1] = b;
    e[2] = c;
    model->numtriangles++;
    return t;
}

/* ---------------------------------------------------------------------- */
/* Finishing steps. */

void Model_Build_RebuildVertexHash(Model *model)
{
    // Starting at 65536 and multiplying by 4 keeps the size a power of two. The loop ends once
    // there are at least two buckets per vertex of capacity: 40000 vertices need 80000, so the
    // size becomes 262144.
    uint64_t size = 65536;
    uint32_t v;

    while (size < 2 * (uint64_t)model->maxvertices)
        size *= 4;
    model->vertexhashsize = (uint32_t)size;
    Model_ResizeArray(model->zone, (void **)&model->vertexhash, (size_t)size, 4);
    // Heads kept by the resize would point into chains built from earlier positions, so all are
    // cleared before the vertices are inserted again.
    memset(model->vertexhash, 0xff, (size_t)size * 4);
    Model_ResizeArray(model->zone, (void **)&model->vertexhashnext, model->maxvertices, 4);
    for (v = 0; v < model->numvertices; v++)
        Model_HashInsert(model, v);
}

static void Model_FreeVertexHash(Model *model)
{
    // The size is cleared along with the arrays because the users of the hash test all three
    // before they walk a chain.
    Model_FreeArray(&model->vertexhash);
    Model_FreeArray(&model->vertexhashnext);
    model->vertexhashsize = 0;
}

/*
 * Adds a per-corner vector to the corner's vertex, or, for a corner in a
 * smoothing group, to every vertex of the group at the corner's position.
 */
static void Model_SpreadOverGroup(Model *model, float *array, uint32_t v, const float add[3])
{
    const float *p = model->vertex3f + 3 * (size_t)v;
    float *out;
    int32_t u;

    // A corner with no group, or a model with no hash, adds to its own vertex alone. Callers that
    // want smoothing must have rebuilt the hash for the current positions first, as finishing and
    // the update both do.
    if (!model->smoothinggroup || model->smoothinggroup[v] < 0 || !model->vertexhashsize || !model->vertexhash ||
        !model->vertexhashnext) {
        out = array + 3 * (size_t)v;
        out[0] += add[0];
        out[1] += add[1];
        out[2] += add[2];
        return;
    }
    // The vertex v is itself in this chain, so it gets its share from the loop as well. Suppose
    // two vertices at one position share a group but differ in texture coordinate: triangles A and
    // B each add to both, and both end with A + B, leaving no visible crease at the seam.
    u = model->vertexhash[Model_VertexHashKey(model->vertexhashsize, p[0], p[1], p[2])];
    for (; u >= 0; u = model->vertexhashnext[u]) {
        const float *q = model->vertex3f + 3 * (size_t)u;
        if (q[0] != p[0] || !Model_Near(q[1], p[1]) || !Model_Near(q[2], p[2]) ||
            model->smoothinggroup[u] != model->smoothinggroup[v])
            continue;
        out = array + 3 * (size_t)u;
        out[0] += add[0];
        out[1] += add[1];
        out[2] += add[2];
    }
}

/* Unit length in place (single precision, the square root in double); a zero vector stays zero. */
static void Model_Normalize3f(float *v)
{
    float squared = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    float length;

    // Dividing by a zero length would fill the vector with NaN.
    if (squared == 0)
        return;
    length = (float)sqrt((double)squared);
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
}

// The three pointers lead straight into the position array and hold only until that array is
// resized or replaced. Both edges start at the first corner, which the cross products of the
// callers rely on.
static void Model_TriangleEdges(const Model *model, uint32_t t, const float **p, float e1[3], float e2[3])
{
    const uint32_t *e = model->element3i + 3 * (size_t)t;
    int k;

    p[0] = model->vertex3f + 3 * (size_t)e[0];
    p[1] = model->vertex3f + 3 * (size_t)e[1];
    p[2] = model->vertex3f + 3 * (size_t)e[2];
    for (k = 0; k < 3; k++) {
        e1[k] = p[1][k] - p[0][k];
        e2[k] = p[2][k] - p[0][k];
    }
}

static void Model_Cross3f(float out[3], const float a[3], const float b[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Clears the wanted normals, adds up the triangles' cross products at their corners, then scales
// the sums to unit length. Null marks stand for all vertices or all triangles. With marks, every
// triangle that touches a marked vertex must be marked too, or its share is missing from the sum;
// Model_PropagateDirtyMarks sees to that.
void Model_Build_ComputeNormals(Model *model, const unsigned char *vertexmarks, const unsigned char *trianglemarks)
{
    uint32_t v, t;
    int c;

    if (!model->normal3f || !model->vertex3f)
        return;
    for (v = 0; v < model->numvertices; v++)
        if (!vertexmarks || vertexmarks[v])
            memset(model->normal3f + 3 * (size_t)v, 0, 12);
    for (t = 0; t < model->numtriangles; t++) {
        const float *p[3];
        float e1[3], e2[3], n[3];
        if (trianglemarks && !trianglemarks[t])
            continue;
        Model_TriangleEdges(model, t, p, e1, e2);
        // The cross product is left unscaled on purpose of weighting: its length is twice the
        // triangle's area, so large triangles count for more. Corners (0,0,0), (1,0,0), (0,1,0)
        // give (0,0,1).
        Model_Cross3f(n, e1, e2);
        for (c = 0; c < 3; c++) {
            v = model->element3i[3 * (size_t)t + c];
            // An unmarked vertex was not cleared above, so adding to it would pile new shares on
            // an already finished normal.
            if (vertexmarks && !vertexmarks[v])
                continue;
            Model_SpreadOverGroup(model, model->normal3f, v, n);
        }
    }
    for (v = 0; v < model->numvertices; v++)
        if (!vertexmarks || vertexmarks[v])
            Model_Normalize3f(model->normal3f + 3 * (size_t)v);
}

// Follows the same clear, add and scale passes as the normals, with the same meaning of the marks.
// It reads the normals, so they must be up to date and of unit length before this runs.
void Model_Build_ComputeTangents(Model *model, const unsigned char *vertexmarks, const unsigned char *trianglemarks)
{
    uint32_t v, t;
    int c, k;

    if (!model->svector3f || !model->tvector3f || !model->texcoord2f || !model->vertex3f || !model->normal3f)
        return;
    for (v = 0; v < model->numvertices; v++) {
        if (vertexmarks && !vertexmarks[v])
            continue;
        memset(model->svector3f + 3 * (size_t)v, 0, 12);
        memset(model->tvector3f + 3 * (size_t)v, 0, 12);
    }
    for (t = 0; t < model->numtriangles; t++) {
        const uint32_t *e = model->element3i + 3 * (size_t)t;
        const float *p[3], *tc[3];
        float e1[3], e2[3], n[3], sdir[3], tdir[3], st[3];
        float ds1, ds2, dt1, dt2;
        if (trianglemarks && !trianglemarks[t])
            continue;
        Model_TriangleEdges(model, t, p, e1, e2);
        for (c = 0; c < 3; c++)
            tc[c] = model->texcoord2f + 2 * (size_t)e[c];
        ds1 = tc[1][0] - tc[0][0];
        ds2 = tc[2][0] - tc[0][0];
        dt1 = tc[1][1] - tc[0][1];
        dt2 = tc[2][1] - tc[0][1];
        for (k = 0; k < 3; k++) {
            // Solves the triangle's texture mapping for its directions in space without dividing
            // by the texture area, so a triangle with no texture area gives vectors without
            // direction to scale up, not a division by zero.
            sdir[k] = e2[k] * dt1 - e1[k] * dt2;
            tdir[k] = e2[k] * ds1 - e1[k] * ds2;
        }
        Model_Cross3f(n, e1, e2);
        Model_Cross3f(st, sdir, tdir);
        // Turns both vectors so that sdir follows growing s and tdir follows falling t, also on
        // mirrored textures. With corners (0,0,0), (1,0,0), (0,1,0) and texture coordinates equal
        // to x and y, sdir starts as (-1,0,0) and tdir as (0,1,0). Their cross product is
        // (0,0,-1), against the normal (0,0,1), so they become (1,0,0) and (0,-1,0).
        if (st[0] * n[0] + st[1] * n[1] + st[2] * n[2] < 0) {
            for (k = 0; k < 3; k++) {
                sdir[k] = -sdir[k];
                tdir[k] = -tdir[k];
            }
        }
        for (c = 0; c < 3; c++) {
            v = e[c];
            if (vertexmarks && !vertexmarks[v])
                continue;
            Model_SpreadOverGroup(model, model->svector3f, v, sdir);
            Model_SpreadOverGroup(model, model->tvector3f, v, tdir);
        }
    }
    for (v = 0; v < model->numvertices; v++) {
        float *s = model->svector3f + 3 * (size_t)v;
        float *tv = model->tvector3f + 3 * (size_t)v;
        const float *n = model->normal3f + 3 * (size_t)v;
        float sn, tn;
        if (vertexmarks && !vertexmarks[v])
            continue;
        // Removes the part of each vector that points along the normal, so both lie in the
        // surface. This is exact only for a unit normal. The two are not made perpendicular to
        // each other, so a skewed texture keeps its skew.
        sn = s[0] * n[0] + s[1] * n[1] + s[2] * n[2];
        tn = tv[0] * n[0] + tv[1] * n[1] + tv[2] * n[2];
        for (k = 0; k < 3; k++) {
            s[k] -= sn * n[k];
            tv[k] -= tn * n[k];
        }
        Model_Normalize3f(s);
        Model_Normalize3f(tv);
    }
}

/* Scratch of the neighbour search: welded positions and directed edges, in one block. */
typedef struct Model_WeldNode {
    float position[3];
    // Index of the next node in the same bucket, -1 at the end of the chain.
    int32_t next;
} Model_WeldNode;

// One directed side of a triangle, from a to b, where both are welded position numbers and not
// vertex indices.
typedef struct Model_Edge {
    uint32_t a, b;
    uint32_t triangle;
    int32_t next;
} Model_Edge;

// Finds, for each side of each triangle, the triangle on the other side. Vertices are first welded
// by position, because one corner may exist several times with different normals, texture
// coordinates or batches. The result for the side from corner c to the next is at neighbor3i[3 * t
// + c], with -1 for none.
void Model_Build_ComputeNeighbors(Model *model)
{
    size_t n = model->numvertices, numtris = model->numtriangles;
    // Four buckets per vertex serve both tables, the one for positions and the one for edges.
    size_t buckets = 4 * n, i;
    unsigned char *block;
    int32_t *weldheads, *edgeheads;
    uint32_t *weld;
    Model_WeldNode *nodes;
    Model_Edge *edges;
    uint32_t numnodes = 0;
    int c;

    if (!numtris || !n || !model->neighbor3i)
        return;
    // The block holds, in this order, n nodes, three edges per triangle, both head tables and the
    // weld number of each vertex. The size must be kept in step with the pointers set below.
    block = (unsigned char *)Mem_Alloc(Mem_GlobalZone,
                                       buckets * 4 * 2 + n * 4 + n * sizeof(Model_WeldNode) +
                                           numtris * 3 * sizeof(Model_Edge),
                                       __FILE__, __LINE__);
    nodes = (Model_WeldNode *)block;
    edges = (Model_Edge *)(nodes + n);
    weldheads = (int32_t *)(edges + numtris * 3);
    edgeheads = weldheads + buckets;
    weld = (uint32_t *)(edgeheads + buckets);
    // The two head tables lie next to each other, so one call empties both.
    memset(weldheads, 0xff, buckets * 4 * 2);

    for (i = 0; i < n; i++) {
        const float *p = model->vertex3f + 3 * i;
        size_t key = Model_TruncateLow32(p[0] * 137.0f + p[1] * 57.0f + p[2] * 23.0f) % buckets;
        int32_t node;
        for (node = weldheads[key]; node >= 0; node = nodes[node].next) {
            const float *q = nodes[node].position;
            float dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
            // Only identical positions are welded; there is no tolerance here as there is when
            // vertices are merged while building.
            if (dx * dx + dy * dy + dz * dz == 0)
                break;
        }
        if (node < 0) {
            node = (int32_t)numnodes++;
            memcpy(nodes[node].position, p, 12);
            nodes[node].next = weldheads[key];
            weldheads[key] = node;
        }
        weld[i] = (uint32_t)node;
    }

    for (i = 0; i < numtris; i++) {
        const uint32_t *e = model->element3i + 3 * i;
        for (c = 0; c < 3; c++) {
            Model_Edge *edge = &edges[3 * i + c];
            size_t key;
            // Using the weld numbers makes two sides comparable even when their triangles share no
            // vertex index.
            edge->a = weld[e[c]];
            edge->b = weld[e[(c + 1) % 3]];
            edge->triangle = (uint32_t)i;
            // The sum is the same in both directions, so an edge from 3 to 7 and its partner from
            // 7 to 3 share a bucket and are found by one walk.
            key = ((size_t)edge->a + edge->b) % buckets;
            edge->next = edgeheads[key];
            edgeheads[key] = (int32_t)(3 * i + c);
        }
    }

    for (i = 0; i < numtris * 3; i++) {
        const Model_Edge *edge = &edges[i];
        int32_t candidate = -1, other;
        int count = 0;
        for (other = edgeheads[((size_t)edge->a + edge->b) % buckets]; other >= 0; other = edges[other].next) {
            const Model_Edge *o = &edges[other];
            // The partner of a side runs the opposite way, as neighbouring triangles of the same
            // facing do. The test on the triangle keeps a collapsed side, with a equal to b, from
            // naming its own triangle.
            if (o->a == edge->b && o->b == edge->a) {
                count++;
                if (o->triangle != edge->triangle)
                    candidate = (int32_t)o->triangle;
            } else if (o->a == edge->a && o->b == edge->b) {
                count++;
            }
        }
        // The count includes the side itself. A border has 1 and keeps -1, an ordinary shared edge
        // has 2 and keeps its candidate, and an edge used by three or more triangles gets -1
        // because no single neighbour is right.
        model->neighbor3i[i] = count < 3 ? candidate : -1;
    }
    Mem_Free(block, __FILE__, __LINE__);
}

/* Box of a batch's triangles' vertices, from the first triangle's first vertex. */
static void Model_BatchBoxFromTriangles(const Model *model, ModelBatch *batch, const uint32_t *triangles,
                                        uint32_t count)
{
    uint32_t i;
    int c, k;

    for (i = 0; i < count; i++) {
        const uint32_t *e = model->element3i + 3 * (size_t)triangles[i];
        for (c = 0; c < 3; c++) {
            const float *p = model->vertex3f + 3 * (size_t)e[c];
            for (k = 0; k < 3; k++) {
                // The very first corner overwrites whatever box the batch had, so a batch just
                // copied or cut down does not keep its former extent.
                if ((i == 0 && c == 0) || p[k] < batch->mins[k])
                    batch->mins[k] = p[k];
                if ((i == 0 && c == 0) || p[k] > batch->maxs[k])
                    batch->maxs[k] = p[k];
            }
        }
    }
    if (!count) {
        Vec3d_Set(batch->mins, 0, 0, 0);
        Vec3d_Set(batch->maxs, 0, 0, 0);
    }
}

static ModelBatch *Model_AppendBatch(Model *model)
{
    // Growing may move the whole array, so a ModelBatch pointer taken before this call must be
    // fetched again afterwards.
    if (model->numbatches >= model->maxbatches) {
        model->maxbatches = Model_Grow(model->maxbatches, MODEL_BATCHES_INITIAL);
        Model_ResizeArray(model->zone, (void **)&model->batches, model->maxbatches, sizeof(ModelBatch));
    }
    return &model->batches[model->numbatches++];
}

/* The axis that splits a batch's triangles (order[first .. first + count)), or -1. */
static int Model_ChooseSplitAxis(const Model *model, const ModelBatch *batch, const uint32_t *triangles,
                                 uint32_t count, float *splitmid)
{
    const float third = 1.0f / 3.0f;
    int chosen = -1, k, c;
    uint32_t i;

    for (k = 0; k < 3; k++) {
        // The cut goes through the middle of the batch's box, so the box has to fit the triangles
        // of the range.
        float mid = (float)((batch->mins[k] + batch->maxs[k]) * 0.5);
        uint32_t below = 0, above = 0, low = 0, high = 0;
        for (i = 0; i < count; i++) {
            const uint32_t *e = model->element3i + 3 * (size_t)triangles[i];
            float d[3];
            for (c = 0; c < 3; c++)
                d[c] = model->vertex3f[3 * (size_t)e[c] + k] - mid;
            // A triangle counts as below or above only if all three corners are strictly on that
            // side; one that touches the plane counts for neither.
            if (d[0] < 0 && d[1] < 0 && d[2] < 0)
                below++;
            if (d[0] > 0 && d[1] > 0 && d[2] > 0)
                above++;
            if ((d[0] + d[1] + d[2]) * third < 0)
                low++;
            else
                high++;
        }
        // An axis qualifies only with a whole triangle on each side and enough centroids in the
        // upper part. With 1000 centroids low, 250 high is less than 300 and is refused, while 400
        // is accepted.
        if (!below || !above || !(high >= 0.3 * low))
            continue;
        // Of the axes that qualify, the one with the longest box side wins; on a tie the earlier
        // axis stays.
        if (chosen < 0 || batch->maxs[k] - batch->mins[k] > batch->maxs[chosen] - batch->mins[chosen]) {
            chosen = k;
            *splitmid = mid;
        }
    }
    return chosen;
}

/*
 * While batches are split, each batch's triangles are a range of order[],
 * starting at its firsttriangle, in ascending triangle order; a split
 * partitions the range stably and the new batch takes the upper part.
 */
static void Model_SplitBatches(Model *model, uint32_t *order, uint32_t *moved)
{
    const float third = 1.0f / 3.0f;
    uint32_t limit = Model_MaxBatchTriangles();
    uint32_t j, splits, i;

    // The list grows while this runs, so batches split off here are reached later and split in
    // turn. With a limit of 1060, a batch of 2500 might split into 1500 and 1000: the 1500 is
    // split again at once, and the 1000 is visited later and left alone.
    for (j = 0; j < model->numbatches; j++) {
        for (splits = 0; model->batches[j].numtriangles > limit; splits++) {
            ModelBatch *batch = &model->batches[j], *fresh;
            uint32_t *triangles = order + batch->firsttriangle;
            uint32_t count = batch->numtriangles, kept = 0, taken = 0;
            float mid = 0;
            int axis = Model_ChooseSplitAxis(model, batch, triangles, count, &mid);

            // If no axis qualifies the batch stays over the limit, so the limit is a goal and not
            // a guarantee for later code.
            if (axis < 0 || splits >= MODEL_SPLIT_BUDGET)
                break;
            for (i = 0; i < count; i++) {
                const uint32_t *e = model->element3i + 3 * (size_t)triangles[i];
                float centroid = (model->vertex3f[3 * (size_t)e[0] + axis] + model->vertex3f[3 * (size_t)e[1] + axis] +
                                  model->vertex3f[3 * (size_t)e[2] + axis]) *
                                 third;
                // Kept triangles are packed in place, which works because kept never passes i. The
                // others wait in moved and are appended behind them, so both parts stay in
                // ascending order.
                if (centroid >= mid)
                    moved[taken++] = triangles[i];
                else
                    triangles[kept++] = triangles[i];
            }
            /*
             * A split that leaves either side empty is undone: the other side
             * would be split again, endlessly, and an empty batch draws nothing.
             */
            if (!taken)
                break;
            if (!kept) {
                memcpy(triangles, moved, sizeof(uint32_t) * taken);
                break;
            }
            memcpy(triangles + kept, moved, sizeof(uint32_t) * taken);
            fresh = Model_AppendBatch(model);
            // The append may have moved the array, so the pointer is taken anew before the batch
            // is copied. The copy hands the material on to the new batch.
            batch = &model->batches[j];
            *fresh = *batch;
            fresh->firsttriangle = batch->firsttriangle + kept;
            fresh->numtriangles = taken;
            batch->numtriangles = kept;
            // Both boxes are computed anew because the next choice of axis and middle is based on
            // them.
            Model_BatchBoxFromTriangles(model, batch, order + batch->firsttriangle, kept);
            Model_BatchBoxFromTriangles(model, fresh, order + fresh->firsttriangle, taken);
        }
    }
}

/* Every per-vertex array rebuilt in the order of newtoold (count entries). */
static void Model_ReorderVertices(Model *model, const uint32_t *newtoold, uint32_t count)
{
    // An array indexed by vertex that is missing from this table would keep the old order and no
    // longer fit the new indices.
    struct {
        void **array;
        size_t each;
    } arrays[] = {
        {(void **)&model->vertex3f, 12},       {(void **)&model->svector3f, 12},
        {(void **)&model->tvector3f, 12},      {(void **)&model->normal3f, 12},
        {(void **)&model->texcoord2f, 8},      {(void **)&model->texcoordlightmap2f, 8},
        {(void **)&model->smoothinggroup, 4},  {(void **)&model->blendindex4ub, 4},
        {(void **)&model->blendweight4ub, 4},
    };
    size_t a;
    uint32_t i;

    for (a = 0; a < sizeof(arrays) / sizeof(arrays[0]); a++) {
        const unsigned char *old = (const unsigned char *)*arrays[a].array;
        unsigned char *fresh;
        size_t each = arrays[a].each;
        if (!old)
            continue;
        // A fresh block is needed because the new order may repeat a vertex and can have more
        // entries than the old one.
        fresh = (unsigned char *)Mem_Alloc(model->zone, count * each, __FILE__, __LINE__);
        for (i = 0; i < count; i++)
            memcpy(fresh + i * each, old + newtoold[i] * each, each);
        Mem_Free(*arrays[a].array, __FILE__, __LINE__);
        *arrays[a].array = fresh;
    }
    // Capacity equals count from here on, which the buffer upload relies on when it copies
    // maxvertices entries.
    model->numvertices = model->maxvertices = count;
}

void Model_Build_MakeBatches(Model *model)
{
    uint32_t numtris = model->numtriangles, numverts = model->numvertices;
    uint32_t *order, *moved, *tribatch, *lastbatch, *newindex, *newtoold, *newelements;
    int32_t *newmaterials;
    uint32_t t, b, i, total, last = 0;
    int c;

    // With no triangles, the batch list and the vertices stay as they were.
    if (!numtris)
        return;
    Model_FreeArray(&model->batches);
    model->numbatches = 0;
    model->maxbatches = MODEL_BATCHES_INITIAL;
    Model_ResizeArray(model->zone, (void **)&model->batches, model->maxbatches, sizeof(ModelBatch));

    /* Group by material, in order of first use. */
    tribatch = (uint32_t *)Mem_Alloc(Mem_GlobalZone, sizeof(uint32_t) * numtris * 3, __FILE__, __LINE__);
    // The three tables share the block at tribatch, so freeing that one pointer later releases
    // them all.
    order = tribatch + numtris;
    moved = order + numtris;
    for (t = 0; t < numtris; t++) {
        int32_t material = model->trianglematerial[t];
        ModelBatch *batch;
        /* Each material has one batch here: the last one found is the likeliest. */
        if (!model->numbatches || model->batches[last].material != material) {
            for (b = 0; b < model->numbatches && model->batches[b].material != material; b++)
                ;
            if (b == model->numbatches) {
                // A new batch starts its box at its first vertex; starting from zero would pull
                // the origin into the box.
                const float *p = model->vertex3f + 3 * (size_t)model->element3i[3 * (size_t)t];
                batch = Model_AppendBatch(model);
                batch->material = material;
                Vec3d_Set(batch->mins, p[0], p[1], p[2]);
                Vec3d_Set(batch->maxs, p[0], p[1], p[2]);
            }
            last = b;
        }
        batch = &model->batches[last];
        tribatch[t] = last;
        // The count starts from the zero expected in newly added array entries, as nothing here
        // sets it first.
        batch->numtriangles++;
        for (c = 0; c < 3; c++) {
            const float *p = model->vertex3f + 3 * (size_t)model->element3i[3 * (size_t)t + c];
            int k;
            for (k = 0; k < 3; k++) {
                if (p[k] < batch->mins[k])
                    batch->mins[k] = p[k];
                if (p[k] > batch->maxs[k])
                    batch->maxs[k] = p[k];
            }
        }
    }
    // Turns the counts into starting places and sets the counts back to zero, so that they can
    // serve as fill positions in the next loop. For materials 7, 9, 7 the batches start at 0 and
    // 2, and order becomes 0, 2, 1.
    for (b = 0, total = 0; b < model->numbatches; b++) {
        model->batches[b].firsttriangle = total;
        total += model->batches[b].numtriangles;
        model->batches[b].numtriangles = 0;
    }
    for (t = 0; t < numtris; t++) {
        ModelBatch *batch = &model->batches[tribatch[t]];
        order[batch->firsttriangle + batch->numtriangles++] = t;
    }

    Model_SplitBatches(model, order, moved);

    /* Triangles consecutive per batch, in batch order. */
    Model_ResizeArray(model->zone, (void **)&model->batches, model->numbatches, sizeof(ModelBatch));
    model->maxbatches = model->numbatches;
    newelements = (uint32_t *)Mem_Alloc(model->zone, 12 * (size_t)numtris, __FILE__, __LINE__);
    newmaterials = (int32_t *)Mem_Alloc(model->zone, 4 * (size_t)numtris, __FILE__, __LINE__);
    // Split-off batches stand at the end of the list while their ranges lie in the middle of
    // order[]. This pass lays the triangles out in list order, so each range is read through the
    // old firsttriangle before it is replaced.
    for (b = 0, total = 0; b < model->numbatches; b++) {
        ModelBatch *batch = &model->batches[b];
        const uint32_t *triangles = order + batch->firsttriangle;
        for (i = 0; i < batch->numtriangles; i++) {
            memcpy(newelements + 3 * (size_t)(total + i), model->element3i + 3 * (size_t)triangles[i], 12);
            newmaterials[total + i] = batch->material;
        }
        batch->firsttriangle = total;
        total += batch->numtriangles;
    }
    Mem_Free(model->element3i, __FILE__, __LINE__);
    Mem_Free(model->trianglematerial, __FILE__, __LINE__);
    model->element3i = newelements;
    model->trianglematerial = newmaterials;
    Mem_Free(tribatch, __FILE__, __LINE__);

    /* A vertex range per batch: a vertex used by several batches is copied into each. */
    lastbatch = (uint32_t *)Mem_Alloc(Mem_GlobalZone, sizeof(uint32_t) * ((size_t)numverts * 2 + (size_t)numtris * 3),
                                      __FILE__, __LINE__);
    // The third table, newtoold, needs room for one entry per corner, the most there can be if no
    // corner shares a vertex.
    newindex = lastbatch + numverts;
    newtoold = newindex + numverts;
    // All bits set is a batch number that does not occur, so no vertex counts as copied yet.
    memset(lastbatch, 0xff, sizeof(uint32_t) * numverts);
    for (b = 0, total = 0; b < model->numbatches; b++) {
        ModelBatch *batch = &model->batches[b];
        uint32_t *e = model->element3i + 3 * (size_t)batch->firsttriangle;
        batch->firstvertex = total;
        for (i = 0; i < 3 * batch->numtriangles; i++) {
            uint32_t v = e[i];
            // newindex[v] is valid only for the batch recorded in lastbatch[v]. If batches 0 and 1
            // both use vertex 5, it is copied once into each range, and repeated use inside one
            // batch finds the copy already made.
            if (lastbatch[v] != b) {
                lastbatch[v] = b;
                newindex[v] = total;
                newtoold[total++] = v;
            }
            e[i] = newindex[v];
        }
        batch->numvertices = total - batch->firstvertex;
    }
    // Vertices that no triangle uses have no entry in newtoold and are dropped here.
    Model_ReorderVertices(model, newtoold, total);
    Mem_Free(lastbatch, __FILE__, __LINE__);
}

// Copies the arrays into GL buffers and stores the ids and offsets beside the array pointers. It
// must follow batching, which replaces both the vertices and the elements.
void Model_Build_UploadBuffers(Model *model)
{
    size_t n = model->maxvertices;
    unsigned char *data;
    struct {
        const float *array;
        size_t each;
        uint32_t *bufferobject;
        size_t *bufferoffset;
    } arrays[] = {
        {model->vertex3f, 12, &model->vertex3f_bufferobject, &model->vertex3f_bufferoffset},
        {model->svector3f, 12, &model->svector3f_bufferobject, &model->svector3f_bufferoffset},
        {model->tvector3f, 12, &model->tvector3f_bufferobject, &model->tvector3f_bufferoffset},
        {model->normal3f, 12, &model->normal3f_bufferobject, &model->normal3f_bufferoffset},
        {model->texcoord2f, 8, &model->texcoord2f_bufferobject, &model->texcoord2f_bufferoffset},
        {model->texcoordlightmap2f, 8, &model->texcoordlightmap2f_bufferobject,
         &model->texcoordlightmap2f_bufferoffset},
    };
    size_t a, offset = 0;

    // Without a running renderer the ids stay at the 0 that Model_FreeBuffers left.
    if (!model->vertex3f || !n || !R_State.initialised)
        return;
    /* All attributes in one buffer, back to back: 64 bytes per vertex. */
    data = (unsigned char *)Mem_Alloc(model->zone, 64 * n, __FILE__, __LINE__);
    for (a = 0; a < sizeof(arrays) / sizeof(arrays[0]); a++) {
        // A missing array still takes up its space, so the offsets do not depend on which arrays
        // exist. With 100 vertices they are 0, 1200, 2400, 3600, 4800 and 5600, for 6400 bytes in
        // all.
        if (arrays[a].array)
            memcpy(data + offset, arrays[a].array, arrays[a].each * n);
        *arrays[a].bufferoffset = offset;
        offset += arrays[a].each * n;
    }
    model->vertexbufferobject = R_Buffer_Create(0, data, 64 * n);
    Mem_Free(data, __FILE__, __LINE__);
    if (model->element3i && model->maxtriangles)
        model->elementbufferobject = R_Buffer_Create(1, model->element3i, 12 * (size_t)model->maxtriangles);
    // The attributes all refer to the one vertex buffer and differ only in their offsets.
    for (a = 0; a < sizeof(arrays) / sizeof(arrays[0]); a++)
        *arrays[a].bufferobject = model->vertexbufferobject;
    model->element3i_bufferobject = model->elementbufferobject;
    model->element3i_bufferoffset = 0;
}

// The per-array ids are copies of the two owned ids, so they are cleared with them; a copy left
// behind would name a deleted buffer.
void Model_FreeBuffers(Model *model)
{
    /* Without vertex buffer objects the ids are 0 and the arrays are drawn from client memory. */
    R_Buffer_Delete(model->vertexbufferobject);
    R_Buffer_Delete(model->elementbufferobject);
    model->vertexbufferobject = 0;
    model->elementbufferobject = 0;
    model->element3i_bufferobject = 0;
    model->vertex3f_bufferobject = 0;
    model->svector3f_bufferobject = 0;
    model->tvector3f_bufferobject = 0;
    model->normal3f_bufferobject = 0;
    model->texcoord2f_bufferobject = 0;
    model->texcoordlightmap2f_bufferobject = 0;
}

// With first set, the point becomes the whole box and the old contents are ignored, which spares
// callers a starting value.
static void Model_ExtendBox(Vec3d mins, Vec3d maxs, const float *p, int first)
{
    int k;

    for (k = 0; k < 3; k++) {
        if (first || p[k] < mins[k])
            mins[k] = p[k];
        if (first || p[k] > maxs[k])
            maxs[k] = p[k];
    }
}

// Computes the model's box, the radius of each joint and the box of each batch from the current
// positions. It always covers the whole model, since a vertex that moves inwards can shrink a box
// and marks alone would not show by how much.
void Model_CalcBounds(Model *model)
{
    uint32_t v, b, j;
    int slot;

    Vec3d_Set(model->mins, 0, 0, 0);
    Vec3d_Set(model->maxs, 0, 0, 0);
    for (v = 0; v < model->numvertices; v++)
        Model_ExtendBox(model->mins, model->maxs, model->vertex3f + 3 * (size_t)v, v == 0);
    // The radii are only ever raised below, so they have to start again from zero.
    for (j = 0; j < model->numtransforms; j++)
        model->transforms[j].radius = 0;
    if (model->blendindex4ub && model->blendweight4ub) {
        for (v = 0; v < model->numvertices; v++) {
            const float *p = model->vertex3f + 3 * (size_t)v;
            Vec3d position = {p[0], p[1], p[2]};
            // The first zero weight ends the list, so the used slots of a vertex must come first.
            // The default weights 255, 0, 0, 0 visit slot 0 alone.
            for (slot = 0; slot < 4 && model->blendweight4ub[4 * (size_t)v + slot]; slot++) {
                uint32_t joint = model->blendindex4ub[4 * (size_t)v + slot];
                Vec3d local;
                float length;
                // A blend index beyond the joint table is passed over, and the remaining slots
                // still count.
                if (joint >= model->numtransforms)
                    continue;
                // Moves the vertex into the joint's own space, where the distance to the origin is
                // its distance from the joint. The radius is the largest such distance among the
                // vertices the joint influences.
                Mat4_TransformPoint(&model->transforms[joint].inverseabsolute, position, local);
                length = (float)Vec3d_Length(local);
                if (length > model->transforms[joint].radius)
                    model->transforms[joint].radius = length;
            }
        }
    }
    for (b = 0; b < model->numbatches; b++) {
        ModelBatch *batch = &model->batches[b];
        for (v = 0; v < batch->numvertices; v++)
            Model_ExtendBox(batch->mins, batch->maxs, model->vertex3f + 3 * (size_t)(batch->firstvertex + v), v == 0);
    }
}

// Writes four floats per triangle: the unit normal and the distance, such that a point p on the
// plane has normal . p equal to the distance. Positions come in as an argument, so they need not
// be the model's own.
void Model_Build_ComputePlanes(Model *model, const float *positions, uint32_t count, const uint32_t *elements,
                               float *planes, const unsigned char *trianglemarks)
{
    uint32_t i;
    int k;

    (void)model;
    if (!positions || !elements || !planes)
        return;
    for (i = 0; i < count; i++) {
        const uint32_t *e = elements + 3 * (size_t)i;
        const float *p0 = positions + 3 * (size_t)e[0], *p1 = positions + 3 * (size_t)e[1],
                    *p2 = positions + 3 * (size_t)e[2];
        float e1[3], e2[3], n[3], length;
        float *plane = planes + 4 * (size_t)i;
        if (trianglemarks && !trianglemarks[i])
            continue;
        for (k = 0; k < 3; k++) {
            e1[k] = p1[k] - p0[k];
            e2[k] = p2[k] - p0[k];
        }
        Model_Cross3f(n, e1, e2);
        length = (float)sqrt((double)(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]));
        // A triangle without area keeps the zero normal and so gets a plane of four zeros.
        if (length != 0) {
            n[0] /= length;
            n[1] /= length;
            n[2] /= length;
        }
        plane[0] = n[0];
        plane[1] = n[1];
        plane[2] = n[2];
        // For corners (0,0,2), (1,0,2), (0,1,2) the normal is (0,0,1) and the distance is 2.
        plane[3] = n[0] * p0[0] + n[1] * p0[1] + n[2] * p0[2];
    }
}

/* ---------------------------------------------------------------------- */
/* Collision brushes and their per-batch index. */

static void Model_FreeBrushIndexes(Model *model)
{
    uint32_t b;

    // The batches hold the only pointers to the indexes seen here, so this has to run before the
    // batch array is freed or rebuilt.
    for (b = 0; b < model->numbatches && model->batches; b++) {
        Collision_BrushIndex_Free(model->batches[b].brushindex);
        model->batches[b].brushindex = NULL;
    }
}

/* Batches whose triangles have a mark (all with null) get their index built again. */
static void Model_BuildBrushIndexes(Model *model, const unsigned char *trianglemarks)
{
    uint32_t b, i;

    if (!model->collisionbrushes)
        return;
    for (b = 0; b < model->numbatches; b++) {
        ModelBatch *batch = &model->batches[b];
        int changed = !trianglemarks;
        // The marks are bytes per triangle, and the first one found settles it for the batch.
        for (i = 0; i < batch->numtriangles && !changed; i++)
            changed = trianglemarks[batch->firsttriangle + i];
        if (!changed)
            continue;
        Collision_BrushIndex_Free(batch->brushindex);
        // Brush i belongs to triangle i, and a batch's triangles are consecutive, so its brushes
        // are one slice of the array. The index is built over that slice, so the brushes must be
        // up to date first.
        batch->brushindex = Collision_BrushIndex_Build(model->zone, model->collisionbrushes + batch->firsttriangle,
                                                       batch->numtriangles);
    }
}

// The brushes are released with the count they were allocated with, which is maxtriangles, so this
// has to run before that field changes.
static void Model_FreeCollision(Model *model)
{
    Model_FreeBrushIndexes(model);
    Collision_FreeTriangleBrushes(model->collisionbrushes, model->maxtriangles);
    model->collisionbrushes = NULL;
}

/* ---------------------------------------------------------------------- */
/* Finishing, edits and freeing. */

void Model_Build_Finish(Model *model)
{
    Mem_Zone *zone = model->zone;
    uint32_t nt, nv;

    // Old brushes, indexes and buffers go first, while maxtriangles and the batch list still
    // describe them.
    Model_FreeCollision(model);
    Model_FreeBuffers(model);

    // Trims the capacity to the count and allocates the arrays that building does not fill, such
    // as neighbours, planes and tangents. The later steps return early when their output array is
    // missing.
    model->maxtriangles = nt = model->numtriangles;
    Model_ResizeArray(zone, (void **)&model->element3i, nt, 12);
    Model_ResizeArray(zone, (void **)&model->neighbor3i, nt, 12);
    Model_ResizeArray(zone, (void **)&model->plane4f, nt, 16);
    Model_ResizeArray(zone, (void **)&model->trianglematerial, nt, 4);
    model->maxvertices = nv = model->numvertices;
    Model_ResizeArray(zone, (void **)&model->vertex3f, nv, 12);
    Model_ResizeArray(zone, (void **)&model->svector3f, nv, 12);
    Model_ResizeArray(zone, (void **)&model->tvector3f, nv, 12);
    Model_ResizeArray(zone, (void **)&model->normal3f, nv, 12);
    Model_ResizeArray(zone, (void **)&model->texcoord2f, nv, 8);
    Model_ResizeArray(zone, (void **)&model->texcoordlightmap2f, nv, 8);
    if (model->smoothinggroup)
        Model_ResizeArray(zone, (void **)&model->smoothinggroup, nv, 4);
    if (model->blendindex4ub)
        Model_ResizeArray(zone, (void **)&model->blendindex4ub, nv, 4);
    if (model->blendweight4ub)
        Model_ResizeArray(zone, (void **)&model->blendweight4ub, nv, 4);
    /* Edit marks sized for the old counts would be read past their end. */
    Model_FreeArray(&model->vertexdirty);
    Model_FreeArray(&model->triangledirty);
    model->dirty = 0;

    // Normals and tangents find the members of a smoothing group through this hash, so it is built
    // before both.
    Model_Build_RebuildVertexHash(model);
    if (nv) {
        const float *n = model->normal3f;
        // The first vertex speaks for the whole model: if its normal is zero, the normals of all
        // vertices are computed and any others are overwritten.
        if (n[0] * n[0] + n[1] * n[1] + n[2] * n[2] == 0)
            Model_Build_ComputeNormals(model, NULL, NULL);
    }
    Model_Build_ComputeTangents(model, NULL, NULL);
    // Batching renumbers the vertices, after which the chains would lead to the wrong ones.
    Model_FreeVertexHash(model);
    Model_Build_ComputeNeighbors(model);
    Model_Build_MakeBatches(model);
    Model_Build_UploadBuffers(model);
    Model_CalcBounds(model);
    // Batching has put the triangles in a new order, and neighbours are stored as triangle
    // numbers, so they are computed for the final order. The planes and brushes below are indexed
    // by triangle as well.
    Model_Build_ComputeNeighbors(model);
    Model_Build_ComputePlanes(model, model->vertex3f, model->numtriangles, model->element3i, model->plane4f, NULL);
    model->collisionbrushes = Collision_AllocTriangleBrushes(zone, model->maxtriangles);
    if (model->collisionbrushes)
        Collision_BuildTriangleBrushes(model->collisionbrushes, model->maxtriangles, model->element3i,
                                       model->vertex3f, NULL);
    // Null marks build the index of every batch; this comes last because it needs both the batches
    // and the finished brushes.
    Model_BuildBrushIndexes(model, NULL);
}

// To be called for a vertex whose position was changed. It only records the fact; nothing is
// recomputed until Model_UpdateDirty, so many edits cost one update. A null model or an index out
// of range is ignored.
void Model_MarkVertexDirty(Model *model, uint32_t vertex)
{
    if (!model || vertex >= model->numvertices)
        return;
    // The marks are allocated at the first edit, one byte per vertex of capacity, so models that
    // are never edited carry none.
    if (!model->vertexdirty)
        Model_ResizeArray(model->zone, (void **)&model->vertexdirty, model->maxvertices, 1);
    if (!model->triangledirty && model->maxtriangles)
        Model_ResizeArray(model->zone, (void **)&model->triangledirty, model->maxtriangles, 1);
    model->vertexdirty[vertex] = 1;
    model->dirty = 1;
}

// Marks the triangle alone and not its vertices, so its plane and brush are rebuilt while the
// vertex marks stay as they are.
void Model_MarkTriangleDirty(Model *model, uint32_t triangle)
{
    if (!model || triangle >= model->numtriangles)
        return;
    if (!model->triangledirty)
        Model_ResizeArray(model->zone, (void **)&model->triangledirty, model->maxtriangles, 1);
    model->triangledirty[triangle] = 1;
    model->dirty = 1;
}

// Passes the marks from vertices to the triangles that use them. The other corners of such a
// triangle are not marked in turn.
void Model_PropagateDirtyMarks(Model *model)
{
    uint32_t t;

    if (!model->vertexdirty)
        return;
    if (!model->triangledirty && model->maxtriangles)
        Model_ResizeArray(model->zone, (void **)&model->triangledirty, model->maxtriangles, 1);
    for (t = 0; t < model->numtriangles; t++) {
        const uint32_t *e = model->element3i + 3 * (size_t)t;
        // Combining with the old value keeps marks that were set on a triangle directly.
        model->triangledirty[t] |= model->vertexdirty[e[0]] | model->vertexdirty[e[1]] | model->vertexdirty[e[2]];
    }
    model->dirty = 1;
}

void Model_UpdateDirty(Model *model)
{
    if (!model || !model->dirty)
        return;
    /* Triangle marks alone: as if no vertex were marked. */
    if (!model->vertexdirty && model->maxvertices)
        Model_ResizeArray(model->zone, (void **)&model->vertexdirty, model->maxvertices, 1);
    if (!model->triangledirty && model->maxtriangles)
        Model_ResizeArray(model->zone, (void **)&model->triangledirty, model->maxtriangles, 1);
    // Has to come before the steps below, which look only at the marks and would skip a triangle
    // whose vertex had moved.
    Model_PropagateDirtyMarks(model);
    model->version++;
    // The buckets depend on the positions, so a moved vertex would be looked for in the wrong
    // chain without this.
    Model_Build_RebuildVertexHash(model);
    // Both mark arrays exist by now. That matters because null means everything to these
    // functions, and a lone triangle mark would otherwise recompute all normals, including those
    // that came with the source.
    Model_Build_ComputeNormals(model, model->vertexdirty, model->triangledirty);
    Model_Build_ComputeTangents(model, model->vertexdirty, model->triangledirty);
    Model_CalcBounds(model);
    Model_Build_ComputeNeighbors(model);
    Model_Build_ComputePlanes(model, model->vertex3f, model->numtriangles, model->element3i, model->plane4f,
                              model->triangledirty);
    // Brushes first, then the indexes over them; only batches with a marked triangle get a new
    // index.
    if (model->collisionbrushes) {
        Collision_BuildTriangleBrushes(model->collisionbrushes, model->numtriangles, model->element3i,
                                       model->vertex3f, model->triangledirty);
        Model_BuildBrushIndexes(model, model->triangledirty);
    }
    // The buffers still hold the old vertices. Deleting them sets the ids to 0, so the edited
    // arrays are used directly.
    Model_FreeBuffers(model);
    // The marks are cleared only now, after the last step that reads them, and the arrays are kept
    // for the next edit.
    if (model->vertexdirty)
        memset(model->vertexdirty, 0, model->maxvertices);
    if (model->triangledirty)
        memset(model->triangledirty, 0, model->maxtriangles);
    model->dirty = 0;
}

// Frees what the model owns but not the Model structure itself, which belongs to the caller.
void Model_Build_Free(Model *model)
{
    uint32_t j;

    // Comes first because it needs the batch list and maxtriangles, which are freed and cleared
    // further down.
    Model_FreeCollision(model);
    Model_FreeBuffers(model);
    Model_FreeArray(&model->element3i);
    Model_FreeArray(&model->neighbor3i);
    Model_FreeArray(&model->plane4f);
    Model_FreeArray(&model->trianglematerial);
    Model_FreeArray(&model->vertex3f);
    Model_FreeArray(&model->svector3f);
    Model_FreeArray(&model->tvector3f);
    Model_FreeArray(&model->normal3f);
    Model_FreeArray(&model->texcoord2f);
    Model_FreeArray(&model->texcoordlightmap2f);
    Model_FreeArray(&model->smoothinggroup);
    Model_FreeArray(&model->blendindex4ub);
    Model_FreeArray(&model->blendweight4ub);
    Model_FreeArray(&model->vertexdirty);
    Model_FreeArray(&model->triangledirty);
    Model_FreeVertexHash(model);
    Model_FreeArray(&model->batches);
    // The names are owned one by one, so they are freed while the array that holds their pointers
    // still exists.
    for (j = 0; j < model->numtransforms && model->transforms; j++)
        String_Free(&model->transforms[j].name);
    Model_FreeArray(&model->transforms);
    // Leaves a model with no arrays and zero counts, including its zone, so it needs
    // Model_Build_Begin before it can be filled again.
    memset(model, 0, sizeof(*model));
}

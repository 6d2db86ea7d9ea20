/*
 * model.cpp -- the model resource (type 1) and what is done with a loaded
 * model by its index: CPU skinning of a batch or a vertex with a pose,
 * bounds in world space, joint queries, the marking of triangles that face
 * a light with the extruded shadow volume built from them, and the culling
 * of boxes and spheres by plane lists.
 *
 * A pose is one Mat4 per joint: the joint's absolute transform in model
 * space. Skinning blends, per vertex, up to four joint matrices each times
 * the joint's inverse bind matrix, weighted by bytes / 255.
 * Depends on: model (builder, files), resource, nfile, console, matrix.
 */
#include <math.h>
#include <string.h>

#include "console.h"
#include "model_local.h"
#include "nfile.h"
#include "resource.h"

// Turns a model index into a loaded record and answers per-frame questions about it. The functions
// that take an index go through Model_Get, which loads on first use and may give null, so they
// check for that before touching the mesh. Skinning builds joint matrices from a pose, blends them
// per vertex and writes to arrays the caller owns; the mesh itself stays in its bind pose. Shadow
// volumes take two steps: triangles are first marked against the light, then the marked ones are
// extruded. Plane culling stands apart from models and needs its planes classified before boxes
// are tested.
#define MODEL_WEIGHTSCALE 0.003921569f

/* ---------------------------------------------------------------------- */
/* The resource. */

int Model_Register(const char *name, int loadNow)
{
    int index = Resource_Register(RESOURCE_TYPE_MODEL, name, 0, 0, 0, 0);

    if (index && loadNow)
        Model_Get(index);
    return index;
}

// The load test looks at the zone, not at the data. An entry that has a zone but no model
// therefore returns null without another load attempt, and callers must be ready for null.
Model *Model_Get(int model)
{
    Resource_Entry *entry = Resource_Get(RESOURCE_TYPE_MODEL, model, 1);

    if (!entry)
        return NULL;
    if (!entry->zone)
        Model_Load(model);
    return (Model *)entry->data;
}

// The model record is allocated from the entry's zone, while the file image is temporary and is
// freed whether or not the import worked. entry->data is set only when the importer returns 0, so
// a half-built model is never handed out by Model_Get.
void Model_Load(int index)
{
    Resource_Entry *entry = Resource_BeginLoad(RESOURCE_TYPE_MODEL, index, Model_UnloadCallback);
    Model *model;
    size_t size = 0;
    char *data;
    int result;

    if (!entry)
        return;
    data = (char *)File_LoadFile(entry->name, &size);
    if (!data)
        return;
    model = (Model *)Mem_Alloc(entry->zone, sizeof(Model), __FILE__, __LINE__);
    Model_Build_Begin(model, entry->zone, 0, 32768, 16384);
    result = Model_Build_Import(model, size, data, entry->name);
    Mem_Free(data, __FILE__, __LINE__);
    if (!result)
        entry->data = model;
    if (!entry->data)
        Con_Printf("^6Failed to load model ^7%s\n", entry->name);
}

void Model_UnloadCallback(Resource_Entry *entry)
{
    // Only the model's buffers are released here. The record came from the entry's zone and is not
    // freed in this function.
    if (entry && entry->data)
        Model_FreeBuffers((Model *)entry->data);
}

/* ---------------------------------------------------------------------- */
/* Skinning. */

/* out = sum of the vertex's joint matrices times their weights (only slot 0 when its second weight is 0). */
static void Model_BlendMatrix(const float (*skin)[12], const unsigned char *index, const unsigned char *weight,
                              float out[12])
{
    int k, slot;

    // A vertex with one influence takes its matrix unscaled, whatever weight[0] holds. With
    // weights 128, 127, 0, 0 the code below scales by about 0.502 and 0.498, which add up to 1.
    if (!weight[1]) {
        memcpy(out, skin[index[0]], sizeof(float) * 12);
        return;
    }
    for (k = 0; k < 12; k++)
        out[k] = skin[index[0]][k] * (weight[0] * MODEL_WEIGHTSCALE);
    // The first zero weight ends the list, so used slots must be packed to the front: in 100, 50,
    // 0, 105 the last slot is ignored. Model_JointsValid and Model_AnimateVertex walk the slots in
    // the same way and must change together with this loop.
    for (slot = 1; slot < 4 && weight[slot]; slot++) {
        float w = weight[slot] * MODEL_WEIGHTSCALE;
        for (k = 0; k < 12; k++)
            out[k] += skin[index[slot]][k] * w;
    }
}

// The matrix is three rows of four, with the translation in elements 3, 7 and 11. The input is
// copied to locals first, so in and out may be the same array.
static void Model_ApplyPoint(const float m[12], const float in[3], float out[3])
{
    float x = in[0], y = in[1], z = in[2];

    out[0] = m[0] * x + m[1] * y + m[2] * z + m[3];
    out[1] = m[4] * x + m[5] * y + m[6] * z + m[7];
    out[2] = m[8] * x + m[9] * y + m[10] * z + m[11];
}

// Directions leave out the translation. The result is not brought back to unit length, so a scale
// in the joint matrix carries over into normals and tangents.
static void Model_ApplyVector(const float m[12], const float in[3], float out[3])
{
    float x = in[0], y = in[1], z = in[2];

    out[0] = m[0] * x + m[1] * y + m[2] * z;
    out[1] = m[4] * x + m[5] * y + m[6] * z;
    out[2] = m[8] * x + m[9] * y + m[10] * z;
}

// The inverse bind matrix takes a vertex from model space to the joint's space, and the pose then
// puts it where the joint now is. If the pose equals the bind pose, the product is the identity
// and the vertex stays put.
static void Model_SkinMatrix(const Model *m, const Mat4 *pose, uint32_t joint, float out[12])
{
    Mat4 combined;

    Mat4_Concat(&combined, &pose[joint], &m->transforms[joint].inverseabsolute);
    Mat4_ToFloat12(&combined, out);
}

/* A blend byte names a joint the model has (files are checked, tools may not be). */
static int Model_JointsValid(const Model *m, const unsigned char *index, const unsigned char *weight)
{
    int slot;

    // Slot 0 is checked even when its weight is 0, because Model_BlendMatrix reads that joint's
    // matrix in every case.
    if (index[0] >= m->numtransforms)
        return 0;
    for (slot = 1; slot < 4 && weight[slot]; slot++)
        if (index[slot] >= m->numtransforms)
            return 0;
    return 1;
}

void Model_AnimateBatch(int model, uint32_t batch, const Mat4 *pose, float *positions, float *svectors,
                        float *tvectors, float *normals, float *planes)
{
    float skin[MODEL_MAXTRANSFORMS][12];
    const Model *m = Model_Get(model);
    const ModelBatch *b;
    uint32_t v, j, first, last;
    // The order matches the inputs array below: slot k of one is copied to slot k of the other.
    float *outputs[4] = {positions, svectors, tvectors, normals};
    int k;

    if (!m || batch >= m->numbatches)
        return;
    b = &m->batches[batch];
    first = b->firstvertex;
    last = first + b->numvertices;
    // Without a pose, weights or joints the bind-pose data is copied as it is. The sizes are in
    // bytes: 12 for three floats per vertex, 16 for four floats per plane. Planes are copied only
    // if positions were asked for too, as in the skinned path.
    if (!pose || !m->blendweight4ub || !m->numtransforms) {
        const float *inputs[4] = {m->vertex3f, m->svector3f, m->tvector3f, m->normal3f};
        if (positions && planes && m->plane4f)
            memcpy(planes + 4 * (size_t)b->firsttriangle, m->plane4f + 4 * (size_t)b->firsttriangle,
                   16 * (size_t)b->numtriangles);
        for (k = 0; k < 4; k++)
            if (outputs[k] && inputs[k])
                memcpy(outputs[k] + 3 * (size_t)first, inputs[k] + 3 * (size_t)first, 12 * (size_t)b->numvertices);
        return;
    }
    // Vertices that name a bad joint are skipped below, so clearing first makes them read as zero
    // instead of stale data. The outputs must not be the model's own arrays, since this would wipe
    // the source before it is read.
    for (k = 0; k < 4; k++)
        if (outputs[k])
            memset(outputs[k] + 3 * (size_t)first, 0, 12 * (size_t)b->numvertices);
    // Blend indices are bytes, at most 255, so 256 matrices cover every index that passes
    // Model_JointsValid.
    for (j = 0; j < m->numtransforms && j < MODEL_MAXTRANSFORMS; j++)
        Model_SkinMatrix(m, pose, j, skin[j]);
    for (v = first; v < last; v++) {
        const unsigned char *index = m->blendindex4ub + 4 * (size_t)v;
        const unsigned char *weight = m->blendweight4ub + 4 * (size_t)v;
        float matrix[12];
        if (!Model_JointsValid(m, index, weight))
            continue;
        Model_BlendMatrix(skin, index, weight, matrix);
        if (positions)
            Model_ApplyPoint(matrix, m->vertex3f + 3 * (size_t)v, positions + 3 * (size_t)v);
        if (svectors)
            Model_ApplyVector(matrix, m->svector3f + 3 * (size_t)v, svectors + 3 * (size_t)v);
        if (tvectors)
            Model_ApplyVector(matrix, m->tvector3f + 3 * (size_t)v, tvectors + 3 * (size_t)v);
        if (normals)
            Model_ApplyVector(matrix, m->normal3f + 3 * (size_t)v, normals + 3 * (size_t)v);
    }
    // Planes are worked out again from the skinned positions, since triangles bend with their
    // joints. The element and plane pointers are moved to the batch's first triangle, but the
    // indices still count from the start of the model, as positions does.
    if (positions && planes)
        Model_Build_ComputePlanes((Model *)m, positions, b->numtriangles,
                                  m->element3i + 3 * (size_t)b->firsttriangle, planes + 4 * (size_t)b->firsttriangle,
                                  NULL);
}

// Builds just the matrices this vertex uses, leaving the rest of the local array unset. A vertex
// with a bad joint leaves the outputs untouched, whereas Model_AnimateBatch writes zeros.
void Model_AnimateVertex(int model, const Mat4 *pose, uint32_t vertex, float position[3], float svector[3],
                         float tvector[3], float normal[3])
{
    float skin[MODEL_MAXTRANSFORMS][12];
    const Model *m = Model_Get(model);
    const unsigned char *index, *weight;
    float matrix[12];
    int slot;

    if (!m || vertex >= m->numvertices)
        return;
    if (!pose || !m->blendweight4ub || !m->numtransforms) {
        if (position)
            memcpy(position, m->vertex3f + 3 * (size_t)vertex, 12);
        if (svector && m->svector3f)
            memcpy(svector, m->svector3f + 3 * (size_t)vertex, 12);
        if (tvector && m->tvector3f)
            memcpy(tvector, m->tvector3f + 3 * (size_t)vertex, 12);
        if (normal && m->normal3f)
            memcpy(normal, m->normal3f + 3 * (size_t)vertex, 12);
        return;
    }
    index = m->blendindex4ub + 4 * (size_t)vertex;
    weight = m->blendweight4ub + 4 * (size_t)vertex;
    if (!Model_JointsValid(m, index, weight))
        return;
    Model_SkinMatrix(m, pose, index[0], skin[index[0]]);
    for (slot = 1; slot < 4 && weight[slot]; slot++)
        Model_SkinMatrix(m, pose, index[slot], skin[index[slot]]);
    Model_BlendMatrix(skin, index, weight, matrix);
    if (position)
        Model_ApplyPoint(matrix, m->vertex3f + 3 * (size_t)vertex, position);
    if (svector)
        Model_ApplyVector(matrix, m->svector3f + 3 * (size_t)vertex, svector);
    if (tvector)
        Model_ApplyVector(matrix, m->tvector3f + 3 * (size_t)vertex, tvector);
    if (normal)
        Model_ApplyVector(matrix, m->normal3f + 3 * (size_t)vertex, normal);
}

/* ---------------------------------------------------------------------- */
/* Bounds. */

static void Model_CentreAndRadius(const Vec3d mins, const Vec3d maxs, Vec3d center, double *radius)
{
    Vec3d half;

    // Centre and radius are given as a pair or not at all. The radius is half the box diagonal: a
    // box from (0,0,0) to (2,4,4) has its centre at (1,2,2) and radius 3.
    if (!center || !radius)
        return;
    Vec3d_Subtract(half, maxs, mins);
    Vec3d_Scale(half, half, 0.5);
    Vec3d_Add(center, mins, half);
    *radius = Vec3d_Length(half);
}

void Model_TransformBox(Vec3d outmins, Vec3d outmaxs, Vec3d center, double *radius, const Mat4 *m,
                        const Vec3d mins, const Vec3d maxs)
{
    int corner, k;

    for (corner = 0; corner < 8; corner++) {
        // Bits 0, 1 and 2 of the corner number pick the maximum in x, y and z; corner 5 is max x,
        // min y, max z. Corner 0 seeds the output box, which is written while the input is still
        // being read, so the two must not share arrays.
        Vec3d p = {corner & 1 ? maxs[0] : mins[0], corner & 2 ? maxs[1] : mins[1], corner & 4 ? maxs[2] : mins[2]};
        Vec3d q;
        Mat4_TransformPoint(m, p, q);
        for (k = 0; k < 3; k++) {
            if (corner == 0 || q[k] < outmins[k])
                outmins[k] = q[k];
            if (corner == 0 || q[k] > outmaxs[k])
                outmaxs[k] = q[k];
        }
    }
    Model_CentreAndRadius(outmins, outmaxs, center, radius);
}

void Model_GetBounds(int model, const Mat4 *entity, const Mat4 *pose, Vec3d mins, Vec3d maxs, Vec3d center,
                     double *radius)
{
    const Model *m = Model_Get(model);
    Vec3d origin;
    Mat4 placed;
    uint32_t j;
    int k;

    // An unknown model gives an empty box at the origin, and center and radius are left unwritten.
    if (!m) {
        Vec3d_Set(mins, 0, 0, 0);
        Vec3d_Set(maxs, 0, 0, 0);
        return;
    }
    if (!pose || !m->numtransforms) {
        Model_TransformBox(mins, maxs, center, radius, entity, m->mins, m->maxs);
        return;
    }
    // The box starts as a point at joint 0, which gives a valid box even if every joint has radius
    // 0.
    Mat4_Concat(&placed, entity, &pose[0]);
    Mat4_GetOrigin(&placed, origin);
    Vec3d_Copy(mins, origin);
    Vec3d_Copy(maxs, origin);
    for (j = 0; j < m->numtransforms; j++) {
        double r;
        if (m->transforms[j].radius == 0)
            continue;
        Mat4_Concat(&placed, entity, &pose[j]);
        Mat4_GetOrigin(&placed, origin);
        // Each joint counts as a sphere that grows with the scale of its placed matrix. Radius 2
        // at scale 1.5 with the origin at x = 10 covers x from 7 to 13.
        r = Mat4_GetScale(&placed) * m->transforms[j].radius;
        for (k = 0; k < 3; k++) {
            if (origin[k] - r < mins[k])
                mins[k] = origin[k] - r;
            if (origin[k] + r > maxs[k])
                maxs[k] = origin[k] + r;
        }
    }
    if (center && radius) {
        // half first holds the full extent, hence the factor 0.5, and is then reused for the
        // distance from the centre to the far corner.
        Vec3d half;
        Vec3d_Subtract(half, maxs, mins);
        Vec3d_MA(center, mins, half, 0.5);
        Vec3d_Subtract(half, maxs, center);
        *radius = Vec3d_Length(half);
    }
}

void Model_GetBatchBounds(int model, uint32_t batch, const Mat4 *entity, const Mat4 *pose, Vec3d mins, Vec3d maxs,
                          Vec3d center, double *radius)
{
    const Model *m;

    Vec3d_Set(mins, 0, 0, 0);
    Vec3d_Set(maxs, 0, 0, 0);
    m = Model_Get(model);
    if (!m || batch >= m->numbatches)
        return;
    // Joint radii are kept for the model as a whole, so a posed batch gets the bounds of the
    // entire model, which can be much larger than the batch.
    if (pose)
        Model_GetBounds(model, entity, pose, mins, maxs, center, radius);
    else
        Model_TransformBox(mins, maxs, center, radius, entity, m->batches[batch].mins, m->batches[batch].maxs);
}

/* ---------------------------------------------------------------------- */
/* Joints. */

int Model_FindTransform(int model, const char *name)
{
    const Model *m = Model_Get(model);
    uint32_t j;

    if (!m || !name)
        return -1;
    for (j = 0; j < m->numtransforms; j++)
        if (m->transforms[j].name && !strcmp(m->transforms[j].name, name))
            return (int)j;
    return -1;
}

int Model_GetBindPose(int model, int count, Mat4 *out)
{
    const Model *m = Model_Get(model);
    int j;

    // The count must match the joint count exactly. Negative values are refused before the cast,
    // which would turn them into large unsigned numbers. Model_ComputeAbsolutePose has the same
    // rule, and the matrices written here are relative to the parent, as its input must be.
    if (!m || count < 0 || (uint32_t)count != m->numtransforms)
        return -1;
    for (j = 0; j < count; j++)
        out[j] = m->transforms[j].relative;
    return count;
}

int Model_ComputeAbsolutePose(int model, int count, const Mat4 *relative, Mat4 *absolute, const Mat4 *root)
{
    const Model *m = Model_Get(model);
    int j;

    if (!m || count < 0 || (uint32_t)count != m->numtransforms)
        return -1;
    // One forward pass is enough because a parent's index is below its child's, so
    // absolute[parent] is already done. With parents -1, 0, 1 the third joint becomes root * r0 *
    // r1 * r2.
    for (j = 0; j < count; j++) {
        int parent = m->transforms[j].parent;
        Mat4_Concat(&absolute[j], parent < 0 ? root : &absolute[parent], &relative[j]);
    }
    return count;
}

/* ---------------------------------------------------------------------- */
/* Shadow volumes. */

void Model_MarkLitTriangles(unsigned char *marks, const Vec3d lightorigin, uint32_t count, const float *planes,
                            int facing)
{
    float light[3] = {(float)lightorigin[0], (float)lightorigin[1], (float)lightorigin[2]};
    uint32_t i;

    // Marks are set but never cleared, so the caller must zero them beforehand. For plane (0,0,1)
    // with distance 4 and a light at z = 10, v is 6: marked when facing is 0, not marked
    // otherwise. A light exactly in the plane marks nothing either way.
    for (i = 0; i < count; i++) {
        const float *plane = planes + 4 * (size_t)i;
        float v = plane[0] * light[0] + plane[1] * light[1] + plane[2] * light[2] - plane[3];
        if (facing ? v < 0 : v > 0)
            marks[i] = 1;
    }
}

uint32_t Model_BuildShadowVolume(const unsigned char *marks, const Vec3d lightorigin, double projectdistance,
                                 const float *positions, uint32_t first, uint32_t count, const uint32_t *elements,
                                 const int32_t *neighbors, uint32_t *outvertexcount, float *outvertices,
                                 int32_t *outelements, int32_t *remap)
{
    uint32_t numvertices = 0, numtriangles = 0, t;
    float distance = (float)projectdistance;
    int c, k;

    for (t = first; t < first + count; t++) {
        const uint32_t *e = elements + 3 * (size_t)t;
        int32_t r[3];
        if (!marks[t])
            continue;
        for (c = 0; c < 3; c++) {
            uint32_t v = e[c];
            const float *p = positions + 3 * (size_t)v;
            float *out;
            float d[3], length, scale;
            // Vertices are written in pairs, the original at an even index and its extruded copy
            // right after it. remap keeps the even index so that triangles sharing a vertex share
            // the pair; it must be set back to -1 before another volume is built.
            if (remap[v] >= 0)
                continue;
            remap[v] = (int32_t)numvertices;
            out = outvertices + 3 * (size_t)numvertices;
            memcpy(out, p, 12);
            for (k = 0; k < 3; k++)
                d[k] = (float)(p[k] - lightorigin[k]);
            length = (float)sqrt((double)(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
            /* A vertex at the light has no direction to go: its copy stays where it is. */
            if (length != 0) {
                // The distance is measured from the light, not from the vertex. With the light at
                // the origin, vertex (3,0,4) and distance 100, length is 5, scale is 20 and the
                // copy lands at (60,0,80). A distance shorter than length would pull the copy
                // towards the light.
                scale = distance / length;
                for (k = 0; k < 3; k++)
                    out[3 + k] = (float)(lightorigin[k] + (double)scale * d[k]);
            } else {
                memcpy(out + 3, p, 12);
            }
            numvertices += 2;
        }
        for (c = 0; c < 3; c++)
            r[c] = remap[e[c]];
        // The near cap keeps the source winding; the far cap lists its corners in reverse so that
        // it faces the opposite way.
        outelements[0] = r[0];
        outelements[1] = r[1];
        outelements[2] = r[2];
        outelements[3] = r[2] + 1;
        outelements[4] = r[1] + 1;
        outelements[5] = r[0] + 1;
        outelements += 6;
        numtriangles += 2;
        for (c = 0; c < 3; c++) {
            int32_t n = neighbors[3 * (size_t)t + c];
            int32_t a = r[c], b = r[(c + 1) % 3];
            // Side walls go only on outline edges, where the neighbour is absent (negative) or
            // unmarked. Neighbours outside the requested range are looked up in marks too, so
            // marks must cover the whole model.
            if (n >= 0 && marks[n])
                continue;
            // The wall runs along the edge from b to a, against the cap's a to b, which keeps the
            // winding consistent across the seam. Three such walls and two caps give the limit of
            // 8 triangles per source triangle.
            outelements[0] = b;
            outelements[1] = a;
            outelements[2] = a + 1;
            outelements[3] = b;
            outelements[4] = a + 1;
            outelements[5] = b + 1;
            outelements += 6;
            numtriangles += 2;
        }
    }
    if (outvertexcount)
        *outvertexcount = numvertices;
    return numtriangles;
}

/* ---------------------------------------------------------------------- */
/* Culling. */

void Cull_ClassifyPlane(Cull_Plane *plane)
{
    const double *n = plane->normal;

    if (n[0] == 1 && n[1] == 0 && n[2] == 0)
        plane->type = 0;
    else if (n[0] == 0 && n[1] == 1 && n[2] == 0)
        plane->type = 1;
    else if (n[0] == 0 && n[1] == 0 && n[2] == 1)
        plane->type = 2;
    else
        plane->type = 3;
    plane->signbits = (n[0] < 0 ? 1u : 0u) | (n[1] < 0 ? 2u : 0u) | (n[2] < 0 ? 4u : 0u);
}

int Cull_BoxOutsidePlanes(const Cull_PlaneList *list, const Vec3d mins, const Vec3d maxs)
{
    uint32_t i;

    for (i = 0; i < list->count; i++) {
        const Cull_Plane *plane = &list->planes[i];
        // Picks the corner farthest along the normal; if even that one is behind the plane, the
        // whole box is. For normal (-1,0,0), dist -10 and a box with x from 12 to 15, the corner
        // has x = 12 and the dot product -12, so the box is outside.
        Vec3d corner = {plane->signbits & 1 ? mins[0] : maxs[0], plane->signbits & 2 ? mins[1] : maxs[1],
                        plane->signbits & 4 ? mins[2] : maxs[2]};
        if (plane->dist > Vec3d_Dot(plane->normal, corner))
            return 1;
    }
    // Zero means that no single plane rejects the box. A box near where two planes meet can pass
    // although it lies outside the enclosed space, and an empty list rejects nothing.
    return 0;
}

int Cull_SphereOutsidePlanes(const Cull_PlaneList *list, const Vec3d center, double radius)
{
    uint32_t i;

    // Adding the radius to the dot product assumes a normal of unit length. With dist 5 and a
    // centre at 2 along the normal, radius 2 is outside, while radius 3 just touches and is kept.
    for (i = 0; i < list->count; i++)
        if (list->planes[i].dist > Vec3d_Dot(list->planes[i].normal, center) + radius)
            return 1;
    return 0;
}

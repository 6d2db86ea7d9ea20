/*
 * model.h -- models: the builder that every reader and tool assembles a mesh
 * through and that finishes it into batches, planes and collision brushes;
 * the OBJ and MD5 mesh readers and writers; the model resource (type 1) with
 * CPU skinning, bounds, joint queries, stencil shadow volumes; and the
 * culling helpers that test boxes and spheres against plane lists.
 *
 * One record is both builder state and finished model. Triangles are wound
 * so that (p1 - p0) x (p2 - p0) is the face normal; the model space is Z-up.
 * Depends on: matrix, collision, nmemory, nstring, console, cvar, nfile,
 * resource, util (tokenizer), material (names of batches), r_main.
 */
#ifndef MODEL_H
#define MODEL_H

#include <stddef.h>
#include <stdint.h>

#include "collision.h"
#include "matrix.h"
#include "nmemory.h"
#include "util.h"

#define MODEL_MAXTRANSFORMS 256

/* One run of consecutive triangles of one material with a vertex range of its own. */
typedef struct ModelBatch {
    int32_t material;
    uint32_t firstvertex;
    uint32_t numvertices;
    uint32_t firsttriangle;
    uint32_t numtriangles;
    Vec3d mins;
    Vec3d maxs;
    /* Box tree over the batch's collision brushes for traces; null when it has none. */
    Collision_BrushIndex *brushindex;
} ModelBatch;

/* One joint, with its bind pose. */
typedef struct ModelTransform {
    char *name;
    int32_t parent; /* -1 root, else below the joint's own index */
    float origin[3];
    float quat[3];
    Mat4 absolute;
    Mat4 inverseabsolute;
    Mat4 relative;
    Mat4 inverserelative;
    float radius; /* farthest vertex it influences (Model_CalcBounds) */
} ModelTransform;

typedef struct Model {
    Mem_Zone *zone;
    int skeletal;
    int dirty;
    int version;
    uint32_t numbatches, maxbatches;
    ModelBatch *batches;
    uint32_t numtransforms, maxtransforms;
    ModelTransform *transforms;
    Vec3d mins, maxs;
    uint32_t vertexbufferobject, elementbufferobject;

    uint32_t numtriangles, maxtriangles;
    uint32_t *element3i;
    uint32_t element3i_bufferobject;
    size_t element3i_bufferoffset;
    int32_t *neighbor3i;
    float *plane4f;
    int32_t *trianglematerial;
    Collision_Brush *collisionbrushes;

    uint32_t numvertices, maxvertices;
    float *vertex3f;
    uint32_t vertex3f_bufferobject;
    size_t vertex3f_bufferoffset;
    float *svector3f;
    uint32_t svector3f_bufferobject;
    size_t svector3f_bufferoffset;
    float *tvector3f;
    uint32_t tvector3f_bufferobject;
    size_t tvector3f_bufferoffset;
    float *normal3f;
    uint32_t normal3f_bufferobject;
    size_t normal3f_bufferoffset;
    float *texcoord2f;
    uint32_t texcoord2f_bufferobject;
    size_t texcoord2f_bufferoffset;
    float *texcoordlightmap2f;
    uint32_t texcoordlightmap2f_bufferobject;
    size_t texcoordlightmap2f_bufferoffset;
    int32_t *smoothinggroup;        /* exists once a vertex with a group >= 0 was added */
    unsigned char *blendindex4ub;   /* skeletal models only */
    unsigned char *blendweight4ub;
    unsigned char *vertexdirty;     /* edit marks, made on first use */
    unsigned char *triangledirty;

    uint32_t vertexhashsize; /* a power of two; 0 when there is no hash */
    int32_t *vertexhash;
    int32_t *vertexhashnext;
} Model;

/* A plane of a culling list; a point p is inside when normal . p >= dist. */
typedef struct Cull_Plane {
    Vec3d normal;
    double dist;
    uint32_t type;     /* 0, 1, 2: the normal is exactly +X, +Y, +Z; else 3 */
    uint32_t signbits; /* bit k set when normal[k] < 0 */
} Cull_Plane;

typedef struct Cull_PlaneList {
    uint32_t count;
    Cull_Plane *planes;
} Cull_PlaneList;

struct Resource_Entry;

/* Builder and finishing. */
void Model_Build_Begin(Model *model, Mem_Zone *zone, int skeletal, uint32_t maxtriangles, uint32_t maxvertices);
uint32_t Model_Build_AddVertex(Model *model, float x, float y, float z, float nx, float ny, float nz, float s,
                               float t, int32_t smoothinggroup, const unsigned char *blendindex,
                               const unsigned char *blendweight);
uint32_t Model_Build_FindOrAddVertex(Model *model, float x, float y, float z, float nx, float ny, float nz, float s,
                                     float t, int32_t smoothinggroup, const unsigned char *blendindex,
                                     const unsigned char *blendweight);
/* Indices are stored as given: callers pass indices below numvertices. */
uint32_t Model_Build_AddTriangle(Model *model, int32_t material, uint32_t a, uint32_t b, uint32_t c);
void Model_Build_Finish(Model *model);
void Model_Build_Free(Model *model);
void Model_FreeBuffers(Model *model);

/* The steps of finishing, reused by the edit update and by skinning. */
void Model_Build_RebuildVertexHash(Model *model);
void Model_Build_ComputeNormals(Model *model, const unsigned char *vertexmarks, const unsigned char *trianglemarks);
void Model_Build_ComputeTangents(Model *model, const unsigned char *vertexmarks, const unsigned char *trianglemarks);
void Model_Build_ComputeNeighbors(Model *model);
void Model_Build_MakeBatches(Model *model);
void Model_Build_UploadBuffers(Model *model);
void Model_CalcBounds(Model *model);
void Model_Build_ComputePlanes(Model *model, const float *positions, uint32_t count, const uint32_t *elements,
                               float *planes, const unsigned char *trianglemarks);

/* Edits after finishing: mark moved vertices, then one update. */
void Model_MarkVertexDirty(Model *model, uint32_t vertex);
void Model_MarkTriangleDirty(Model *model, uint32_t triangle);
void Model_PropagateDirtyMarks(Model *model);
void Model_UpdateDirty(Model *model);

/*
 * Files. The importers return 0 on success and 1 on failure. Import picks
 * the reader by the name's ending and finishes the model on success; the
 * model must have been begun. Data is never written to.
 */
int Model_Build_Import(Model *model, size_t size, const char *data, const char *filename);
int Model_Build_Import_OBJ(Model *model, size_t size, const char *data, const char *filename);
int Model_Build_Import_MD5(Model *model, size_t size, const char *data, const char *filename);
void Model_Build_Write(Model *model, const char *filename);
void Model_Build_WriteOBJ(Model *model, const char *filename);
void Model_Build_WriteMD5(Model *model, const char *filename);
int Model_ExpectName(Util_ParseC *parser, const char *word);
int Model_ExpectNameOrString(Util_ParseC *parser, const char *word);

/* The resource. */
int Model_Register(const char *name, int loadNow);
Model *Model_Get(int model);
void Model_Load(int model);
void Model_UnloadCallback(struct Resource_Entry *entry);

/*
 * Skinning with a pose (one absolute Mat4 per joint, or null). Outputs are
 * whole-model arrays (any may be null); only the batch's ranges are written.
 */
void Model_AnimateBatch(int model, uint32_t batch, const Mat4 *pose, float *positions, float *svectors,
                        float *tvectors, float *normals, float *planes);
void Model_AnimateVertex(int model, const Mat4 *pose, uint32_t vertex, float position[3], float svector[3],
                         float tvector[3], float normal[3]);

/* Bounds in world space. */
void Model_GetBounds(int model, const Mat4 *entity, const Mat4 *pose, Vec3d mins, Vec3d maxs, Vec3d center,
                     double *radius);
void Model_GetBatchBounds(int model, uint32_t batch, const Mat4 *entity, const Mat4 *pose, Vec3d mins, Vec3d maxs,
                          Vec3d center, double *radius);
void Model_TransformBox(Vec3d outmins, Vec3d outmaxs, Vec3d center, double *radius, const Mat4 *m,
                        const Vec3d mins, const Vec3d maxs);

/* Joints. */
int Model_FindTransform(int model, const char *name);
int Model_GetBindPose(int model, int count, Mat4 *out);
int Model_ComputeAbsolutePose(int model, int count, const Mat4 *relative, Mat4 *absolute, const Mat4 *root);

/* Shadow volumes. */
void Model_MarkLitTriangles(unsigned char *marks, const Vec3d lightorigin, uint32_t count, const float *planes,
                            int facing);
/*
 * Triangles [first, first + count) whose mark is set, extruded away from the
 * light to the projection distance. remap: one int per model vertex, preset
 * to -1. Outputs hold 2 vertices per model vertex, 8 triangles per source
 * triangle. Returns the triangle count.
 */
uint32_t Model_BuildShadowVolume(const unsigned char *marks, const Vec3d lightorigin, double projectdistance,
                                 const float *positions, uint32_t first, uint32_t count, const uint32_t *elements,
                                 const int32_t *neighbors, uint32_t *outvertexcount, float *outvertices,
                                 int32_t *outelements, int32_t *remap);

/* Culling. */
void Cull_ClassifyPlane(Cull_Plane *plane);
int Cull_BoxOutsidePlanes(const Cull_PlaneList *list, const Vec3d mins, const Vec3d maxs);
int Cull_SphereOutsidePlanes(const Cull_PlaneList *list, const Vec3d center, double radius);

#endif

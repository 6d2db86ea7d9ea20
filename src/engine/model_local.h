/*
 * model_local.h -- what the model module's files share: array resizing,
 * the float-to-integer conversions of file values, the vertex hash key.
 * Depends on: model, nmemory.
 */
#ifndef MODEL_LOCAL_H
#define MODEL_LOCAL_H

#include <math.h>
#include <stdint.h>

#include "model.h"

/* Bucket count of the vertex hash while a model is being built. */
#define MODEL_BUILD_HASHSIZE 262144u
/* Positions, normals and texture coordinates closer than this are one vertex. */
#define MODEL_VERTEX_EPSILON 0.0001f

/*
 * Resizes a zone block to count x each bytes, zero-filling new space; a
 * size of 0 frees it (the allocator refuses empty blocks).
 */
void Model_ResizeArray(Mem_Zone *zone, void **array, size_t count, size_t each);

/* The low 32 bits of a float truncated toward zero; 0 when it is no finite number within 64 bits. */
static inline uint32_t Model_TruncateLow32(float value)
{
    if (!(value > -9.2e18f && value < 9.2e18f))
        return 0;
    return (uint32_t)(uint64_t)(int64_t)value;
}

/* A file number as an integer: truncated toward zero, saturated, 0 for not a number. */
static inline int32_t Model_SaturateInt(double value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return (int32_t)value;
}

/* Vertex hash key of a position (the table size is a power of two). */
static inline uint32_t Model_VertexHashKey(uint32_t hashsize, float x, float y, float z)
{
    float sum = x * 2003.0f + y * 4001.0f + z * 7919.0f;

    return Model_TruncateLow32(sum) & (hashsize - 1);
}

/* The shared blend defaults: the first joint at full weight. */
extern const unsigned char Model_DefaultBlendIndex[4];
extern const unsigned char Model_DefaultBlendWeight[4];

/* The cvar model_maxbatchtris as the batcher compares it (unsigned). */
uint32_t Model_MaxBatchTriangles(void);

#endif

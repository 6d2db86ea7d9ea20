/*
 * model_local.h -- what the model module's files share: array resizing,
 * the float-to-integer conversions of file values, the vertex hash key,
 * the token reading of the MD5 mesh and animation files.
 * Depends on: model, nmemory, util (tokenizer).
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

/*
 * A reader of MD5 tokens: the tokenizer, the file's name for messages and
 * the function name every message starts with. A failing read prints its
 * message and returns 0, so a caller can fail in one statement.
 */
typedef struct Model_Tokens {
    Util_ParseC parser;
    const char *filename;
    const char *caller;
} Model_Tokens;

int Model_Tokens_Fail(Model_Tokens *t, const char *format, ...) __attribute__((format(printf, 2, 3)));
/* "file:line: Expected what" at the current token. */
int Model_Tokens_Expected(Model_Tokens *t, const char *what);
/* The name word, else "Expected what". */
int Model_Tokens_Punctuation(Model_Tokens *t, const char *word, const char *what);
int Model_Tokens_Int(Model_Tokens *t, int32_t *out, const char *what);
int Model_Tokens_Value(Model_Tokens *t, float *out, const char *what);
/* "(" a b c ")" */
int Model_Tokens_Triple(Model_Tokens *t, float out[3], const char *open, const char *const values[3],
                        const char *close);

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

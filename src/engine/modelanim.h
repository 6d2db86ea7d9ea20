/*
 * modelanim.h -- skeletal animations from MD5 animation files (version 10),
 * resources of type 2, evaluated at a position between 0 and 1 of their
 * length into a pose of joint transforms relative to their parents.
 * Depends on: model (joints, bind pose), resource, util (tokenizer), nfile,
 * console, matrix.
 */
#ifndef MODELANIM_H
#define MODELANIM_H

#include <stddef.h>
#include <stdint.h>

#include "matrix.h"
#include "nmemory.h"
#include "util.h"

typedef struct ModelAnim_Joint {
    char *name;
    int32_t parent;          /* -1 root, else below the joint's own index */
    uint32_t componentflags; /* bits 0-5: position x, y, z, quaternion x, y, z come from the frames */
    uint32_t firstcomponent; /* the joint's first float within a frame */
    uint32_t numcomponents;  /* set bits of componentflags */
} ModelAnim_Joint;

typedef struct ModelAnim {
    uint32_t numJoints;
    uint32_t numAnimatedComponents;
    uint32_t numFrames;
    float frameRate;
    ModelAnim_Joint *joints;
    float *framedata; /* numFrames x numAnimatedComponents; null when no component is animated */
    float *baseframe; /* 6 per joint: position, quaternion x, y, z */
} ModelAnim;

struct Resource_Entry;

int ModelAnim_Register(const char *name, int loadNow);
ModelAnim *ModelAnim_Get(int anim);
void ModelAnim_Load(int anim);
void ModelAnim_UnloadCallback(struct Resource_Entry *entry);
/* Seconds; 0 when the animation is missing. */
double ModelAnim_GetLength(int anim);
uint32_t ModelAnim_GetNumJoints(int anim);
/*
 * The pose at position (0 to 1 of the length) for model into out (one Mat4
 * per joint, relative to its parent). Joints the animation leaves still
 * keep what out held unless allJoints is set.
 */
void ModelAnim_EvaluatePose(int anim, int model, double position, Mat4 *out, int allJoints, int loop);
/* The same for a loaded animation, out holding one Mat4 per joint of it. */
void ModelAnim_EvaluateFrames(const ModelAnim *anim, double position, Mat4 *out, int allJoints, int loop);
/*
 * Reads an animation file's text into anim (its arrays in zone); 1, or 0
 * after printing what is wrong. The loader's reader, also used alone.
 */
int ModelAnim_ParseText(ModelAnim *anim, Mem_Zone *zone, const char *data, size_t size, const char *filename);
int ModelAnim_ExpectName(Util_ParseC *parser, const char *word);
int ModelAnim_ExpectNameOrString(Util_ParseC *parser, const char *word);

#endif

/*
 * g_packetbuffer.cpp -- big-endian packet primitives.
 *
 * Encodings (every multi-byte value most significant byte first):
 *   byte, bit, bool   u8 (bit: lowest bit; bool: 1 for non-zero)
 *   short             u16, low 16 bits of the value
 *   long              u32
 *   float             the IEEE single-precision bits as a long
 *   string            the bytes, then NUL
 *   byte/short clamped  a double clamped to the field's range, truncated
 *   vector 8.8        3 x u16 = trunc(x * 256 + 0.5) in single precision, clamped
 *   angles            3 x u16 = floor(degrees * 65536 / 360 + 0.5), low 16 bits;
 *                     read as signed 16 bits * 360 / 65536
 *   motion            floats: origin (3), forward, left, up (9), velocity (3),
 *                     spin axis and rate (4), each group only when asked for
 *   entity            u16 pool index; 4096 and above (0xFFFF for none) read as none
 *   resource name     string, "" for none
 *   resource index    u32, the server's index of the resource
 *
 * A write of n bytes stores only when all n fit; otherwise nothing is stored,
 * the overflow flag is set and cursor and length go to the capacity. Strings
 * and byte blocks go a byte at a time, so a block that does not fit leaves
 * its first bytes. A read past the valid length sets the flag, puts the
 * cursor at the length and gives 0. Reads never pass the capacity, whatever
 * length a caller set.
 */
#include "g_packetbuffer.h"

#include <math.h>
#include <string.h>

#include "console.h"
#include "effect.h"
#include "g_entity.h"
#include "g_network.h"
#include "g_world.h"
#include "material.h"
#include "matrix.h"
#include "model.h"
#include "modelanim.h"
#include "resource.h"
#include "sound.h"
#include "texture.h"
#include "video.h"

#define G_PACKETBUFFER_ANGLETOSHORT (65536.0 / 360.0)
#define G_PACKETBUFFER_SHORTTOANGLE (360.0 / 65536.0)
#define G_PACKETBUFFER_MAXRESOURCENAME 256
#define G_PACKETBUFFER_RESOURCETYPES 8

typedef int (*G_PacketBuffer_RegisterFunc)(const char *name);

static int G_PacketBuffer_RegisterModel(const char *name)
{
    return Model_Register(name, 1);
}

static int G_PacketBuffer_RegisterModelAnim(const char *name)
{
    return ModelAnim_Register(name, 1);
}

static int G_PacketBuffer_RegisterSound(const char *name)
{
    return Sound_Register(name, 1);
}

static int G_PacketBuffer_RegisterMaterial(const char *name)
{
    return Material_Register(name, 1);
}

static int G_PacketBuffer_RegisterTexture(const char *name)
{
    return Texture_Register(name, 1, 0, 0);
}

static int G_PacketBuffer_RegisterVideo(const char *name)
{
    return Video_Register(name, 1, 0);
}

static int G_PacketBuffer_RegisterEffect(const char *name)
{
    return Effect_Register(name, 1);
}

/*
 * Register-and-load by name, per resource type (1 model, 2 model animation,
 * 3 sound, 4 material, 5 texture, 6 video, 7 effect). A type whose module
 * offers no registration by name yet has no entry.
 */
static const G_PacketBuffer_RegisterFunc g_packetbuffer_register[G_PACKETBUFFER_RESOURCETYPES] = {
    NULL,
    G_PacketBuffer_RegisterModel,
    G_PacketBuffer_RegisterModelAnim,
    G_PacketBuffer_RegisterSound,
    G_PacketBuffer_RegisterMaterial,
    G_PacketBuffer_RegisterTexture,
    G_PacketBuffer_RegisterVideo,
    G_PacketBuffer_RegisterEffect,
};

int G_PacketBuffer_HasResourceType(int type)
{
    return type >= 0 && type < G_PACKETBUFFER_RESOURCETYPES && g_packetbuffer_register[type];
}

int G_PacketBuffer_RegisterResource(int type, const char *name)
{
    if (!G_PacketBuffer_HasResourceType(type) || !name || !name[0])
        return 0;
    return g_packetbuffer_register[type](name);
}

void G_PacketBuffer_Init(G_PacketBuffer *buffer, uint32_t length, uint32_t capacity, void *data)
{
    memset(buffer, 0, sizeof(*buffer));
    buffer->length = length;
    buffer->capacity = capacity;
    buffer->data = (unsigned char *)data;
}

void G_PacketBuffer_Clear(G_PacketBuffer *buffer)
{
    buffer->overflow = 0;
    buffer->cursor = 0;
    buffer->length = 0;
}

void G_PacketBuffer_ClearFlags(G_PacketBuffer *buffer)
{
    buffer->overflow = 0;
    buffer->cursor = 0;
}

/* Room for n more bytes at the cursor, else the overflow state; a pointer to them or null. */
static unsigned char *G_PacketBuffer_Reserve(G_PacketBuffer *buffer, uint32_t n)
{
    unsigned char *at;

    if (buffer->cursor > buffer->capacity || n > buffer->capacity - buffer->cursor) {
        buffer->overflow = 1;
        buffer->cursor = buffer->capacity;
        buffer->length = buffer->capacity;
        return NULL;
    }
    at = buffer->data + buffer->cursor;
    buffer->cursor += n;
    if (buffer->length < buffer->cursor)
        buffer->length = buffer->cursor;
    return at;
}

/* n valid bytes at the cursor, else the underrun state; a pointer to them or null. */
static const unsigned char *G_PacketBuffer_Take(G_PacketBuffer *buffer, uint32_t n)
{
    uint32_t end = buffer->length < buffer->capacity ? buffer->length : buffer->capacity;
    const unsigned char *at;

    if (buffer->cursor > end || n > end - buffer->cursor) {
        buffer->overflow = 1;
        buffer->cursor = buffer->length;
        return NULL;
    }
    at = buffer->data + buffer->cursor;
    buffer->cursor += n;
    return at;
}

void G_PacketBuffer_WriteByte(G_PacketBuffer *buffer, int value)
{
    unsigned char *at = G_PacketBuffer_Reserve(buffer, 1);

    if (at)
        at[0] = (unsigned char)value;
}

int G_PacketBuffer_ReadByte(G_PacketBuffer *buffer)
{
    const unsigned char *at = G_PacketBuffer_Take(buffer, 1);

    return at ? at[0] : 0;
}

void G_PacketBuffer_WriteShort(G_PacketBuffer *buffer, int value)
{
    unsigned char *at = G_PacketBuffer_Reserve(buffer, 2);

    if (at) {
        at[0] = (unsigned char)(value >> 8);
        at[1] = (unsigned char)value;
    }
}

int G_PacketBuffer_ReadShort(G_PacketBuffer *buffer)
{
    const unsigned char *at = G_PacketBuffer_Take(buffer, 2);

    return at ? (at[0] << 8 | at[1]) : 0;
}

void G_PacketBuffer_WriteLong(G_PacketBuffer *buffer, uint32_t value)
{
    unsigned char *at = G_PacketBuffer_Reserve(buffer, 4);

    if (at) {
        at[0] = (unsigned char)(value >> 24);
        at[1] = (unsigned char)(value >> 16);
        at[2] = (unsigned char)(value >> 8);
        at[3] = (unsigned char)value;
    }
}

uint32_t G_PacketBuffer_ReadLong(G_PacketBuffer *buffer)
{
    const unsigned char *at = G_PacketBuffer_Take(buffer, 4);

    if (!at)
        return 0;
    return (uint32_t)at[0] << 24 | (uint32_t)at[1] << 16 | (uint32_t)at[2] << 8 | (uint32_t)at[3];
}

void G_PacketBuffer_WriteFloat(G_PacketBuffer *buffer, float value)
{
    uint32_t bits;

    memcpy(&bits, &value, sizeof(bits));
    G_PacketBuffer_WriteLong(buffer, bits);
}

float G_PacketBuffer_ReadFloat(G_PacketBuffer *buffer)
{
    uint32_t bits = G_PacketBuffer_ReadLong(buffer);
    float value;

    memcpy(&value, &bits, sizeof(value));
    return value;
}

void G_PacketBuffer_WriteBit(G_PacketBuffer *buffer, int value)
{
    G_PacketBuffer_WriteByte(buffer, value & 1);
}

int G_PacketBuffer_ReadBit(G_PacketBuffer *buffer)
{
    return G_PacketBuffer_ReadByte(buffer);
}

void G_PacketBuffer_WriteBool(G_PacketBuffer *buffer, int value)
{
    G_PacketBuffer_WriteByte(buffer, value != 0);
}

int G_PacketBuffer_ReadBool(G_PacketBuffer *buffer)
{
    return G_PacketBuffer_ReadByte(buffer);
}

void G_PacketBuffer_WriteString(G_PacketBuffer *buffer, const char *text)
{
    unsigned char *at;

    for (; text && *text; text++) {
        at = G_PacketBuffer_Reserve(buffer, 1);
        if (!at)
            return;
        *at = (unsigned char)*text;
    }
    G_PacketBuffer_WriteByte(buffer, 0);
}

int G_PacketBuffer_ReadString(G_PacketBuffer *buffer, char *output, int size)
{
    int count = 0;
    int kept = 0;
    const unsigned char *at;

    for (;;) {
        at = G_PacketBuffer_Take(buffer, 1);
        if (!at || !at[0])
            break;
        if (output && kept < size - 1)
            output[kept++] = (char)at[0];
        count++;
    }
    if (output && size > 0)
        output[kept] = 0;
    return count;
}

void G_PacketBuffer_WriteBytes(G_PacketBuffer *buffer, const void *bytes, uint32_t count)
{
    uint32_t room = buffer->cursor < buffer->capacity ? buffer->capacity - buffer->cursor : 0;
    uint32_t fits = count < room ? count : room;

    /* The same as a byte at a time: what fits is stored, then the overflow. */
    if (fits)
        memcpy(G_PacketBuffer_Reserve(buffer, fits), bytes, fits);
    if (fits < count)
        G_PacketBuffer_Reserve(buffer, 1);
}

uint32_t G_PacketBuffer_ReadBytes(G_PacketBuffer *buffer, void *output, uint32_t count)
{
    unsigned char *out = (unsigned char *)output;
    uint32_t end = buffer->length < buffer->capacity ? buffer->length : buffer->capacity;
    uint32_t available = buffer->cursor < end ? end - buffer->cursor : 0;

    if (available > count)
        available = count;
    if (out) {
        memcpy(out, buffer->data + buffer->cursor, available);
        memset(out + available, 0, count - available);
    }
    buffer->cursor += available;
    if (available < count)
        G_PacketBuffer_Take(buffer, 1); /* the underrun state */
    return available;
}

/* value clamped to [0, top] with NaN and values <= 0 giving 0, then truncated. */
static int G_PacketBuffer_Clamp(double value, double top)
{
    if (!(value > 0))
        return 0;
    if (value >= top)
        return (int)top;
    return (int)value;
}

void G_PacketBuffer_WriteByteClamped(G_PacketBuffer *buffer, double value)
{
    G_PacketBuffer_WriteByte(buffer, G_PacketBuffer_Clamp(value, 255.0));
}

double G_PacketBuffer_ReadByteAsDouble(G_PacketBuffer *buffer)
{
    return (double)G_PacketBuffer_ReadByte(buffer);
}

void G_PacketBuffer_WriteShortClamped(G_PacketBuffer *buffer, double value)
{
    G_PacketBuffer_WriteShort(buffer, G_PacketBuffer_Clamp(value, 65535.0));
}

double G_PacketBuffer_ReadShortAsDouble(G_PacketBuffer *buffer)
{
    return (double)G_PacketBuffer_ReadShort(buffer);
}

/* Three u16 as one 6-byte value: all of them or none. */
static void G_PacketBuffer_WriteShorts3(G_PacketBuffer *buffer, const unsigned int *values)
{
    unsigned char *at = G_PacketBuffer_Reserve(buffer, 6);
    int i;

    for (i = 0; at && i < 3; i++) {
        at[i * 2] = (unsigned char)(values[i] >> 8);
        at[i * 2 + 1] = (unsigned char)values[i];
    }
}

/* Three u16, or zeros past the end. */
static void G_PacketBuffer_ReadShorts3(G_PacketBuffer *buffer, unsigned int *values)
{
    const unsigned char *at = G_PacketBuffer_Take(buffer, 6);
    int i;

    for (i = 0; i < 3; i++)
        values[i] = at ? (unsigned int)(at[i * 2] << 8 | at[i * 2 + 1]) : 0;
}

void G_PacketBuffer_WriteVector8_8(G_PacketBuffer *buffer, const float *vector)
{
    unsigned int values[3];
    int i;

    for (i = 0; i < 3; i++) {
        float fixed = vector[i] * 256.0f + 0.5f;
        values[i] = (unsigned int)G_PacketBuffer_Clamp((double)fixed, 65535.0);
    }
    G_PacketBuffer_WriteShorts3(buffer, values);
}

void G_PacketBuffer_ReadVector8_8(G_PacketBuffer *buffer, float *vector)
{
    unsigned int values[3];
    int i;

    G_PacketBuffer_ReadShorts3(buffer, values);
    for (i = 0; i < 3; i++)
        vector[i] = (float)values[i] / 256.0f;
}

/* Degrees to a 16-bit turn; any double (huge, infinite, NaN) gives a defined result. */
static unsigned int G_PacketBuffer_AngleToShort(double degrees)
{
    double turns = floor(degrees * G_PACKETBUFFER_ANGLETOSHORT + 0.5);

    if (!isfinite(turns))
        return 0;
    turns = fmod(turns, 65536.0);
    if (turns < 0)
        turns += 65536.0;
    return (unsigned int)turns & 0xffff;
}

void G_PacketBuffer_WriteAngles(G_PacketBuffer *buffer, const double *angles)
{
    unsigned int values[3];
    int i;

    for (i = 0; i < 3; i++)
        values[i] = G_PacketBuffer_AngleToShort(angles[i]);
    G_PacketBuffer_WriteShorts3(buffer, values);
}

void G_PacketBuffer_ReadAngles(G_PacketBuffer *buffer, double *angles)
{
    unsigned int values[3];
    int i;

    G_PacketBuffer_ReadShorts3(buffer, values);
    for (i = 0; i < 3; i++)
        angles[i] = (int16_t)(uint16_t)values[i] * G_PACKETBUFFER_SHORTTOANGLE;
}

static void G_PacketBuffer_WriteVector(G_PacketBuffer *buffer, const Vec3d v)
{
    G_PacketBuffer_WriteFloat(buffer, (float)v[0]);
    G_PacketBuffer_WriteFloat(buffer, (float)v[1]);
    G_PacketBuffer_WriteFloat(buffer, (float)v[2]);
}

static void G_PacketBuffer_ReadVector(G_PacketBuffer *buffer, Vec3d v)
{
    v[0] = G_PacketBuffer_ReadFloat(buffer);
    v[1] = G_PacketBuffer_ReadFloat(buffer);
    v[2] = G_PacketBuffer_ReadFloat(buffer);
}

void G_PacketBuffer_WriteMotion(G_PacketBuffer *buffer, const G_EntityMotion *motion, int origin, int axesA,
                                int axesB, int velocity, int spin)
{
    Vec3d forward, left, up, position;

    Mat4_ToVectors(&motion->transform, forward, left, up, position);
    if (origin)
        G_PacketBuffer_WriteVector(buffer, position);
    if (axesA || axesB) {
        G_PacketBuffer_WriteVector(buffer, forward);
        G_PacketBuffer_WriteVector(buffer, left);
        G_PacketBuffer_WriteVector(buffer, up);
    }
    if (velocity)
        G_PacketBuffer_WriteVector(buffer, motion->velocity);
    if (spin) {
        G_PacketBuffer_WriteVector(buffer, motion->spinaxis);
        G_PacketBuffer_WriteFloat(buffer, (float)motion->spinrate);
    }
}

void G_PacketBuffer_ReadMotion(G_PacketBuffer *buffer, G_EntityMotion *motion, int origin, int axesA, int axesB,
                               int velocity, int spin)
{
    Vec3d forward = {1, 0, 0}, left = {0, 1, 0}, up = {0, 0, 1}, position = {0, 0, 0};

    *motion = G_IdentityMotion;
    if (origin)
        G_PacketBuffer_ReadVector(buffer, position);
    if (axesA || axesB) {
        G_PacketBuffer_ReadVector(buffer, forward);
        G_PacketBuffer_ReadVector(buffer, left);
        G_PacketBuffer_ReadVector(buffer, up);
    }
    Mat4_FromVectors(&motion->transform, forward, left, up, position);
    if (velocity)
        G_PacketBuffer_ReadVector(buffer, motion->velocity);
    if (spin) {
        G_PacketBuffer_ReadVector(buffer, motion->spinaxis);
        motion->spinrate = G_PacketBuffer_ReadFloat(buffer);
    }
}

void G_PacketBuffer_WriteEntity(G_PacketBuffer *buffer, const G_Entity *entity)
{
    G_PacketBuffer_WriteShort(buffer, entity ? (int)G_Entity_GetIndex(entity) : 0xFFFF);
}

G_Entity *G_PacketBuffer_ReadEntity(G_PacketBuffer *buffer)
{
    int number = G_PacketBuffer_ReadShort(buffer);
    int local;

    if (number >= G_MAX_ENTITIES)
        return NULL;
    local = G_NetEntityMap[number];
    if (local < 0 || local >= G_MAX_ENTITIES)
        return NULL;
    return &G_World.entities[local];
}

void G_PacketBuffer_WriteResourceName(G_PacketBuffer *buffer, int type, int index)
{
    const char *name = index ? Resource_GetName(type, index) : NULL;

    G_PacketBuffer_WriteString(buffer, name ? name : "");
}

int G_PacketBuffer_ReadResourceIndex_NoCache(G_PacketBuffer *buffer, int type)
{
    char name[G_PACKETBUFFER_MAXRESOURCENAME];

    G_PacketBuffer_ReadString(buffer, name, sizeof(name));
    if (!name[0])
        return 0;
    if (!G_PacketBuffer_HasResourceType(type)) {
        Con_Printf("G_PacketBuffer_ReadResourceIndex_NoCache: invalid type %i\n", type);
        return 0;
    }
    if (!G_Net_ResourceNameIsSafe(name)) {
        VXNET_PeerPrintf("G_PacketBuffer_ReadResourceIndex_NoCache: refused resource name \"%s\"\n", name);
        return 0;
    }
    return G_PacketBuffer_RegisterResource(type, name);
}

void G_PacketBuffer_WriteResourceIndex(G_PacketBuffer *buffer, int type, int index)
{
    G_Net_AnnounceResource(type, index);
    G_PacketBuffer_WriteLong(buffer, (uint32_t)index);
}

int G_PacketBuffer_ReadResourceIndex(G_PacketBuffer *buffer, int type)
{
    uint32_t index = G_PacketBuffer_ReadLong(buffer);

    return G_Net_ResourceIndexForNetIndex(type, index);
}

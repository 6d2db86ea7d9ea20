/*
 * g_packetbuffer.h -- the cursor through which every packet and message of
 * the game protocol is written and read: big-endian primitives over storage
 * the caller owns, and an overflow flag instead of failures.
 * Depends on: nothing but the C library (primitives); the motion and entity
 * parts on the world and the entity pool, the resource parts on the
 * resource cache, the file layer's path check and the connection layer.
 */
#ifndef G_PACKETBUFFER_H
#define G_PACKETBUFFER_H

#include <stdint.h>

typedef struct G_PacketBuffer {
    int32_t overflow;  /* set by a write that did not fit or a read past the end */
    uint32_t cursor;   /* next byte to read or write */
    uint32_t length;   /* reading: valid bytes; writing: highest cursor reached */
    uint32_t capacity; /* bytes of storage */
    unsigned char *data;
} G_PacketBuffer;

void G_PacketBuffer_Init(G_PacketBuffer *buffer, uint32_t length, uint32_t capacity, void *data);
/* Overflow, cursor and length to 0: write anew, or rewind before setting a length to read. */
void G_PacketBuffer_Clear(G_PacketBuffer *buffer);
/* Overflow and cursor to 0, length kept: read again. */
void G_PacketBuffer_ClearFlags(G_PacketBuffer *buffer);

void G_PacketBuffer_WriteByte(G_PacketBuffer *buffer, int value);
int G_PacketBuffer_ReadByte(G_PacketBuffer *buffer);
void G_PacketBuffer_WriteShort(G_PacketBuffer *buffer, int value);
int G_PacketBuffer_ReadShort(G_PacketBuffer *buffer);
void G_PacketBuffer_WriteLong(G_PacketBuffer *buffer, uint32_t value);
uint32_t G_PacketBuffer_ReadLong(G_PacketBuffer *buffer);
void G_PacketBuffer_WriteFloat(G_PacketBuffer *buffer, float value);
float G_PacketBuffer_ReadFloat(G_PacketBuffer *buffer);
void G_PacketBuffer_WriteBit(G_PacketBuffer *buffer, int value);
int G_PacketBuffer_ReadBit(G_PacketBuffer *buffer);
void G_PacketBuffer_WriteBool(G_PacketBuffer *buffer, int value);
int G_PacketBuffer_ReadBool(G_PacketBuffer *buffer);

/* The characters and a NUL; a null text writes a lone NUL. */
void G_PacketBuffer_WriteString(G_PacketBuffer *buffer, const char *text);
/*
 * Reads up to a NUL, keeping at most size - 1 characters (the rest are
 * consumed) and always terminating output; returns the characters consumed
 * before the NUL. Data that ends before a NUL sets the overflow flag.
 */
int G_PacketBuffer_ReadString(G_PacketBuffer *buffer, char *output, int size);
void G_PacketBuffer_WriteBytes(G_PacketBuffer *buffer, const void *bytes, uint32_t count);
/* Stores into output unless it is null (0 past the end); returns the bytes that were there. */
uint32_t G_PacketBuffer_ReadBytes(G_PacketBuffer *buffer, void *output, uint32_t count);

/* Doubles clamped to 0..255 / 0..65535 (NaN gives 0) and truncated. */
void G_PacketBuffer_WriteByteClamped(G_PacketBuffer *buffer, double value);
double G_PacketBuffer_ReadByteAsDouble(G_PacketBuffer *buffer);
void G_PacketBuffer_WriteShortClamped(G_PacketBuffer *buffer, double value);
double G_PacketBuffer_ReadShortAsDouble(G_PacketBuffer *buffer);
/* Three components in 8.8 fixed point, 0..255.996. */
void G_PacketBuffer_WriteVector8_8(G_PacketBuffer *buffer, const float *vector);
void G_PacketBuffer_ReadVector8_8(G_PacketBuffer *buffer, float *vector);
/* Three angles in degrees as 16-bit turns; they read back in [-180, 180). */
void G_PacketBuffer_WriteAngles(G_PacketBuffer *buffer, const double *angles);
void G_PacketBuffer_ReadAngles(G_PacketBuffer *buffer, double *angles);

struct G_Entity;
struct G_EntityMotion;

/*
 * Parts of a motion as floats, in this order: the origin (3), forward, left
 * and up (9, when either axes flag is set), the velocity (3), the spin axis
 * and rate (4). The reader starts from the identity motion, so what was not
 * sent stays identity or zero.
 */
void G_PacketBuffer_WriteMotion(G_PacketBuffer *buffer, const struct G_EntityMotion *motion, int origin, int axesA,
                                int axesB, int velocity, int spin);
void G_PacketBuffer_ReadMotion(G_PacketBuffer *buffer, struct G_EntityMotion *motion, int origin, int axesA,
                               int axesB, int velocity, int spin);
/* An entity as its pool index (u16; none as 0xFFFF); read through the client's entity map. */
void G_PacketBuffer_WriteEntity(G_PacketBuffer *buffer, const struct G_Entity *entity);
struct G_Entity *G_PacketBuffer_ReadEntity(G_PacketBuffer *buffer);

/* Registers and loads a resource of a type by name: its local handle, 0 for a type that has no registration by name. */
int G_PacketBuffer_RegisterResource(int type, const char *name);
int G_PacketBuffer_HasResourceType(int type);
/*
 * Resources by name: the resource's name as a string ("" for none). The
 * reader registers and loads the named resource of the type and gives its
 * local handle; 0 for "", for a name that fails the path check, or for a
 * type that cannot be registered by name.
 */
void G_PacketBuffer_WriteResourceName(G_PacketBuffer *buffer, int type, int index);
int G_PacketBuffer_ReadResourceIndex_NoCache(G_PacketBuffer *buffer, int type);
/* Resources by the server's index (u32), announced to the players before it is written. */
void G_PacketBuffer_WriteResourceIndex(G_PacketBuffer *buffer, int type, int index);
int G_PacketBuffer_ReadResourceIndex(G_PacketBuffer *buffer, int type);

#endif

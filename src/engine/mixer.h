/*
 * mixer.h -- the software mixer: sample sources drawn as line segments into
 * a float mix buffer, read back in the device's sample format.
 *
 * Sources are generated, bound and given data like textures; a segment
 * pairs output positions (samples of the buffer) with source positions
 * (fractions of the source: 0 its first sample, 1 one past its last) and
 * gains. Misuse is latched in one error code.
 * Depends on: nothing but the C library (data and buffer on the general heap).
 */
#ifndef MIXER_H
#define MIXER_H

#define MIXER_MAX_SOURCES 65536
#define MIXER_MAX_BUFFER 65534

/* Primitive modes. */
#define MIXER_SEGMENTS 1
#define MIXER_SEGMENT_STRIP 2

/* Sample types of source data and read-back. */
#define MIXER_BYTE 1
#define MIXER_UNSIGNED_BYTE 2
#define MIXER_SHORT 3
#define MIXER_UNSIGNED_SHORT 4
#define MIXER_INT 5
#define MIXER_UNSIGNED_INT 6
#define MIXER_FLOAT 7
#define MIXER_DOUBLE 8 /* source data only */

/* Read-back byte orders of types 3..7: swapped, little-endian, big-endian. */
#define MIXER_SHORT_SWAPPED 9
#define MIXER_UNSIGNED_SHORT_SWAPPED 10
#define MIXER_INT_SWAPPED 11
#define MIXER_UNSIGNED_INT_SWAPPED 12
#define MIXER_FLOAT_SWAPPED 13
#define MIXER_SHORT_LE 15
#define MIXER_UNSIGNED_SHORT_LE 16
#define MIXER_INT_LE 17
#define MIXER_UNSIGNED_INT_LE 18
#define MIXER_FLOAT_LE 19
#define MIXER_SHORT_BE 21
#define MIXER_UNSIGNED_SHORT_BE 22
#define MIXER_INT_BE 23
#define MIXER_UNSIGNED_INT_BE 24
#define MIXER_FLOAT_BE 25

/* Errors, latched until read. */
#define MIXER_NO_ERROR 0
#define MIXER_INVALID_OPERATION 1
#define MIXER_INVALID_VALUE 2
#define MIXER_INVALID_ENUM 3
#define MIXER_OUT_OF_MEMORY 4

/* Source parameters. */
#define MIXER_EDGE_MODE 1
#define MIXER_LOOP_START 2
#define MIXER_PARAM3 3 /* 0 or 1; kept but not used when drawing */
#define MIXER_INTERPOLATE 4

/* Edge modes: how positions outside the source read. */
#define MIXER_EDGE_SILENCE 1
#define MIXER_EDGE_REPEAT 2
#define MIXER_EDGE_LOOP 3

/* Queries. */
#define MIXER_BUFFER_LENGTH 1

void Mixer_Init(void);
void Mixer_Shutdown(void);

int Mixer_GetError(void);
void Mixer_GetInteger(int query, int *out);

/* 1 when n ids were handed out; 0 (error latched, ids untouched) otherwise. */
int Mixer_GenSources(int n, unsigned int *ids);
void Mixer_DeleteSources(int n, const unsigned int *ids);
void Mixer_BindSource(unsigned int id);
/* stride counts elements of the input type, not bytes. */
void Mixer_SourceData(int count, int type, int stride, const void *data);
void Mixer_SourceParam(int parameter, int value);

void Mixer_BeginBuffer(int n);
void Mixer_Begin(int mode);
void Mixer_Vertex(double outputPosition, double sourcePosition, double gain);
void Mixer_End(void);
/* stride is in bytes between written samples. */
void Mixer_ReadBuffer(int n, int type, int stride, void *out);

#endif

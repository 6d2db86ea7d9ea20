/*
 * sound.h -- sound resources: RIFF WAVE files loaded into mixer sources,
 * one source per channel, through the resource cache (type 3).
 * Depends on: nmemory, console, nfile, resource, mixer, system (audio lock).
 */
#ifndef SOUND_H
#define SOUND_H

#include <stddef.h>
#include <stdint.h>

#include "nmemory.h"

#define SOUND_MAX_CHANNELS 8
#define SOUND_MAX_RATE 256000

/* The payload of a loaded sound, in the resource's zone. */
typedef struct Sound_Data {
    uint32_t rate;
    uint32_t channels;
    uint32_t sources[SOUND_MAX_CHANNELS]; /* mixer source per channel; 0 beyond the channel count */
    uint32_t frames;                      /* samples per channel: a source position of 1 is one past the last */
} Sound_Data;

/* What the WAVE reader found. */
typedef struct Sound_WaveInfo {
    int type;           /* MIXER_BYTE, MIXER_SHORT or MIXER_INT */
    int bytesPerSample; /* of the stored samples: 1, 2 or 4 */
    int channels;
    uint32_t frames;    /* samples per channel */
    int rate;
    void *samples;      /* channels interleaved, in the zone given to the reader */
    const char *error;  /* a constant message, or null */
} Sound_WaveInfo;

struct Resource_Entry;

/*
 * Registers a sound by file name (loading it at once when loadNow is set):
 * a handle, or 0 for an empty name or a cache that is not running.
 */
int Sound_Register(const char *name, int loadNow);
/*
 * The loaded sound, loading it on first use; null for handle 0, an unknown
 * handle or a file that failed to load. Off the main thread it never loads
 * (a sound not loaded yet gives null) and must run under the audio lock, as
 * the audio callback does: the main thread changes sounds only under it.
 */
Sound_Data *Sound_Get(int handle);
/* The mixer source of a channel of a sound, 0 when there is none. */
unsigned int Sound_GetChannelSource(int handle, int channel);

/* Reads and parses a whole file (the file layer's lookup); samples go into zone. 1/0. */
int Sound_LoadWaveFile(const char *name, Sound_WaveInfo *info, Mem_Zone *zone);
/* Reads a whole RIFF WAVE file held in memory; samples go into zone. 1/0. */
int Sound_ParseWave(const unsigned char *bytes, size_t size, Sound_WaveInfo *info, Mem_Zone *zone);

/* The resource type's loader and unload callback. */
void Sound_Load(int handle);
void Sound_UnloadCallback(struct Resource_Entry *entry);

#endif

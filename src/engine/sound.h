/*
 * sound.h -- sound resources: RIFF WAVE files loaded into mixer sources,
 * one source per channel, through the resource cache (type 3).
 * Depends on: nmemory, mixer.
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

/* Reads a whole RIFF WAVE file held in memory; samples go into zone. 1/0. */
int Sound_ParseWave(const unsigned char *bytes, size_t size, Sound_WaveInfo *info, Mem_Zone *zone);

#endif

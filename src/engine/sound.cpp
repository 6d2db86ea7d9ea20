/*
 * sound.cpp -- sound resources: the RIFF WAVE reader and the loader that
 * hands each channel to the mixer as a source of its own.
 *
 * RIFF WAVE, all fields little-endian:
 *   0   "RIFF"
 *   4   u32 RIFF chunk size (the file less these first 8 bytes)
 *   8   "WAVE"
 *   12  chunks: 4-byte id, u32 size, size bytes, a pad byte when size is odd
 * "fmt " (at least 16 bytes; more are skipped):
 *   0   u16 format tag (1: PCM, the only one read)
 *   2   u16 channels (1..8)
 *   4   u32 samples per second (1..256000)
 *   8   u32 average bytes per second (rate x block align)
 *   12  u16 block align (channels x bytes per sample)
 *   14  u16 bits per sample (1..32; bytes per sample = (bits + 7) / 8)
 * Tag 0xFFFE (extensible), as editors write 24-bit, 32-bit and multichannel
 * PCM, is read as tag 1 when its extension says plain PCM:
 *   16  u16 extension size (at least 22)
 *   18  u16 valid bits per sample (equal to the bits per sample)
 *   20  u32 speaker mask (ignored)
 *   24  16-byte subformat GUID: PCM's
 * "data": the frames, channels interleaved; 8-bit samples are unsigned,
 * wider ones signed. Other chunks are skipped. Only one "fmt " and one
 * "data" chunk may appear, "fmt " first.
 *
 * Samples are stored as the mixer takes them: 8-bit made signed, 16-bit as
 * they are, 24-bit widened to the top of 32 bits, 32-bit as they are. The
 * mixer keeps its own converted copy of each channel, so the samples live
 * only while a sound loads.
 *
 * The audio callback looks sounds up and draws from their mixer sources
 * while it holds the audio lock, so the main thread changes what it reads
 * (the cache's sound table, a sound's payload, the sources) only under that
 * lock; loading happens on the main thread only.
 * Depends on: nmemory, console, nfile, resource, mixer, system (audio lock).
 */
#include "sound.h"

#include <string.h>

#include "console.h"
#include "mixer.h"
#include "nfile.h"
#include "resource.h"
#include "system.h"

#define SOUND_RIFF_HEADER 12
#define SOUND_CHUNK_HEADER 8
#define SOUND_FMT_SIZE 16
#define SOUND_MIN_FILE 45
#define SOUND_MAX_FRAMES 0x7fffffffu
#define SOUND_TAG_PCM 1
#define SOUND_TAG_EXTENSIBLE 0xFFFE
#define SOUND_EXTENSIBLE_SIZE 22
#define SOUND_EXTENSIBLE_FMT_SIZE 40

static const unsigned char Sound_PcmSubformat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                     0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

static uint32_t Sound_ReadU32(const unsigned char *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static uint16_t Sound_ReadU16(const unsigned char *p)
{
    return (uint16_t)(p[0] | (p[1] << 8));
}

static int Sound_Fail(Sound_WaveInfo *info, const char *error)
{
    if (info->samples)
        Mem_Free(info->samples, __FILE__, __LINE__);
    info->samples = NULL;
    info->error = error;
    return 0;
}

/* An extensible format that is plain PCM in disguise: whole samples of the PCM subformat. */
static int Sound_IsExtensiblePcm(const unsigned char *chunk, uint32_t size)
{
    if (size < SOUND_EXTENSIBLE_FMT_SIZE || Sound_ReadU16(chunk + 16) < SOUND_EXTENSIBLE_SIZE)
        return 0;
    if (Sound_ReadU16(chunk + 18) != Sound_ReadU16(chunk + 14))
        return 0;
    return !memcmp(chunk + 24, Sound_PcmSubformat, sizeof(Sound_PcmSubformat));
}

/* The "fmt " chunk: checks in order, then bytes per sample, channels and rate. */
static int Sound_ReadFormat(const unsigned char *chunk, uint32_t size, Sound_WaveInfo *info, int *blockAlign,
                            int *fileBytes)
{
    uint16_t tag, channels, align, bits;
    uint32_t rate, average, bytes;

    if (size < SOUND_FMT_SIZE)
        return Sound_Fail(info, "corrupt RIFF WAVE file (\"fmt \" chunk size wrong, must be at least 16 bytes)");
    tag = Sound_ReadU16(chunk);
    channels = Sound_ReadU16(chunk + 2);
    rate = Sound_ReadU32(chunk + 4);
    average = Sound_ReadU32(chunk + 8);
    align = Sound_ReadU16(chunk + 12);
    bits = Sound_ReadU16(chunk + 14);
    if (tag == SOUND_TAG_EXTENSIBLE && Sound_IsExtensiblePcm(chunk, size))
        tag = SOUND_TAG_PCM;
    if (tag != SOUND_TAG_PCM)
        return Sound_Fail(info, "unsupported RIFF WAVE format (only PCM supported)");
    if (channels == 0 || channels > SOUND_MAX_CHANNELS)
        return Sound_Fail(info, "unsupported RIFF WAVE format (only 1-8 channels supported)");
    if (rate == 0 || rate > SOUND_MAX_RATE)
        return Sound_Fail(info, "unsupported RIFF WAVE format (only up to 256000 hertz supported)");
    if (bits == 0 || bits > 32)
        return Sound_Fail(info, "unsupported RIFF WAVE format (only up to 32 bits per sample supported)");
    bytes = (bits + 7u) / 8u;
    if (align != channels * bytes)
        return Sound_Fail(info, "corrupt RIFF WAVE format (wBlockAlign != wChannels * (wBitsPerSample + 7) / 8)");
    if ((uint64_t)average != (uint64_t)rate * align)
        return Sound_Fail(info, "corrupt RIFF WAVE format (dwAvgBytesPerSec != dwSamplesPerSec * wBlockAlign)");
    info->channels = channels;
    info->rate = (int)rate;
    *blockAlign = align;
    *fileBytes = (int)bytes;
    return 1;
}

/* The "data" chunk: frames of the file's samples converted into a zone block. */
static int Sound_ReadSamples(const unsigned char *chunk, uint32_t size, int blockAlign, int fileBytes,
                             Sound_WaveInfo *info, Mem_Zone *zone)
{
    uint32_t frames = size / (uint32_t)blockAlign;
    size_t count, i;

    if (frames == 0)
        return Sound_Fail(info, "corrupt RIFF WAVE format (empty \"data\" chunk)");
    if (frames > SOUND_MAX_FRAMES)
        return Sound_Fail(info, "unsupported RIFF WAVE format (more than 2147483647 frames)");
    count = (size_t)frames * (size_t)info->channels;
    info->type = fileBytes == 1 ? MIXER_BYTE : fileBytes == 2 ? MIXER_SHORT : MIXER_INT;
    info->bytesPerSample = fileBytes == 3 ? 4 : fileBytes;
    info->samples = Mem_Alloc(zone, count * (size_t)info->bytesPerSample, __FILE__, __LINE__);
    info->frames = frames;

    switch (fileBytes) {
    case 1: {
        int8_t *out = (int8_t *)info->samples;
        for (i = 0; i < count; i++)
            out[i] = (int8_t)(chunk[i] - 128);
        break;
    }
    case 2: {
        int16_t *out = (int16_t *)info->samples;
        for (i = 0; i < count; i++)
            out[i] = (int16_t)Sound_ReadU16(chunk + 2 * i);
        break;
    }
    case 3: {
        int32_t *out = (int32_t *)info->samples;
        for (i = 0; i < count; i++) {
            const unsigned char *p = chunk + 3 * i;
            uint32_t v = ((uint32_t)p[2] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[0] << 8);
            out[i] = (int32_t)v;
        }
        break;
    }
    default: {
        int32_t *out = (int32_t *)info->samples;
        for (i = 0; i < count; i++)
            out[i] = (int32_t)Sound_ReadU32(chunk + 4 * i);
        break;
    }
    }
    return 1;
}

int Sound_ParseWave(const unsigned char *bytes, size_t size, Sound_WaveInfo *info, Mem_Zone *zone)
{
    uint64_t end, pos;
    int haveFormat = 0;
    int haveData = 0;
    int blockAlign = 0;
    int fileBytes = 0;

    memset(info, 0, sizeof(*info));
    if (!bytes || size < SOUND_MIN_FILE)
        return Sound_Fail(info, "Not a RIFF WAVE file (too small)");
    if (memcmp(bytes, "RIFF", 4) || memcmp(bytes + 8, "WAVE", 4))
        return Sound_Fail(info, "not a RIFF WAVE file (wrong magic)");
    /* 64-bit arithmetic: a RIFF size near 4 GiB must not wrap past the check. */
    end = (uint64_t)Sound_ReadU32(bytes + 4) + 8;
    if (end > size)
        return Sound_Fail(info, "not a RIFF WAVE file (RIFF chunk larger than entire file)");

    for (pos = SOUND_RIFF_HEADER;;) {
        const unsigned char *chunk;
        uint32_t chunkSize;
        uint64_t chunkEnd;

        if (pos == end)
            return haveData;
        if (end - pos < SOUND_CHUNK_HEADER)
            return Sound_Fail(info, "corrupt RIFF WAVE file (trailing junk or corrupt chunk)");
        chunk = bytes + pos;
        chunkSize = Sound_ReadU32(chunk + 4);
        chunkEnd = pos + SOUND_CHUNK_HEADER + chunkSize;
        if (chunkEnd > end)
            return Sound_Fail(info, "corrupt RIFF WAVE file (chunk runs past the end of the file)");

        if (!memcmp(chunk, "fmt ", 4)) {
            if (haveFormat)
                return Sound_Fail(info, "corrupt RIFF WAVE format (more than one \"fmt \" chunk found)");
            if (!Sound_ReadFormat(chunk + SOUND_CHUNK_HEADER, chunkSize, info, &blockAlign, &fileBytes))
                return 0;
            haveFormat = 1;
        } else if (!memcmp(chunk, "data", 4)) {
            if (!haveFormat)
                return Sound_Fail(info, "corrupt RIFF WAVE format (no \"fmt \" before \"data\" chunk)");
            if (haveData)
                return Sound_Fail(info, "corrupt RIFF WAVE format (more than one \"data\" chunk found)");
            if (!Sound_ReadSamples(chunk + SOUND_CHUNK_HEADER, chunkSize, blockAlign, fileBytes, info, zone))
                return 0;
            haveData = 1;
        }

        /* Odd sizes are padded to even; a last chunk that lacks its pad byte ends the file. */
        pos = chunkEnd + (chunkSize & 1u);
        if (pos == end + 1)
            pos = end;
    }
}

/* ---------------------------------------------------------------------- */
/* the resource type */

int Sound_LoadWaveFile(const char *name, Sound_WaveInfo *info, Mem_Zone *zone)
{
    size_t size = 0;
    unsigned char *bytes = (unsigned char *)File_LoadFile(name, &size);
    int result;

    if (!bytes) {
        memset(info, 0, sizeof(*info));
        return 0;
    }
    result = Sound_ParseWave(bytes, size, info, zone);
    Mem_Free(bytes, __FILE__, __LINE__);
    return result;
}

int Sound_Register(const char *name, int loadNow)
{
    int handle;

    /* A new name may grow the table that the callback's lookups index. */
    System_LockAudio();
    handle = Resource_Register(RESOURCE_TYPE_SOUND, name, 0, 0, 0, 0);
    System_UnlockAudio();

    if (handle && loadNow)
        Sound_Get(handle);
    return handle;
}

Sound_Data *Sound_Get(int handle)
{
    Resource_Entry *entry;

    if (!System_IsMainThread()) {
        entry = Resource_Get(RESOURCE_TYPE_SOUND, handle, 0);
        return entry ? (Sound_Data *)entry->data : NULL;
    }
    entry = Resource_Get(RESOURCE_TYPE_SOUND, handle, 1);
    if (!entry)
        return NULL;
    if (!entry->zone)
        Sound_Load(handle);
    return (Sound_Data *)entry->data;
}

unsigned int Sound_GetChannelSource(int handle, int channel)
{
    Sound_Data *sound = Sound_Get(handle);

    if (!sound || channel < 0 || (uint32_t)channel >= sound->channels)
        return 0;
    return sound->sources[channel];
}

void Sound_Load(int handle)
{
    Resource_Entry *entry = Resource_BeginLoad(RESOURCE_TYPE_SOUND, handle, Sound_UnloadCallback);
    Sound_WaveInfo info;
    unsigned int ids[SOUND_MAX_CHANNELS];
    Sound_Data *sound;
    int c;

    if (!entry)
        return;
    if (!Sound_LoadWaveFile(entry->name, &info, entry->zone)) {
        Con_Printf("^6Failed to load sound ^7%s^6 - error: ^7%s\n", entry->name, info.error ? info.error : "");
        return;
    }

    sound = (Sound_Data *)Mem_Alloc(entry->zone, sizeof(*sound), __FILE__, __LINE__);
    sound->rate = (uint32_t)info.rate;
    sound->channels = (uint32_t)info.channels;
    sound->frames = info.frames;

    System_LockAudio();
    /* No sources: the sound stays unloaded rather than writing through source 0. */
    if (!Mixer_GenSources(info.channels, ids)) {
        System_UnlockAudio();
        Mem_Free(info.samples, __FILE__, __LINE__);
        Con_Printf("^6Failed to load sound ^7%s^6 - error: ^7%s\n", entry->name, "no free mixer sources");
        return;
    }
    for (c = 0; c < info.channels; c++) {
        Mixer_BindSource(ids[c]);
        Mixer_SourceData((int)info.frames, info.type, info.channels,
                         (const unsigned char *)info.samples + (size_t)c * (size_t)info.bytesPerSample);
        Mixer_SourceParam(MIXER_PARAM3, 1);
        Mixer_SourceParam(MIXER_INTERPOLATE, 1);
        sound->sources[c] = ids[c];
    }
    Mixer_BindSource(0);
    entry->data = sound; /* the callback sees the sound whole or not at all */
    System_UnlockAudio();
    Mem_Free(info.samples, __FILE__, __LINE__);
}

void Sound_UnloadCallback(struct Resource_Entry *entry)
{
    Sound_Data *sound = (Sound_Data *)entry->data;

    if (!sound)
        return;
    /* The cache frees the payload's zone after this returns: the callback must not find it any more. */
    System_LockAudio();
    Mixer_DeleteSources((int)sound->channels, sound->sources);
    entry->data = NULL;
    System_UnlockAudio();
}

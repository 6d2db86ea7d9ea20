/*
 * texture.h -- texture resources (type 5): Targa images read into top-down
 * RGBA pixels, height maps turned into normal maps, 2D textures resampled to
 * powers of two with box-filtered mipmaps, cube maps from six side files, and
 * render and depth targets without an image.
 * Depends on: resource, nfile, nmemory, console, r_dyngl and r_main (GL work
 * only while the renderer runs, with its error check points).
 */
#ifndef TEXTURE_H
#define TEXTURE_H

#include <stddef.h>
#include <stdint.h>

struct Resource_Entry;

#define TEXTUREFLAG_CLAMP 0x01        /* clamp to edge; also the edge rule of the normal-map conversion */
#define TEXTUREFLAG_HEIGHTMAP 0x02    /* converted to a normal map with the bump scale */
#define TEXTUREFLAG_MIPMAP 0x04       /* full mip chain, mipmapped minification */
#define TEXTUREFLAG_RENDERTARGET 0x08 /* no image: the size comes from registration */
#define TEXTUREFLAG_DEPTH 0x10        /* 24-bit depth texture without data */
#define TEXTUREFLAG_NEAREST 0x20      /* nearest filtering */

/* Images are at most this many pixels wide and high. */
#define TEXTURE_MAXSIZE 4096

/* A loaded texture: its GL name and target (GL_TEXTURE_2D or GL_TEXTURE_CUBE_MAP). */
typedef struct Texture {
    uint32_t texnum;
    uint32_t target;
} Texture;

/* The 18-byte Targa file header, little-endian in the file, fields in file order. */
typedef struct TargaHeader {
    uint8_t id_length;
    uint8_t colormap_type;
    uint8_t image_type;
    uint16_t colormap_index;
    uint16_t colormap_length;
    uint8_t colormap_size;
    uint16_t x_origin;
    uint16_t y_origin;
    uint16_t width;
    uint16_t height;
    uint8_t pixel_size;
    uint8_t attributes;
} TargaHeader;

/* A texture index, 0 when the cache refuses the name; loads at once with loadNow. */
int Texture_Register(const char *name, int loadNow, int flags, double bumpScale);
/* A render or depth target of that size (TEXTUREFLAG_RENDERTARGET is added), loaded at once. */
int Texture_RegisterRenderTarget(const char *name, int flags, int width, int height);
/* The texture, loading it on first use; null for a bad index, a failed load or one made while the renderer was down. */
Texture *Texture_Get(int index);
/* The GL texture name of Texture_Get, 0 when there is none. */
uint32_t Texture_GetTexNum(int index);
/* 1 when the entry's load step has run (whatever it gave). */
int Texture_IsLoaded(int index);
void Texture_Load(int index);
void Texture_UnloadCallback(struct Resource_Entry *entry);
void Texture_LoadCubemap(struct Resource_Entry *entry);

/*
 * Decoded images are width x height pixels of R, G, B, A, top row first,
 * in a block of Mem_GlobalZone that the caller frees.
 */
unsigned char *Texture_LoadTargaFile(const char *name, int *width, int *height);
/* On failure null, and *error a new Mem_GlobalZone string (with the header dump for all but the shortest files). */
unsigned char *LoadTarga(const unsigned char *data, size_t size, int *width, int *height, char **error);
char *LoadTarga_HeaderError(const TargaHeader *header, const char *message);

void Texture_ResampleNearest(const unsigned char *source, int sourceWidth, int sourceHeight, unsigned char *destination,
                             int destinationWidth, int destinationHeight);
/* Box halving of a packed image; source and destination may be the same block. */
void Texture_HalveWidth(const unsigned char *source, unsigned char *destination, int width, int height);
void Texture_HalveHeight(const unsigned char *source, unsigned char *destination, int width, int height);
/* Heights R + G + B to normals in R, G, B (height / 3 in A); source and destination must differ. */
void Texture_HeightmapToNormalmap(const unsigned char *source, unsigned char *destination, int width, int height,
                                  int clamp, float bumpScale);

#endif

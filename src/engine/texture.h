/*
 * texture.h -- textures, resources of type 5: registered by name and
 * parameters, loaded from Targa files into GL textures.
 *
 * For now only the two operations the renderer's text and rectangles need,
 * and they hold no texture: registering gives no index and every index
 * binds GL name 0 (untextured). The texture module proper replaces this.
 * Depends on: nothing yet.
 */
#ifndef TEXTURE_H
#define TEXTURE_H

#define TEXTUREFLAG_CLAMP 0x01
#define TEXTUREFLAG_HEIGHTMAP 0x02
#define TEXTUREFLAG_MIPMAP 0x04
#define TEXTUREFLAG_RENDERTARGET 0x08
#define TEXTUREFLAG_DEPTH 0x10
#define TEXTUREFLAG_NEAREST 0x20

/* The texture index of a file with its flags and bump scale; 0 when none is registered. */
int Texture_Register(const char *name, int loadNow, int flags, double bumpScale);
/* The GL texture name of an index; 0 when it has none. */
unsigned int Texture_GetTexNum(int index);

#endif

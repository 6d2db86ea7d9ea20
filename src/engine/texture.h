/*
 * texture.h -- textures: resources of type 5 registered by name with their
 * flags and bump scale, loaded from Targa files and cube maps into GL.
 * Until the loader lands, textures are registered only: nothing loads, and
 * every index binds GL name 0 (untextured).
 * Depends on: resource.
 */
#ifndef TEXTURE_H
#define TEXTURE_H

/* The handle of the texture, 0 when the cache refuses the name. */
int Texture_Register(const char *name, int loadNow, int flags, float bumpScale);
/* The GL texture name of an index, loading it on first use; 0 when it has none. */
unsigned int Texture_GetTexNum(int index);

#endif
